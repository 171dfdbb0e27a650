#include "report/bulk_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "common/line_reader.h"
#include "common/log_bytes.h"
#include "reference/reference_paths.h"
#include "report/bulk_scan_stops.h"
#include "report/session_line.h"
#include "support/drop_figures.h"
#include "support/drop_pairs.h"
#include "support/markers.h"
#include "support/report_agreement.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;
using test_support::all_but_last;
using test_support::copy_drop_pairs;
using test_support::DropPairs;
using test_support::figures_of;
using test_support::first_bytes;
using test_support::kDropText;
using test_support::kKeyAt;
using test_support::kSessionText;
using test_support::ScanWay;
using test_support::TallyWay;
using test_support::with_bytes_after_each;
using test_support::with_bytes_at;
using test_support::without_byte_at;

constexpr std::size_t kSmallBlock = 4096;
const std::string kSession = "10:00 JOHN SMITH [1" + kSessionText + "Logged on Mon, 12-21-26\r\n";
const std::string kOtherSession = "10:30 ANN LEE [2" + kSessionText + "Logged on Mon, 12-21-26\r\n";
const std::string kDrop = "10:05 " + kDropText + "\r\n";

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

// The drop marker cut after its first half, which holds its key.
const std::string kCutMarker = first_bytes(kDropMarker, kDropMarker.size() / 2);
static_assert(kKeyAt + kDropMarkerKey.size() <= kDropMarker.size() / 2);

// The drop marker's key over and over, `size` bytes of it. Used only by
// the tests of a build that counts the bytes the scan looks at.
[[maybe_unused]] std::string keys_filling(std::size_t size)
{
    std::string keys;
    while (keys.size() < size) {
        keys += kDropMarkerKey;
    }
    keys.resize(size);
    return keys;
}

// The markers with NUL runs between their bytes: in the session marker two
// after its first byte and one after each other but its last; in the drop
// marker one after each byte up to and with its key's first, and two
// before its last.
std::string session_marker_with_nul_runs()
{
    const std::size_t size = kSessionMarker.size();
    return first_bytes(kSessionMarker, 1) + "\0\0"s +
           with_bytes_after_each(kSessionMarker.substr(1, size - 2), "\0"s) +
           std::string(kSessionMarker.substr(size - 1));
}

std::string drop_marker_with_nul_runs()
{
    const std::size_t size = kDropMarker.size();
    return with_bytes_after_each(first_bytes(kDropMarker, kKeyAt + 1), "\0"s) +
           std::string(kDropMarker.substr(kKeyAt + 1, size - kKeyAt - 2)) + "\0\0"s +
           std::string(kDropMarker.substr(size - 1));
}

// A line of `length` bytes holding no marker, with its CR LF.
std::string long_line(std::size_t length)
{
    return std::string(length, 'y') + "\r\n";
}

std::string empty_lines(int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += "\r\n";
    }
    return lines;
}

// `count` LF CR pairs: after the first LF, which is data, every CR and LF
// of them is data too, so that they make one line.
std::string lf_cr_pairs(std::size_t count)
{
    std::string pairs;
    for (std::size_t i = 0; i < count; ++i) {
        pairs += "\n\r";
    }
    return pairs;
}

// `count` lines with an LF or a lone CR inside.
std::string stray_line_ends(int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += i % 2 == 0 ? "10:01 a\nb\r\n" : "10:01 c\rd\r\n";
    }
    return lines;
}

// ---------------------------------------------------------------- the bulk path's own decisions

// The stop of the search from `from`, which every vector width the
// processor runs must find alike.
BulkStop stop_in_bulk(std::string_view block, std::size_t from)
{
    ByteCount tally;
    const BulkStop stop = find_drop_line_in_bulk(block, from, VectorWidth::one_byte, tally);
    for (const VectorWidth width : usable_vector_widths()) {
        SCOPED_TRACE("vector width " + std::to_string(static_cast<int>(width)));
        const BulkStop wide = find_drop_line_in_bulk(block, from, width, tally);
        EXPECT_EQ(wide.drop_line, stop.drop_line);
        EXPECT_EQ(wide.line_start, stop.line_start);
        EXPECT_EQ(wide.line_end, stop.line_end);
        EXPECT_EQ(wide.rules_until, stop.rules_until);
    }
    return stop;
}

// The session line found over [0, lines.size()), alike at every width.
SessionSearch session_in_bulk(std::string_view lines)
{
    ByteCount tally;
    const SessionSearch found = last_session_line(lines, 0, lines.size(), VectorWidth::one_byte, tally);
    for (const VectorWidth width : usable_vector_widths()) {
        SCOPED_TRACE("vector width " + std::to_string(static_cast<int>(width)));
        const SessionSearch wide = last_session_line(lines, 0, lines.size(), width, tally);
        EXPECT_EQ(wide.known, found.known);
        EXPECT_EQ(wide.line, found.line);
    }
    return found;
}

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
        {"drop line after plain lines",
         plain + kSession + kDrop + filler(600),
         0,
         {true, drop_start, drop_end}},
        {"search resumes behind the drop",
         plain + kSession + kDrop + filler(600),
         drop_end + 2,
         {false, drop_end + 2 + 512, drop_end + 2 + 512}},
        {"nothing but plain lines: stops at the last line start a group leaves",
         filler(2000),
         0,
         {false, 1792, 1792}},
        {"a NUL dropping could join to a marker: the line that holds the group's start",
         filler(800) + "10:02 a\0 b\r\n"s + filler(800),
         0,
         {false, 768, 768}},
        {"a drop line behind lines with NUL runs that join no marker",
         filler(500) + "10:02 a\0b\0\0\0\r\n\0\r\n\0\0"s + first_bytes(kDropMarker, kKeyAt + 1) + "\0\r\n"s +
             kSession + kDrop + filler(600),
         0,
         {true, 500 + 26 + kSession.size(), 500 + 26 + kSession.size() + kDrop.size() - 2}},
        {"a drop line holding a NUL before its marker",
         filler(500) + kSession + "10:05 \0"s + kDropText + "\r\n"s + filler(600),
         0,
         {false, 500 + kSession.size(), 500 + kSession.size()}},
        {"a drop line behind a CR that is data",
         plain + kSession + "10:05 \n\r" + kDropText + "\r\n" + filler(600),
         64,
         {false, 64, 64}},
        {"a drop line behind empty lines",
         plain + "\r\n\r\n" + kDrop + filler(600),
         0,
         {true, plain.size() + 4, plain.size() + 4 + kDrop.size() - 2}},
        {"a drop line behind a lone CR",
         plain + "10:04 ab\r" + kDrop + filler(600),
         0,
         {true, plain.size() + 9, plain.size() + 9 + kDrop.size() - 2}},
        {"a drop line holding a lone LF before its marker",
         plain + "10:05 \n" + kDropText + "\r\n" + filler(600),
         0,
         {true, plain.size(), plain.size() + 23}},
        {"a drop line holding a NUL past the group of its marker",
         filler(300) + "10:05 " + kDropText + std::string(300, 'z') + "\0\r\n"s + filler(800),
         0,
         {false, 300, 300}},
        {"a drop line running past the block",
         filler(300) + "10:05 " + kDropText + std::string(400, 'z'),
         0,
         {false, 300, 300}},
        {"a marker running past the block",
         filler(600) + std::string(425 - kCutMarker.size(), 'z') + kCutMarker,
         0,
         {false, 600, 600}},
        {"a line longer than a group's worth of groups may show",
         filler(300) + long_line(kMaxLineLength + 10) + kDrop,
         0,
         {false, 300, 300}},
        {"nothing to test in a short block", kSession + kDrop, 0, {false, 0, 0}},
        {"a used-up block",
         kSession + kDrop,
         kSession.size() + kDrop.size(),
         {false, kSession.size() + kDrop.size(), kSession.size() + kDrop.size()}},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BulkStop stop = stop_in_bulk(c.block, c.from);
        EXPECT_EQ(stop.drop_line, c.stop.drop_line);
        EXPECT_EQ(stop.line_start, c.stop.line_start);
        EXPECT_EQ(stop.line_end, c.stop.line_end);
    }
}

TEST(BulkScan, LeavesEverythingItLookedAtToTheByteRules)
{
    // Wherever the bulk path stops, the byte rules read on to the end of the
    // group it stopped in (of the block, when that comes first), so that the
    // next search begins behind all it looked at and no byte is searched
    // again for every line of a group full of what stops it.
    struct Case {
        std::string name;
        std::string block;
        std::size_t rules_until;
    };
    const std::vector<Case> cases = {
        {"a NUL in the fourth group", filler(800) + "10:02 a\0-b\r\n"s + filler(800), 768 + kBulkGroupSize},
        {"a drop line behind a CR that is data",
         filler(800) + "10:05 \n\r" + kDropText + "\r\n" + filler(300), 768 + kBulkGroupSize},
        {"a marker running past the block",
         filler(600) + std::string(425 - kCutMarker.size(), 'z') + kCutMarker, 768 + kBulkGroupSize},
        {"a line longer than the limit", filler(300) + long_line(kMaxLineLength + 10) + kDrop + filler(300),
         33024 + kBulkGroupSize},
        {"nothing to test in a short block", kSession + kDrop, kSession.size() + kDrop.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BulkStop stop = stop_in_bulk(c.block, 0);
        EXPECT_FALSE(stop.drop_line);
        EXPECT_EQ(stop.rules_until, c.rules_until);
    }
}

TEST(BulkScan, PassesOverLoneCrsAndLfsLikeAnyOtherByte)
{
    // Where CRs and LFs stand matters only in the lines the scan takes, so
    // lines that hold them stray stop the bulk path where plain lines of the
    // same length would.
    struct Case {
        std::string name;
        std::string stray;
        std::string plain;
    };
    const std::vector<Case> cases = {
        {"a lone CR", "10:02 ab\rcd\r\n", "10:02 ab cd\r\n"},
        {"a lone LF", "10:02 ab\ncd\r\n", "10:02 ab cd\r\n"},
        {"LF CR in a line", "10:02 a\n\rcd\r\n", "10:02 a  cd\r\n"},
        {"an LF at the line start", "\n10:02 abcd\r\n", "x10:02 abcd\r\n"},
        {"a run of LF-ended rows", std::string(700, '\n') + "\r\n", std::string(700, 'n') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& after : {filler(800), kSession + filler(300) + kDrop + filler(300)}) {
            const BulkStop stray = stop_in_bulk(filler(300) + c.stray + after, 0);
            const BulkStop plain = stop_in_bulk(filler(300) + c.plain + after, 0);
            EXPECT_EQ(stray.drop_line, plain.drop_line);
            EXPECT_EQ(stray.line_start, plain.line_start);
            EXPECT_EQ(stray.line_end, plain.line_end);
        }
    }
}

TEST(BulkScan, TakesLongPlainLinesWithinTheLimit)
{
    // A 20,000-byte line has CR-free stretches, but the line holding the
    // drop marker after it is still found in bulk.
    const std::string block = long_line(20000) + kSession + kDrop + filler(600);
    const BulkStop stop = stop_in_bulk(block, 0);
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
    const std::string both = "10:20 ANN [2" + kSessionText + kDropText + " Mon, 12-21-26";
    const std::vector<Case> cases = {
        {"none", filler(500), std::nullopt},
        {"empty", "", std::nullopt},
        {"the later of two", kSession + filler(300) + kOtherSession + filler(300),
         kOtherSession.substr(0, 43)},
        {"in the first line", kSession + filler(900), kSession.substr(0, 46)},
        {"in the last line, without its line end", filler(900) + both, both},
        {"marker alone", kSessionText, kSessionText},
        {"marker at the very end of a line", filler(40) + "x" + kSessionText + "\r\n" + filler(40),
         "x" + kSessionText},
        {"near misses",
         all_but_last(kSessionMarker) + "x\r\n" + without_byte_at(kSessionMarker, 1) + "\r\n" +
             first_bytes(kSessionMarker, 2) + "\r\n",
         std::nullopt},
        {"behind empty lines", filler(40) + "\r\n\r\n" + kSession, kSession.substr(0, 46)},
        {"behind a lone CR", filler(40) + "ab\r" + kSession, kSession.substr(0, 46)},
        {"holding an LF", filler(40) + "ab\nx" + kSessionText + "y\r\n", "ab\nx" + kSessionText + "y"},
        {"behind a run of empty lines longer than a block", filler(40) + empty_lines(40000) + kSession,
         kSession.substr(0, 46)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionSearch found = session_in_bulk(c.lines);
        ASSERT_TRUE(found.known);
        ASSERT_EQ(found.line.has_value(), c.session.has_value());
        if (found.line) {
            EXPECT_BYTES_EQ(*c.session, std::string(*found.line));
        }
    }
}

TEST(BulkScan, LeavesASessionLineItCannotBoundToTheByteRules)
{
    // A CR right behind an LF that is data is data too: the line that holds
    // the marker then runs on past it, or began before it, however long the
    // run of LF CR pairs that carries it.
    const std::vector<std::string> cases = {
        filler(40) + "ab\n\r" + kSession,
        filler(40) + "ab\n\r\n" + kSession,
        filler(40) + "x" + kSessionText + "y\n\r\n" + filler(40),
        filler(40) + "ab\n" + empty_lines(5000) + kSession,
    };
    for (const std::string& lines : cases) {
        SCOPED_TRACE(lines);
        EXPECT_FALSE(session_in_bulk(lines).known);
    }
}

TEST(VectorWidths, TheStartUpChoiceIsOneTheProcessorRuns)
{
    const std::vector<VectorWidth> widths = usable_vector_widths();
    ASSERT_FALSE(widths.empty());
    EXPECT_EQ(widths.front(), VectorWidth::one_byte);
    EXPECT_EQ(widths.back(), widest_vector_width());
#if defined(TALVEK_X86_VECTORS)
    if (widest_vector_width() == VectorWidth::x86_avx2) {
        EXPECT_TRUE(__builtin_cpu_supports("avx2"));
    }
    // SSE2 is in every x86-64 processor and in every x86 processor of the
    // last twenty years; a build capped below it would be a one-byte test
    // build, which this is not.
    EXPECT_GE(widest_vector_width(), VectorWidth::x86_sse2);
#elif defined(TALVEK_PLAIN_VECTORS)
    EXPECT_EQ(widest_vector_width(), VectorWidth::one_byte);
#endif
}

// A log of sessions with activity and a drop now and then, every kind of
// line end at a few places, about `size` bytes.
std::string realistic_log(std::size_t size)
{
    std::string log;
    for (int session = 0; log.size() < size; ++session) {
        log += session % 3 == 0 ? kOtherSession : kSession;
        log += filler(static_cast<std::size_t>(100 + (session * 37) % 900));
        if (session % 4 == 1) {
            log += kDrop;
        }
        if (session % 97 == 50) {
            log += "odd \n line \r lone \0 bytes\r\n"s;
        }
    }
    return log;
}

// ---------------------------------------------------------------- both ways alike

class BothWays : public ::testing::Test {
protected:
    // The log scanned both ways at every block size: the same pairs and
    // the same failure, and the pairs expected when given.
    void expect_alike(const std::string& name, const std::string& log, const std::string* expected = nullptr)
    {
        SCOPED_TRACE(name);
        for (const std::size_t block_size : {std::size_t{1}, std::size_t{257}, std::size_t{300},
                                             std::size_t{1000}, kSmallBlock, kReadBlockSize}) {
            SCOPED_TRACE("block size " + std::to_string(block_size));
            const DropPairs reference = copy_drop_pairs(log, block_size, ScanWay::line_by_line);
            for (const VectorWidth width : usable_vector_widths()) {
                SCOPED_TRACE("vector width " + std::to_string(static_cast<int>(width)));
                const DropPairs bulk = copy_drop_pairs(log, block_size, ScanWay::in_bulk, width);
                EXPECT_EQ(bulk.failure, reference.failure);
                EXPECT_BYTES_EQ(reference.work, bulk.work);
            }
            if (expected != nullptr) {
                EXPECT_BYTES_EQ(*expected, reference.work);
            }
            // In blocks of one byte the bulk way takes no line: both ways
            // are the byte rules there, as the pairs above show.
            if (block_size > 1) {
                expect_figures_alike(log, block_size, reference);
            }
        }
    }

    // The drop report's figures read both ways alike, failing alike, and
    // agreeing with the pairs the scan writes and the bulletin's user lines.
    static void expect_figures_alike(const std::string& log, std::size_t block_size, const DropPairs& pairs)
    {
        const test_support::FiguresRead reference = figures_of(log, block_size, TallyWay::line_by_line);
        EXPECT_EQ(reference.failure, pairs.failure);
        for (const VectorWidth width : usable_vector_widths()) {
            SCOPED_TRACE("the report's figures, vector width " + std::to_string(static_cast<int>(width)));
            const test_support::FiguresRead bulk = figures_of(log, block_size, TallyWay::in_bulk, width);
            EXPECT_EQ(bulk.failure, reference.failure);
            EXPECT_BYTES_EQ(reference.whole, bulk.whole);
        }
        if (reference.failure == 0) {
            test_support::expect_figures_agree_with_run(reference.figures, pairs.work);
        }
    }
};

TEST_F(BothWays, MarkerCutByABlockOrGroupBoundary)
{
    // The drop line is moved over the boundary a byte at a time, so that
    // every cut of the marker, and of "PP" in it, is tried.
    for (const std::size_t boundary : {std::size_t{256}, kSmallBlock, kReadBlockSize}) {
        for (std::size_t shift = 0; shift < kDrop.size() + 2; ++shift) {
            const std::size_t before = boundary - kSession.size() - kDrop.size() + shift;
            const std::string log = filler(before) + kSession + kDrop + filler(700);
            const std::string pair = kSession + kDrop;
            expect_alike("boundary " + std::to_string(boundary) + ", shift " + std::to_string(shift), log,
                         &pair);
        }
    }
}

TEST_F(BothWays, TheLastOfTwoSessionLinesInOneChunk)
{
    // Two session lines a few bytes apart, so that both markers fall in one
    // chunk of the search from the back wherever the chunks begin: the drop
    // goes with the later.
    for (std::size_t shift = 0; shift < 40; ++shift) {
        const std::string drop = "10:05 " + kDropText + std::string(shift, 'x') + "\r\n";
        const std::string pair = kSessionText + "B\r\n" + drop;
        expect_alike("shift " + std::to_string(shift),
                     filler(1000) + kSessionText + "A\r\n" + kSessionText + "B\r\n" + drop + filler(500),
                     &pair);
    }
}

// A session line `before` bytes from its start to its marker and `after`
// from its marker to its line end (at least 40),
// named by `number`, its "["s placed as `brackets` says.
std::string session_line_of_length(std::size_t before, std::size_t after, std::size_t number, int brackets)
{
    std::string line(before + after, 'n');
    line.replace(0, 6, "10:20 ");
    const std::string name = std::to_string(number);
    line.replace(6, name.size(), name);
    line.replace(before, kSessionText.size(), kSessionText);
    line.replace(line.size() - 13, 13, "Mon, 12-21-26");
    switch (brackets) {
    case 0:  // the name's end
        line[12] = '[';
        break;
    case 1:  // at the seventh byte: an empty name
        line[6] = '[';
        break;
    case 2:  // before the name's start, and none after
        line[5] = '[';
        break;
    case 3:  // the name's end and another before the marker
        line[12] = '[';
        line[before - 2] = '[';
        break;
    case 4:  // the name's end and another after the marker
        line[12] = '[';
        line[before + kSessionText.size() + 1] = '[';
        break;
    case 5:  // a sysop's
        line.replace(12, kSkipMarker.size(), kSkipMarker);
        break;
    case 6:  // the name's end, and the drop marker behind the session marker
        line[12] = '[';
        line.replace(before + kSessionText.size(), kDropText.size(), kDropText);
        break;
    default:  // none
        break;
    }
    return line;
}

TEST_F(BothWays, SessionLinesAtTheEdgesOfTheLookAroundTheirMarker)
{
    // The drop report takes a session line from one look at the 64 bytes
    // on either side of its marker where that holds the line: lines that
    // reach past the look on either side or fall short of it by a byte,
    // "["s where they end the name and where they do not, lines that end
    // behind an LF or hold a NUL or the drop marker too, and session lines
    // closer to the one before than a look.
    std::string log = filler(700);
    std::size_t number = 0;
    for (const std::size_t before : {20u, 62u, 63u, 64u, 65u, 66u, 90u}) {
        for (const std::size_t after : {40u, 62u, 63u, 64u, 65u, 90u}) {
            for (int brackets = 0; brackets <= 7; ++brackets) {
                std::string line = session_line_of_length(before, after, ++number, brackets);
                if (number % 11 == 0) {
                    line.back() = '\n';  // a line end behind an LF
                }
                if (number % 13 == 0) {
                    line[8] = '\0';
                }
                log += line + "\r\n" + std::string(number % 4 == 0 ? 40 : number % 3, 'x') + "\r\n";
                if (number % 3 == 0) {
                    log += kDrop;
                }
            }
        }
    }
    expect_alike("session lines around the look", log + filler(500));
}

// A line with a NUL run, then a drop line with one before its marker, at
// every offset from a chunk's start: the two runs in one chunk or in two.
std::string nul_runs_before_and_in_drop_lines()
{
    std::string log = filler(1000) + kSession;
    for (std::size_t shift = 0; shift < 70; ++shift) {
        log += std::string(shift, 'x') + "\r\n" + "10:01 a\0\r\n10:05\0, "s + kDropText + "\r\n"s;
    }
    return log + filler(500);
}

TEST_F(BothWays, EdgesOfTheBulkPath)
{
    const std::string session_with_lf_cr = "10:00 JOHN\n\r[1" + kSessionText + "Logged on Mon, 12-21-26\r\n";
    struct Case {
        std::string name;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"CR at the last byte of a block, LF in the next", filler(kSmallBlock - 1 - kSession.size() + 2) +
                                                               kSession.substr(0, kSession.size() - 1) +
                                                               "\n" + kDrop + filler(500)},
        {"lone CR at the last byte of a block",
         filler(kSmallBlock - 30) + std::string(27, 'a') + "\r" + kDrop + filler(500)},
        {"line one byte under the limit across blocks",
         filler(kSmallBlock - 100) + kSession + long_line(kMaxLineLength) + kDrop + filler(500)},
        {"line at the limit holding the drop marker",
         filler(3000) + kSession + std::string(kMaxLineLength - 16, 'd') + kDropText + "\r\n" + filler(500)},
        {"line one byte over the limit across blocks",
         filler(kSmallBlock - 100) + kSession + kDrop + long_line(kMaxLineLength + 1) + kDrop},
        {"drop line at the limit, beginning with its marker",
         filler(3000) + kSession + kDropText + std::string(kMaxLineLength - kDropMarker.size(), 'd') +
             "\r\n" + kDrop + filler(500)},
        {"drop line one byte over the limit, beginning with its marker",
         filler(3000) + kSession + kDropText + std::string(kMaxLineLength + 1 - kDropMarker.size(), 'd') +
             "\r\n" + kDrop + filler(500)},
        {"drop line one byte over the limit",
         filler(3000) + kSession + std::string(kMaxLineLength - 15, 'd') + kDropText + "\r\n" + kDrop},
        {"16 KiB without a CR, then a drop",
         filler(1000) + kSession + long_line(16 * 1024 + 5) + kDrop + filler(500)},
        {"16 KiB of LF-ended rows",
         filler(1000) + kSession + std::string(16 * 1024, '\n') + kDrop + filler(500)},
        {"NUL inside a marker", filler(1000) + kSession + "10:05 " +
                                    with_bytes_at(kDropMarker, kKeyAt + kDropMarkerKey.size(), "\0"s) +
                                    "\r\n" + filler(500)},
        {"NUL inside the key of a marker", filler(1000) + kSession + "10:05 " +
                                               with_bytes_at(kDropMarker, kKeyAt + 1, "\0"s) + "\r\n" +
                                               filler(500)},
        {"NUL inside a session marker before a drop", filler(1000) + kSession + "10:30 ANN " +
                                                          with_bytes_at(kSessionMarker, 1, "\0"s) + "on\r\n" +
                                                          filler(300) + kDrop + filler(500)},
        {"NUL before the second word of a marker",
         filler(1000) + kSession + "10:05 " + with_bytes_at(kDropMarker, kDropMarker.size() / 2, "\0"s) +
             "\r\n" + filler(500)},
        {"NUL runs before every byte of both markers",
         filler(1000) + "10:00 A [1" + session_marker_with_nul_runs() + "on\r\n" + "10:05 " +
             drop_marker_with_nul_runs() + "\r\n" + filler(500)},
        {"NUL runs that join no marker before a session line and a drop",
         filler(1000) + "10:01 a\0\0\0b\r\n\0\0\r\n"s + kSession + "\0\0"s + filler(300) + kDrop +
             filler(500)},
        {"session line holding a NUL run that joins no marker",
         filler(1000) + "10:00 JOHN\0\0, SMITH [1"s + kSessionText + "Logged on Mon, 12-21-26\r\n"s +
             filler(300) + kDrop + filler(500)},
        {"session line holding a NUL, its drop in the same group",
         filler(1000) + "10:00 JOHN\0\0, SMITH [1"s + kSessionText + "Logged on\r\n"s + kDrop + filler(500)},
        {"drop line holding NUL runs that join no marker",
         filler(1000) + kSession + "\0\0"s + "10:05\0\0, "s + kDropText + "\r\n"s + filler(500)},
        {"NUL run at the end of a group before a drop marker's rest",
         filler(1000 - 9) + kSession + "10:05 " +
             with_bytes_at(kDropMarker, kKeyAt + 1, std::string(40, '\0')) + "\r\n" + filler(500)},
        {"NUL runs before and in drop lines, one chunk apart or less", nul_runs_before_and_in_drop_lines()},
        {"NUL run at a block's end", filler(kSmallBlock - 40) + "10:01 ab" + std::string(30, '\0') + "\r\n" +
                                         kSession + kDrop + filler(500)},
        {"NUL in every byte of a drop line", filler(1000) + kSession + "\0"s +
                                                 with_bytes_after_each(all_but_last(kDropMarker), "\0"s) +
                                                 kDropText.substr(kDropText.size() - 1) + "\r\n"},
        {"NUL in a drop line, past the group of its marker", filler(1000) + kSession + "10:05 " + kDropText +
                                                                 std::string(300, 'z') + "\0 tail\r\n"s +
                                                                 filler(500)},
        {"end mark in a drop line, past the group of its marker",
         filler(1000) + kSession + "10:05 " + kDropText + std::string(300, 'z') + "\x1A tail\r\n" + kDrop},
        {"LF in a drop line, past the group of its marker",
         filler(1000) + kSession + "10:05 " + kDropText + std::string(300, 'z') + "\n\r tail\r\n" + kDrop},
        {"lone CR in a drop line, past the group of its marker",
         filler(1000) + kSession + "10:05 " + kDropText + std::string(300, 'z') + "\r tail\r\n" + kDrop},
        {"end mark inside a marker", filler(1000) + kSession + kDrop + "10:05 " +
                                         with_bytes_at(kDropMarker, kKeyAt + kDropMarkerKey.size(), "\x1A") +
                                         "\r\n" + kDrop},
        {"end mark in the middle of a block",
         filler(1000) + kSession + kDrop + "\x1A" + kOtherSession + kDrop},
        {"end mark inside a plain line, with drops far behind it",
         filler(1000) + kSession + kDrop + filler(500) + "10:30 a\x1A, b\r\n" + filler(3000) + kOtherSession +
             kDrop + filler(500)},
        {"end mark at a line start, with drops far behind it",
         kSession + kDrop + "\x1A" + filler(3000) + kOtherSession + kDrop + filler(500)},
        {"LF CR inside a session line",
         filler(1000) + session_with_lf_cr + filler(300) + kDrop + filler(500)},
        {"LF CR inside a drop line",
         filler(1000) + kSession + "10:05 \n\r" + kDropText + "\r\n" + filler(500)},
        {"LF CR at the start of a block, behind a whole line",
         filler(kSmallBlock) + "\n\r" + kDropText + "\r\n" + kSession + kDrop + filler(500)},
        {"LF at the start of a line after a drop",
         filler(1000) + kSession + kDrop + "\n" + kDrop + filler(500)},
        {"empty lines around a drop", filler(1000) + kSession + "\r\n\r\n" + kDrop + "\r\n" + filler(500)},
        {"a drop line behind a lone CR, beginning with the byte after CR's", filler(1000) + kSession +
                                                                                 "10:04 ab\r\x0C"
                                                                                 "0:05 " +
                                                                                 kDropText + "\r\n" +
                                                                                 filler(500)},
        {"lone CRs around a drop", filler(1000) + kSession + "\r\r" + kDrop + "\r" + filler(500)},
        {"session line far behind its drop", kSession + filler(150000) + kDrop + filler(500)},
        {"two drops with no session between them",
         filler(1000) + kSession + filler(2000) + kDrop + filler(3000) + kDrop + filler(500)},
        {"a session marker behind a drop marker, then a drop with no session line between",
         filler(1000) + kSession + "10:05 " + kDropText + " " + kSessionText + "x\r\n" + kDrop + "10:07 " +
             all_but_last(kSessionMarker) + "\r\n" + kDrop + filler(500)},
        {"drops before any session", filler(1000) + kDrop + filler(2000) + kDrop + kSession + kDrop},
        {"a line with both markers", filler(1000) + kSession + "10:20 ANN [2" + kSessionText + kDropText +
                                         " Mon, 12-21-26\r\n" + filler(300) + kDrop + filler(500)},
        {"a session line across a block boundary", filler(kSmallBlock - 20) + kSession + kDrop + filler(500)},
        {"last line without a line end", filler(5000) + kSession + "10:05 " + kDropText},
        {"last line ends in CR alone", filler(5000) + kSession + "10:05 " + kDropText + "\r"},
        {"end mark just past the first group", filler(256) + "\x1A\x1A"},
        {"session marker cut at the end of the searched lines",
         filler(2000) + all_but_last(kSessionMarker) + "\r\n" + "  " + kDrop},
        {"session line behind an LF that is data",
         filler(1000) + "ab\n\r\n" + kSession + filler(300) + kDrop + filler(500)},
        {"session line ended by a CR that is data", filler(1000) + "10:00 JOHN [1" + kSessionText +
                                                        "on\n\r\nmore\r\n" + filler(300) + kDrop +
                                                        filler(500)},
        {"session line holding LFs",
         filler(1000) + "10:00 \nJOHN\n [1" + kSessionText + "on\r\n" + filler(300) + kDrop},
        {"long runs of empty lines before a session line and a drop",
         filler(1000) + kSession + empty_lines(40) + kOtherSession + empty_lines(40) + kDrop + filler(500)},
        {"lone LFs and CRs in every line between a session and its drop",
         filler(1000) + kSession + stray_line_ends(300) + kDrop + filler(500)},
        {"line of LF CR pairs at the limit",
         filler(1000) + kSession + kDrop + "x" + lf_cr_pairs((kMaxLineLength - 2) / 2) + "y\r\n" + kDrop},
        {"line of LF CR pairs over the limit",
         filler(1000) + kSession + kDrop + "x" + lf_cr_pairs(kMaxLineLength / 2 + 1) + "\r\n" + kDrop},
    };
    for (const Case& c : cases) {
        expect_alike(c.name, c.log);
    }
}

TEST_F(BothWays, GeneratedLogs)
{
    expect_alike("generated", realistic_log(360 * 1024));
}

// ---------------------------------------------------------------- linear on every log

std::string repeated(std::string_view text, std::size_t size)
{
    std::string log;
    while (log.size() < size) {
        log += text;
    }
    return log;
}

// Plain lines that fill each block of `block_size` bytes but its last
// `empty` lines, which are empty.
std::string blocks_ending_in_empty_lines(std::size_t blocks, std::size_t block_size, int empty)
{
    std::string log;
    for (std::size_t block = 0; block < blocks; ++block) {
        log += filler(block_size - 2 * static_cast<std::size_t>(empty)) + empty_lines(empty);
    }
    return log;
}

struct Shape {
    std::string name;
    std::string log;
};

std::vector<Shape> hostile_shapes()
{
    constexpr std::size_t kSize = 3 * kReadBlockSize;
    std::vector<Shape> shapes;
    for (const int pairs : {1, 16, 17, 1000, 16400, 40000, 100000}) {
        shapes.push_back({"a run of " + std::to_string(pairs) + " CR LF pairs",
                          filler(1000) + kSession + empty_lines(pairs) + kDrop + filler(1000)});
        shapes.push_back({"a run of " + std::to_string(pairs) + " LF CR pairs in one line",
                          filler(1000) + kSession + "x" + lf_cr_pairs(static_cast<std::size_t>(pairs)) +
                              "\r\n" + kDrop + filler(1000)});
    }
    shapes.push_back({"nothing but CR LF", empty_lines(static_cast<int>(kSize / 2))});
    shapes.push_back({"nothing but CR", std::string(kSize, '\r')});
    shapes.push_back({"LF up to the limit", std::string(kMaxLineLength, '\n') + "\r\n" + kDrop});
    shapes.push_back({"nothing but LF", std::string(kSize, '\n')});
    shapes.push_back({"nothing but NUL", std::string(kSize, '\0')});
    shapes.push_back(
        {"lines padded with NUL", repeated("10:01 a line\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\r\n"s, kSize)});
    shapes.push_back({"lines at the limit", repeated(long_line(kMaxLineLength) + kSession + kDrop, kSize)});
    shapes.push_back({"a line one past the limit", filler(5000) + long_line(kMaxLineLength + 1) + kDrop});
    shapes.push_back({"drop lines at the limit",
                      repeated(kSession + std::string(kMaxLineLength - kDropMarker.size(), 'd') +
                                   std::string(kDropMarker) + "\r\n",
                               kSize)});
    shapes.push_back({"every line a session line", repeated(kSession, kSize)});
    shapes.push_back({"every line a drop", repeated(kDrop, kSize)});
    shapes.push_back({"every line both",
                      repeated("10:20 ANN [2" + kSessionText + kDropText + " Mon, 12-21-26\r\n", kSize)});
    shapes.push_back({"session and drop lines by turns", repeated(kSession + kDrop, kSize)});
    shapes.push_back({"two session lines in one chunk before a drop",
                      repeated(kSessionText + "A\r\n" + kSessionText + "B\r\n" + kDrop, kSize)});
    shapes.push_back(
        {"200 empty lines at each block's end", blocks_ending_in_empty_lines(3, kReadBlockSize, 200)});
    shapes.push_back(
        {"20000 empty lines at each block's end", blocks_ending_in_empty_lines(3, kReadBlockSize, 20000)});
    shapes.push_back({"the drop marker's key everywhere", repeated(keys_filling(63) + "\r\n", kSize)});
    shapes.push_back({"near misses of the drop marker everywhere",
                      repeated(all_but_last(kDropMarker) + all_but_last(kDropMarker) + "X\r\n", kSize)});
    shapes.push_back({"session markers without a line end", repeated(kSessionText, kSize)});
    shapes.push_back({"a realistic log", realistic_log(kSize)});
    return shapes;
}

// The drop report's figures on every hostile shape: alike both ways and
// agreeing with the run's pairs and user lines.
TEST_F(BothWays, HostileShapes)
{
    for (const Shape& shape : hostile_shapes()) {
        SCOPED_TRACE(shape.name);
        for (const std::size_t block_size : {kSmallBlock, kReadBlockSize}) {
            SCOPED_TRACE("block size " + std::to_string(block_size));
            expect_figures_alike(shape.log, block_size,
                                 copy_drop_pairs(shape.log, block_size, ScanWay::line_by_line));
        }
    }
}

#if defined(TALVEK_BYTE_COUNT)

// Times each byte of a log may be looked at, by the bulk way and by the
// byte rules together, on any log: the group test loads each byte twice,
// and the closer looks, the looks back and the byte rules add a few more.
// The shapes below take from 1.2 (nothing but LF) to 8 (near misses of the
// drop marker everywhere); a look back repeated for every line of a run
// takes hundreds.
constexpr std::uint64_t kLooksPerByte = 10;

TEST(BulkScanLinear, EveryByteIsLookedAtABoundedNumberOfTimes)
{
    for (const Shape& shape : hostile_shapes()) {
        SCOPED_TRACE(shape.name);
        for (const std::size_t block_size : {kSmallBlock, kReadBlockSize}) {
            SCOPED_TRACE("block size " + std::to_string(block_size));
            for (const VectorWidth width : usable_vector_widths()) {
                SCOPED_TRACE("vector width " + std::to_string(static_cast<int>(width)));
                ByteCount tally;
                (void)copy_drop_pairs(shape.log, block_size, ScanWay::in_bulk, width, &tally);
                EXPECT_LE(tally.examined, kLooksPerByte * shape.log.size())
                    << static_cast<double>(tally.examined) / static_cast<double>(shape.log.size())
                    << " looks a byte";
                // The drop report's way looks at every session line besides.
                ByteCount report_tally;
                (void)figures_of(shape.log, block_size, TallyWay::in_bulk, width, &report_tally);
                EXPECT_LE(report_tally.examined, kLooksPerByte * shape.log.size())
                    << static_cast<double>(report_tally.examined) / static_cast<double>(shape.log.size())
                    << " looks a byte, the report";
            }
        }
    }
}

TEST(BulkScanLinear, LogsAreTakenMostlyInBulk)
{
    // Across many blocks, nearly every byte is passed over without the byte
    // rules: they read only the lines the bulk way leaves them, a few at
    // each block's end and around the odd bytes. NUL runs that dropping
    // joins to no marker (a run before a line end, before a digit, before a
    // comma) stop nothing: such lines are passed over like others.
    struct Case {
        std::string name;
        std::string log;
        std::size_t percent_passed_over;
    };
    const std::vector<Case> cases = {
        {"a realistic log", realistic_log(16 * kReadBlockSize), 95},
        {"lines padded with NULs",
         repeated(kSession + "10:01 a line padded" + std::string(20, '\0') + "\r\n" + std::string(7, '\0') +
                      "10:02 and NULs between words\0\0\0, and lines\r\n"s + kDrop,
                  4 * kReadBlockSize),
         90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const VectorWidth width : usable_vector_widths()) {
            SCOPED_TRACE("vector width " + std::to_string(static_cast<int>(width)));
            ByteCount tally;
            (void)copy_drop_pairs(c.log, kReadBlockSize, ScanWay::in_bulk, width, &tally);
            EXPECT_GE(tally.passed_over, c.log.size() / 100 * c.percent_passed_over);
            EXPECT_LE(tally.examined, kLooksPerByte * c.log.size());
        }
    }
}

#endif

}  // namespace
