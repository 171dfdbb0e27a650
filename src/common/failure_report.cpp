#include "common/failure_report.h"

#include <new>
#include <string>

#include "common/console.h"
#include "common/open_files.h"
#include "common/text_bytes.h"
#include "platform/platform.h"

namespace {

constexpr std::string_view kIn = " in ";
constexpr std::string_view kModule = "module ";
constexpr std::string_view kModuleName = "TALVEK  ";
constexpr std::string_view kAtAddress = " at address ";
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";
constexpr std::string_view kReasonLead = "talvek: ";
constexpr std::string_view kReasonSeparator = ": ";
constexpr std::string_view kNoRoomForReason = "talvek: no memory is left to say why\n";

// Takes the digits from the top down, leading zeros kept: 0x2F is appended as "002F".
void append_hex4(std::string& text, std::uint16_t value)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) {
        text += digits[(value >> shift) & 0xF];
    }
}

// A close that fails here is reported at the address of the failure being
// reported, and closing goes on with the files still open.
void close_every_open_file(OpenFiles& files, const RunFailure& reported)
{
    for (TextFileWriter* writer : open_writers(files)) {
        try {
            close_writer(*writer);
        } catch (const RunFailure& failed) {
            write_failure_lines({failed.number, reported.location, failed.reason});
        }
    }
    for (TextLineReader* reader : open_readers(files)) {
        try {
            close_reader(*reader);
        } catch (const RunFailure& failed) {
            write_failure_lines({failed.number, reported.location, failed.reason});
        }
    }
}

// Uses write_console rather than write_console_line, so the cursor stays behind the prompt during
// the wait.
void prompt_for_key()
{
    write_console(kLineEnd);
    write_console(kKeyPrompt);
    platform::wait_for_key();
    write_console(kLineEnd);
}

}  // namespace

void write_failure_line(const RunFailure& failure)
{
    std::string report(kLineEnd);
    report += failure_message(failure.number);
    // Kinds from first_start_up_kind on are reported by message alone. For the others, unit 0x12
    // and place 0x1A2F end the line with "at address 0012:1A2F".
    if (failure.number < failure::first_start_up_kind) {
        report += kIn;
        report += kModule;
        report += kModuleName;
        report += kAtAddress;
        append_hex4(report, failure.location.unit);
        report += ':';
        append_hex4(report, failure.location.place);
    }
    report += kLineEnd;
    write_console(report);
}

namespace {

// A name from talvek.cfg may hold any byte: one that would move the
// terminal's cursor or start a sequence is shown as \xNN instead.
std::string shown_safely(std::string_view text)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string shown;
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        if (acts_on_a_terminal(value)) {
            shown += "\\x";
            shown += digits[value >> 4];
            shown += digits[value & 0xF];
        } else {
            shown += byte;
        }
    }
    return shown;
}

}  // namespace

std::string reason_line(const FailureReason& reason)
{
    if (reason.step.empty()) {
        return {};
    }
    std::string line(kReasonLead);
    if (!reason.file.empty()) {
        line += reason.file;
        line += kReasonSeparator;
    }
    line += reason.step;
    if (reason.system_error != 0) {
        line += kReasonSeparator;
        line += platform::system_error_text(reason.system_error);
    }
    if (!reason.fix.empty()) {
        line +=
            reason.system_error != 0 ? " (" + reason.fix + ")" : std::string(kReasonSeparator) + reason.fix;
    }
    return shown_safely(line) + '\n';
}

void write_failure_lines(const RunFailure& failure)
{
    write_failure_line(failure);
    // After the report line, so that a terminal showing both streams shows
    // the reason below it; the report's bytes on standard output stay the
    // old system's. Where memory has run out even for its words, the
    // report stands alone: nothing may end it before the files are closed.
    try {
        if (const std::string line = reason_line(failure.reason); !line.empty()) {
            platform::write_standard_error(line);
        }
    } catch (const std::bad_alloc&) {
        platform::write_standard_error(kNoRoomForReason);
    }
}

void present_failure(const RunFailure& failure, OpenFiles& files, const Console& console)
{
    // A file being replaced stays as it was: its unfinished replacement is
    // removed before anything is reported.
    for (TextFileWriter* writer : open_writers(files)) {
        abandon_replacement(*writer);
    }
    write_failure_lines(failure);
    if (failure.number >= failure::first_start_up_kind) {
        return;
    }
    close_every_open_file(files, failure);
    if (console_is_interactive(console)) {
        prompt_for_key();
    }
}

void report_failure(const RunFailure& failure, OpenFiles& files, const Console& console)
{
    present_failure(failure, files, console);
    platform::exit_process(kExitFailed);
}
