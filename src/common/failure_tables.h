// The data the failure services of run_failure.h look up: the catalogue of
// failure kinds and their messages, and the code unit of every source file
// of the drop report. Held here, apart from the services, so that the tests
// can hold the tables themselves to the kinds the program raises and to the
// source tree.
#pragma once

#include "common/run_failure.h"

// Every failure kind with its message, in the order of their numbers.
inline constexpr CatalogueEntry kCatalogue[] = {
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

// Code units keep their numbers across builds and machines, so a reported
// location means the same place to everyone who reads it. Every source file
// of the drop report (src/ but the viewer's src/view/, which raises no such
// failure) has a row, by its path (a test holds the table against the
// tree): a file renamed or added without one would otherwise change or
// share addresses unnoticed.
inline constexpr CodeUnit kUnits[] = {
    {"src/main.cpp", 0x0001},
    {"src/report/run_driver.cpp", 0x0002},
    {"src/report/config.cpp", 0x0003},
    {"src/report/scan_log.cpp", 0x0004},
    {"src/report/bulletin.cpp", 0x0005},
    {"src/report/command_line.cpp", 0x0006},
    {"src/report/bulk_scan.cpp", 0x0007},
    {"src/report/board_name.cpp", 0x0008},
    {"src/report/pair_copy.cpp", 0x0009},
    {"src/report/drop_stats.cpp", 0x0030},
    {"src/report/drop_report.cpp", 0x0031},
    {"src/report/report_text.cpp", 0x0032},
    {"src/report/report_html.cpp", 0x0033},
    {"src/report/report_json.cpp", 0x0034},
    {"src/report/session_parts.cpp", 0x0035},
    {"src/common/line_reader.cpp", 0x0010},
    {"src/common/file_writer.cpp", 0x0011},
    {"src/common/file_names.cpp", 0x0012},
    {"src/common/failure_report.cpp", 0x0013},
    {"src/common/open_files.cpp", 0x0014},
    {"src/common/run_failure.cpp", 0x0015},
    {"src/common/failure_for_refusal.cpp", 0x0016},
    {"src/common/console.cpp", 0x0017},
    {"src/common/byte_vector.cpp", 0x0018},
    {"src/common/glyphs.cpp", 0x001A},
    {"src/reference/reference_paths.cpp", 0x0019},
    {"src/platform/platform_posix.cpp", 0x0020},
    {"src/platform/platform_win32.cpp", 0x0021},
};
