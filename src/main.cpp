// talvek: lists the callers whose modem connection dropped, from the board's
// log, in a bulletin the board shows its callers. Takes no arguments but
// --help or --version alone, --report (the sysop's drop report, which
// writes no file), or --board-name and --output (a copy of itself with
// another board name), and ignores any others.
#include <exception>
#include <new>
#include <string>

#include "common/failure_report.h"
#include "common/open_files.h"
#include "common/run_failure.h"
#include "platform/platform.h"
#include "report/board_name.h"
#include "report/command_line.h"
#include "report/drop_report.h"
#include "report/run_driver.h"

namespace {

// Answers a command line that asks for something else than a run: the text
// of --help or --version, or the copy with another board name. Its words are
// UTF-8, so a Windows console is set to show UTF-8 while they are written.
int answer_instead_of_running(const CommandLine& command)
{
    const platform::TerminalOutputState terminal = platform::prepare_terminal_output();
    int status = kExitDone;
    if (command.answer) {
        platform::write_standard_output(*command.answer);
    } else if (command.refusal) {
        platform::write_standard_error(*command.refusal);
        status = kExitRefused;
    } else {
        try {
            platform::write_standard_output(
                write_board_name_copy(command.copy->board_name, command.copy->output, command.copy->replace));
        } catch (const BoardNameRefusal& refusal) {
            platform::write_standard_error("talvek: " + refusal.reason + "\n");
            status = kExitRefused;
        }
    }
    platform::restore_terminal_output(terminal);
    return status;
}

// When memory runs out so far that not even a failure can be raised (the
// runtime has no room left for the exception itself), the runtime ends the
// program here instead of aborting it: a fixed line on standard error,
// which needs no memory, and the failure status.
[[noreturn]] void end_without_memory()
{
    platform::write_standard_error("talvek: Out of memory\n");
    platform::exit_process(kExitFailed);
}

int answer_or_run(int argc, char** argv)
{
    // Answered before anything else, so that it touches no board file and
    // not the screen.
    const CommandLine command = read_command_line(platform::command_line_arguments(argc, argv));
    if (command.answer || command.refusal || command.copy) {
        return answer_instead_of_running(command);
    }
    // Console writes ignore a closed pipe: the bulletin still gets written.
    platform::ignore_broken_pipe();
    // A file size limit is a full disk at the write that meets it.
    platform::ignore_file_size_signal();
    // A closed standard stream must not hand its descriptor to a file.
    platform::fill_closed_standard_streams();
    // No system dialog stops an unattended run, and the interrupt key ends
    // it with a failed run's status.
    platform::prepare_unattended_run(kExitFailed);
    const Console console = detect_console();
    OpenFiles files;
    try {
        if (command.report) {
            print_drop_report(files, *command.report);
        } else {
            run_report(files);
        }
    } catch (const RunFailure& failure) {
        report_failure(failure, files, console);
    } catch (const std::bad_alloc&) {
        const FailureLocation here = location_of(std::source_location::current());
        report_failure(
            {failure::out_of_string_space, here, memory_reason({}, "no memory is left for the run's text")},
            files, console);
    }
    return kExitDone;
}

}  // namespace

int main(int argc, char** argv)
{
    std::set_terminate(end_without_memory);
    try {
        return answer_or_run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Out of memory before the run has begun (or while its report was
        // being written): failure 7, with no file open to close.
        write_failure_line({failure::out_of_memory, location_of(std::source_location::current())});
        return kExitFailed;
    }
}
