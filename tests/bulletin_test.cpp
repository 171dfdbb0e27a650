/*
 * Checks the bulletin written from a work file of caller lines: the since-date in its heading, the
 * user line made for a listed caller, and the total at its end. The body and the since-date can
 * each be produced line by line or in bulk. BulletinTest compares results with spelled-out bytes,
 * while BodyBothWays holds the bulk way to the line-by-line way at many block sizes, so that block
 * cuts fall in awkward places. Where byte counting is built in, further tests bound how often the
 * bulk way looks at a byte and how much it takes in bulk. A last test covers the padded board
 * name.
 */
#include "report/bulletin.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/open_files.h"
#include "reference/reference_paths.h"
#include "report/board_name.h"
#include "report/config.h"
#include "support/expected_bulletin.h"
#include "support/run_failures.h"
#include "support/test_support.h"
#include "support/user_lines.h"

namespace {

using namespace std::string_literals;
using test_support::read_file;
using test_support::write_file;

// bulletin_from hands write_bulletin the log name and the bulletin name but not this one, so the
// name here has to be the one write_bulletin reads. The tests also expect the file to be gone
// afterwards.
constexpr const char* kWorkFile = "workfile.dat";
constexpr const char* kBulletin = "DROPS.BBS";

using test_support::BodyWay;
using test_support::broken_user_line;
using test_support::bulletin_heading;
using test_support::bulletin_total;
using test_support::crlf_lines;
using test_support::filled_user_line;
using test_support::spaces;

// Fixture for tests that know the exact bytes to expect. Its helpers run both ways on the same
// input and compare them, so one expected value in a test case covers both.
class BulletinTest : public ::testing::Test {
protected:
    OpenFiles files;
    // What the bulletin body gets for a work file of one line: its user
    // line, or nothing when the line lists no caller; the same both ways.
    std::string user_line_for(const std::string& line)
    {
        // The CR LF makes the text one complete line; the cases leave it out, and it does not
        // count as part of the seven bytes a line needs.
        const std::string work = line + "\r\n";
        const auto plain = test_support::write_user_lines(work, kReadBlockSize, BodyWay::line_by_line);
        const auto bulk = test_support::write_user_lines(work, kReadBlockSize, BodyWay::in_bulk);
        // The bytes streamed after the comparison appear only when it fails, to show control bytes
        // that a plain print would hide.
        EXPECT_EQ(plain, bulk) << test_support::show_bytes(plain.bulletin) << "\n"
                               << test_support::show_bytes(bulk.bulletin);
        // From here on plain alone is checked, because bulk has just been compared with it. One
        // work line gives at most one user line, so the count must be 0 for an empty body and 1
        // otherwise.
        EXPECT_EQ(plain.failure, 0);
        EXPECT_EQ(plain.drops, plain.bulletin.empty() ? 0u : 1u);
        return plain.bulletin;
    }

    // The since-date of a work file, the same both ways.
    std::string since_date_of(const std::string& work)
    {
        write_file(kWorkFile, work);
        TextLineReader& reader = open_reader(files, kWorkFile);
        // The line-by-line search runs on a real reader opened through OpenFiles, while the bulk
        // search goes through the support helper with the same bytes. The reader is closed before
        // the second search starts.
        std::string since_date = find_since_date_line_by_line(reader);
        close_reader(reader);
        const auto bulk = test_support::find_since_date(work, kReadBlockSize, BodyWay::in_bulk);
        EXPECT_EQ(bulk.failure, 0);
        EXPECT_BYTES_EQ(since_date, bulk.since_date);
        return since_date;
    }

    // Takes the whole route through write_bulletin, heading and total included, where
    // user_line_for sees the body alone. The work text reaches it through the file on disk, so
    // that file must be written first.
    std::string bulletin_from(const std::string& work)
    {
        write_file(kWorkFile, work);
        write_bulletin(files, {"bbs.log", kBulletin});
        return read_file(kBulletin);
    }

    // GoogleTest makes a new fixture object for each test, so every test starts with a scratch
    // directory of its own.
    test_support::ScratchDirectory scratch;
};

TEST_F(BulletinTest, UserLineRules)
{
    // With the space that follows the time this makes 19 columns, the longest name that stays on
    // the line. One more letter, the "S" added in a case below, forces the break.
    const std::string name_of_18 = "ABCDEFGHIJKLMNOPQR";
    // Together with the columns before it the name runs past 255, the most one byte can hold, so a
    // column count kept in a byte would wrap and miss the break.
    const std::string name_of_250(250, 'N');
    // An empty expected text means that the line lists no caller and adds nothing to the body.
    struct Case {
        std::string name;
        std::string line;
        std::string expected;
    };
    // The time is the first 5 bytes, the name runs from byte 6 to a "[" at byte 7 or later, and
    // the date is the last 8 bytes, or the whole line if shorter. Name and fill together take 19
    // columns: " JOHN SMITH " has 12, so 7 are filled. "[WC1000]" in this exact spelling drops the
    // line wherever it stands, even before byte 7. Some literals are split after a hex escape
    // because a following hex digit, as in "\x01" "D", would otherwise become part of the escape.
    const std::vector<Case> cases = {
        {"fill to column 32, the space before the bracket kept",
         "10:00 JOHN SMITH [1] - Logged on Mon, 12-21-26",
         filled_user_line(" JOHN SMITH ", 7, "10:00", "12-21-26")},
        {"several spaces before the bracket kept", "10:00 JOHN   [1] - Mon, 12-21-26",
         filled_user_line(" JOHN   ", 11, "10:00", "12-21-26")},
        {"19-byte name: column 31, no fill", "10:00 " + name_of_18 + "[1] - Mon, 12-21-26",
         filled_user_line(" " + name_of_18, 0, "10:00", "12-21-26")},
        {"20-byte name: break, then 31 spaces", "10:00 " + name_of_18 + "S[1] - Mon, 12-21-26",
         broken_user_line(" " + name_of_18 + "S", "10:00", "12-21-26")},
        // Caller text is inert: a byte below 0x20 or DEL is "?", one column.
        {"TAB and control bytes written as \"?\", each one column",
         "10:00 AB\tC\x01"
         "D [1] - Mon, 12-21-26",
         filled_user_line(" AB?C?D ", 11, "10:00", "12-21-26")},
        {"ESC, BEL and DEL written as \"?\", and a colour code's first \"@\"",
         "10:00 EVIL\x1b\x07\x7F"
         "@0C@ [1] - Mon, 12-21-26",
         filled_user_line(" EVIL????0C@ ", 6, "10:00", "12-21-26")},
        // No display code forms in caller text: in each piece (the name,
        // the time, the date) every "@" but the last is "?", one column.
        {"a caller named @CLS@", "10:00 @CLS@ [1] - Mon, 12-21-26",
         filled_user_line(" ?CLS@ ", 12, "10:00", "12-21-26")},
        {"a caller named @PAUSE@", "10:00 @PAUSE@ [1] - Mon, 12-21-26",
         filled_user_line(" ?PAUSE@ ", 10, "10:00", "12-21-26")},
        {"a caller named @0C@, no space before the bracket", "10:00 @0C@[1] - Mon, 12-21-26",
         filled_user_line(" ?0C@", 14, "10:00", "12-21-26")},
        {"a@b@c@: the last kept", "10:00 a@b@c@ [1] - Mon, 12-21-26",
         filled_user_line(" a?b?c@ ", 11, "10:00", "12-21-26")},
        {"a single \"@\" stands", "10:00 joe@home [1] - Mon, 12-21-26",
         filled_user_line(" joe@home ", 9, "10:00", "12-21-26")},
        {"a name of one \"@\"", "10:00 @[1] - Mon, 12-21-26",
         filled_user_line(" @", 17, "10:00", "12-21-26")},
        {"codes apart by a space in one name", "10:00 @CLS@ @PAUSE@ [1] - Mon, 12-21-26",
         filled_user_line(" ?CLS? ?PAUSE@ ", 4, "10:00", "12-21-26")},
        {"a control byte between two \"@\"", "10:00 @\x1b@ [1] - Mon, 12-21-26",
         filled_user_line(" ??@ ", 14, "10:00", "12-21-26")},
        {"DEL between two \"@\"", "10:00 A@\x7F@ [1] - Mon, 12-21-26",
         filled_user_line(" A??@ ", 13, "10:00", "12-21-26")},
        {"column 31 with no fill, the name ending in \"@\"", "10:00 @BCDEFGHIJKLMNOPQ@[1] - Mon, 12-21-26",
         filled_user_line(" ?BCDEFGHIJKLMNOPQ@", 0, "10:00", "12-21-26")},
        {"a broken line, the name ending in \"@\"", "10:00 @BCDEFGHIJKLMNOPQR@[1] - Mon, 12-21-26",
         broken_user_line(" ?BCDEFGHIJKLMNOPQR@", "10:00", "12-21-26")},
        {"codes in the time and the date", "@0C@: ANN [1] - Mon, -@PAUSE@",
         filled_user_line(" ANN ", 14, "?0C@:", "-?PAUSE@")},
        {"7 bytes: time and date each a piece of their own", "@0C@0 [",
         filled_user_line(" ", 18, "?0C@0", "?0C@0 [")},
        {"8 bytes of \"@\" but a space and a bracket", "@@@@@ @[",
         filled_user_line(" @", 17, "????@", "????? @[")},
        {"DEL alone, in a line plain otherwise",
         "10:00 AN\x7F"
         "N [1] - Mon, 12-21-\x7F"
         "6",
         filled_user_line(" AN?N ", 13, "10:00", "12-21-?6")},
        {"DEL as the last byte alone", "10:00 ANN [1] - Mon, 12-21-2\x7F",
         filled_user_line(" ANN ", 14, "10:00", "12-21-2?")},
        {"DEL in the time alone", "1\x7F:00 ANN [1] - Mon, 12-21-26",
         filled_user_line(" ANN ", 14, "1?:00", "12-21-26")},
        {"control bytes in the time and the date too", "1\x1b:00 ANN [1] - Mon, 12-2\x07-2\x7F",
         filled_user_line(" ANN ", 14, "1?:00", "12-2?-2?")},
        {"bytes from 0x80 up counted", "10:00 J\x8E\xCDN [1] - Mon, 12-21-26",
         filled_user_line(" J\x8E\xCDN ", 13, "10:00", "12-21-26")},
        {"a data LF and a CR in the name are \"?\", and count",
         "10:00 AB\n\rCDEFGHIJKLMNOPQRSTUVWXYZ [1] - Mon, 12-21-26",
         broken_user_line(" AB??CDEFGHIJKLMNOPQRSTUVWXYZ ", "10:00", "12-21-26")},
        {"a name past 255 columns still breaks the line", "10:00 " + name_of_250 + "[1] - Mon, 12-21-26",
         broken_user_line(" " + name_of_250, "10:00", "12-21-26")},
        {"\"[\" at position 7: the name is one space", "10:00 [1] - Mon, 12-21-26",
         filled_user_line(" ", 18, "10:00", "12-21-26")},
        {"\"[\" before position 7 not seen", "10:0[ ANN [1] - Mon, 12-21-26",
         filled_user_line(" ANN ", 14, "10:0[", "12-21-26")},
        {"\"[\" only before position 7", "[0:00 ANN - Mon, 12-21-26", ""},
        {"skip marker after the name", "11:10 SYSOP [WC1000] - Local Mon, 12-21-26", ""},
        {"skip marker after another bracket", "11:10 SYSOP [2] [WC1000] - Mon, 12-21-26", ""},
        {"skip marker before position 7", "[WC1000]SYSOP [2] - Mon, 12-21-26", ""},
        {"skip marker spelt otherwise is a name", "11:10 SYSOP [wc1000] - Mon, 12-21-26",
         filled_user_line(" SYSOP ", 12, "11:10", "12-21-26")},
        {"no bracket at all", "10:05 DROPPING CARRIER", ""},
        {"empty line", "", ""},
        {"6 bytes ending in \"[\"", "10:00[", ""},
        {"exactly 7 bytes ending in \"[\": the date is the whole line", "10:00 [",
         filled_user_line(" ", 18, "10:00", "10:00 [")},
        {"8 bytes: the date is the whole line", "12345 A[", filled_user_line(" A", 17, "12345", "12345 A[")},
        {"9 bytes: the date is the last 8", "12345 AB[", filled_user_line(" AB", 16, "12345", "2345 AB[")},
    };
    // The trace puts the case's name into a failure message; without it, the failures in this loop
    // would all point at the same source line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_BYTES_EQ(c.expected, user_line_for(c.line));
    }
}

// Line 4 carries the since-date as the user lines carry caller text: a byte
// below 0x20 or DEL as "?", every "@" but the last as "?", every other byte
// as it is.
TEST_F(BulletinTest, SinceDateIsWrittenInert)
{
    struct Case {
        std::string name;
        std::string dated_line;
        std::string since_date;
    };
    // The date is cut to the last 13 bytes first and made inert afterwards. "x Mon,@PAUSE@@" has
    // 14 bytes, so the "x" falls away and " Mon,@PAUSE@@" is left; of its three "@" the first two
    // become "?", which gives " Mon,?PAUSE?@". Each replaced byte still takes one column, so the
    // length stays the same.
    const std::vector<Case> cases = {
        {"a data LF, as a log with LF line ends leaves it", "10:00 ANN [1] - Mon, 12-21\n26",
         "Mon, 12-21?26"},
        {"ESC, BEL, TAB and DEL", "10:00 ANN [1] - Mon, \x1b[2J\x07\t\x7F",
         " Mon, ?[2J??"
         "?"},
        {"bytes from 0x80 up kept, a colour code's first \"@\" not", "10:00 ANN [1] - Mon,@0C@\xCD\x8E-26",
         "Mon,?0C@\xCD\x8E-26"},
        {"@CLS@ and @PAUSE@: the last \"@\" kept", "x Mon,@PAUSE@@", " Mon,?PAUSE?@"},
        {"a dated line shorter than 13 bytes", "Mon,@CLS@", "Mon,?CLS@"},
        {"a single \"@\" stands", "x Sun, joe@home", "Sun, joe@home"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bulletin = bulletin_from(c.dated_line + "\r\n");
        // Just this line is looked up, since some of the cases also contain a bracket and so add a
        // user line to the body. The CR LF belongs to the search text, so that stray bytes after
        // the date are noticed.
        const std::string line4 = spaces(30) + "SINCE: " + c.since_date + "\r\n";
        EXPECT_NE(bulletin.find(line4), std::string::npos) << test_support::show_bytes(bulletin);
    }
}

TEST_F(BulletinTest, SinceDateComesFromFirstDatedLine)
{
    struct Case {
        std::string name;
        std::string work;
        std::string expected;
    };
    // A line is dated when it holds a day's three letters, in this case, with a comma right behind
    // them. The marker only picks the line; the text is its last 13 bytes. So "Sat, at 10:00 ...
    // logged on 12-19-26" gives "d on 12-19-26", with no "Sat" in it. Whether the line lists a
    // caller does not matter: a drop line counts too.
    const std::vector<Case> cases = {
        {"session line",
         "10:00 JOHN [1] - Logged on Mon, 12-21-26\r\n10:05 DROPPING CARRIER Tue, 12-22-26\r\n",
         "Mon, 12-21-26"},
        {"a drop line when it comes first",
         "\r\n10:05 DROPPING CARRIER Tue, 12-22-26\r\n"
         "10:06 ANN [2] - Wed, 12-23-26\r\n",
         "Tue, 12-22-26"},
        {"the last 13 bytes, wherever the marker stands", "Sat, at 10:00 ANN [2] - logged on 12-19-26\r\n",
         "d on 12-19-26"},
        {"every day marker counts", "10:00 ANN [2] - 12-20-26\r\nx Sun, 12-20-26\r\n", "Sun, 12-20-26"},
        {"shorter than 13 bytes: the whole line", "undated\r\nFri,x\r\nThu, 12-24-26\r\n", "Fri,x"},
        {"markers are case-sensitive and need the comma",
         "MON, 12-21-26\r\nmon, 12-21-26\r\nMon 12-21-26\r\n", ""},
        {"no dated line", "10:00 ANN [2] - logged on\r\n10:05 DROPPING CARRIER\r\n", ""},
        {"empty work file", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_BYTES_EQ(c.expected, since_date_of(c.work));
    }
}

TEST(BulletinCount, ShownWithSpaceBeforeAndAfter)
{
    // The larger values stand past limits of narrower types: 32768 is one more than a signed
    // 16-bit number holds, and 5000000000 does not fit in 32 bits.
    EXPECT_EQ(count_text(0), " 0 ");
    EXPECT_EQ(count_text(12), " 12 ");
    EXPECT_EQ(count_text(32768), " 32768 ");
    EXPECT_EQ(count_text(5000000000u), " 5000000000 ");
}

TEST_F(BulletinTest, EmptyWorkFileGivesEightLines)
{
    // With no line to read, the date after "SINCE:" is empty and the total is 0, but heading and
    // total are still written in full.
    EXPECT_BYTES_EQ(bulletin_heading("") + bulletin_total("0"), bulletin_from(""));
    // The work file is expected to be removed even when it held nothing.
    EXPECT_FALSE(test_support::file_exists(kWorkFile));
}

TEST_F(BulletinTest, EveryWorkLineOfEveryPairGoesThroughTheRules)
{
    const std::string john = "10:00 JOHN SMITH [1] - Logged on Mon, 12-21-26";
    const std::string both = "10:20 ANN [2] - DROPPING CARRIER Tue, 12-22-26";
    // Lines normally alternate between a session and a drop, but the rules must not depend on a
    // line's place in its pair. Here a drop line carries a bracket, two session lines stand next
    // to each other, and one line is empty.
    const std::string work = crlf_lines(
        {john, "10:05 DROPPING CARRIER", john, "10:06 [9] DROPPING CARRIER", "", "10:07 DROPPING CARRIER",
         both, both, "11:10 SYSOP [WC1000] - Local Tue, 12-22-26", "11:20 DROPPING CARRIER"});
    // Five of the ten lines are listed: JOHN twice, ANN twice, and "10:06 [9] DROPPING CARRIER".
    // That last one has its bracket at byte 7, so its name is one space and its date the last 8
    // bytes, " CARRIER". The SYSOP line has a bracket as well but falls to the skip marker, so it
    // is not counted.
    const std::string expected =
        bulletin_heading("Mon, 12-21-26") + filled_user_line(" JOHN SMITH ", 7, "10:00", "12-21-26") +
        filled_user_line(" JOHN SMITH ", 7, "10:00", "12-21-26") +
        filled_user_line(" ", 18, "10:06", " CARRIER") + filled_user_line(" ANN ", 14, "10:20", "12-22-26") +
        filled_user_line(" ANN ", 14, "10:20", "12-22-26") + bulletin_total("5");
    EXPECT_BYTES_EQ(expected, bulletin_from(work));
    EXPECT_FALSE(test_support::file_exists(kWorkFile));
}

TEST_F(BulletinTest, CountGoesPast32767)
{
    // One more than a signed 16-bit count can hold.
    const std::size_t drops = 32768;
    std::string work;
    std::string body;
    for (std::size_t i = 0; i < drops; ++i) {
        // Seven bytes ending in "[" is the shortest line that gives a user line, which keeps this
        // large work file small. It names no day, so the heading has an empty date.
        work += "10:00 [\r\n";
        body += filled_user_line(" ", 18, "10:00", "10:00 [");
    }
    EXPECT_BYTES_EQ(bulletin_heading("") + body + bulletin_total("32768"), bulletin_from(work));
}

// ---------------------------------------------------------------- the body both ways alike

const std::vector<std::size_t> kBlockSizes = {1, 2, 7, 16, 17, 33, 100, 257, 4096, kReadBlockSize};

// Fixture for comparing the two ways with each other, with no expected text of its own. It takes
// the line-by-line result as the measure, so what that result should be has to be pinned down
// elsewhere, as in BulletinTest.
class BodyBothWays : public ::testing::Test {
protected:
    // The work file read both ways at each block size: the same bytes, the
    // same count and the same failure.
    void expect_alike(const std::string& name, const std::string& work,
                      const std::vector<std::size_t>& block_sizes = kBlockSizes)
    {
        SCOPED_TRACE(name);
        // A block size of 1 cuts between any two bytes; the odd sizes move the cuts from block to
        // block, and kReadBlockSize is the size the other fixture passes to the helpers.
        for (const std::size_t block_size : block_sizes) {
            SCOPED_TRACE("block size " + std::to_string(block_size));
            const auto reference = test_support::write_user_lines(work, block_size, BodyWay::line_by_line);
            const auto bulk = test_support::write_user_lines(work, block_size, BodyWay::in_bulk);
            // A failure is compared as a result like the others, and the lines written before it
            // must agree too: an overlong line may not make one way lose output that the other
            // keeps.
            EXPECT_EQ(bulk.failure, reference.failure);
            EXPECT_EQ(bulk.drops, reference.drops);
            EXPECT_BYTES_EQ(reference.bulletin, bulk.bulletin);
            // The since-date is a pass of its own over the same bytes, so every body case tests
            // that pass as well.
            expect_same_since_date(work, block_size);
        }
    }

    // The since-date found both ways: the same, or the same failure.
    static test_support::SinceDateOutput expect_same_since_date(const std::string& work,
                                                                std::size_t block_size)
    {
        const auto reference = test_support::find_since_date(work, block_size, BodyWay::line_by_line);
        const auto bulk = test_support::find_since_date(work, block_size, BodyWay::in_bulk);
        EXPECT_EQ(bulk.failure, reference.failure);
        EXPECT_BYTES_EQ(reference.since_date, bulk.since_date);
        // Returning one result is enough: the other has just been compared with it, so a caller
        // that checks this one against a known date checks both ways.
        return reference;
    }

    test_support::ScratchDirectory scratch;
};

// The comma after "baud" has no day's name before it, so the date search has to go on past it to
// "Mon,". The line is 65 bytes long, which matters to PairCutByABlockBoundary.
const std::string kSessionLine = "10:00 JOHN SMITH [14400 baud, node 1] - Logged on Mon, 12-21-26\r\n";
// Has neither a bracket nor a comma, so it gives no user line and no date.
const std::string kDropLine = "10:05 DROPPING CARRIER\r\n";

// A session line whose name has `length` bytes, none below 0x20.
std::string session_named(std::size_t length)
{
    // The name shown is one column longer, as the space after the time belongs to it: a length of
    // 18 just fits without fill, and 19 breaks the line. A length of 0 puts the bracket at byte 7.
    return "10:00 " + std::string(length, 'N') + "[2] - Tue, 12-22-26\r\n";
}

// `count` copies of `text`.
std::string times(std::size_t count, const std::string& text)
{
    std::string repeated;
    for (std::size_t i = 0; i < count; ++i) {
        repeated += text;
    }
    return repeated;
}

TEST_F(BodyBothWays, EdgesOfTheBulkPath)
{
    // Ordinary pairs follow most of the odd lines below, so that a wrong place to go on from after
    // an odd line shows up in the lines behind it.
    const std::string pairs = kSessionLine + kDropLine + kSessionLine + kDropLine;
    struct Case {
        std::string name;
        std::string work;
    };
    // Literals with a NUL need the "s" suffix; as plain C strings they would end at the NUL. For
    // the limit, "10:00 A[" is 8 bytes, so kMaxLineLength - 8 bytes of "z" fill the line exactly
    // and kMaxLineLength - 7 go one over.
    const std::vector<Case> cases = {
        {"pairs", pairs},
        {"empty work file", ""},
        {"TAB and control bytes in a name", "10:00 AB\tC\x01D [1] - Mon, 12-21-26\r\n"s + kDropLine + pairs},
        {"LF CR in a name: the CR is data", "10:00 AB\n\rCDEFGHIJKLMNOPQRSTUVWXYZ [1] - Mon\r\n" + pairs},
        {"lone LF in a name", "10:00 AB\nCD [1] - Mon, 12-21-26\r\n" + pairs},
        {"lone CR in a line ends it", "10:00 AB\rCD [1] - Mon, 12-21-26\r\n" + pairs},
        {"NUL in a name", "10:00 AB\0CD [1] - Mon, 12-21-26\r\n"s + pairs},
        {"end mark in a name", pairs + "10:00 AB\x1A" + "CD [1] - Mon, 12-21-26\r\n" + pairs},
        {"names of 18 to 20 bytes, round column 31",
         session_named(18) + session_named(19) + session_named(20) + session_named(21)},
        {"names past 255 columns", session_named(250) + session_named(255) + session_named(300) + pairs},
        {"names around the longest built in place",
         session_named(127) + session_named(128) + session_named(129) + pairs},
        {"bytes from 0x80 up in a name", "10:00 J\x8E\xCDN [1] - Mon, 12-21-26\r\n" + pairs},
        {"display codes in names, times and dates",
         "@CLS@ @PAUSE@ [1] - Mon, @0C@@0C@\r\n10:00 a@b@c@[1] - Mon, 12-21-@@\r\n10:00 joe@home [1]\r\n"
         "@@@@@ @[\r\n@0C@0 [\r\n10:00 A@\x7F@ [1] - Mon, 12-2@\x7F@\r\n" +
             pairs},
        {"names of \"@\" round column 31 and the longest built in place",
         "10:00 " + std::string(18, '@') + "[2]\r\n10:00 " + std::string(19, '@') + "[2]\r\n10:00 " +
             std::string(128, '@') + "[2]\r\n10:00 " + std::string(129, '@') + "[2]\r\n" + pairs},
        {"lines of \"@\" over every block edge", times(200, "@@@@@ @@@@@@@@[1] @@@@@@@@\r\n") + pairs},
        {"skip marker", "11:10 SYSOP [WC1000] - Local Mon, 12-21-26\r\n" + pairs},
        {"skip marker after another bracket", "11:10 SYSOP [2] [WC1000] - Mon, 12-21-26\r\n" + pairs},
        {"skip marker before the seventh byte", "[WC1000]SYSOP [2] - Mon, 12-21-26\r\n" + pairs},
        {"skip marker at the line's end", "11:10 SYSOP [2] - Mon, 12-21-26 [WC1000]\r\n" + pairs},
        {"skip marker cut by the line end", "11:10 SYSOP [2] - [WC100\r\n0]\r\n" + pairs},
        {"skip marker spelt otherwise", "11:10 SYSOP [wc1000] - Mon, 12-21-26\r\n" + pairs},
        {"bracket at the seventh byte", "10:00 [1] - Mon, 12-21-26\r\n" + pairs},
        {"bracket only before the seventh byte",
         "[0:00 ANN - Mon, 12-21-26\r\n10:0[ ANN [1] - Mon\r\n" + pairs},
        {"no bracket after the name", "10:00 JOHN SMITH - Logged on Mon, 12-21-26\r\n" + pairs},
        {"a CR LF behind a data LF, after many drops",
         times(300, "\r\n" + kDropLine) + "x\n\r\n10:00 AB [1] - Mon, 12-21-26\r\n" + pairs},
        {"a CR LF behind a NUL behind a data LF, after many drops",
         times(300, "\r\n" + kDropLine) + "x\n\0\r\n10:00 AB [1] - Mon, 12-21-26\r\n"s + pairs},
        {"the end mark, then a line end, after many drops",
         times(300, "\r\n" + kDropLine) + "\x1A" + "x\r\n" + pairs},
        {"lines shorter than 7 bytes", "\r\n1\r\n10:00[\r\n10:00 [\r\n12345 A[\r\n12345 AB[\r\n" + pairs},
        {"dated and undated lines", "10:00 ANN [2] - logged on\r\nx Sun, 12-20-26\r\n" + pairs},
        {"last line without a line end", pairs + "10:00 ANN [2] - Mon, 12-21-26"},
        {"last line ends in CR alone", pairs + "10:00 ANN [2] - Mon, 12-21-26\r"},
        {"line at the limit", pairs + "10:00 A[" + std::string(kMaxLineLength - 8, 'z') + "\r\n" + pairs},
        {"line one byte over the limit",
         pairs + "10:00 A[" + std::string(kMaxLineLength - 7, 'z') + "\r\n" + pairs},
        {"a name over the limit", pairs + "10:00 " + std::string(kMaxLineLength, 'N') + "[1]\r\n" + pairs},
    };
    for (const Case& c : cases) {
        expect_alike(c.name, c.work);
    }
}

TEST_F(BodyBothWays, SinceDateAtTheEdgesOfTheBulkPath)
{
    // Undated lines enough to fill blocks of every size tried, so that the
    // dated line, and every comma before it, stands at every cut.
    const std::string drops = times(300, "\r\n" + kDropLine);
    struct Case {
        std::string name;
        std::string work;
        std::string since_date;
        // The default lets the cases that expect no failure leave this out.
        std::uint16_t failure = 0;
    };
    // A lone CR ends a line, but a CR straight after a data LF is data: "x\n\r\nFri,x" is one line
    // of 9 bytes, shorter than 13, and is given whole. A NUL is dropped, so "Mo\0n," still reads
    // as "Mon,", and a NUL between LF and CR lets the CR end the line again. Nothing behind the
    // end mark 0x1A is read. The search stops at the first dated line, so an overlong line fails
    // the search when it comes before that line and goes unnoticed when it comes after.
    const std::vector<Case> cases = {
        {"drops without dates, then a dated line", drops + kSessionLine + drops, "Mon, 12-21-26"},
        {"drops without dates only", drops, ""},
        {"commas behind no day's name", times(200, "a,b,,c, Mo, on, MON, mon,\r\n") + "x Fri, 12-25-26\r\n",
         "Fri, 12-25-26"},
        {"a comma at each of a line's first bytes", drops + ",\r\nn,\r\non,\r\nSun,\r\n", "Sun,"},
        {"a day's name cut from its comma by a line end", drops + "Mo\r\nn, x\r\nTu\re, y\r\nWed, z\r\n",
         "Wed, z"},
        {"a NUL inside the marker", drops + "12:00 Mo\0n, 12-21-26\r\n"s + drops, "Mon, 12-21-26"},
        {"a NUL in an undated line", drops + "12:00 \0x\r\n"s + drops + "Thu, 12-24-26\r\n", "Thu, 12-24-26"},
        {"LF as data before the dated line", drops + "a\nb\r\n" + drops + "x Tue, 12-22-26\r\n",
         "Tue, 12-22-26"},
        {"LF CR: the CR is data, the line goes on", drops + "x\n\rWed, 12-23-26\r\n", "Wed, 12-23-26"},
        {"a dated line that is the last, without a line end", drops + "x Sat, 12-26-26", "Sat, 12-26-26"},
        {"a dated line that ends in CR alone", drops + "x Sat, 12-26-26\r", "Sat, 12-26-26"},
        {"the end mark before the dated line", drops + "\x1A" + kSessionLine, ""},
        {"the end mark, then a line end before the dated line", drops + "\x1A" + "x\r\n" + kSessionLine, ""},
        {"a CR LF behind a data LF goes on with the line", drops + "x\n\r\nFri,x\r\n", "x\n\r\nFri,x"},
        {"a NUL between a data LF and a CR: the CR ends the line", drops + "x\n\0\r\nFri,x\r\n"s, "Fri,x"},
        {"the end mark inside the dated line", drops + "x Mon\x1A, 12-21-26\r\n", ""},
        {"an undated line at the limit", drops + std::string(kMaxLineLength, 'z') + "\r\n" + kSessionLine,
         "Mon, 12-21-26"},
        {"an undated line over the limit",
         drops + std::string(kMaxLineLength + 1, 'z') + "\r\n" + kSessionLine, "",
         failure::illegal_function_call},
        {"a dated line after one over the limit",
         kSessionLine + std::string(kMaxLineLength + 1, 'z') + "\r\n", "Mon, 12-21-26"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t block_size : kBlockSizes) {
            SCOPED_TRACE("block size " + std::to_string(block_size));
            const auto found = expect_same_since_date(c.work, block_size);
            EXPECT_EQ(found.failure, c.failure);
            EXPECT_BYTES_EQ(c.since_date, found.since_date);
        }
    }
}

TEST_F(BodyBothWays, PairCutByABlockBoundary)
{
    // A pair moved over the boundary a byte at a time, so that every cut of
    // its lines, its CR LF and its brackets is tried; and so a pair whose
    // caller, time and date are display codes, so that every cut of its
    // "@" is.
    const std::string coded_session = "@0C@0 @CLS@@PAUSE@ [1] - Mon, @PAUSE@\r\n";
    for (const std::string& session : {kSessionLine, coded_session}) {
        for (const std::size_t boundary : {std::size_t{100}, std::size_t{4096}}) {
            // The session starts at boundary - shift: exactly on the boundary at shift 0, while at
            // the last shift the whole pair and one byte more lie before it.
            for (std::size_t shift = 0; shift < session.size() + kDropLine.size() + 2; ++shift) {
                // The subtraction is unsigned, so boundary must be at least shift + 2. The longest
                // pair is 65 + 24 = 89 bytes, so shift reaches 90 and leaves 8 bytes of "x" at a
                // boundary of 100. A session line more than 8 bytes longer would wrap this into a
                // huge length.
                const std::string work = std::string(boundary - shift - 2, 'x') + "\r\n" + session +
                                         kDropLine + "11:10 SYSOP [WC1000] - Local Mon, 12-21-26\r\n" +
                                         session;
                // The block size equals the boundary, which is what puts the cut at the chosen
                // byte. The size 17 reads the same bytes again with many cuts in other places.
                expect_alike("boundary " + std::to_string(boundary) + ", shift " + std::to_string(shift),
                             work, {boundary, 17});
            }
        }
    }
}

TEST_F(BodyBothWays, BulletinPastTheWritersBuffer)
{
    // Enough user lines that the writer's pending output fills up again and
    // again, with names of every length around the column rule and odd
    // lines here and there.
    std::string work;
    // Name lengths run from 0 to 39 over and over, so user lines with fill, without fill and with
    // a break all meet the points where the output is flushed. The TAB line is added ten times, at
    // pairs 7, 308 and so on up to 2716.
    for (std::size_t pair = 0; pair < 3000; ++pair) {
        work += session_named(pair % 40) + kDropLine;
        if (pair % 301 == 7) {
            work += "10:00 AB\tC [3] - Wed, 12-23-26\r\n";
        }
    }
    expect_alike("many pairs", work);
}

// ---------------------------------------------------------------- the bulk path stays linear and in bulk

#if defined(TALVEK_BYTE_COUNT)

// Times each byte of a work file may be looked at by the bulk path and the
// byte rules together, in either pass: once by each of the three searches
// of a block (for the byte the pass wants, NUL and the end mark), once by a
// walk back for a line end, once to tell a line plain; a line the byte
// rules read, a few times more by them. The shapes below take from 1 to
// 7.5 (lines of a lone CR). A search or a walk that started again at each
// turn of the byte rules would look at the rest of the block once a line.
constexpr std::uint64_t kLooksPerByte = 10;
// The odd 123 bytes leave a last block that is only partly full.
constexpr std::size_t kShapeSize = 4 * kReadBlockSize + 123;

std::string repeated_to(std::size_t size, const std::string& text)
{
    // Gives more than `size` bytes, by one copy at most: 10 bytes of a 4-byte text become 3
    // copies, or 12 bytes. The text must not be empty, or the division is by zero.
    return times(size / text.size() + 1, text);
}

TEST(BulletinBulkLinear, EveryByteIsLookedAtABoundedNumberOfTimes)
{
    struct Shape {
        std::string name;
        std::string work;
    };
    // The shapes crowd together the bytes that stop a search or hand a line to the byte rules. A
    // lone LF is data, so a text of nothing but LF is a single line, and its size is therefore
    // held to kMaxLineLength.
    const std::vector<Shape> shapes = {
        {"drops without dates", repeated_to(kShapeSize, "\r\n" + kDropLine)},
        {"pairs", repeated_to(kShapeSize, kSessionLine + kDropLine)},
        {"short lines the byte rules read, no bracket or comma", repeated_to(kShapeSize, "x\ny\r\n")},
        {"short lines the byte rules read, then brackets and commas",
         repeated_to(kShapeSize / 2, "x\ny\r\n") + repeated_to(kShapeSize / 2, "[,")},
        {"NUL in every line", repeated_to(kShapeSize, "10:00 \0AB [1] - x\r\n"s)},
        {"nothing but brackets", std::string(kShapeSize, '[')},
        {"lines of brackets", repeated_to(kShapeSize, "[[[[[[[[[[[[[[[\r\n")},
        {"lines of commas", repeated_to(kShapeSize, ",,,,,,,,,,,,,,,\r\n")},
        {"nothing but CR LF", repeated_to(kShapeSize, "\r\n")},
        {"lines ending in a lone CR, no line end to be known", repeated_to(kShapeSize, "x\r")},
        {"lone CR lines, then a line end far on",
         repeated_to(kShapeSize / 2, "x\r") + "y\r\n" + repeated_to(kShapeSize / 2, "x\r")},
        {"lines of TAB, a line end to find in each", repeated_to(kShapeSize, "\tx\r\n")},
        {"a NUL every 600 bytes", repeated_to(kShapeSize, std::string(598, 'x') + "\0\r\n"s)},
        {"nothing but LF", std::string(kMaxLineLength, '\n')},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        for (const std::size_t block_size : {std::size_t{4096}, kReadBlockSize}) {
            SCOPED_TRACE("block size " + std::to_string(block_size));
            // Each pass gets a new counter, because the bound holds for one pass and not for the
            // two added up. The bytes written are ignored here.
            ByteCount body;
            (void)test_support::write_user_lines(shape.work, block_size, BodyWay::in_bulk, &body);
            // The bound grows with the size of the work file, so work that grows faster than the
            // input fails. The message gives the looks per byte, which shows how near a shape is
            // to the limit.
            EXPECT_LE(body.examined, kLooksPerByte * shape.work.size())
                << static_cast<double>(body.examined) / static_cast<double>(shape.work.size())
                << " looks a byte";
            ByteCount since;
            (void)test_support::find_since_date(shape.work, block_size, BodyWay::in_bulk, &since);
            EXPECT_LE(since.examined, kLooksPerByte * shape.work.size())
                << static_cast<double>(since.examined) / static_cast<double>(shape.work.size())
                << " looks a byte";
        }
    }
}

TEST(BulletinBulkLinear, DropsAreTakenMostlyInBulk)
{
    // Across many blocks, the byte rules read only the lines cut by each
    // block's end: the since-date pass of a work file without a date goes
    // over all of it, and the body over every pair.
    const std::string undated = repeated_to(16 * kReadBlockSize, "\r\n" + kDropLine);
    const std::string pairs = repeated_to(16 * kReadBlockSize, kSessionLine + kDropLine);
    ByteCount since;
    EXPECT_EQ(test_support::find_since_date(undated, kReadBlockSize, BodyWay::in_bulk, &since).since_date,
              "");
    // Dividing before multiplying rounds the bound down a little: 1050 bytes would ask for 10 * 95
    // = 950.
    EXPECT_GE(since.passed_over, undated.size() / 100 * 95);
    for (const std::string& work : {undated, pairs}) {
        ByteCount body;
        (void)test_support::write_user_lines(work, kReadBlockSize, BodyWay::in_bulk, &body);
        EXPECT_GE(body.passed_over, work.size() / 100 * 95);
    }
}

#endif

TEST(BoardName, ConfiguredNamePaddedToThirtyBytes)
{
    const std::string configured = TALVEK_CONFIGURED_BOARD_NAME;
    // The subtraction is unsigned, so the configured name must not be longer than 30 bytes; a name
    // of exactly 30 gets no padding.
    EXPECT_BYTES_EQ(configured + spaces(30 - configured.size()), built_in_board_name());
}

}  // namespace
