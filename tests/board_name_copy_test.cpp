// talvek --board-name NAME --output FILE: the copy of the program that
// carries another board name, made by the built program in a scratch
// folder, compared byte for byte with the program, and run; and every way
// the copy is refused with nothing written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "report/board_name.h"
#include "report/command_line.h"
#include "support/test_support.h"

namespace {

using test_support::file_exists;
using test_support::read_file;
using test_support::RunOptions;
using test_support::ScratchDirectory;
using test_support::write_file;

constexpr int kDone = 0;
constexpr int kRefused = 2;

struct CopyRun {
    int exit_status = -1;
    std::string output;  // standard output
    std::string error;   // standard error
};

// Runs `program` with `arguments` in `directory`, standard error kept apart
// from standard output.
CopyRun run_program(const std::string& program, const std::string& directory,
                    const std::vector<std::string>& arguments)
{
    const ScratchDirectory error_folder;
    const std::string error_file = error_folder.file("stderr");
    RunOptions options;
    options.command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$TALVEK_TEST_STDERR\"", program};
    options.arguments = arguments;
    options.environment = {"TALVEK_TEST_STDERR=" + error_file};
    const test_support::RunResult result = test_support::run_talvek(directory, options);
    return {result.exit_status, result.output, file_exists(error_file) ? read_file(error_file) : ""};
}

mode_t permission_bits(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

mode_t current_umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The offsets at which two files of one size differ.
std::vector<std::size_t> differing_offsets(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at < a.size() && at < b.size(); ++at) {
        if (a[at] != b[at]) {
            offsets.push_back(at);
        }
    }
    return offsets;
}

// Where the program file holds its 30 bytes of board name: the one place
// that holds the built-in name.
std::size_t board_name_offset(const std::string& program)
{
    const std::string name = built_in_board_name();
    const std::size_t at = program.find(name);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(at, program.rfind(name)) << "the built-in name stands more than once in the program";
    return at;
}

struct NamedCopyCase {
    std::string label;
    std::vector<std::string> arguments;  // with "COPY" standing for the copy's file
    std::string cp437;                   // the name the copy carries, unpadded
    std::string shown;                   // as its --version shows it
};

std::vector<std::string> with_copy(std::vector<std::string> arguments, const std::string& copy)
{
    for (std::string& argument : arguments) {
        if (argument == "COPY") {
            argument = copy;
        } else if (argument == "--output=COPY") {
            argument = "--output=" + copy;
        }
    }
    return arguments;
}

std::string repeated(std::string_view text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

const std::vector<NamedCopyCase> kNamedCopies = {
    {"separate values",
     {"--board-name", "The Night Owl BBS", "--output", "COPY"},
     "The Night Owl BBS",
     "The Night Owl BBS"},
    {"GNU forms, output first",
     {"--output=COPY", "--board-name=The Night Owl BBS"},
     "The Night Owl BBS",
     "The Night Owl BBS"},
    {"code page 437 letters and the double rule",
     {"--board-name=Caf\xC3\xA9 M\xC3\xBCller \xE2\x95\x90 BBS", "--output", "COPY"},
     "Caf\x82 M\x81ller \xCD BBS",
     "Caf\xC3\xA9 M\xC3\xBCller \xE2\x95\x90 BBS"},
    {"exactly 30 bytes",
     {"--board-name", "The \"Quoted\" \\Night Owl 12345", "--output", "COPY"},
     "The \"Quoted\" \\Night Owl 12345",
     "The \"Quoted\" \\Night Owl 12345"},
    {"30 characters of two UTF-8 bytes",
     {"--board-name", repeated("\xC3\xA9", 30), "--output", "COPY"},
     repeated("\x82", 30),
     repeated("\xC3\xA9", 30)},
};

// The copy differs from the program in the 30 bytes of the name alone,
// keeps its run bit, shows the name in --version and writes it into every
// bulletin; the board folder it was made in is left as it was.
TEST(BoardNameCopy, DiffersInTheNameAloneAndCarriesIt)
{
    const std::string program = test_support::talvek_binary();
    const std::string original = read_file(program);
    const std::size_t name_at = board_name_offset(original);
    for (const NamedCopyCase& c : kNamedCopies) {
        SCOPED_TRACE(c.label);
        ScratchDirectory board;
        write_file(board.file("talvek.cfg"), "WILDCAT.LOG\r\nDROPS.BBS\r\n");
        write_file(board.file("WILDCAT.LOG"),
                   "10:00 JOHN SMITH [1] - Mon, 12-14-26\r\n10:05 DROPPING CARRIER\r\n");
        const std::string copy = board.file("TALVEK-COPY");
        const CopyRun made = run_program(program, board.path(), with_copy(c.arguments, copy));
        ASSERT_EQ(made.exit_status, kDone) << made.error;
        EXPECT_EQ(made.error, "");
        EXPECT_NE(made.output.find(copy), std::string::npos) << made.output;
        EXPECT_FALSE(file_exists(board.file("DROPS.BBS")));
        EXPECT_FALSE(file_exists(board.file("workfile.dat")));

        const std::string bytes = read_file(copy);
        ASSERT_EQ(bytes.size(), original.size());
        const std::string padded = c.cp437 + std::string(30 - c.cp437.size(), ' ');
        EXPECT_BYTES_EQ(padded, bytes.substr(name_at, 30));
        for (const std::size_t at : differing_offsets(original, bytes)) {
            EXPECT_TRUE(at >= name_at && at < name_at + 30) << "differs at " << at;
        }
        EXPECT_EQ(permission_bits(copy), permission_bits(program) & ~current_umask());

        const CopyRun version = run_program(copy, board.path(), {"--version"});
        EXPECT_EQ(version.output,
                  "TALVEK Version 1.00, for WILDCAT! BBS V3.00\nBoard name: " + c.shown + "\n");
        const CopyRun run = run_program(copy, board.path(), {});
        EXPECT_EQ(run.exit_status, kDone) << run.output;
        const std::string bulletin = read_file(board.file("DROPS.BBS"));
        EXPECT_NE(
            bulletin.find("\r\n" + std::string(9, ' ') + "Users Who DROP CARRIER on " + padded + "\r\n"),
            std::string::npos)
            << bulletin;
    }
}

// A copy of a copy, named back, is the program byte for byte: the copy
// finds its own record as the program does.
TEST(BoardNameCopy, CopyOfACopyNamedBackIsTheProgram)
{
    const std::string program = test_support::talvek_binary();
    ScratchDirectory folder;
    const std::string first = folder.file("first");
    const std::string back = folder.file("back");
    ASSERT_EQ(
        run_program(program, folder.path(), {"--board-name=Elsewhere", "--output=" + first}).exit_status,
        kDone);
    const std::string configured = TALVEK_CONFIGURED_BOARD_NAME_UTF8;
    const CopyRun made = run_program(first, folder.path(), {"--board-name", configured, "--output", back});
    ASSERT_EQ(made.exit_status, kDone) << made.error;
    EXPECT_TRUE(read_file(back) == read_file(program)) << "the copy named back differs from the program";
}

struct RefusedCase {
    std::string label;
    std::vector<std::string> arguments;  // "COPY" stands for the output's path
    std::string existing;                // the output's bytes before, when it exists
    std::string message;                 // in what standard error says
};

const std::string kOld = "an earlier file, kept\n";

const std::vector<RefusedCase> kRefusals = {
    {"31 bytes",
     {"--board-name", "The Lantern Light BBS of Tessal", "--output", "COPY"},
     "",
     "is 31 bytes long in code page 437; the bulletin heading holds at most 30"},
    {"a character code page 437 lacks",
     {"--board-name=Caf\xC3\xA9 \xE2\x98\x83 BBS", "--output=COPY"},
     "",
     "holds the character \"\xE2\x98\x83\" (U+2603, character 6), which has no place in code page 437"},
    {"the euro sign first",
     {"--board-name=\xE2\x82\xAC\x75ro BBS", "--output=COPY"},
     "",
     "(U+20AC, character 1), which has no place in code page 437"},
    {"not UTF-8", {"--board-name=BBS \xFF", "--output=COPY"}, "", "is not valid UTF-8 at byte 5"},
    {"a cut UTF-8 character", {"--board-name=BBS \xC3", "--output=COPY"}, "", "is not valid UTF-8 at byte 5"},
    {"an existing file",
     {"--board-name=X", "--output=COPY"},
     kOld,
     "already exists; give --force to replace it"},
    {"no output", {"--board-name=X"}, "", "--board-name needs --output"},
    {"an empty name", {"--board-name=", "--output=COPY"}, "", "the board name \"\" is empty"},
    {"an escape in the name",
     {"--board-name=BBS\x1B[31m", "--output=COPY"},
     "",
     "\"BBS\\x1B[31m\" holds the control byte 0x1B at character 4"},
    {"no name", {"--output", "COPY"}, "", "--output needs --board-name"},
    {"a name option with no value",
     {"--output=COPY", "--board-name"},
     "",
     "--board-name needs the board's name"},
    {"an empty output", {"--board-name=X", "--output="}, "", "--output needs a file name"},
    {"given twice", {"--board-name=X", "--board-name=Y", "--output=COPY"}, "", "--board-name is given twice"},
    {"a stray argument",
     {"--board-name=X", "--output=COPY", "--help"},
     "",
     "\"--help\" does not go with --board-name and --output"},
    {"no such folder", {"--board-name=X", "--output=missing/COPY"}, "", "cannot write \""},
};

// Status 2 and a message on standard error; nothing on standard output,
// no file made, an existing one left as it was.
TEST(BoardNameCopy, RefusedWithAMessageWritingNothing)
{
    const std::string program = test_support::talvek_binary();
    for (const RefusedCase& c : kRefusals) {
        SCOPED_TRACE(c.label);
        ScratchDirectory folder;
        const std::string copy = folder.file("COPY");
        if (!c.existing.empty()) {
            write_file(copy, c.existing);
        }
        const CopyRun run = run_program(program, folder.path(), with_copy(c.arguments, copy));
        EXPECT_EQ(run.exit_status, kRefused);
        EXPECT_EQ(run.output, "");
        EXPECT_TRUE(run.error.starts_with("talvek: ")) << run.error;
        EXPECT_NE(run.error.find(c.message), std::string::npos) << run.error;
        EXPECT_EQ(run.error.back(), '\n');
        if (c.existing.empty()) {
            EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "a file was left in " << folder.path();
        } else {
            EXPECT_EQ(read_file(copy), c.existing);
        }
    }
}

// The running program is never replaced, under its own name or through a
// link, with --force or without; --force replaces another existing file,
// and a link planted as the output is replaced, never written through.
TEST(BoardNameCopy, NeverReplacesTheRunningProgramAndForceReplacesWhole)
{
    ScratchDirectory folder;
    const std::string program = folder.file("talvek");
    std::filesystem::copy_file(test_support::talvek_binary(), program);
    const std::string original = read_file(program);
    std::filesystem::create_symlink(program, folder.file("link-to-program"));
    for (const std::string& output : {program, std::string("talvek"), folder.file("link-to-program")}) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(output + (force ? " --force" : ""));
            std::vector<std::string> arguments = {"--board-name=X", "--output", output};
            if (force) {
                arguments.push_back("--force");
            }
            const CopyRun run = run_program(program, folder.path(), arguments);
            EXPECT_EQ(run.exit_status, kRefused);
            // It says how to name the copy again: with another copy, the packaged one.
            EXPECT_NE(run.error.find("is this program itself, which a copy never replaces; to name it again, "
                                     "write it with another copy of talvek, such as the packaged one: "
                                     "/usr/bin/talvek --board-name X --output " +
                                     output + " --force"),
                      std::string::npos)
                << run.error;
        }
    }
    EXPECT_TRUE(read_file(program) == original);

    const std::string victim = folder.file("victim");
    write_file(victim, kOld);
    std::filesystem::create_symlink(victim, folder.file("planted"));
    write_file(folder.file("earlier"), kOld);
    for (const std::string name : {"earlier", "planted"}) {
        SCOPED_TRACE(name);
        const CopyRun run =
            run_program(program, folder.path(), {"--force", "--board-name=X", "--output=" + name});
        ASSERT_EQ(run.exit_status, kDone) << run.error;
        EXPECT_FALSE(std::filesystem::is_symlink(folder.file(name)));
        EXPECT_EQ(read_file(folder.file(name)).size(), original.size());
        EXPECT_EQ(permission_bits(folder.file(name)), permission_bits(program) & ~current_umask());
    }
    EXPECT_EQ(read_file(victim), kOld);
    // Nothing but the files above: no temporary file left beside them.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 5U);
}

struct CommandLineCase {
    std::vector<std::string> arguments;
    bool copy = false;
    bool refused = false;
    bool answered = false;
};

// Which command lines ask for a copy: any of its options, in either form;
// a word that only starts like one is an ignored argument.
TEST(BoardNameCopy, CommandLinesThatAskForACopy)
{
    const std::vector<CommandLineCase> cases = {
        {{}, false, false, false},
        {{"--version"}, false, false, true},
        {{"--board-names=X", "--outputs=Y"}, false, false, false},
        {{"--force"}, false, true, false},
        {{"--board-name=", "--output=F"}, true, false, false},
        {{"--board-name", "--output", "--output", "F"}, true, false, false},
        {{"--output=F", "--board-name=N", "--force"}, true, false, false},
        {{"--output=F", "--board-name=N", "--force", "--force"}, false, true, false},
        {{"x", "--board-name=N", "--output=F"}, false, true, false},
    };
    for (const CommandLineCase& c : cases) {
        const CommandLine command = read_command_line(c.arguments);
        const std::string shown = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(command.copy.has_value(), c.copy) << shown;
        EXPECT_EQ(command.refusal.has_value(), c.refused) << shown;
        EXPECT_EQ(command.answer.has_value(), c.answered) << shown;
    }
    const CommandLine taken = read_command_line({"--board-name", "--output", "--output", "F"});
    ASSERT_TRUE(taken.copy);
    EXPECT_EQ(taken.copy->board_name, "--output");
    EXPECT_EQ(taken.copy->output, "F");
    EXPECT_FALSE(taken.copy->replace);
}

}  // namespace
