#include "common/run_failure.h"

#include <string_view>

namespace {

constexpr CatalogueEntry kCatalogue[] = {
    {failure::illegal_function_call, "Illegal function call"},
    {failure::out_of_memory, "Out of memory"},
    {failure::out_of_string_space, "Out of string space"},
    {failure::device_timeout, "Device timeout"},
    {failure::device_fault, "Device fault"},
    {failure::out_of_paper, "Out of paper"},
    {failure::bad_file_name_or_number, "Bad file name or number"},
    {failure::file_not_found, "File not found"},
    {failure::bad_file_mode, "Bad file mode"},
    {failure::file_already_open, "File already open"},
    {failure::device_io_error, "Device I/O error"},
    {failure::disk_full, "Disk full"},
    {failure::input_past_end, "Input past end of file"},
    {failure::bad_record_number, "Bad record number"},
    {failure::bad_file_name, "Bad file name"},
    {failure::too_many_files, "Too many files"},
    {failure::device_unavailable, "Device unavailable"},
    {failure::permission_denied, "Permission denied"},
    {failure::disk_not_ready, "Disk not ready"},
    {failure::disk_media_error, "Disk-media error"},
    {failure::path_file_access_error, "Path/File access error"},
    {failure::path_not_found, "Path not found"},
    {failure::string_space_corrupt, "String space corrupt"},
    {failure::out_of_stack_space, "Out of stack space"},
    {failure::system_too_old, "Requires Linux 3.2 or later"},
};

constexpr std::string_view kUnprintable = "Unprintable error";

// Code units keep their numbers across builds and machines, so a reported
// location means the same place to everyone who reads it.
struct UnitEntry {
    std::string_view file;
    std::uint16_t unit;
};

constexpr UnitEntry kUnits[] = {
    {"main.cpp", 0x0001},        {"run_report.cpp", 0x0002}, {"config.cpp", 0x0003},
    {"scan_log.cpp", 0x0004},    {"bulletin.cpp", 0x0005},   {"line_reader.cpp", 0x0010},
    {"file_writer.cpp", 0x0011}, {"file_names.cpp", 0x0012}, {"failure_report.cpp", 0x0013},
    {"open_files.cpp", 0x0014},  {"run_failure.cpp", 0x0015},
};

std::string_view base_name(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Files outside the table (tests, tools) still get a number that does not
// change between builds.
std::uint16_t hashed_unit(std::string_view name)
{
    std::uint32_t hash = 2166136261u;
    for (const char byte : name) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
    }
    return static_cast<std::uint16_t>(0x8000u | (hash & 0x7FFFu));
}

}  // namespace

std::span<const CatalogueEntry> failure_catalogue()
{
    return kCatalogue;
}

std::string_view failure_message(std::uint16_t number)
{
    for (const CatalogueEntry& entry : kCatalogue) {
        if (entry.number == number) {
            return entry.message;
        }
    }
    return kUnprintable;
}

FailureLocation location_of(const std::source_location& where)
{
    const std::string_view name = base_name(where.file_name());
    std::uint16_t unit = hashed_unit(name);
    for (const UnitEntry& entry : kUnits) {
        if (entry.file == name) {
            unit = entry.unit;
        }
    }
    return {unit, static_cast<std::uint16_t>(where.line())};
}

void raise_failure(std::uint16_t number, const std::source_location& where)
{
    throw RunFailure{number, location_of(where)};
}
