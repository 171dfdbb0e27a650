// The drop report's caller table is the one thing in it that grows with
// the log, with its distinct callers: a log of a few hundred thousand
// callers, each named once, read with too little memory for their table,
// must end in a report line and status 1, as a run ends when memory runs
// out, and print no report; with the memory it needs it counts every one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/test_support.h"

namespace fault_suite {
namespace {

constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kSearchFloor = std::uint64_t{1} << 20;
constexpr std::uint64_t kSearchCeiling = std::uint64_t{1} << 32;
// Memory the table of the log below needs beyond what a report of a small
// log does: its 300,000 callers take well over 30 MiB.
constexpr std::uint64_t kShortOfTheTable = 16 << 20;
constexpr int kCallers = 300000;
constexpr int kDone = 0;
constexpr int kFailed = 1;

test_support::RunResult report_with_limit(const std::string& folder, std::uint64_t limit)
{
    test_support::RunOptions options;
    options.arguments = {"--report"};
    options.address_space_limit = limit;
    options.capture_errors = true;
    return test_support::run_talvek(folder, options);
}

// The lowest limit, to the page, at which the report of the folder's log
// is still printed.
std::uint64_t lowest_working_limit(const std::string& folder)
{
    std::uint64_t failing = kSearchFloor;
    std::uint64_t working = kSearchCeiling;
    EXPECT_EQ(report_with_limit(folder, working).exit_status, kDone);
    while (working - failing > kPage) {
        const std::uint64_t middle = (failing + (working - failing) / 2) / kPage * kPage;
        (report_with_limit(folder, middle).exit_status == kDone ? working : failing) = middle;
    }
    return working;
}

std::string log_of_distinct_callers()
{
    std::string log;
    for (int caller = 0; caller < kCallers; ++caller) {
        log += "10:00 CALLER " + std::to_string(caller) + " [2400] - Logged on Thu, 12-17-26\r\n";
    }
    return log;
}

TEST(ReportMemory, ACallerTableBeyondTheMemoryEndsInAReportLine)
{
#ifdef TALVEK_SANITIZED_BUILD
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space at start, so no address-space "
                    "limit can leave it room and still cut the report short; this runs in the ordinary build";
#endif
    test_support::ScratchDirectory scratch;
    test_support::write_file(scratch.file("talvek.cfg"), "BBS.LOG\r\nDROPS.BBS\r\n");
    test_support::write_file(scratch.file("BBS.LOG"), "10:00 ANN [2400] - Logged on Thu, 12-17-26\r\n");
    const std::uint64_t lowest = lowest_working_limit(scratch.path());
    test_support::write_file(scratch.file("BBS.LOG"), log_of_distinct_callers());

    const test_support::RunResult short_of_memory =
        report_with_limit(scratch.path(), lowest + kShortOfTheTable);
    EXPECT_EQ(short_of_memory.exit_status, kFailed) << short_of_memory.output;
    EXPECT_NE(short_of_memory.output.find("Out of "), std::string::npos) << short_of_memory.output;
    EXPECT_NE(short_of_memory.output.find(" in module TALVEK   at address "), std::string::npos)
        << short_of_memory.output;
    EXPECT_EQ(short_of_memory.output.find("drop report"), std::string::npos) << short_of_memory.output;

    const test_support::RunResult enough = report_with_limit(scratch.path(), 0);
    EXPECT_EQ(enough.exit_status, kDone);
    EXPECT_NE(enough.output.find("\nCallers: 300,000\n"), std::string::npos) << enough.output.substr(0, 400);
}

}  // namespace
}  // namespace fault_suite
