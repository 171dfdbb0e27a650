/*
 * Reports a failure on the console, tidies up the open files and ends the process. Unfinished
 * replacements are dropped first, then the report line is written, then the files are closed, and
 * last a key is awaited if a person is there. Closing can fail in its turn; such failures are
 * caught and written as further report lines, so they don't escape to the caller.
 */
#include "common/failure_report.h"

#include <string>

#include "common/console.h"
#include "common/open_files.h"
#include "common/text_bytes.h"
#include "platform/platform.h"

namespace {

constexpr std::string_view kIn = " in ";
constexpr std::string_view kModule = "module ";
// Padded to eight bytes, so with the blank that opens kAtAddress the report shows three blanks
// after the name.
constexpr std::string_view kModuleName = "TALVEK  ";
constexpr std::string_view kAtAddress = " at address ";
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";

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
            write_failure_line({failed.number, reported.location});
        }
    }
    for (TextLineReader* reader : open_readers(files)) {
        try {
            close_reader(*reader);
        } catch (const RunFailure& failed) {
            write_failure_line({failed.number, reported.location});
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

void present_failure(const RunFailure& failure, OpenFiles& files, const Console& console)
{
    // A file being replaced stays as it was: its unfinished replacement is
    // removed before anything is reported.
    for (TextFileWriter* writer : open_writers(files)) {
        abandon_replacement(*writer);
    }
    write_failure_line(failure);
    // A start-up failure ends here: no file is closed and no key is awaited.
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
