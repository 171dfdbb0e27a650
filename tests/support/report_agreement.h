// The drop report's figures held against what a run writes from the same
// log: the work file's pairs and the bulletin's user lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "report/drop_stats.h"
#include "report/session_line.h"
#include "support/drop_figures.h"
#include "support/user_lines.h"

namespace test_support {

// The report's drops agree with the run's: each caller has as many drops as
// the work file has pairs whose session line names them, the drops with no
// session line are the pairs whose first line is empty, and the bulletin
// lists one user line for each caller's drop and each drop line that names
// a caller itself.
inline void expect_figures_agree_with_run(const DropFigures& figures, std::string_view work)
{
    const std::vector<std::string> lines = work_lines(work);
    ASSERT_EQ(lines.size() % 2, 0u);
    std::map<std::string, std::uint64_t> drops_by_name;
    std::uint64_t without_session = 0;
    std::uint64_t drop_lines_naming = 0;
    for (std::size_t at = 0; at < lines.size(); at += 2) {
        if (const auto name = name_bytes(lines[at])) {
            ++drops_by_name[std::string(*name)];
        }
        without_session += lines[at].empty() ? 1u : 0u;
        drop_lines_naming += name_bytes(lines[at + 1]) ? 1u : 0u;
    }
    std::map<std::string, std::uint64_t> report_drops;
    std::uint64_t caller_drops = 0;
    for (const CallerFigures& caller : figures.callers) {
        if (caller.tally.drops > 0) {
            report_drops[std::string(caller_name(figures, caller))] = caller.tally.drops;
            caller_drops += caller.tally.drops;
        }
    }
    EXPECT_EQ(report_drops, drops_by_name);
    EXPECT_EQ(figures.log.drops, lines.size() / 2);
    EXPECT_EQ(figures.drops_without_session, without_session);
    EXPECT_EQ(figures.log.drops - caller_drops,
              figures.drops_without_session + figures.drops_of_sysop + figures.drops_without_name);
    const UserLineOutput bulletin = write_user_lines(work, kReadBlockSize, BodyWay::in_bulk);
    EXPECT_EQ(bulletin.drops, caller_drops + drop_lines_naming);
}

}  // namespace test_support
