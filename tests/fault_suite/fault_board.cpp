/*
 * Writes the board's files into a directory, runs talvek there and reads back what it left. A run
 * without faults is made on first use and kept, and its output, cut after a stage's last line, is
 * how a failed run's console must begin. Cuts before the end rely on assert_clean_run_completed
 * having passed, since a short clean run would give wrong ones without complaint.
 */
#include "fault_board.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/expected_bulletin.h"

namespace fault_suite {

namespace {

using test_support::crlf_lines;

// These four lines go into both kLog and kWork and must stay above them: strings at namespace
// scope are built in the order they are defined here.
const std::string kJohn = "10:00 JOHN SMITH [1] - Logged on Mon, 12-21-26";
const std::string kJohnDrop = "10:05 DROPPING CARRIER";
const std::string kMary = "12:00 MARY JOHNSON [2] - Logged on Tue, 12-22-26";
const std::string kMaryDrop = "12:30 DROPPING CARRIER";

// Console lines of a complete run at the end of each stage.
constexpr std::size_t kBannerLines = 7;
// Counted from the top of the output, not from the stage before: creating adds 13 - 10 = 3 lines.
constexpr std::size_t kScanningLines = 10;
constexpr std::size_t kCreatingLines = 13;

std::size_t lines_through(Stage stage)
{
    switch (stage) {
    case Stage::banner:
        return kBannerLines;
    case Stage::scanning:
        return kScanningLines;
    case Stage::creating:
        return kCreatingLines;
    case Stage::complete:
        break;
    }
    // The largest count there is, so console_through stops only where the output does.
    return std::string::npos;
}

// None for a file that is not there, or that a case made a directory.
std::optional<std::string> contents_of(const std::string& path)
{
    if (!std::filesystem::is_regular_file(path)) {
        return std::nullopt;
    }
    return test_support::read_file(path);
}

}  // namespace

const std::string kConfig = crlf_lines({kLogName, kBulletinName});
const std::string kLog = crlf_lines({"09:58 Modem reset", kJohn, "10:02 Read message 12", kJohnDrop,
                                     "11:45 Waiting for call", kMary, kMaryDrop, "12:40 Waiting for call"});
const std::string kOldWork = "left from an earlier run\r\n";
const std::string kOldBulletin = "last night's bulletin\r\n";
const std::string kWork = crlf_lines({kJohn, kJohnDrop, kMary, kMaryDrop});

// Leaves a kReplacementName already in `directory` alone, so start from a fresh one if
// Outcome::replacement is to speak for this run.
void lay_out_board(const std::string& directory)
{
    test_support::write_file(directory + "/" + kConfigName, kConfig);
    test_support::write_file(directory + "/" + kLogName, kLog);
    test_support::write_file(directory + "/" + kWorkName, kOldWork);
    test_support::write_file(directory + "/" + kBulletinName, kOldBulletin);
}

Outcome run_in(const std::string& directory, const test_support::RunOptions& options)
{
    const test_support::RunResult result = test_support::run_talvek(directory, options);
    // Filled by position: the order must follow Outcome's fields, as two files swapped would still
    // compile.
    return {result.output,
            result.exit_status,
            contents_of(directory + "/" + kConfigName),
            contents_of(directory + "/" + kLogName),
            contents_of(directory + "/" + kWorkName),
            contents_of(directory + "/" + kBulletinName),
            contents_of(directory + "/" + kReplacementName),
            result.errors};
}

Outcome run_board(const std::string& directory, const std::string& rules, const std::string& fault_log,
                  test_support::RunOptions options)
{
    lay_out_board(directory);
    const std::vector<std::string> fault = test_support::fault_environment(rules, fault_log);
    // Added to this function's own copy of the options, after the caller's variables.
    options.environment.insert(options.environment.end(), fault.begin(), fault.end());
    return run_in(directory, options);
}

const Outcome& clean_run()
{
    // Holds contents, not paths, so it does not need the scratch directory after the lambda
    // returns.
    static const Outcome outcome = [] {
        test_support::ScratchDirectory scratch;
        return run_board(scratch.path(), "");
    }();
    return outcome;
}

void assert_clean_run_completed()
{
    const Outcome& clean = clean_run();
    ASSERT_EQ(clean.exit_status, kExitDone) << test_support::show_bytes(clean.output);
    ASSERT_TRUE(clean.bulletin.has_value()) << "the clean run left no bulletin";
    std::size_t lines = 0;
    for (std::size_t at = clean.output.find("\r\n"); at != std::string::npos;
         at = clean.output.find("\r\n", at + 2)) {
        ++lines;
    }
    // With fewer lines, console_through(Stage::creating) would hand back the whole output as if it
    // were the right cut.
    ASSERT_GE(lines, kCreatingLines) << test_support::show_bytes(clean.output);
}

std::string console_through(Stage stage)
{
    const std::string& output = clean_run().output;
    std::size_t end = 0;
    // `end` stands just past the last CR LF found; when none is left it turns npos and substr
    // takes everything.
    for (std::size_t line = 0; line < lines_through(stage) && end != std::string::npos; ++line) {
        end = output.find("\r\n", end);
        end = end == std::string::npos ? end : end + 2;
    }
    return output.substr(0, end);
}

bool is_prefix(const std::string& part, const std::string& whole)
{
    // An empty `part` counts, so a work file emptied but never written passes.
    return whole.starts_with(part);
}

}  // namespace fault_suite
