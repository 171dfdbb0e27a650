// talvek: lists the callers whose modem connection dropped, from the board's
// log, in a bulletin the board shows its callers. Takes no arguments but
// --help or --version alone, and ignores any others.
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure_report.h"
#include "common/open_files.h"
#include "common/run_failure.h"
#include "platform/platform.h"
#include "report/command_line.h"
#include "report/run_driver.h"

int main(int argc, char** argv)
{
    // Answered before anything else, so that it touches no file and the
    // screen.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const std::optional<std::string> answer = lone_option_answer(arguments)) {
        platform::write_standard_output(*answer);
        return kExitDone;
    }
    // Console writes ignore a closed pipe: the bulletin still gets written.
    platform::ignore_broken_pipe();
    // A closed standard stream must not hand its descriptor to a file.
    platform::fill_closed_standard_streams();
    const Console console = detect_console();
    OpenFiles files;
    try {
        run_report(files);
    } catch (const RunFailure& failure) {
        report_failure(failure, files, console);
    } catch (const std::bad_alloc&) {
        const FailureLocation here = location_of(std::source_location::current());
        report_failure({failure::out_of_string_space, here}, files, console);
    }
    return kExitDone;
}
