// talvek-view --check: what it reports of a display file, line by line, and
// its exit status; codes cut by its read blocks; talvek's own bulletin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/text_bytes.h"
#include "support/test_support.h"
#include "view/display_codes.h"
#include "view_run.h"

namespace {

using namespace std::string_literals;

// The whole output for a clean f.bbs; tests that use other file names spell the line out
// themselves.
constexpr const char* kNothingFound = "f.bbs: nothing found that breaks on callers' screens\n";
constexpr const char* kColumn80 =
    "reaches column 80: the PC goes to the next row there, so the line end leaves an empty row "
    "(terminal programs leave none)";

std::string music_shown(const std::string& start)
{
    return "ANSI music " + start +
           ": not shown, as terminals that play music show it; callers whose terminal does not play it "
           "see it as text";
}

struct CheckCase {
    const char* name;
    std::string bytes;
    std::string report;  // empty: nothing found
    // With 0 the report is information only: nothing found follows it.
    int exit_status = -1;
};

using view_test::sauce_record;
const std::string kNoEndMarkBeforeRecord =
    "SAUCE record with no end mark 0x1A before it: callers see it as text";

// Where the first read block of a file ends: what the check reads at once.
constexpr std::size_t kBlock = kReadBlockSize + kLongestDisplayCode;

// A SAUCE record whose file size has `byte` for its lowest byte.
std::string with_size_byte(std::string record, char byte)
{
    record[90] = byte;
    return record;
}

// The name is fixed, so this suits only tests that check a file called f.bbs; finding(2, "x")
// gives "f.bbs:2: x" and a line feed.
std::string finding(int line, const std::string& what)
{
    return "f.bbs:" + std::to_string(line) + ": " + what + "\n";
}

const CheckCase kCheckCases[] = {
    {"Clean",
     "@CLS@@0B@hello\r\n\t@1e@x @PAUSE@\r\n\x1b[1;33mansi\x1b[0m\r\n" + std::string(79, '=') + "\r\n", ""},
    {"EndMarkLast", "x\r\n\x1a", ""},
    {"NoLastLineEnd", "x\r\ny", ""},
    {"Row80", std::string(80, '=') + "\r\n", finding(1, kColumn80)},
    {"Row81OnLineTwo", "ok\r\n" + std::string(81, '=') + "\r\n", finding(2, kColumn80)},
    {"TabToColumn80", std::string(72, 'x') + "\tx\r\n", finding(1, kColumn80)},
    {"AnsiToColumn80", "\x1b[1;80Hx\r\n\x1b[79Cy\r\n\x1b[10;70H\x1b[5Dshort\r\n",
     finding(1, kColumn80) + finding(2, kColumn80)},
    // One parameter is the row: the column is the first.
    {"AnsiRowAlone", "\x1b[5H" + std::string(76, 'x') + "\r\n\x1b[5f" + std::string(79, 'y') + "\r\n", ""},
    {"LoneLineFeed", "a\nb\r\n",
     finding(1, "LF without CR: the PC goes down a row without going back to the left")},
    {"LoneCarriageReturn", "a\rb\r\n",
     finding(1, "CR without LF: the PC goes back to the left and writes over the row")},
    // An LF alone keeps the column, a CR alone goes back to the first one.
    {"LoneLineFeedKeepsTheColumn", std::string(70, 'x') + "\n" + std::string(10, 'y') + "\r\n",
     finding(1, "LF without CR: the PC goes down a row without going back to the left") +
         finding(2, kColumn80)},
    {"LoneCarriageReturnGoesBack", std::string(70, 'x') + "\r" + std::string(70, 'y') + "\r\n",
     finding(1, "CR without LF: the PC goes back to the left and writes over the row")},
    {"Backspace", std::string(79, 'x') + "\b\by\x01\r\n\b\r\n",
     finding(1, "backspace 0x08: the PC goes back a column and writes over the character there") +
         finding(1, "control bytes 0x01: callers' terminals act on them, the PC shows pictures") +
         finding(2, "backspace 0x08: the PC goes back a column and writes over the character there")},
    {"ControlBytes",
     "a\x07"
     "b\x01\x07\x7f\r\nc\x00\r\n"s,
     finding(1, "control bytes 0x01 0x07 0x7F: callers' terminals act on them, the PC shows pictures") +
         finding(2, "control bytes 0x00: callers' terminals act on them, the PC shows pictures")},
    {"UnknownCodes", "@USER@ @0G@ sysop@board.invalid @ @C S@\r\n",
     finding(1, "unknown code @USER@: shown as it stands") +
         finding(1, "unknown code @0G@: shown as it stands")},
    {"CutCodes", "@0B\r\n@\r\n@PAUS\r\nE@ @cl\r\ns@\r\n",
     finding(1, "code cut by the line end: @0B") + finding(3, "code cut by the line end: @PAUS") +
         finding(4, "code cut by the line end: @cl")},
    {"InertEscapes", "\x1b[?7h\r\n\x1b[31\r\nm\x1b\r\n",
     finding(1,
             "escape sequence not interpreted here, shown as text (callers' terminals may act on it): "
             "ESC[?7h") +
         finding(2,
                 "escape sequence not interpreted here, shown as text (callers' terminals may act on it): "
                 "ESC[31") +
         finding(3,
                 "escape sequence not interpreted here, shown as text (callers' terminals may act on it): "
                 "ESC")},
    {"Music", "a\x1b[MFT120CDE\x0e" + std::string(78, 'b') + "\r\n\x1b[NC\r\nD\x0e\r\n\x1b[MC\r\nD\r\n",
     finding(1, music_shown("ESC[M")) + finding(2, music_shown("ESC[N")) + finding(4, music_shown("ESC[M")) +
         finding(6,
                 "the ANSI music begun on line 4 has no 0x0E to end it: terminals that play music show "
                 "nothing after it")},
    {"AfterTheEndMark", "x\r\n\x1ahidden", finding(2, "bytes after the end mark 0x1A: never shown")},
    // A SAUCE record after the end mark is what art tools write there: told
    // on one line, with the width when it is not 80 and the iCE colours.
    {"SauceAfterTheEndMark", "x\r\n\x1a" + sauce_record({"Lantern", "sysop", "Tessaly", 1, 1, 80, 0}),
     finding(2, "SAUCE record, not shown: title \"Lantern\", author \"sysop\", group \"Tessaly\""), 0},
    {"SauceWideIceWithComments",
     "x\x1a" + sauce_record({"Dragon", "", "", 1, 1, 132, 1, {"drawn for a wide screen", "second"}}),
     finding(1,
             "SAUCE record, not shown: title \"Dragon\", 132 columns, iCE colours (bright backgrounds, no "
             "blink)"),
     0},
    {"SauceEmptyFields", "\x1a" + sauce_record({"", "", "", 5, 1, 80, 1}),
     finding(1, "SAUCE record, not shown"), 0},
    // Control bytes in a field are quoted, never written as they are.
    {"SauceHostileTitle", "\x1a" + sauce_record({"\x1b]0;owned\x07\x9b", "", "", 1, 1, 80, 0}),
     finding(1, "SAUCE record, not shown: title \"ESC]0;owned<0x07><0x9B>\""), 0},
    {"BytesBeforeTheSauce", "x\x1ajunk" + sauce_record({"t", "", "", 1, 1, 80, 0}),
     finding(1, "bytes after the end mark 0x1A: never shown") +
         finding(1, "SAUCE record, not shown: title \"t\"")},
    // Without the end mark callers see the record as text; it starts at its
    // comment block when it has one.
    {"SauceWithoutEndMark", "x\r\n" + sauce_record({"t", "", "", 1, 1, 80, 0}),
     finding(2, kColumn80) + finding(2, kNoEndMarkBeforeRecord) +
         finding(2, "control bytes 0x00 0x01: callers' terminals act on them, the PC shows pictures")},
    {"SauceWithoutEndMarkWithComments", "x\r\n" + sauce_record({"t", "", "", 1, 1, 80, 0, {"a\nb"}}),
     finding(2, "LF without CR: the PC goes down a row without going back to the left") +
         finding(3, kColumn80) + finding(2, kNoEndMarkBeforeRecord) +
         finding(3, "control bytes 0x00 0x01: callers' terminals act on them, the PC shows pictures")},
    // A 0x1A among the record's numbers (here its file size, 26) ends the
    // file inside it: what callers see is still the record.
    {"SauceWithoutEndMarkHoldingOne",
     "x\r\n" + with_size_byte(sauce_record({"t", "", "", 1, 1, 80, 0}), '\x1a'),
     finding(2, kColumn80) + finding(2, kNoEndMarkBeforeRecord)},
    {"SauceSignatureInTheText", "SAUCE00 and COMNT are words here\r\n", ""},
};

// Keeps failure messages to the case's name, since the bytes may hold escapes that a terminal
// would act on.
void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

class ViewCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(ViewCheck, ReportsWhatBreaksOnCallersScreens)
{
    const CheckCase& c = GetParam();
    test_support::ScratchDirectory scratch;
    test_support::write_file("f.bbs", c.bytes);
    const view_test::ViewRun run = view_test::run_view({"--check", "f.bbs"});
    const int status = c.exit_status >= 0 ? c.exit_status : c.report.empty() ? 0 : 1;
    EXPECT_EQ(status, run.exit_status);
    EXPECT_BYTES_EQ(status == 0 ? c.report + kNothingFound : c.report, run.output);
    EXPECT_EQ("", run.errors);
}

INSTANTIATE_TEST_SUITE_P(Table, ViewCheck, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& param) {
                             return std::string(param.param.name);
                         });

// Short lines up to `offset` bytes, the last one without its line end, and
// the number of the line the next byte stands on.
struct Filler {
    std::string bytes;
    int line = 1;
};

Filler filler_up_to(std::size_t offset)
{
    Filler filler;
    while (filler.bytes.size() + 43 <= offset) {
        filler.bytes += std::string(40, 'x') + "\r\n";
        ++filler.line;
    }
    filler.bytes += std::string(offset - filler.bytes.size(), 'y');
    return filler;
}

// Codes and sequences cut by the read block, at every offset around its
// end, are judged whole.
TEST(ViewCheckBlocks, CodesAroundTheBlockEdge)
{
    test_support::ScratchDirectory scratch;
    for (std::size_t offset = kBlock - 12; offset <= kBlock + 2; ++offset) {
        const Filler filler = filler_up_to(offset);
        const int lines = filler.line;
        const std::string file = filler.bytes + "@USER@\x1b[1;33m@0B@\x1b[?7h\r\n";
        test_support::write_file("f.bbs", file);
        const view_test::ViewRun run = view_test::run_view({"--check", "f.bbs"});
        EXPECT_EQ(1, run.exit_status) << offset;
        EXPECT_BYTES_EQ(finding(lines, "unknown code @USER@: shown as it stands") +
                            finding(lines,
                                    "escape sequence not interpreted here, shown as text (callers' "
                                    "terminals may act on it): ESC[?7h"),
                        run.output)
            << offset;
    }
}

// A SAUCE record's signature cut by the read block, with and without the
// end mark before it, is met whole.
TEST(ViewCheckBlocks, SauceAroundTheBlockEdge)
{
    test_support::ScratchDirectory scratch;
    const std::string record = sauce_record({"edge", "", "", 1, 1, 80, 0});
    for (std::size_t offset = kBlock - 8; offset <= kBlock + 1; ++offset) {
        // The record starts at `offset`, behind the end mark or a space.
        const Filler start = filler_up_to(offset - 1);
        const std::string& filler = start.bytes;
        const int lines = start.line;
        test_support::write_file("marked.bbs", filler + "\x1a" + record);
        const view_test::ViewRun marked = view_test::run_view({"--check", "marked.bbs"});
        EXPECT_EQ(0, marked.exit_status) << offset;
        EXPECT_EQ("marked.bbs:" + std::to_string(lines) + ": SAUCE record, not shown: title \"edge\"\n" +
                      "marked.bbs: nothing found that breaks on callers' screens\n",
                  marked.output)
            << offset;
        test_support::write_file("unmarked.bbs", filler + " " + record);
        const view_test::ViewRun unmarked = view_test::run_view({"--check", "unmarked.bbs"});
        EXPECT_NE(std::string::npos, unmarked.output.find("unmarked.bbs:" + std::to_string(lines) + ": " +
                                                          kNoEndMarkBeforeRecord))
            << offset << unmarked.output;
    }
}

TEST(ViewCheckFiles, EachFileIsReportedAndTheWorstStatusWins)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file("good.bbs", "fine\r\n");
    test_support::write_file("bad.bbs", "a\nb\r\n");
    const view_test::ViewRun both = view_test::run_view({"--check", "good.bbs", "bad.bbs"});
    EXPECT_EQ(1, both.exit_status);
    EXPECT_EQ(
        "good.bbs: nothing found that breaks on callers' screens\n"
        "bad.bbs:1: LF without CR: the PC goes down a row without going back to the left\n",
        both.output);
    // The missing file stands in the middle, so the report on good.bbs shows that the run goes on
    // after it, and status 2 outranks the 1 that bad.bbs gives.
    const view_test::ViewRun missing = view_test::run_view({"--check", "bad.bbs", "missing.bbs", "good.bbs"});
    EXPECT_EQ(2, missing.exit_status);
    EXPECT_EQ("talvek-view: missing.bbs: No such file or directory\n", missing.errors);
    EXPECT_NE(std::string::npos, missing.output.find("good.bbs: nothing found"));
    // For "-" the report uses that sign as the name, not good.bbs.
    const view_test::ViewRun input = view_test::run_view({"--check", "-"}, "good.bbs");
    EXPECT_EQ(0, input.exit_status);
    EXPECT_EQ("-: nothing found that breaks on callers' screens\n", input.output);
}

// A file of nothing but findings lists the first ones and counts the rest.
TEST(ViewCheckFiles, ManyFindingsAreCounted)
{
    test_support::ScratchDirectory scratch;
    std::string file;
    for (int i = 0; i < 250; ++i) {
        file += "\n";
    }
    test_support::write_file("f.bbs", file);
    const view_test::ViewRun run = view_test::run_view({"--check", "f.bbs"});
    EXPECT_EQ(1, run.exit_status);
    EXPECT_TRUE(run.output.ends_with(finding(200,
                                             "LF without CR: the PC goes down a row without going back to "
                                             "the left") +
                                     "f.bbs: 50 more findings not listed\n"))
        << run.output;
}

// The bulletin talvek writes from the sample board passes the check.
TEST(ViewCheckFiles, TalveksOwnBulletinPasses)
{
    test_support::ScratchDirectory scratch;
    // The closing slash matters, since the file names are appended directly.
    const std::string board = view_test::fixture_path("../../examples/board/");
    // Both inputs are copied so that talvek runs in the scratch directory and leaves DROPS.BBS
    // there, not in the examples.
    test_support::write_file("WILDCAT.LOG", test_support::read_file(board + "WILDCAT.LOG"));
    test_support::write_file("talvek.cfg", test_support::read_file(board + "talvek.cfg"));
    // The quotes keep a path with spaces as one word for the shell.
    const std::string command = "'" + test_support::talvek_binary() + "' </dev/null >/dev/null 2>&1";
    // These two are assertions that stop the test, as the check below means nothing without a
    // finished bulletin.
    ASSERT_EQ(0, std::system(command.c_str()));
    ASSERT_TRUE(test_support::file_exists("DROPS.BBS"));
    const view_test::ViewRun run = view_test::run_view({"--check", "DROPS.BBS"});
    EXPECT_EQ(0, run.exit_status) << run.output;
    EXPECT_EQ("DROPS.BBS: nothing found that breaks on callers' screens\n", run.output);
}

// Callers who log on named by display codes, with codes in a session
// line's time and date: the bulletin passes the check, and shown as
// callers see it, it holds the one pause at its end and every caller's
// line, none of them a code the board acts on.
TEST(ViewCheckFiles, TalveksBulletinOfCallersNamedByCodesPasses)
{
    test_support::ScratchDirectory scratch;
    const std::string drop = "10:09 DROPPING CARRIER\r\n";
    test_support::write_file("talvek.cfg", "BBS.LOG\r\nDROPS.BBS\r\n");
    test_support::write_file("BBS.LOG", "10:00 @CLS@ [1] - Logged on Mon, 12-21-26\r\n" + drop +
                                            "10:01 @PAUSE@ [1] - Mon, 12-21-26\r\n" + drop +
                                            "10:02 @0C@@CLS@[1] - Mon, 12-21-26\r\n" + drop +
                                            "@0C@: @PAUSE@@0C@ [1] - Mon,@PAUSE@\r\n" + drop);
    const std::string command = "'" + test_support::talvek_binary() + "' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str()));
    const view_test::ViewRun check = view_test::run_view({"--check", "DROPS.BBS"});
    EXPECT_EQ(0, check.exit_status) << check.output;
    EXPECT_EQ("DROPS.BBS: nothing found that breaks on callers' screens\n", check.output);
    const view_test::ViewRun shown = view_test::run_view({"--color=never", "DROPS.BBS"});
    EXPECT_EQ(0, shown.exit_status) << shown.errors;
    const std::string pause = "-- pause --\n";
    EXPECT_TRUE(shown.output.ends_with(pause)) << shown.output;
    EXPECT_EQ(shown.output.find(pause), shown.output.size() - pause.size()) << shown.output;
    for (const std::string line :
         {"TALVEK 1.00 drop carrier report by Tessaly Software\n", " ?CLS@   ", " ?PAUSE@   ", " ?0C??CLS@",
          "DROPPED CARRIER at: ?0C@: ON ,?PAUSE@\n", "Total users DROPPING CARRIER:  4 \n"}) {
        EXPECT_NE(shown.output.find(line), std::string::npos) << line << "\n" << shown.output;
    }
}

}  // namespace
