// File names as the program takes them: "\" and "/" both separate, a drive
// letter is the system's (on POSIX, C: is the only drive: the file system's
// root, the process's current directory), and every name is checked against
// the old eight-dot-three rules before the file system sees it. Two names
// mean the same file when their full forms, "C:\DIR\FILE.EXT" upper-cased,
// are equal.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "platform/platform.h"

// The device names an open understands ("KYBD:", "SCRN:" and so on).
enum class DeviceName { none, keyboard, screen, console, serial_port, printer, pipe };

struct ResolvedName {
    platform::SystemName open_name;  // the name as the file system gets it
    std::string full_name;           // the full form
    DeviceName device = DeviceName::none;
    // For the sysop: the name as given, with the whole path the system
    // makes of it where that reads otherwise ("logs/x.log (/srv/bbs/logs/x.log)").
    std::string shown_name;
    // That whole path alone, for a command the sysop may run from anywhere.
    std::string whole_path;
};

// Resolves a name for opening (reading or creating). Device names come back
// with only `device` and `full_name` set. Raises 52 for an empty name, 68 for
// a relative name on a drive whose current folder cannot be found (no such
// drive), 64 for a name that breaks a name rule or whose full form is longer
// than 129 bytes, 76 for an absolute name on a drive the machine lacks.
ResolvedName resolve_file_name(std::string_view path, const std::source_location& where);

struct ResolvedPattern {
    platform::SystemName pattern;     // the system's name, "*" and "?" kept in its last component
    std::string directory_full_name;  // ends in "\"
    std::string shown_name;           // as ResolvedName's
};

// Resolves a name for deleting, where "*" and "?" are wildcards in the last
// component. Raises as resolve_file_name, but never for device names.
ResolvedPattern resolve_delete_pattern(std::string_view path, const std::source_location& where);

// The name with a to z turned into A to Z and every other byte kept.
std::string upper_cased(std::string_view text);

// What turns a file whose lines end in LF alone (a line end the board never
// writes, read here as data) back into CR LF lines: a CR put before every
// LF, and a CR already there kept single, so that running it twice changes
// nothing more.
std::string line_end_conversion(std::string_view file);

// For a name that was not found: what its folder holds that the sysop may
// have meant, a file that differs from it only in letter case or by the
// trailing spaces the name holds, said as the fix; empty when there is none.
std::string near_miss_in_folder(std::string_view path);

// For a name whose folder was not found: the first folder of its path that
// is not there, said as the fix; empty when each of them is there.
std::string missing_folder_of(std::string_view path);

enum class DeviceDirection { reading, writing };

// Raises 54 when the device does not serve the direction, 68 for "PIPE:".
void check_device_direction(const ResolvedName& name, DeviceDirection direction,
                            const std::source_location& where);

// Opens a device name that serves `direction`: the keyboard is standard
// input, the screen and the console the terminal, "COMn:" and "LPTn:" the
// machine's own ports (unit_missing when it has no such port).
platform::Opened open_device(const ResolvedName& name, DeviceDirection direction);
