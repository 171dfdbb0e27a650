// talvek --report run as the sysop runs it, in a board folder: what it
// prints and its status, that it leaves every file as it was, that it runs
// while a run holds the folder, and that it fails as a run fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/boards.h"
#include "support/drop_figures.h"
#include "support/drop_pairs.h"
#include "support/report_agreement.h"
#include "support/test_support.h"

namespace {

using test_support::Board;
using test_support::files_in;
using test_support::lay_out;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::ScratchDirectory;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kRefused = 2;

RunResult report_in(const std::string& folder, std::vector<std::string> arguments = {"--report"})
{
    RunOptions options;
    options.arguments = std::move(arguments);
    // As the board's own user, for whom lay_out opens the board: root takes
    // no orders from a configuration that every user may write.
    options.unprivileged = true;
    return test_support::run_talvek(folder, options);
}

// A file or the folder held as a run holds it: the folder locked against
// other runs from the scan to the end, the log locked for reading.
class HeldAsARunHoldsIt {
public:
    HeldAsARunHoldsIt(const std::string& path, int lock) : descriptor_(::open(path.c_str(), O_RDONLY))
    {
        locked_ = descriptor_ >= 0 && ::flock(descriptor_, lock | LOCK_NB) == 0;
    }
    ~HeldAsARunHoldsIt()
    {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    HeldAsARunHoldsIt(const HeldAsARunHoldsIt&) = delete;
    HeldAsARunHoldsIt& operator=(const HeldAsARunHoldsIt&) = delete;
    bool locked() const { return locked_; }

private:
    int descriptor_;
    bool locked_ = false;
};

TEST(DropReport, PrintsTheReportAndLeavesEveryFileAsItWas)
{
    ScratchDirectory scratch;
    const Board board = test_support::sample_board();
    lay_out(scratch.path(), board);
    const auto before = files_in(scratch.path());
    const HeldAsARunHoldsIt folder(scratch.path(), LOCK_EX);
    const HeldAsARunHoldsIt log(scratch.file("WILDCAT.LOG"), LOCK_SH);
    ASSERT_TRUE(folder.locked() && log.locked());
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--report"}, {"ignored", "--report", "--also-ignored"}}) {
        const RunResult result = report_in(scratch.path(), arguments);
        EXPECT_EQ(result.exit_status, kDone);
        EXPECT_TRUE(result.output.starts_with("TALVEK drop report for ")) << result.output;
        EXPECT_NE(result.output.find("\nSessions: "), std::string::npos) << result.output;
        // Plain text on a terminal: LF line ends, no CR, no screen control.
        EXPECT_EQ(result.output.find('\r'), std::string::npos);
        EXPECT_EQ(result.output.find('\x1b'), std::string::npos);
        EXPECT_EQ(files_in(scratch.path()), before);
    }
}

TEST(DropReport, FailsAsARunFailsAndPrintsNoReport)
{
    struct FailCase {
        const char* what;
        std::map<std::string, std::string> files;
        std::string message;
    };
    const std::vector<FailCase> cases = {
        {"no talvek.cfg", {{"bbs.log", ""}}, "File not found"},
        {"a talvek.cfg of one line",
         {{"talvek.cfg", "bbs.log\r\n"}, {"bbs.log", ""}},
         "Input past end of file"},
        {"no log", {{"talvek.cfg", "bbs.log\r\nDROPS.BBS\r\n"}}, "File not found"},
        {"a line past the limit",
         {{"talvek.cfg", "bbs.log\r\nDROPS.BBS\r\n"}, {"bbs.log", std::string(40000, 'x') + "\r\n"}},
         "Illegal function call"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        lay_out(scratch.path(), Board{c.files, {}});
        const auto before = files_in(scratch.path());
        const RunResult result = report_in(scratch.path());
        EXPECT_EQ(result.exit_status, kFailed);
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("drop report"), std::string::npos) << result.output;
        EXPECT_EQ(files_in(scratch.path()), before);
    }
}

// The message of the report line a failed run or report ends with, without
// the address: the two fail at places of their own.
std::string failure_message_in(const std::string& output)
{
    const std::size_t in_module = output.rfind(" in module ");
    if (in_module == std::string::npos) {
        return {};
    }
    const std::size_t start = output.rfind('\n', in_module);
    return output.substr(start == std::string::npos ? 0 : start + 1,
                         in_module - (start == std::string::npos ? 0 : start + 1));
}

// Every board a run fails on: where the run fails on talvek.cfg or the
// log, the report fails alike, with the same message and the same reason
// on standard error; where it fails on the work file or the bulletin, which
// the report never touches, the report is printed.
TEST(DropReport, FailsWhereARunFailsOnItsInputsAndOnlyThere)
{
    for (const test_support::FailingBoard& failing : test_support::failing_boards()) {
        SCOPED_TRACE(failing.config + " (" + failing.message + ")");
        // The report first, on the board as laid out, then the run in the
        // same folder, so that both name the same paths.
        ScratchDirectory scratch;
        lay_out(scratch.path(), failing.board());
        const auto before = files_in(scratch.path());
        RunOptions options;
        options.capture_errors = true;
        options.arguments = {"--report"};
        const RunResult report = test_support::run_talvek(scratch.path(), options);
        EXPECT_EQ(files_in(scratch.path()), before);
        options.arguments = {};
        const RunResult run = test_support::run_talvek(scratch.path(), options);
        ASSERT_EQ(run.exit_status, kFailed) << run.output;
        const bool on_own_files =
            run.output.find("Creating ") != std::string::npos || failing.message == "File already open";
        if (on_own_files) {
            EXPECT_EQ(report.exit_status, kDone) << report.output;
            EXPECT_TRUE(report.output.starts_with("TALVEK drop report for ")) << report.output;
            continue;
        }
        EXPECT_EQ(report.exit_status, kFailed) << report.output;
        EXPECT_EQ(failure_message_in(report.output), failure_message_in(run.output)) << report.output;
        EXPECT_EQ(failure_message_in(report.output), failing.message) << report.output;
        EXPECT_EQ(report.errors, run.errors);
    }
}

// The generated boards' logs (every kind of line end, NULs, end marks,
// bytes above 0x7F, lines at and past the limit, across block edges): the
// report's drops are the pairs the scan writes and the bulletin lists.
TEST(DropReport, AgreesWithTheRunOnEveryGeneratedLog)
{
    for (const Board& board : test_support::generated_boards()) {
        const std::string& log = board.files.at("WILDCAT.LOG");
        SCOPED_TRACE("a generated log of " + std::to_string(log.size()) + " bytes");
        const test_support::DropPairs pairs =
            test_support::copy_drop_pairs(log, kReadBlockSize, test_support::ScanWay::in_bulk);
        const test_support::FiguresRead figures =
            test_support::figures_of(log, kReadBlockSize, test_support::TallyWay::in_bulk);
        EXPECT_EQ(figures.failure, pairs.failure);
        if (figures.failure == 0) {
            test_support::expect_figures_agree_with_run(figures.figures, pairs.work);
        }
    }
}

TEST(DropReport, HtmlAndJsonTogetherAreRefused)
{
    ScratchDirectory scratch;
    lay_out(scratch.path(), test_support::sample_board());
    const RunResult result = report_in(scratch.path(), {"--report", "--html", "--json"});
    EXPECT_EQ(result.exit_status, kRefused);
    EXPECT_EQ(result.output, "");
}

}  // namespace
