// Memory running out in the middle of a run, made real by a lowered limit
// on the address space of the child that runs talvek. The reader's line
// buffer never grows past 32 KiB (the line limit), so "Out of string space"
// needs the memory to run out at just that allocation: the limit is found
// by search, as the lowest at which the run still completes, and one page
// below it the run must fail there and lose nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "fault_board.h"
#include "support/test_support.h"

namespace fault_suite {
namespace {

constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kSearchFloor = std::uint64_t{1} << 20;
constexpr std::uint64_t kSearchCeiling = std::uint64_t{1} << 32;
// How far below the lowest working limit to look for the failure of an
// earlier allocation, the buffer of a file being opened.
constexpr std::uint64_t kPagesToOutOfMemory = 256;
// The scan stage's code unit: the reports below come from its calls.
constexpr const char* kScanUnit = " at address 0004:";
// How far below the lowest working limit memory is cut in search of the
// point where the system cannot even load the program.
constexpr std::uint64_t kPagesToNoStart = 1024;
// The status of a program the system could not load.
constexpr int kCannotLoad = 127;
constexpr const char* kNoMemoryLine = "talvek: Out of memory\n";

// A line long enough to need the line buffer: the NUL in front keeps it
// from being handed out straight from the block, and it stays under the
// line limit.
const std::string kLongLine = std::string(1, '\0') + std::string(32000, 'X') + "\r\n";

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef TALVEK_SANITIZED_BUILD
        GTEST_SKIP()
            << "the address sanitizer reserves terabytes of address space at start, so no address-space "
               "limit can leave it room and still cut the run short; this runs in the ordinary build";
#endif
    }

    // Standard error joins standard output when `with_errors`.
    Outcome run_with_limit(std::uint64_t limit, bool with_errors = false)
    {
        lay_out_board(scratch.path());
        test_support::write_file(scratch.file(kLogName), kLog + kLongLine);
        test_support::RunOptions options;
        options.address_space_limit = limit;
        if (with_errors) {
            options.command = {"/bin/sh", "-c", "exec \"$0\" 2>&1", test_support::talvek_binary()};
        } else {
            options.capture_errors = true;
        }
        return run_in(scratch.path(), options);
    }

    // The lowest limit, to the page, at which the run still completes.
    std::uint64_t lowest_working_limit()
    {
        std::uint64_t failing = kSearchFloor;
        std::uint64_t working = kSearchCeiling;
        EXPECT_EQ(run_with_limit(working).exit_status, kExitDone);
        while (working - failing > kPage) {
            const std::uint64_t middle = (failing + (working - failing) / 2) / kPage * kPage;
            (run_with_limit(middle).exit_status == kExitDone ? working : failing) = middle;
        }
        return working;
    }

    test_support::ScratchDirectory scratch;
};

TEST_F(OutOfMemory, HugeLineWhenMemoryRunsOutGives14AndLosesNothing)
{
    ASSERT_NO_FATAL_FAILURE(assert_clean_run_completed());
    const std::uint64_t lowest = lowest_working_limit();
    const Outcome outcome = run_with_limit(lowest - kPage);
    EXPECT_EQ(outcome.exit_status, kExitFailed);
    EXPECT_BYTES_EQ(console_through(Stage::scanning) + report_line("Out of string space"),
                    masked_locations(outcome.output));
    EXPECT_NE(outcome.output.find(kScanUnit), std::string::npos) << outcome.output;
    EXPECT_BYTES_EQ("talvek: BBS.LOG (" + scratch.file(kLogName) + "): no memory is left for its line\n",
                    outcome.errors);
    // The pairs found before the long line were handed to the work file and
    // are in it; the bulletin was never touched.
    EXPECT_EQ(outcome.work, kWork);
    EXPECT_EQ(outcome.bulletin, kOldBulletin);
    EXPECT_EQ(outcome.log, kLog + kLongLine);
}

TEST_F(OutOfMemory, LessMemoryStillFailsWithAReport)
{
    const std::uint64_t lowest = lowest_working_limit();
    std::string seen;
    std::string said;
    for (std::uint64_t pages = 1; pages <= kPagesToOutOfMemory; ++pages) {
        const Outcome outcome = run_with_limit(lowest - pages * kPage);
        ASSERT_EQ(outcome.exit_status, kExitFailed) << "limit " << lowest - pages * kPage;
        seen = masked_locations(outcome.output);
        said = outcome.errors;
        if (seen.find(report_line("Out of string space")) == std::string::npos) {
            break;
        }
    }
    // Below what the line needs, the next to fail is the buffer of a file
    // being opened, before the scan reads anything.
    EXPECT_NE(seen.find(report_line("Out of memory")), std::string::npos) << test_support::show_bytes(seen);
    // Its reason, or where even that finds no memory, the line that says so.
    EXPECT_TRUE(said.starts_with("talvek: ") && said.find("no memory is left") != std::string::npos)
        << test_support::show_bytes(said);
}

// Memory cut ever shorter, down to where the system cannot load the
// program at all: each run ends with status 1 and says why, with a report
// line or, where memory is too short even to raise a failure, one line on
// standard error; never an abort.
TEST_F(OutOfMemory, StartUpWithoutMemoryEndsWithStatus1NeverAnAbort)
{
    const std::uint64_t lowest = lowest_working_limit();
    std::uint64_t pages = 1;
    int reported = 0;
    int told_on_standard_error = 0;
    for (; pages <= kPagesToNoStart; ++pages) {
        const Outcome outcome = run_with_limit(lowest - pages * kPage, true);
        if (outcome.exit_status == kCannotLoad) {
            break;
        }
        SCOPED_TRACE("limit " + std::to_string(lowest - pages * kPage));
        EXPECT_EQ(outcome.exit_status, kExitFailed) << test_support::show_bytes(outcome.output);
        const bool report = outcome.output.find(" in module TALVEK   at address ") != std::string::npos;
        const bool told = outcome.output.ends_with(kNoMemoryLine);
        EXPECT_TRUE(report || told) << test_support::show_bytes(outcome.output);
        reported += report ? 1 : 0;
        told_on_standard_error += told ? 1 : 0;
    }
    EXPECT_LE(pages, kPagesToNoStart) << "the program still started";
    std::cout << "[ out of memory ] " << pages - 1 << " limits below the lowest working one: " << reported
              << " with a report, " << told_on_standard_error << " with the line on standard error\n";
}

}  // namespace
}  // namespace fault_suite
