#include "report/bulk_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/line_reader.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;

const std::string kSession = "10:00 JOHN SMITH [1] - Logged on Mon, 12-21-26\r\n";
const std::string kOtherSession = "10:30 ANN LEE [2] - Logged on Mon, 12-21-26\r\n";
const std::string kDrop = "10:05 DROPPING CARRIER\r\n";

// Plain activity lines of exactly `size` bytes in all (at least 2), so
// that what follows starts where a case needs it. Its lines are 64 bytes
// long but for the last, so groups of the bulk path begin at line starts.
constexpr std::string_view kFillerLine = "10:01   Read 12 messages in MAIN, replied to 3 in PROGRAMMING.\r\n";
static_assert(kBulkGroupSize % kFillerLine.size() == 0);

std::string filler(std::size_t size)
{
    std::string lines;
    while (size - lines.size() >= kFillerLine.size() + 2) {
        lines += kFillerLine;
    }
    lines += std::string(size - lines.size() - 2, 'x') + "\r\n";
    return lines;
}

// A line of `length` bytes holding no marker, with its CR LF.
std::string long_line(std::size_t length)
{
    return std::string(length, 'y') + "\r\n";
}

// ---------------------------------------------------------------- the bulk path's own decisions

struct StopCase {
    std::string name;
    std::string block;
    std::size_t from;
    BulkStop stop;
};

TEST(BulkScan, StopsAtDropLinesAndWhereTheByteRulesMustRead)
{
    const std::string plain = filler(1000);
    const std::size_t drop_start = plain.size() + kSession.size();
    const std::size_t drop_end = drop_start + kDrop.size() - 2;
    const std::vector<StopCase> cases = {
        {"drop line after plain lines", plain + kSession + kDrop + filler(600), 0, {true, drop_start, drop_end}},
        {"search resumes behind the drop", plain + kSession + kDrop + filler(600), drop_end + 2,
         {false, drop_end + 2 + 512, drop_end + 2 + 512}},
        {"nothing but plain lines: stops at the last line start a group leaves", filler(2000), 0,
         {false, 1792, 1792}},
        {"a NUL: the line that holds the group's start", filler(800) + "10:02 a\0b\r\n"s + filler(800), 0,
         {false, 768, 768}},
        {"an LF at the line start", "\n" + filler(800), 0, {false, 0, 0}},
        {"a lone CR", filler(300) + "10:02 ab\rcd\r\n" + filler(800), 0, {false, 256, 256}},
        {"a lone LF", filler(300) + "10:02 ab\ncd\r\n" + filler(800), 0, {false, 256, 256}},
        {"the end mark", filler(300) + "\x1A" + filler(800), 0, {false, 256, 256}},
        {"a drop line holding a NUL past the group of its marker",
         filler(300) + "10:05 DROPPING CARRIER" + std::string(300, 'z') + "\0\r\n"s + filler(800), 0,
         {false, 300, 300}},
        {"a drop line running past the block", filler(300) + "10:05 DROPPING CARRIER" + std::string(400, 'z'), 0,
         {false, 300, 300}},
        {"a marker running past the block", filler(600) + std::string(417, 'z') + "DROPPING", 0,
         {false, 600, 600}},
        {"a line longer than a group's worth of groups may prove",
         filler(300) + long_line(kMaxLineLength + 10) + kDrop, 0, {false, 300, 300}},
        {"nothing to test in a short block", kSession + kDrop, 0, {false, 0, 0}},
        {"a used-up block", kSession + kDrop, kSession.size() + kDrop.size(),
         {false, kSession.size() + kDrop.size(), kSession.size() + kDrop.size()}},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BulkStop stop = find_drop_line_in_bulk(c.block, c.from);
        EXPECT_EQ(stop.drop_line, c.stop.drop_line);
        EXPECT_EQ(stop.line_start, c.stop.line_start);
        EXPECT_EQ(stop.line_end, c.stop.line_end);
    }
}

TEST(BulkScan, TakesLongPlainLinesWithinTheLimit)
{
    // A 20,000-byte line has CR-free stretches, but the line holding the
    // drop marker after it is still found in bulk.
    const std::string block = long_line(20000) + kSession + kDrop + filler(600);
    const BulkStop stop = find_drop_line_in_bulk(block, 0);
    EXPECT_TRUE(stop.drop_line);
    EXPECT_EQ(stop.line_start, 20002 + kSession.size());
}

TEST(BulkScan, FindsTheLastSessionLineFromTheBack)
{
    struct Case {
        std::string name;
        std::string lines;
        std::optional<std::string> session;
    };
    const std::string both = "10:20 ANN [2] - DROPPING CARRIER Mon, 12-21-26";
    const std::vector<Case> cases = {
        {"none", filler(500), std::nullopt},
        {"empty", "", std::nullopt},
        {"the later of two", kSession + filler(300) + kOtherSession + filler(300), kOtherSession.substr(0, 43)},
        {"in the first line", kSession + filler(900), kSession.substr(0, 46)},
        {"in the last line, without its line end", filler(900) + both, both},
        {"marker alone", "] - ", "] - "},
        {"marker at the very end of a line", filler(40) + "x] - \r\n" + filler(40), "x] - "},
        {"near misses", "] -x\r\n]- \r\n] \r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string_view> found = last_session_line(c.lines);
        ASSERT_EQ(found.has_value(), c.session.has_value());
        if (found) {
            EXPECT_BYTES_EQ(*c.session, std::string(*found));
        }
    }
}

}  // namespace
