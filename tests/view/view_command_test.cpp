// talvek-view as the shell sees it: its options, its exit status, its
// failures on standard error, standard input, and its memory on a large file.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/text_bytes.h"
#include "support/test_support.h"
#include "view_run.h"

namespace {

// Runs the built viewer as a child process through run_view and compares its exit status, standard
// output and standard error with fixed text. Two tables, one of wrong command lines and one of
// unreadable paths, feed parameterized tests; the plain tests cover help, standard input, colour,
// character sets, width, memory and failed reads and writes. Each test makes its ScratchDirectory
// first, because the display files it writes and the files run_view captures into are named
// relative to the current directory.
constexpr const char* kTryHelp = "Try 'talvek-view --help' for more information.\n";

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    // The message line alone: the test appends kTryHelp, so a change to the hint is made in one
    // place.
    std::string errors;
};

// No test writes a.bbs or b.bbs, so getting a message about the command line, not about a missing
// file, shows that the arguments are judged first. The 29 is one below the smallest width taken.
const UsageCase kUsageCases[] = {
    {"NoFile", {}, "talvek-view: no file named\n"},
    {"TwoFiles", {"a.bbs", "b.bbs"}, "talvek-view: more than one file named\n"},
    {"UnknownOption", {"--colour", "a.bbs"}, "talvek-view: unknown option '--colour'\n"},
    {"ShortOption", {"-x"}, "talvek-view: unknown option '-x'\n"},
    {"NarrowWidth",
     {"--width=29", "a.bbs"},
     "talvek-view: invalid argument for --width: '29' (a number of columns, 30 or more)\n"},
    {"WidthNotANumber",
     {"--width=8o", "a.bbs"},
     "talvek-view: invalid argument for --width: '8o' (a number of columns, 30 or more)\n"},
    {"BadWrapRule",
     {"--wrap=vt", "a.bbs"},
     "talvek-view: invalid argument for --wrap: 'vt' (pc or terminal)\n"},
    {"CheckAsPage",
     {"--check", "--html", "a.bbs"},
     "talvek-view: --check and --html cannot be given together\n"},
    {"BadColourChoice",
     {"--color=sometimes", "a.bbs"},
     "talvek-view: invalid argument for --color: 'sometimes' (auto, always or never)\n"},
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of UsageCase; without it a failure would show the struct as raw bytes.
void PrintTo(const UsageCase& c, std::ostream* out)
{
    *out << c.name;
}

class ViewUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(ViewUsage, IsRefusedWithStatusTwo)
{
    test_support::ScratchDirectory scratch;
    const view_test::ViewRun run = view_test::run_view(GetParam().arguments);
    EXPECT_EQ(2, run.exit_status);
    EXPECT_EQ(GetParam().errors + kTryHelp, run.errors);
    EXPECT_EQ("", run.output);
}

INSTANTIATE_TEST_SUITE_P(Table, ViewUsage, testing::ValuesIn(kUsageCases),
                         [](const testing::TestParamInfo<UsageCase>& param) {
                             // GoogleTest takes letters, digits and underscores here and wants no
                             // name twice, which binds the name of a new row. NarrowWidth becomes
                             // Table/ViewUsage.IsRefusedWithStatusTwo/NarrowWidth.
                             return std::string(param.param.name);
                         });

TEST(ViewCommand, HelpAndVersion)
{
    test_support::ScratchDirectory scratch;
    const view_test::ViewRun help = view_test::run_view({"--help"});
    EXPECT_EQ(0, help.exit_status);
    EXPECT_TRUE(help.output.starts_with("Usage: talvek-view [OPTION...] FILE\n")) << help.output;
    // What the codes look like, and what a pager needs.
    for (const char* shown : {"--color[=WHEN]", "@1E@ yellow on blue", "@CLS@", "@PAUSE@", "ESC[",
                              "talvek-view --color=always FILE | less -R", "--check", "--width", "--wrap"}) {
        EXPECT_NE(std::string::npos, help.output.find(shown)) << shown;
    }
    EXPECT_BYTES_EQ(help.output, view_test::run_view({"-h"}).output);
    // It reads on an 80-column terminal without a line wrapping.
    for (std::size_t start = 0, end = 0; start < help.output.size(); start = end + 1) {
        end = help.output.find('\n', start);
        // The length leaves out the line end: 79 characters pass and 80 fail.
        EXPECT_LT(end - start, 80u) << help.output.substr(start, end - start);
    }
    const view_test::ViewRun version = view_test::run_view({"--version"});
    EXPECT_EQ(0, version.exit_status);
    EXPECT_EQ("talvek-view 1.00\n", version.output);
    // Joined, the two are empty just when both are.
    EXPECT_EQ("", help.errors + version.errors);
}

struct FileCase {
    const char* name;
    std::string path;
    // The system's text for the error, in English because run_view sets LC_ALL=C.UTF-8 unless told
    // otherwise.
    std::string reason;
};

// Paths are taken from the scratch directory. The test makes plain.bbs an ordinary file there, so
// going through it as a directory gives ENOTDIR, where a name that does not exist gives ENOENT.
const FileCase kUnreadable[] = {
    {"Missing", "no-such.bbs", "No such file or directory"},
    {"MissingDirectory", "no-such/drops.bbs", "No such file or directory"},
    {"Directory", ".", "Is a directory"},
    {"NotADirectory", "plain.bbs/drops.bbs", "Not a directory"},
};

void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.name;
}

class ViewUnreadable : public testing::TestWithParam<FileCase> {};

// The viewer writes nothing and reads with its own user's rights, so it
// opens a name as any program that shows a file does: a link another user
// made (the board's account, say), /dev/stdin, and a shell's <(...), whose
// /proc links name no file as text, are all followed.
TEST(ViewCommand, NamesAreOpenedAsAnyReaderOpensThem)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file(scratch.file("plain.bbs"), "x\r\n");
    ASSERT_EQ(::symlink("plain.bbs", scratch.file("linked.bbs").c_str()), 0);
    const bool others_link = ::lchown(scratch.file("linked.bbs").c_str(), 4242, 4242) == 0;
    for (const std::string name : {"linked.bbs", "/dev/stdin"}) {
        SCOPED_TRACE(name + (others_link || name != "linked.bbs" ? "" : " (a link of the viewer's own)"));
        const view_test::ViewRun run =
            view_test::run_view({"--color=never", name}, scratch.file("plain.bbs"));
        EXPECT_EQ(0, run.exit_status);
        EXPECT_EQ("", run.errors);
        EXPECT_NE(std::string::npos, run.output.find('x'));
    }
    // Standard input a pipe: /dev/stdin leads to a /proc link whose text
    // ("pipe:[N]") names no file.
    const std::string command = "printf 'x\\r\\n' | " + view_test::view_binary() +
                                " --color=never /dev/stdin > shown.txt 2> errors.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("", test_support::read_file(scratch.file("errors.txt")));
    EXPECT_NE(std::string::npos, test_support::read_file(scratch.file("shown.txt")).find('x'));
}

TEST_P(ViewUnreadable, GivesTheSystemsReason)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file(scratch.file("plain.bbs"), "x\r\n");
    for (const std::vector<std::string>& form : {std::vector<std::string>{}, {"--html"}, {"--check"}}) {
        std::vector<std::string> arguments = form;
        arguments.push_back(GetParam().path);
        const view_test::ViewRun run = view_test::run_view(arguments);
        EXPECT_EQ(2, run.exit_status);
        EXPECT_EQ("talvek-view: " + GetParam().path + ": " + GetParam().reason + "\n", run.errors);
        EXPECT_EQ("", run.output);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ViewUnreadable, testing::ValuesIn(kUnreadable),
                         [](const testing::TestParamInfo<FileCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(ViewCommand, DashReadsStandardInputAsAFileIsRead)
{
    test_support::ScratchDirectory scratch;
    const std::string bulletin = view_test::fixture_path("cases/DROPS.BBS");
    for (const std::vector<std::string>& form : {std::vector<std::string>{}, {"--color=always"}}) {
        std::vector<std::string> from_file = form;
        from_file.push_back(bulletin);
        std::vector<std::string> from_input = form;
        from_input.push_back("-");
        const view_test::ViewRun file_run = view_test::run_view(from_file);
        // The second argument becomes the child's standard input. file_run already holds its
        // output as a string, so this run may overwrite the same capture file.
        const view_test::ViewRun input_run = view_test::run_view(from_input, bulletin);
        EXPECT_EQ(0, input_run.exit_status);
        EXPECT_BYTES_EQ(file_run.output, input_run.output);
    }
}

// A named pipe gives its bytes once: it is shown as they come, with no
// read through it for a record first. The writer holds the pipe open
// until the viewer has taken the bytes (none left in it), then closes it.
TEST(ViewCommand, NamedPipeIsShownAsItsBytesCome)
{
    test_support::ScratchDirectory scratch;
    const int writer = test_support::make_fed_pipe("art.fifo");
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(test_support::write_all(writer, "@0E@art\r\n"));
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        int waiting = 0;
        for (int tries = 0; tries < 1000; ++tries) {
            if (::ioctl(writer, FIONREAD, &waiting) != 0 || waiting == 0) {
                break;
            }
            ::usleep(10'000);
        }
        ::_exit(0);
    }
    ::close(writer);
    const view_test::ViewRun run = view_test::run_view({"art.fifo"});
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(0, run.exit_status) << run.errors;
    EXPECT_BYTES_EQ("art\n", run.output);
}

TEST(ViewCommand, ColourChoicesAwayFromATerminal)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file("colour.bbs", "@CLS@@1E@yellow on blue\r\n");
    const std::string plain = "yellow on blue\n";
    // Away from a terminal the screen is not cleared: a pager or a file
    // takes colours only.
    const std::string coloured = "\x1b[0;93;44myellow on blue\x1b[0m\n";
    // run_view sends standard output to a file, so auto, which is also what no option means, gives
    // plain text here.
    EXPECT_EQ(plain, view_test::run_view({"colour.bbs"}).output);
    EXPECT_EQ(plain, view_test::run_view({"--color=auto", "colour.bbs"}).output);
    EXPECT_EQ(plain, view_test::run_view({"--color=never", "colour.bbs"}).output);
    // A bare --color means always and does not take the next argument as its WHEN: colour.bbs is
    // still the file.
    EXPECT_BYTES_EQ(coloured, view_test::run_view({"--color", "colour.bbs"}).output);
    EXPECT_BYTES_EQ(coloured, view_test::run_view({"--color=always", "colour.bbs"}).output);
    // After "--" a name that looks like an option is a file.
    test_support::write_file("--html", "@0B@plain text\r\n");
    EXPECT_EQ("plain text\n", view_test::run_view({"--", "--html"}).output);
}

// The characters come in the locale's character set, through the system's
// converter; one it lacks is its replacement character, or "?".
TEST(ViewCommand, CharactersInTheLocalesCharacterSet)
{
    test_support::ScratchDirectory scratch;
    // After the A come four bytes shown as PC glyphs: CD is a double bar, 03 a heart, 7F a house
    // and E1 a sharp s. 03 and 7F are control codes in ASCII, so passing them through unchanged
    // would fail in either kind of locale.
    test_support::write_file("chars.bbs", "A\xcd\x03\x7f\xe1\r\n");
    const view_test::ViewRun utf8 = view_test::run_view({"chars.bbs"}, "/dev/null", "", {"LC_ALL=C.UTF-8"});
    EXPECT_BYTES_EQ("A\xe2\x95\x90\xe2\x99\xa5\xe2\x8c\x82\xc3\x9f\n", utf8.output);
    for (const char* locale : {"LC_ALL=C", "LC_ALL=POSIX"}) {
        const view_test::ViewRun ascii = view_test::run_view({"chars.bbs"}, "/dev/null", "", {locale});
        // One question mark for each of the four characters, not for each of their eleven UTF-8
        // bytes.
        EXPECT_BYTES_EQ("A????\n", ascii.output) << locale;
        EXPECT_EQ(0, ascii.exit_status);
    }
    // The page is UTF-8 whatever the locale.
    const view_test::ViewRun page =
        view_test::run_view({"--html", "chars.bbs"}, "/dev/null", "", {"LC_ALL=C"});
    EXPECT_NE(std::string::npos, page.output.find("A\xe2\x95\x90\xe2\x99\xa5\xe2\x8c\x82\xc3\x9f"));
}

// A reader that closes the pipe early (head, a pager quit) ends the viewer
// at once, without a word, with the status the manual gives.
TEST(ViewCommand, AClosedOutputEndsQuietly)
{
    test_support::ScratchDirectory scratch;
    std::string file;
    // Far more than a pipe holds (64 KiB by default on Linux), so a form that shows the file is
    // still writing when head has its 10 bytes and leaves. A short file could fit in the pipe
    // whole, and no write would fail.
    while (file.size() < 4'000'000) {
        file += "@0B@a line of the bulletin \xcd\xcd\r\n";
    }
    test_support::write_file("long.bbs", file);
    for (const char* options : {"", "--color=always", "--html", "--check"}) {
        // PIPESTATUS belongs to bash and std::system runs sh, hence the inner bash. The backslash
        // keeps sh from expanding ${PIPESTATUS[0]} inside the double quotes; bash then gives the
        // viewer's status, not head's.
        const std::string command =
            "bash -c \"'" + view_test::view_binary() + "' " + options +
            " long.bbs 2>errors | head -c 10 >/dev/null; echo \\${PIPESTATUS[0]} >status\"";
        // This is the status of the closing echo, so it says that the shell ran, not how the
        // viewer ended.
        ASSERT_EQ(0, std::system(command.c_str()));
        EXPECT_EQ(std::string(options) == "--check" ? "0\n" : "2\n", test_support::read_file("status"))
            << options;
        EXPECT_EQ("", test_support::read_file("errors")) << options;
    }
}

// --width breaks rows where asked, and says so; a width past the screen's
// changes nothing.
TEST(ViewCommand, WidthBreaksLongRows)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file("wide.bbs", "@1E@" + std::string(50, 'x') + "\r\n");
    const view_test::ViewRun narrow = view_test::run_view({"--width=30", "--color=always", "wide.bbs"});
    EXPECT_EQ(0, narrow.exit_status);
    // 50 columns at a width of 30 make one piece of 30 and one of 20. Each piece sets the colour
    // and puts it back itself, so no line end falls inside a colour.
    EXPECT_BYTES_EQ("\x1b[0;93;44m" + std::string(30, 'x') + "\x1b[0m\n\x1b[0;93;44m" + std::string(20, 'x') +
                        "\x1b[0m\n",
                    narrow.output);
    // The count is of rows broken, not of pieces: one row in two pieces counts 1.
    EXPECT_EQ("talvek-view: rows wider than the output's 30 columns were broken to fit: 1\n", narrow.errors);
    const view_test::ViewRun wide = view_test::run_view({"--width=200", "wide.bbs"});
    EXPECT_EQ(std::string(50, 'x') + "\n", wide.output);
    EXPECT_EQ("", wide.errors);
    // A page's screen is the PC's, 80 columns wide.
    const view_test::ViewRun page = view_test::run_view({"--width=30", "--html", "wide.bbs"});
    EXPECT_NE(std::string::npos, page.output.find(std::string(50, 'x'))) << page.output;
    EXPECT_EQ("", page.errors);
}

// A record that gives no width, or more columns than any screen has, is
// not believed: the file is shown on the usual 80.
TEST(ViewCommand, ARecordsWidthBeyondAnyScreenGivesTheUsualOne)
{
    test_support::ScratchDirectory scratch;
    for (const unsigned width : {0u, 256u, 1000u}) {
        test_support::write_file("art.bbs", std::string(81, 'x') + "\x1a" +
                                                view_test::sauce_record({"wide", "", "", 1, 1, width, 0}));
        const view_test::ViewRun run = view_test::run_view({"art.bbs"});
        EXPECT_EQ(0, run.exit_status) << width;
        EXPECT_BYTES_EQ(std::string(80, 'x') + "\nx\n", run.output) << width;
    }
}

// The record is found from the file's last bytes however long the file,
// and wherever its start falls against a read block.
TEST(ViewCommand, ARecordIsFoundAtTheEndOfALongFile)
{
    test_support::ScratchDirectory scratch;
    const std::string record = view_test::sauce_record({"wide", "", "", 1, 1, 100, 0});
    for (const std::size_t size : {kReadBlockSize - 1, kReadBlockSize + 200, 3 * kReadBlockSize}) {
        const std::string art = std::string(size - 1, 'x') + "\x1a" + record;
        test_support::write_file("art.bbs", art);
        const view_test::ViewRun run = view_test::run_view({"art.bbs"});
        EXPECT_EQ(0, run.exit_status) << size;
        // Rows of the record's 100 columns.
        EXPECT_TRUE(run.output.starts_with(std::string(100, 'x') + "\n")) << size;
    }
}

TEST(ViewCommand, AFullDiskIsAFailure)
{
    test_support::ScratchDirectory scratch;
    const std::string bulletin = view_test::fixture_path("cases/DROPS.BBS");
    // Writes to /dev/full fail with ENOSPC. A run given its own output path leaves run.output
    // empty, so there is nothing to check in it.
    const view_test::ViewRun run = view_test::run_view({bulletin}, "/dev/null", "/dev/full");
    EXPECT_EQ(2, run.exit_status);
    EXPECT_EQ("talvek-view: standard output: No space left on device\n", run.errors);
}

// A read that fails part way: what was shown before it stays shown, and
// the failure is the system's, named for the file. The file's last bytes
// are read before, for a record at its end: a failure then shows nothing.
TEST(ViewCommand, AReadFailurePartWayIsAFailure)
{
    test_support::ScratchDirectory scratch;
    std::string file;
    std::string shown;
    while (file.size() < 200'000) {
        file += "@0B@a line of the bulletin\r\n";
        shown += "a line of the bulletin\n";
    }
    test_support::write_file("long.bbs", file);
    const view_test::ViewRun before =
        view_test::run_view({"long.bbs"}, "/dev/null", "",
                            test_support::fault_environment("call=read,path=long.bbs,nth=2,errno=EIO"));
    EXPECT_EQ(2, before.exit_status);
    EXPECT_EQ("talvek-view: long.bbs: Input/output error\n", before.errors);
    EXPECT_EQ("", before.output);
    // The reads for the record, of the file's last bytes alone (it is not
    // read through for it), and the one that finds the end; then the second
    // read of the showing fails.
    const std::size_t record_reads = 2;
    const view_test::ViewRun run = view_test::run_view(
        {"long.bbs"}, "/dev/null", "",
        test_support::fault_environment("call=read,path=long.bbs,nth=" + std::to_string(record_reads + 2) +
                                        ",errno=EIO"));
    EXPECT_EQ(2, run.exit_status);
    EXPECT_EQ("talvek-view: long.bbs: Input/output error\n", run.errors);
    // The first block read, 64 KiB of the file, and no more.
    EXPECT_TRUE(shown.starts_with(run.output));
    EXPECT_GT(run.output.size(), 50'000u);
    EXPECT_LT(run.output.size(), 64u * 1024u);
}

// Memory does not grow with the file: the same peak for a file 16 times
// the size, give or take the allocator's slack.
TEST(ViewCommand, MemoryStaysTheSameForAnySizeOfFile)
{
    test_support::ScratchDirectory scratch;
    // Colour code, bytes outside ASCII, a pause and characters HTML must escape, all in one line:
    // anything kept for each of them would add up over the file.
    const std::string line =
        "             MARY JOHNSON       DROPPED CARRIER at: 09:42 ON 12-14-26 @0B@\xcd\xcd\xcd @PAUSE@ "
        "<&>\r\n";
    std::string block;
    while (block.size() < (1u << 20)) {
        block += line;
    }
    test_support::write_file("small.bbs", block);
    std::string large;
    for (int i = 0; i < 16; ++i) {
        large += block;
    }
    test_support::write_file("large.bbs", large);
    large.clear();
    // clear() alone keeps the capacity; this asks for the 16 MiB to be given back before the runs
    // start.
    large.shrink_to_fit();
    for (const std::vector<std::string>& form : {std::vector<std::string>{"--color=always"}, {"--html"}}) {
        std::vector<std::string> small_arguments = form;
        small_arguments.push_back("small.bbs");
        std::vector<std::string> large_arguments = form;
        large_arguments.push_back("large.bbs");
        const view_test::ViewRun small_run = view_test::run_view(small_arguments, "/dev/null", "/dev/null");
        const view_test::ViewRun large_run = view_test::run_view(large_arguments, "/dev/null", "/dev/null");
        EXPECT_EQ(0, large_run.exit_status);
        // The files differ by about 15 MiB, so a viewer that held its input would go far past the
        // 2 MiB allowed here.
        EXPECT_LT(large_run.peak_memory_kib, small_run.peak_memory_kib + 2048)
            << form[0] << ": " << small_run.peak_memory_kib << " KiB for 1 MiB, " << large_run.peak_memory_kib
            << " KiB for 16 MiB";
    }
}

}  // namespace
