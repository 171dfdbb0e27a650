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

// What the board's names may be, for the sysop whose name is refused.
constexpr std::string_view kNameRules =
    "a name has up to eight characters, then a \".\" and up to three, in every part of its path";

[[noreturn]] void refuse_name(std::string_view path, std::string step, std::string_view fix,
                              const std::source_location& where)
{
    raise_failure(failure::bad_file_name, {std::string(path), std::move(step), 0, std::string(fix)}, where);
}

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

void check_characters(std::string_view path, std::string_view rest, bool wildcards_allowed,
                      const std::source_location& where)
{
    for (const char byte : rest) {
        const bool control = static_cast<unsigned char>(byte) < kFirstPrintable;
        const bool forbidden = kForbiddenCharacters.find(byte) != std::string_view::npos;
        const bool wildcard = kWildcards.find(byte) != std::string_view::npos;
        if (control && byte == static_cast<char>(kLF)) {
            refuse_name(path, "holds an LF, which no file name may hold",
                        "talvek.cfg's lines end in LF alone, where only a CR ends one: convert it with " +
                            line_end_conversion("talvek.cfg"),
                        where);
        }
        if (control) {
            refuse_name(path, "holds a control byte, which no file name may hold",
                        "a tab or other control byte in talvek.cfg's line is part of the name", where);
        }
        if (forbidden || (wildcard && !wildcards_allowed)) {
            refuse_name(path, "holds " + quoted(std::string_view(&byte, 1)) + ", which no file name may hold",
                        "a name holds none of \" + , : ; < = > [ ] | * ? after its drive", where);
        }
    }
}

// One name part: no leading dot, at most one dot, and that one within the
// first nine bytes (a longer part without a dot gets one there, so a dot
// after it would be a second one).
void check_component(std::string_view path, std::string_view component, const std::source_location& where)
{
    const std::size_t dot = component.find('.');
    if (dot == std::string_view::npos) {
        return;
    }
    if (dot == 0) {
        refuse_name(path, "its part " + quoted(component) + " starts with \".\"", kNameRules, where);
    }
    if (dot > kMaxNameBeforeDot) {
        refuse_name(path,
                    "its part " + quoted(component) + " has more than eight characters before its \".\"",
                    kNameRules, where);
    }
    if (component.find('.', dot + 1) != std::string_view::npos) {
        refuse_name(path, "its part " + quoted(component) + " holds a second \".\"", kNameRules, where);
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

void check_server_and_share(std::string_view path, const std::vector<std::string>& components,
                            const std::source_location& where)
{
    bool named = components.size() >= kServerAndShare;
    for (std::size_t i = 0; named && i < kServerAndShare; ++i) {
        named = components[i] != "." && components[i] != "..";
    }
    if (!named) {
        refuse_name(path, "names no server and share after its \"\\\\\"", "write \\\\SERVER\\SHARE\\FILE",
                    where);
    }
}

// The absolute components the name stands for: its drive folder's as they
// are, then the name's own, checked and with "." and ".." resolved. A
// network name's come from its server and share on.
std::vector<std::string> resolved_components(std::string_view path, const SplitName& split,
                                             const platform::DriveFolder& folder,
                                             const std::source_location& where)
{
    std::vector<std::string> stack;
    if (!split.absolute) {
        stack = components_of(folder.path);
    }
    std::vector<std::string> components = components_of(split.rest);
    const std::size_t root_size = split.network ? kServerAndShare : 0;
    if (split.network) {
        check_server_and_share(path, components, where);
    }
    for (std::string& component : components) {
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            if (stack.size() <= root_size) {
                refuse_name(path, "climbs above the root of its drive with \"..\"", {}, where);
            }
            stack.pop_back();
            continue;
        }
        check_component(path, component, where);
        stack.push_back(std::move(component));
    }
    return stack;
}

struct CheckedName {
    std::string root;
    std::vector<std::string> components;
};

// "C:\" on a drive, "\\" before a network name's server, then the first
// `count` components in the letter case written.
std::string joined_path(std::string_view root, const std::vector<std::string>& components, std::size_t count)
{
    std::string full(root);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            full += '\\';
        }
        full += components[i];
    }
    return full;
}

std::string full_form(std::string_view root, const std::vector<std::string>& components, std::size_t count)
{
    return upper_cased(joined_path(root, components, count));
}

// The name as it was given, and behind it the whole path the system makes
// of it where that reads otherwise: the folder a relative name stands in is
// what a sysop who ran the program in the wrong one needs to see.
std::string whole_path_of(const CheckedName& checked)
{
    return platform::shown_path(joined_path(checked.root, checked.components, checked.components.size()));
}

std::string name_with_full_path(std::string_view path, const CheckedName& checked)
{
    const std::string full = whole_path_of(checked);
    return full == path ? std::string(path) : std::string(path) + " (" + full + ")";
}

// The checks every name goes through before the file system sees it, in the
// order that decides which failure a name with several faults gives.
CheckedName checked_components(std::string_view path, const SplitName& split, bool wildcards_allowed,
                               const std::source_location& where)
{
    if (path.empty()) {
        // Only talvek.cfg gives the run a name that can be empty.
        raise_failure(failure::bad_file_name_or_number,
                      {{},
                       "a name of a file to open is empty",
                       0,
                       "talvek.cfg names the log on its first line and the bulletin on its second"},
                      where);
    }
    // A network name has no drive, and no current folder to look for.
    const platform::DriveFolder folder =
        split.network ? platform::DriveFolder{} : platform::current_folder(split.drive);
    if (folder.refusal != platform::Refusal::none && !split.absolute) {
        raise_failure(
            failure_for_folder(folder.refusal),
            {std::string(path), "the current folder of its drive cannot be found", folder.system_error, {}},
            where);
    }
    check_characters(path, split.rest, wildcards_allowed, where);
    CheckedName checked{split.network ? std::string("\\\\") : std::string{folder.drive, ':', '\\'},
                        resolved_components(path, split, folder, where)};
    if (const std::size_t length =
            full_form(checked.root, checked.components, checked.components.size()).size();
        length > kMaxFullNameLength) {
        refuse_name(path,
                    "its whole path is " + std::to_string(length) + " bytes long, more than the " +
                        std::to_string(kMaxFullNameLength) + " a name may have",
                    "keep the board's files in a folder nearer the root", where);
    }
    if (folder.refusal == platform::Refusal::unit_missing) {
        raise_failure(failure::path_not_found,
                      {std::string(path),
                       "names drive " + std::string(split.drive) + ", which this machine lacks",
                       folder.system_error,
                       {}},
                      where);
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

std::string line_end_conversion(std::string_view file)
{
    const std::string word = platform::command_word(file);
    return "unix2dos " + word + ", or sed -i 's/\\r*$/\\r/' " + word;
}

std::string near_miss_in_folder(std::string_view path)
{
    const std::size_t separator = path.find_last_of("/\\:");
    const std::size_t start = separator == std::string_view::npos ? 0 : separator + 1;
    const std::string_view name = path.substr(start);
    const std::size_t last_kept = name.find_last_not_of(' ');
    const std::string_view trimmed = name.substr(0, last_kept == std::string_view::npos ? 0 : last_kept + 1);
    std::vector<platform::Match> files;
    if (name.empty() ||
        platform::list_matching(platform::system_name(std::string(path.substr(0, start)) + "*"), files) !=
            platform::Refusal::none) {
        return {};
    }
    for (const platform::Match& file : files) {
        if (file.name != name && trimmed.size() < name.size() && file.name == trimmed) {
            return "the name ends in " + std::to_string(name.size() - trimmed.size()) +
                   " spaces, and a file named " + file.name + " is in its folder";
        }
    }
    for (const platform::Match& file : files) {
        if (file.name != name && upper_cased(file.name) == upper_cased(name)) {
            return "a file named " + file.name +
                   " is in its folder: names are taken in the letter case written";
        }
    }
    return {};
}

std::string missing_folder_of(std::string_view path)
{
    for (std::size_t end = path.find_first_of("/\\", 1); end != std::string_view::npos;
         end = path.find_first_of("/\\", end + 1)) {
        const std::string folder(path.substr(0, end));
        if (!platform::identity_of(platform::system_name(folder)).known) {
            return "the folder " + folder + " is not there";
        }
    }
    return {};
}

ResolvedName resolve_file_name(std::string_view path, const std::source_location& where)
{
    if (const DeviceName device = device_named(path); device != DeviceName::none) {
        return {{}, upper_cased(path.substr(0, 5)), device, std::string(path), std::string(path)};
    }
    const SplitName split = split_drive(path);
    const CheckedName checked = checked_components(path, split, false, where);
    return {platform::system_name(path),
            full_form(checked.root, checked.components, checked.components.size()), DeviceName::none,
            name_with_full_path(path, checked), whole_path_of(checked)};
}

ResolvedPattern resolve_delete_pattern(std::string_view path, const std::source_location& where)
{
    const SplitName split = split_drive(path);
    const CheckedName checked = checked_components(path, split, true, where);
    const std::size_t directory_count = checked.components.empty() ? 0 : checked.components.size() - 1;
    ResolvedPattern resolved;
    resolved.pattern = platform::system_name(path);
    resolved.shown_name = name_with_full_path(path, checked);
    resolved.directory_full_name = full_form(checked.root, checked.components, directory_count);
    if (directory_count > 0) {
        resolved.directory_full_name += '\\';
    }
    return resolved;
}

void check_device_direction(const ResolvedName& name, DeviceDirection direction,
                            const std::source_location& where)
{
    const DeviceName device = name.device;
    const bool serves = direction == DeviceDirection::reading ? device == DeviceName::keyboard
                                                              : device != DeviceName::keyboard;
    const bool reads_only_or_writes_only = device != DeviceName::serial_port && device != DeviceName::pipe;
    if (!serves && reads_only_or_writes_only) {
        raise_failure(failure::bad_file_mode,
                      {name.shown_name,
                       device == DeviceName::keyboard ? "is the keyboard, which can only be read"
                                                      : "is a device that can only be written",
                       0,
                       {}},
                      where);
    }
    if (device == DeviceName::pipe) {
        raise_failure(failure::device_unavailable,
                      {name.shown_name, "names a device this system does not have", 0, {}}, where);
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
