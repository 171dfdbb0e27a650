/*
 * Checks a file name as the program gives it and works out what it stands for: a device, or a full
 * upper-case name on a drive or network share. A name is split into drive and rest, joined to the
 * drive's current folder when it is relative, and resolved part by part on a stack. Faults are
 * raised as run failures at the caller's `where`, and the order of the checks decides which one is
 * seen. Devices are told apart first and skip the path checks; their direction is checked and they
 * are opened by separate calls.
 */
#include "common/file_names.h"

#include <vector>

#include "common/failure_for_refusal.h"
#include "common/run_failure.h"
#include "common/text_bytes.h"
#include "platform/platform.h"

namespace {

// Counts the root as well: a full name of 129 bytes, "C:\" included, passes and one of 130 is
// refused.
constexpr std::size_t kMaxFullNameLength = 129;
constexpr std::size_t kMaxNameBeforeDot = 8;
constexpr std::string_view kForbiddenCharacters = "\"+,:;<=>[]|";
constexpr std::string_view kWildcards = "*?";

struct DeviceEntry {
    std::string_view prefix;
    DeviceName device;
};

constexpr DeviceEntry kDevices[] = {
    {"KYBD", DeviceName::keyboard},    {"SCRN", DeviceName::screen},      {"CONS", DeviceName::console},
    {"COM1", DeviceName::serial_port}, {"COM2", DeviceName::serial_port}, {"LPT1", DeviceName::printer},
    {"LPT2", DeviceName::printer},     {"LPT3", DeviceName::printer},     {"PIPE", DeviceName::pipe},
};

bool is_separator(char byte)
{
    return byte == '/' || byte == '\\';
}

bool is_letter(char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// Only the first five bytes count, in either case: "com1:" and "COM1:9600" both give serial_port.
// A drive's colon is the second byte, so "C:" names are not caught here.
DeviceName device_named(std::string_view path)
{
    if (path.size() < 5 || path[4] != ':') {
        return DeviceName::none;
    }
    const std::string prefix = upper_cased(path.substr(0, 4));
    for (const DeviceEntry& entry : kDevices) {
        if (entry.prefix == prefix) {
            return entry.device;
        }
    }
    return DeviceName::none;
}

// The views point into the path given to split_drive, which must outlive them.
struct SplitName {
    std::string_view drive;  // the drive letter and colon, or empty
    std::string_view rest;   // after them; for a network name, from the server on
    bool absolute = false;
    // "\\SERVER\SHARE\...": a share of another machine, named whole.
    bool network = false;
};

// "C:\A" gives drive "C:", rest "\A", absolute; "C:A" gives rest "A", relative to the current
// folder of C; "//SRV/SHR/A" gives rest "SRV/SHR/A", network. Either slash serves as a separator.
SplitName split_drive(std::string_view path)
{
    SplitName split;
    split.rest = path;
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        split.rest = path.substr(2);
        split.absolute = true;
        split.network = true;
        return split;
    }
    if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') {
        split.drive = path.substr(0, 2);
        split.rest = path.substr(2);
    }
    split.absolute = !split.rest.empty() && is_separator(split.rest[0]);
    return split;
}

// Looks at the name after its drive, so the drive's colon is not met here and any further colon is
// refused.
void check_characters(std::string_view rest, bool wildcards_allowed, const std::source_location& where)
{
    for (const char byte : rest) {
        // Without the cast, bytes from 0x80 on would be negative where char is signed, and would
        // count as control characters.
        const bool control = static_cast<unsigned char>(byte) < kFirstPrintable;
        const bool forbidden = kForbiddenCharacters.find(byte) != std::string_view::npos;
        const bool wildcard = kWildcards.find(byte) != std::string_view::npos;
        if (control || forbidden || (wildcard && !wildcards_allowed)) {
            raise_failure(failure::bad_file_name, where);
        }
    }
}

// One name part: no leading dot, at most one dot, and that one within the
// first nine bytes (a longer part without a dot gets one there, so a dot
// after it would be a second one).
void check_component(std::string_view component, const std::source_location& where)
{
    const std::size_t dot = component.find('.');
    if (dot == std::string_view::npos) {
        return;
    }
    // "ABCDEFGH.TXT" has its dot at index 8 and passes; with one more letter before the dot it is
    // at 9 and is refused. The length after the dot is not limited here.
    if (dot == 0 || dot > kMaxNameBeforeDot || component.find('.', dot + 1) != std::string_view::npos) {
        raise_failure(failure::bad_file_name, where);
    }
}

// Empty parts are dropped, so doubled, leading and trailing separators make no difference:
// "\A\\B\" gives "A" and "B".
std::vector<std::string> components_of(std::string_view text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end])) {
            ++end;
        }
        if (end > start) {
            parts.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// A network name's server and share, its first two components: both there,
// and plain names, for the share is the root its names climb no higher
// than.
constexpr std::size_t kServerAndShare = 2;

void check_server_and_share(const std::vector<std::string>& components, const std::source_location& where)
{
    if (components.size() < kServerAndShare) {
        raise_failure(failure::bad_file_name, where);
    }
    for (std::size_t i = 0; i < kServerAndShare; ++i) {
        if (components[i] == "." || components[i] == "..") {
            raise_failure(failure::bad_file_name, where);
        }
    }
}

// The absolute components the name stands for: its drive folder's as they
// are, then the name's own, checked and with "." and ".." resolved. A
// network name's come from its server and share on.
std::vector<std::string> resolved_components(const SplitName& split, const platform::DriveFolder& folder,
                                             const std::source_location& where)
{
    std::vector<std::string> stack;
    // With the current folder A\B, "..\C.TXT" starts from A, B, loses B and ends as A, C.TXT. An
    // absolute name starts from an empty stack.
    if (!split.absolute) {
        stack = components_of(folder.path);
    }
    std::vector<std::string> components = components_of(split.rest);
    const std::size_t root_size = split.network ? kServerAndShare : 0;
    if (split.network) {
        check_server_and_share(components, where);
    }
    for (std::string& component : components) {
        // "." and ".." are dealt with before check_component, which would refuse them for their
        // leading dot.
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            // Climbing above the root is a fault, not ignored. For a network name the server and
            // share are already on the stack, so "\\SRV\SHR\.." finds two components, its root
            // size, and is refused.
            if (stack.size() <= root_size) {
                raise_failure(failure::bad_file_name, where);
            }
            stack.pop_back();
            continue;
        }
        check_component(component, where);
        stack.push_back(std::move(component));
    }
    return stack;
}

// "C:\" on a drive, "\\" before a network name's server.
std::string full_form(std::string_view root, const std::vector<std::string>& components, std::size_t count)
{
    // The root brings its own backslashes, so separators go only between components; with a count
    // of 0 the root is returned alone.
    std::string full(root);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            full += '\\';
        }
        full += upper_cased(components[i]);
    }
    return full;
}

struct CheckedName {
    std::string root;
    std::vector<std::string> components;
};

// The checks every name goes through before the file system sees it, in the
// order that decides which failure a name with several faults gives.
CheckedName checked_components(std::string_view path, const SplitName& split, bool wildcards_allowed,
                               const std::source_location& where)
{
    if (path.empty()) {
        raise_failure(failure::bad_file_name_or_number, where);
    }
    // A network name has no drive, and no current folder to look for.
    const platform::DriveFolder folder =
        split.network ? platform::DriveFolder{} : platform::current_folder(split.drive);
    // Only a relative name needs the current folder, so only it fails here. An absolute one goes
    // on: on a missing drive, "Z:\A<B" is refused for its character, and a well-formed name
    // reaches the unit_missing test at the end.
    if (folder.refusal != platform::Refusal::none && !split.absolute) {
        raise_failure(failure_for_folder(folder.refusal), where);
    }
    check_characters(split.rest, wildcards_allowed, where);
    CheckedName checked{split.network ? std::string("\\\\") : std::string{folder.drive, ':', '\\'},
                        resolved_components(split, folder, where)};
    // Measured after "." and ".." are resolved, so a long spelling of a short name passes.
    if (full_form(checked.root, checked.components, checked.components.size()).size() > kMaxFullNameLength) {
        raise_failure(failure::bad_file_name, where);
    }
    if (folder.refusal == platform::Refusal::unit_missing) {
        raise_failure(failure::path_not_found, where);
    }
    return checked;
}

}  // namespace

// Changes a to z only, whatever the locale; other bytes stay as they are.
std::string upper_cased(std::string_view text)
{
    std::string upper(text);
    for (char& byte : upper) {
        if (byte >= 'a' && byte <= 'z') {
            byte = static_cast<char>(byte - 'a' + 'A');
        }
    }
    return upper;
}

ResolvedName resolve_file_name(std::string_view path, const std::source_location& where)
{
    if (const DeviceName device = device_named(path); device != DeviceName::none) {
        return {{}, upper_cased(path.substr(0, 5)), device};
    }
    const SplitName split = split_drive(path);
    const CheckedName checked = checked_components(path, split, false, where);
    // The system name is made from the path as written, not from the resolved form, which is
    // returned beside it.
    return {platform::system_name(path),
            full_form(checked.root, checked.components, checked.components.size()), DeviceName::none};
}

// Has no device test: in "COM1:" the colon is an ordinary forbidden character, so the name is
// refused as a bad one.
ResolvedPattern resolve_delete_pattern(std::string_view path, const std::source_location& where)
{
    const SplitName split = split_drive(path);
    const CheckedName checked = checked_components(path, split, true, where);
    // A name that resolves to the root itself has no components, and 0 - 1 would wrap round to a
    // huge count.
    const std::size_t directory_count = checked.components.empty() ? 0 : checked.components.size() - 1;
    ResolvedPattern resolved;
    resolved.pattern = platform::system_name(path);
    resolved.directory_full_name = full_form(checked.root, checked.components, directory_count);
    // At the root the full form already ends in a backslash. Otherwise one is added, so "C:\A\*.*"
    // gives "C:\A\" and "C:\*.*" gives "C:\".
    if (directory_count > 0) {
        resolved.directory_full_name += '\\';
    }
    return resolved;
}

void check_device_direction(DeviceName device, DeviceDirection direction, const std::source_location& where)
{
    // The keyboard only reads, and the screen, console and printers only write. A serial port does
    // both. A pipe passes the mode test too, but is then refused as unavailable in either
    // direction.
    const bool serves = direction == DeviceDirection::reading ? device == DeviceName::keyboard
                                                              : device != DeviceName::keyboard;
    const bool reads_only_or_writes_only = device != DeviceName::serial_port && device != DeviceName::pipe;
    if (!serves && reads_only_or_writes_only) {
        raise_failure(failure::bad_file_mode, where);
    }
    if (device == DeviceName::pipe) {
        raise_failure(failure::device_unavailable, where);
    }
}

// The direction matters only to a port, so check_device_direction has to come first to stop a
// keyboard being opened for writing or a screen for reading.
platform::Opened open_device(const ResolvedName& name, DeviceDirection direction)
{
    switch (name.device) {
    case DeviceName::keyboard:
        return platform::open_standard_input();
    case DeviceName::screen:
    case DeviceName::console:
        return platform::open_terminal_for_writing();
    default:
        // Drops the colon from the full name: "LPT1:" is opened as "LPT1".
        return platform::open_port(std::string_view(name.full_name).substr(0, 4),
                                   direction == DeviceDirection::writing);
    }
}
