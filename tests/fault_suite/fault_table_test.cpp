// Every file operation of a run on the board, failed with every refusal the
// system can give for it, through the fault-injection shim in the real
// talvek: the one report (and what the report's own closing adds), exit
// status 1, what each file holds, and no step after the failure.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fault_board.h"
#include "fault_table.h"
#include "support/test_support.h"

namespace fault_suite {
namespace {

std::string expected_output(const FaultCase& c)
{
    std::string output = console_through(c.stage);
    for (const std::string& message : c.messages) {
        output += report_line(message);
    }
    return output;
}

void expect_case_outcome(const FaultCase& c, const Outcome& outcome)
{
    EXPECT_BYTES_EQ(expected_output(c), masked_locations(outcome.output));
    EXPECT_EQ(outcome.exit_status, kExitFailed);
    // Lines the report's closing adds carry the location of the failure
    // being reported.
    const std::vector<std::string> locations = report_locations(outcome.output);
    for (const std::string& location : locations) {
        EXPECT_EQ(location, locations.front());
    }
    EXPECT_EQ(outcome.config, kConfig);
    EXPECT_EQ(outcome.log, kLog);
    ASSERT_TRUE(outcome.work.has_value()) << "the work file was deleted";
    EXPECT_BYTES_EQ(expected_contents(c.work, c.taken, kOldWork, kWork), *outcome.work);
    ASSERT_TRUE(outcome.bulletin.has_value()) << "the bulletin was deleted";
    EXPECT_BYTES_EQ(expected_contents(c.bulletin, c.taken, kOldBulletin, *clean_run().bulletin),
                    *outcome.bulletin);
}

TEST(FaultTable, CleanRunOfTheBoardCompletes)
{
    const Outcome& clean = clean_run();
    EXPECT_EQ(clean.exit_status, kExitDone);
    EXPECT_BYTES_EQ(console_through(Stage::complete), clean.output);
    EXPECT_FALSE(clean.work.has_value());
    ASSERT_TRUE(clean.bulletin.has_value());
    EXPECT_NE(clean.bulletin->find("MARY JOHNSON"), std::string::npos);
}

TEST(FaultTable, EveryOperationWithEveryRefusal)
{
    ASSERT_NO_FATAL_FAILURE(assert_clean_run_completed());
    for (const FaultCase& c : all_fault_cases()) {
        SCOPED_TRACE(c.operation + ": " + c.rules);
        test_support::ScratchDirectory scratch;
        expect_case_outcome(c, run_board(scratch.path(), c.rules));
    }
}

// The rule must hit the operation the table names: logged, the fault fires
// on that call and on no other.
TEST(FaultTable, EachRuleFiresOnceOnItsOperation)
{
    for (const FaultPoint& point : fault_points()) {
        SCOPED_TRACE(point.operation);
        test_support::ScratchDirectory scratch;
        const std::string log = scratch.file("faults.log");
        run_board(scratch.path(), point.rule + ",errno=EIO", log);
        const std::string calls = test_support::read_file(log);
        std::size_t fired = 0;
        for (std::size_t at = calls.find("FIRED "); at != std::string::npos;
             at = calls.find("FIRED ", at + 1)) {
            ++fired;
        }
        EXPECT_EQ(fired, 1u) << calls;
    }
}

const std::string kTableBegin = "<!-- fault table: begin -->\n";
const std::string kTableEnd = "<!-- fault table: end -->\n";

TEST(FaultTable, DocumentationHoldsThisTable)
{
    std::ostringstream table;
    print_fault_table(table);
    const std::string document = test_support::read_file(std::string(TALVEK_SOURCE_DIR) + "/docs/faults.md");
    const std::size_t begin = document.find(kTableBegin);
    const std::size_t end = document.find(kTableEnd);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::size_t start = begin + kTableBegin.size();
    EXPECT_EQ(table.str(), document.substr(start, end - start))
        << "docs/faults.md is out of date: put the output of `talvek_fault_suite --fault-table` between its "
           "markers";
}

}  // namespace
}  // namespace fault_suite
