#include "common/file_names.h"

#include <vector>

#include "common/run_failure.h"
#include "platform/platform.h"

namespace {

constexpr char kDrive = 'C';
constexpr std::size_t kMaxFullNameLength = 129;
constexpr std::size_t kMaxNameBeforeDot = 8;
constexpr std::string_view kForbiddenCharacters = "\"+,:;<=>[]|";
constexpr std::string_view kWildcards = "*?";

struct DeviceEntry {
    std::string_view prefix;
    DeviceName device;
};

constexpr DeviceEntry kDevices[] = {
    {"KYBD", DeviceName::keyboard},    {"SCRN", DeviceName::screen},
    {"CONS", DeviceName::console},     {"COM1", DeviceName::serial_port},
    {"COM2", DeviceName::serial_port}, {"LPT1", DeviceName::printer},
    {"LPT2", DeviceName::printer},     {"LPT3", DeviceName::printer},
    {"PIPE", DeviceName::pipe},
};

bool is_separator(char byte)
{
    return byte == '/' || byte == '\\';
}

bool is_letter(char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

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

struct SplitName {
    char drive = kDrive;
    std::string_view rest;  // after the drive letter and colon
    bool absolute = false;
};

SplitName split_drive(std::string_view path)
{
    SplitName split;
    split.rest = path;
    if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') {
        split.drive = upper_cased(path.substr(0, 1))[0];
        split.rest = path.substr(2);
    }
    split.absolute = !split.rest.empty() && is_separator(split.rest[0]);
    return split;
}

void check_characters(std::string_view rest, bool wildcards_allowed, const std::source_location& where)
{
    for (const char byte : rest) {
        const bool control = static_cast<unsigned char>(byte) < 0x20;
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
    if (dot == 0 || dot > kMaxNameBeforeDot || component.find('.', dot + 1) != std::string_view::npos) {
        raise_failure(failure::bad_file_name, where);
    }
}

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

// The absolute components the name stands for: the current directory's as
// they are, then the name's own, checked and with "." and ".." resolved.
std::vector<std::string> resolved_components(const SplitName& split, const std::source_location& where)
{
    std::vector<std::string> stack;
    if (!split.absolute) {
        stack = components_of(platform::current_directory());
    }
    for (std::string& component : components_of(split.rest)) {
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            if (stack.empty()) {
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

std::string full_form(const std::vector<std::string>& components, std::size_t count)
{
    std::string full = "C:\\";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            full += '\\';
        }
        full += upper_cased(components[i]);
    }
    return full;
}

std::string posix_path(std::string_view rest)
{
    if (rest.empty()) {
        return ".";
    }
    std::string path(rest);
    for (char& byte : path) {
        if (byte == '\\') {
            byte = '/';
        }
    }
    return path;
}

// The checks every name goes through before the file system sees it, in the
// order that decides which failure a name with several faults gives.
std::vector<std::string> checked_components(std::string_view path, const SplitName& split,
                                            bool wildcards_allowed, const std::source_location& where)
{
    if (path.empty()) {
        raise_failure(failure::bad_file_name_or_number, where);
    }
    if (split.drive != kDrive && !split.absolute) {
        raise_failure(failure::device_unavailable, where);
    }
    check_characters(split.rest, wildcards_allowed, where);
    std::vector<std::string> components = resolved_components(split, where);
    if (full_form(components, components.size()).size() > kMaxFullNameLength) {
        raise_failure(failure::bad_file_name, where);
    }
    if (split.drive != kDrive) {
        raise_failure(failure::path_not_found, where);
    }
    return components;
}

}  // namespace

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
        return {"", upper_cased(path.substr(0, 5)), device};
    }
    const SplitName split = split_drive(path);
    const std::vector<std::string> components = checked_components(path, split, false, where);
    return {posix_path(split.rest), full_form(components, components.size()), DeviceName::none};
}

ResolvedPattern resolve_delete_pattern(std::string_view path, const std::source_location& where)
{
    const SplitName split = split_drive(path);
    const std::vector<std::string> components = checked_components(path, split, true, where);
    ResolvedPattern resolved;
    const std::string open_path = posix_path(split.rest);
    const std::size_t slash = open_path.find_last_of('/');
    if (slash == std::string::npos) {
        resolved.directory_open_path = ".";
        resolved.pattern = open_path;
    } else {
        resolved.directory_open_path = slash == 0 ? "/" : open_path.substr(0, slash);
        resolved.pattern = open_path.substr(slash + 1);
    }
    const std::size_t directory_count = components.empty() ? 0 : components.size() - 1;
    resolved.directory_full_name = full_form(components, directory_count);
    if (directory_count > 0) {
        resolved.directory_full_name += '\\';
    }
    return resolved;
}

void check_device_direction(DeviceName device, DeviceDirection direction, const std::source_location& where)
{
    const bool serves = direction == DeviceDirection::reading ? device == DeviceName::keyboard
                                                              : device != DeviceName::keyboard;
    const bool reads_only_or_writes_only = device != DeviceName::serial_port && device != DeviceName::pipe;
    if (!serves && reads_only_or_writes_only) {
        raise_failure(failure::bad_file_mode, where);
    }
    if (device == DeviceName::serial_port || device == DeviceName::printer || device == DeviceName::pipe) {
        raise_failure(failure::device_unavailable, where);
    }
}
