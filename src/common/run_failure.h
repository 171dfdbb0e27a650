// The failure that ends a run: its kind, where it was raised, and the
// catalogue of messages. A failing operation throws a RunFailure; only the
// entry point catches it and hands it to report_failure.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

// Where a failing operation was called from: the code unit (a stable number
// per source file) and the line of the call.
struct FailureLocation {
    std::uint16_t unit = 0;
    std::uint16_t place = 0;
};

// Why a run failed, in words for the sysop, filled in where the failure is
// raised: the report line keeps the old system's bytes on standard output,
// and this becomes the one line after it on standard error,
// "talvek: FILE: STEP: SYSTEM REASON (FIX)". Empty parts are left out; an
// empty `step` means no reason is known and no line is written.
struct FailureReason {
    // The file as the run was given it, with its full form where that
    // differs: "logs/wildcat.log (/srv/bbs/logs/wildcat.log)".
    std::string file;
    // What was being done, or what is wrong: "cannot be opened for reading".
    std::string step;
    // The system's own code for its refusal (errno, GetLastError), whose
    // text platform::system_error_text gives; 0 when the system refused
    // nothing (a name the board cannot use, a line too long).
    int system_error = 0;
    // What mends it, where the program can tell: "run talvek in the board's
    // folder". In brackets behind the system's text, else behind the step.
    std::string fix;
};

struct RunFailure {
    std::uint16_t number = 0;
    FailureLocation location;
    FailureReason reason;

    // So that a failure is still written {number, location} where no
    // reason is known, as it was before it had one.
    RunFailure() = default;
    RunFailure(std::uint16_t kind, FailureLocation at, FailureReason why = {})
        : number(kind), location(at), reason(std::move(why))
    {
    }
};

// The failure kinds the program raises.
namespace failure {
inline constexpr std::uint16_t illegal_function_call = 5;
inline constexpr std::uint16_t out_of_memory = 7;
inline constexpr std::uint16_t out_of_string_space = 14;
inline constexpr std::uint16_t device_timeout = 24;
inline constexpr std::uint16_t device_fault = 25;
inline constexpr std::uint16_t out_of_paper = 27;
inline constexpr std::uint16_t bad_file_name_or_number = 52;
inline constexpr std::uint16_t file_not_found = 53;
inline constexpr std::uint16_t bad_file_mode = 54;
inline constexpr std::uint16_t file_already_open = 55;
inline constexpr std::uint16_t device_io_error = 57;
inline constexpr std::uint16_t disk_full = 61;
inline constexpr std::uint16_t input_past_end = 62;
inline constexpr std::uint16_t bad_record_number = 63;
inline constexpr std::uint16_t bad_file_name = 64;
inline constexpr std::uint16_t too_many_files = 67;
inline constexpr std::uint16_t device_unavailable = 68;
inline constexpr std::uint16_t permission_denied = 70;
inline constexpr std::uint16_t disk_not_ready = 71;
inline constexpr std::uint16_t disk_media_error = 72;
inline constexpr std::uint16_t path_file_access_error = 75;
inline constexpr std::uint16_t path_not_found = 76;
inline constexpr std::uint16_t string_space_corrupt = 0x9000;
inline constexpr std::uint16_t out_of_stack_space = 0x9007;
// Kinds from here up arise at start-up and are reported as the message alone.
inline constexpr std::uint16_t first_start_up_kind = 0x9800;
inline constexpr std::uint16_t system_too_old = 0x9800;
}  // namespace failure

struct CatalogueEntry {
    std::uint16_t number;
    std::string_view message;
};

// The catalogue text for a number; "Unprintable error" for one it lacks.
std::string_view failure_message(std::uint16_t number);

// A source file of the program and the unit number its locations carry.
struct CodeUnit {
    std::string_view path;  // from the top of the tree: "src/report/config.cpp"
    std::uint16_t unit;
};

// The unit of the table for a file as the compiler names it; none for a
// file outside the table.
std::optional<std::uint16_t> listed_unit(std::string_view file_name);

// The location of a call: its file's unit (for a file outside the table, a
// number made from its name, from 0x8000 up) and its line.
FailureLocation location_of(const std::source_location& where);

// Throws the RunFailure for `number`, located at `where`, with no reason.
[[noreturn]] void raise_failure(std::uint16_t number,
                                const std::source_location& where = std::source_location::current());

// The reason for a want of memory, where what is left may not hold even
// its words: no reason at all (and no line) when it cannot be built, so
// that the failure raised stays the want of memory it is.
FailureReason memory_reason(std::string_view file, std::string_view step) noexcept;

// Throws the RunFailure for `number` with the reason the sysop is told.
[[noreturn]] void raise_failure(std::uint16_t number, FailureReason reason,
                                const std::source_location& where = std::source_location::current());
