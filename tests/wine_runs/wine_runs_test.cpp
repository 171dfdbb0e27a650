// The Windows programs (32-bit and 64-bit) run under wine in a board folder,
// and the Linux program in a copy of the same folder: the console bytes,
// the exit status and every file left behind must be the same, failure
// addresses included. Then what only Windows does: sharing with the other
// programs on the board's machine, letter case, the read-only attribute.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/boards.h"
#include "support/pty_session.h"
#include "support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using test_support::Board;
using test_support::board_with;
using test_support::expect_same;
using test_support::FailingBoard;
using test_support::files_in;
using test_support::lay_out;
using test_support::Outcome;
using test_support::read_file;
using test_support::report_of;
using test_support::run_on;
using test_support::RunResult;
using test_support::sample_board;
using test_support::show_bytes;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr std::string_view kHeld = "held\r\n";
// The bound on a wait at a terminal for a Windows program, which wine
// starts slowly on a machine busy with other tests.
constexpr std::chrono::milliseconds kLoadedMachine{60'000};

std::vector<std::string> windows_programs()
{
    return test_support::programs_in(TALVEK_WINDOWS_PROGRAMS);
}

// The Linux program as the board's own user, as wine runs the Windows ones
// (tools/wine-run): root takes no orders from a board every user may write,
// as lay_out leaves it for that user.
test_support::RunOptions on_linux()
{
    test_support::RunOptions options;
    options.unprivileged = true;
    return options;
}

test_support::RunOptions under_wine(const std::string& program)
{
    test_support::RunOptions options;
    options.command = {TALVEK_WINE_RUN, program};
    return options;
}

// The sample board, and the log read from standard input (empty here).
TEST(WineRuns, CompleteRunsAsOnLinux)
{
    for (const Board& board : {sample_board(), board_with("KYBD:\r\nDROPS.BBS\r\n")}) {
        SCOPED_TRACE(show_bytes(board.files.at("talvek.cfg")));
        const Outcome linux_outcome = run_on(board, on_linux());
        ASSERT_EQ(linux_outcome.run.exit_status, kDone) << show_bytes(linux_outcome.run.output);
        ASSERT_EQ(linux_outcome.files.count("DROPS.BBS"), 1u);
        for (const std::string& program : windows_programs()) {
            SCOPED_TRACE(program);
            expect_same(linux_outcome, run_on(board, under_wine(program)));
        }
    }
}

// The drop report in each of its forms gives the Linux program's bytes,
// status and files (it writes none) on the sample board, whose callers
// include names in code page 437's upper half: the page and the JSON hold
// them in UTF-8, the text in the set of the place it is shown.
TEST(WineRuns, DropReportsAsOnLinux)
{
    const std::vector<std::vector<std::string>> forms = {
        {"--report"}, {"--report", "--html"}, {"--report", "--json"}};
    for (const std::vector<std::string>& form : forms) {
        SCOPED_TRACE(form.back());
        test_support::RunOptions linux_options = on_linux();
        linux_options.arguments = form;
        const Outcome linux_outcome = run_on(sample_board(), linux_options);
        ASSERT_EQ(linux_outcome.run.exit_status, kDone) << show_bytes(linux_outcome.run.output);
        ASSERT_FALSE(linux_outcome.run.output.empty());
        for (const std::string& program : windows_programs()) {
            SCOPED_TRACE(program);
            test_support::RunOptions options = under_wine(program);
            options.arguments = form;
            expect_same(linux_outcome, run_on(sample_board(), options));
        }
    }
}

// What a failure's line on standard error names first: the name as
// given, up to its whole path or its step; the system's words and the
// whole path are each system's own.
std::string named_in(const std::string& errors)
{
    constexpr std::string_view lead = "talvek: ";
    if (!errors.starts_with(lead) || std::count(errors.begin(), errors.end(), '\n') != 1) {
        return "(not one line) " + errors;
    }
    const std::string_view rest = std::string_view(errors).substr(lead.size());
    return std::string(rest.substr(0, std::min(rest.find(" ("), rest.find(": "))));
}

// Each board fails on Linux with its message, and each Windows program
// gives the Linux program's console bytes, status and files for it, and a
// line on standard error that names what the Linux one names.
void expect_failing_as_on_linux(std::span<const FailingBoard> boards)
{
    for (const FailingBoard& failing : boards) {
        SCOPED_TRACE(show_bytes(failing.config));
        const Board board = failing.board();
        test_support::RunOptions linux_options = on_linux();
        linux_options.capture_errors = true;
        const Outcome linux_outcome = run_on(board, linux_options);
        ASSERT_EQ(linux_outcome.run.exit_status, kFailed);
        ASSERT_NE(linux_outcome.run.output.find(report_of(failing.message)), std::string::npos)
            << show_bytes(linux_outcome.run.output);
        ASSERT_FALSE(named_in(linux_outcome.run.errors).starts_with("(not one line)"))
            << show_bytes(linux_outcome.run.errors);
        for (const std::string& program : windows_programs()) {
            SCOPED_TRACE(program);
            test_support::RunOptions options = under_wine(program);
            options.capture_errors = true;
            const Outcome outcome = run_on(board, options);
            expect_same(linux_outcome, outcome);
            EXPECT_EQ(named_in(outcome.run.errors), named_in(linux_outcome.run.errors))
                << show_bytes(outcome.run.errors);
        }
    }
}

TEST(WineRuns, FailingBoardsAsOnLinux)
{
    expect_failing_as_on_linux(test_support::failing_boards());
}

// Names that Windows would take for one of its devices, or would shorten
// as text where Linux walks the folders: the same result as on Linux.
TEST(WineRuns, NamesWindowsWouldTakeOtherwiseFailAsOnLinux)
{
    const FailingBoard boards[] = {
        // Names of the system's devices are files that are not there.
        {"NUL.LOG\r\nDROPS.BBS\r\n", "File not found", {}, {}},
        {"nul\r\nDROPS.BBS\r\n", "File not found", {}, {}},
        {"CON.LOG\r\nDROPS.BBS\r\n", "File not found", {}, {}},
        {"AUX.LOG\r\nDROPS.BBS\r\n", "File not found", {}, {}},
        {"COM1.LOG\r\nDROPS.BBS\r\n", "File not found", {}, {}},
        {"LOGS\\NUL.TXT\r\nDROPS.BBS\r\n", "File not found", {}, {"LOGS"}},
        {"C:\\NODIR\\NUL\r\nDROPS.BBS\r\n", "Path not found", {}, {}},
        {"WILDCAT.LOG\r\nNUL\\DROPS.BBS\r\n", "Path not found", {}, {}},
        {"WILDCAT.LOG\r\nLPT1\\DROPS.BBS\r\n", "Path not found", {}, {}},
        // Folders are walked, not shortened as text.
        {"WILDCAT.LOG\r\nnodir\\..\\DROPS.BBS\r\n", "Path not found", {}, {}},
        {"nodir\\..\\WILDCAT.LOG\r\nDROPS.BBS\r\n", "Path not found", {}, {}},
        {"WILDCAT.LOG\\..\\WILDCAT.LOG\r\nDROPS.BBS\r\n", "Path not found", {}, {}},
        {"WILDCAT.LOG\r\nDROPS.BBS\\\r\n", "Path/File access error", {}, {}},
        {"WILDCAT.LOG\\\r\nDROPS.BBS\r\n", "Path not found", {}, {}},
        {"\\\\SERVER\\SHARE\\X.LOG\r\nDROPS.BBS\r\n", "Path not found", {}, {}},
    };
    expect_failing_as_on_linux(boards);
}

// A bulletin named as one of the system's devices: Linux writes a file of
// that name, and Windows can make no such file: the create is refused for
// access, the old bulletin and every other file stay as they were.
TEST(WineRuns, ABulletinNamedAsADeviceIsRefused)
{
    for (const char* bulletin : {"NUL", "CON", "AUX.TXT", "PRN", "LPT1.BBS", "com2.bbs"}) {
        const Board board = board_with("WILDCAT.LOG\r\n" + std::string(bulletin) + "\r\n");
        const Outcome linux_outcome = run_on(board, on_linux());
        ASSERT_EQ(linux_outcome.run.exit_status, kDone);
        for (const std::string& program : windows_programs()) {
            SCOPED_TRACE(program + " " + bulletin);
            const Outcome outcome = run_on(board, under_wine(program));
            EXPECT_EQ(outcome.run.exit_status, kFailed);
            EXPECT_NE(outcome.run.output.find(report_of("Path/File access error")), std::string::npos)
                << show_bytes(outcome.run.output);
            EXPECT_EQ(outcome.files.count(bulletin), 0u);
            EXPECT_EQ(outcome.files.count("workfile.dat"), 1u);
        }
    }
}

// Starts `arguments` in `folder` with the given standard input and output.
pid_t spawn_in(const std::string& folder, std::vector<std::string> arguments, int input, int output,
               std::initializer_list<int> to_close)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    for (const int descriptor : to_close) {
        posix_spawn_file_actions_addclose(&actions, descriptor);
    }
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return child;
}

int exit_status_of(pid_t child)
{
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another Windows program holding a file open in the board folder, until
// this is destroyed.
class HeldFile {
public:
    HeldFile(const std::string& folder, const std::string& mode, const std::string& name,
             const std::string& sign = "")
    {
        int input[2];
        int output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::vector<std::string> command = {TALVEK_WINE_RUN, TALVEK_FILE_HOLDER, mode, name};
        if (!sign.empty()) {
            command.push_back(sign);
        }
        holder_ = spawn_in(folder, command, input[0], output[1], {input[0], input[1], output[0], output[1]});
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        char buffer[64];
        ssize_t count;
        while (said_.size() < kHeld.size() && (count = ::read(output[0], buffer, sizeof buffer)) > 0) {
            said_.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(output[0]);
    }
    ~HeldFile()
    {
        ::close(input_);
        exit_status_of(holder_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return said_ == kHeld; }

private:
    pid_t holder_ = -1;
    int input_ = -1;
    std::string said_;
};

// Another program holds the old bulletin without sharing it, or has it
// mapped into memory: "Permission denied", and it stays whole.
TEST(WineRuns, BulletinHeldWithoutSharingIsPermissionDeniedAndStaysWhole)
{
    const std::string old_bulletin = "@CLS@\r\nthe old bulletin\r\n@PAUSE@\r\n";
    for (const std::string& program : windows_programs()) {
        for (const char* holding : {"exclusive", "mapped"}) {
            SCOPED_TRACE(program + " " + holding);
            test_support::ScratchDirectory scratch;
            lay_out(scratch.path(),
                    board_with("WILDCAT.LOG\r\nDROPS.BBS\r\n", {{"DROPS.BBS", old_bulletin}}));
            RunResult run;
            {
                const HeldFile held(scratch.path(), holding, "DROPS.BBS");
                ASSERT_TRUE(held.held());
                run = test_support::run_talvek(scratch.path(), under_wine(program));
            }
            EXPECT_EQ(run.exit_status, kFailed);
            EXPECT_NE(run.output.find(report_of("Permission denied")), std::string::npos)
                << show_bytes(run.output);
            EXPECT_BYTES_EQ(old_bulletin, read_file(scratch.file("DROPS.BBS")));
        }
    }
}

// An indexer or a virus scanner has the work file open without sharing its
// deletion when the run comes to delete it. One that lets go a moment
// after the bulletin is there (so after the run's first try) lets the run
// complete as on Linux; one that keeps it gives "Permission denied", the
// bulletin complete and the work file left, never "File not found".
TEST(WineRuns, AWorkFileHeldAtTheDeleteIsTriedAgain)
{
    const Outcome linux_outcome = run_on(sample_board(), on_linux());
    const Board board = board_with("WILDCAT.LOG\r\nDROPS.BBS\r\n", {{"workfile.dat", "old\r\n"}});
    for (const std::string& program : windows_programs()) {
        for (const bool lets_go : {true, false}) {
            SCOPED_TRACE(program + (lets_go ? " let go" : " kept"));
            test_support::ScratchDirectory scratch;
            lay_out(scratch.path(), board);
            Outcome outcome;
            {
                const HeldFile held(scratch.path(), "no-delete", "workfile.dat", lets_go ? "DROPS.BBS" : "");
                ASSERT_TRUE(held.held());
                outcome.run = test_support::run_talvek(scratch.path(), under_wine(program));
            }
            outcome.files = files_in(scratch.path());
            if (lets_go) {
                expect_same(linux_outcome, outcome);
                continue;
            }
            EXPECT_EQ(outcome.run.exit_status, kFailed);
            EXPECT_NE(outcome.run.output.find(report_of("Permission denied")), std::string::npos)
                << show_bytes(outcome.run.output);
            EXPECT_BYTES_EQ(linux_outcome.files.at("DROPS.BBS"), outcome.files.at("DROPS.BBS"));
            EXPECT_EQ(outcome.files.count("workfile.dat"), 1u);
        }
    }
}

// The names a board folder holds: a run that refused leaves no file of its
// own beside the board's (no new bulletin, no file the old one was moved
// to), only the work file a failed run keeps.
std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& [name, bytes] : files_in(folder)) {
        names.insert(name);
    }
    return names;
}

std::set<std::string> names_of(const Board& board, std::initializer_list<std::string> added)
{
    std::set<std::string> names(added);
    for (const auto& [name, bytes] : board.files) {
        names.insert(name);
    }
    return names;
}

// The board showing last night's bulletin while a run replaces it. Windows
// replaces no file that is open, whatever its sharing: the replace is tried
// for about a second, and a reader that lets go in that time lets it
// through; one that holds on through it gives "Permission denied", the old
// bulletin whole and nothing left beside it.
TEST(WineRuns, BulletinShownByTheBoardIsReplacedWholeOrNotAtAll)
{
    const std::string old_bulletin = "@CLS@\r\nthe old bulletin\r\n@PAUSE@\r\n";
    const Board board = board_with("WILDCAT.LOG\r\nDROPS.BBS\r\n", {{"DROPS.BBS", old_bulletin}});
    const Outcome linux_outcome = run_on(board, on_linux());
    struct Showing {
        const char* mode;
        const char* sign;  // the holder lets go a moment after it appears; empty: never
    };
    const Showing cases[] = {{"showing", ""}, {"showing-deletable", ""}, {"no-delete", ".DROPS.BBS.new"}};
    for (const std::string& program : windows_programs()) {
        for (const Showing& c : cases) {
            const bool lets_go = *c.sign != '\0';
            SCOPED_TRACE(program + ", " + c.mode + (lets_go ? ", let go" : ", held"));
            test_support::ScratchDirectory scratch;
            lay_out(scratch.path(), board);
            RunResult run;
            {
                const HeldFile held(scratch.path(), c.mode, "DROPS.BBS", c.sign);
                ASSERT_TRUE(held.held());
                run = test_support::run_talvek(scratch.path(), under_wine(program));
            }
            if (lets_go) {
                EXPECT_EQ(run.exit_status, kDone) << show_bytes(run.output);
                EXPECT_BYTES_EQ(linux_outcome.files.at("DROPS.BBS"), read_file(scratch.file("DROPS.BBS")));
                EXPECT_EQ(names_in(scratch.path()), names_of(board, {}));
            } else {
                EXPECT_EQ(run.exit_status, kFailed);
                EXPECT_NE(run.output.find(report_of("Permission denied")), std::string::npos)
                    << show_bytes(run.output);
                EXPECT_BYTES_EQ(old_bulletin, read_file(scratch.file("DROPS.BBS")));
                EXPECT_EQ(names_in(scratch.path()), names_of(board, {"workfile.dat"}));
            }
        }
    }
}

// A run on `board` laid out with `second` made another name (a hard link)
// of its file `name`, as another user may plant one, or the sysop make one
// to show a bulletin on two boards.
Outcome run_with_second_name(const Board& board, const std::string& name, const std::string& second,
                             const test_support::RunOptions& options)
{
    test_support::ScratchDirectory scratch;
    lay_out(scratch.path(), board);
    if (::link(scratch.file(name).c_str(), scratch.file(second).c_str()) != 0) {
        throw std::runtime_error("link failed");
    }
    Outcome outcome;
    outcome.run = test_support::run_talvek(scratch.path(), options);
    outcome.files = files_in(scratch.path());
    return outcome;
}

// Second names, on Windows as on Linux: a work file that is another name of
// a file of the board's is refused with "Permission denied" before anything
// is written; a bulletin with another name gets the new list in place, so
// that both names show it.
TEST(WineRuns, FilesWithASecondNameAsOnLinux)
{
    struct Linked {
        const char* name;
        const char* second;
        const char* report;  // nullptr: the run completes
    };
    const Linked cases[] = {{"BOARD.DAT", "workfile.dat", "Permission denied"},
                            {"DROPS.BBS", "SECOND.BBS", nullptr}};
    const Board board =
        board_with("WILDCAT.LOG\r\nDROPS.BBS\r\n",
                   {{"BOARD.DAT", "the board's own\r\n"}, {"DROPS.BBS", "@CLS@\r\nold\r\n@PAUSE@\r\n"}});
    for (const Linked& c : cases) {
        SCOPED_TRACE(c.second);
        const Outcome linux_outcome = run_with_second_name(board, c.name, c.second, on_linux());
        if (c.report != nullptr) {
            ASSERT_NE(linux_outcome.run.output.find(report_of(c.report)), std::string::npos)
                << show_bytes(linux_outcome.run.output);
            EXPECT_BYTES_EQ("the board's own\r\n", linux_outcome.files.at(c.name));
        } else {
            ASSERT_EQ(linux_outcome.run.exit_status, kDone) << show_bytes(linux_outcome.run.output);
            EXPECT_BYTES_EQ(linux_outcome.files.at("DROPS.BBS"), linux_outcome.files.at(c.second));
        }
        for (const std::string& program : windows_programs()) {
            SCOPED_TRACE(program);
            expect_same(linux_outcome, run_with_second_name(board, c.name, c.second, under_wine(program)));
        }
    }
}

// The program beside `program` that stops at the rename of the new
// bulletin, to be killed there (tests/windows/stopped_at_replace.cpp).
std::string stopped_at_replace(const std::string& program)
{
    return (fs::path(program).parent_path() / "talvek_stopped_at_replace.exe").string();
}

constexpr std::string_view kStoppedSign = "<stopped at the replace>";

// Starts the stopped program in `folder`, stopping `at` ("before" or
// "after" the rename), waits for its sign and kills it there. False when it
// ended before the sign.
bool killed_at_the_replace(const std::string& program, const std::string& folder, const char* at)
{
    int output[2];
    if (::pipe(output) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const int input = ::open("/dev/null", O_RDONLY);
    ::setenv("TALVEK_STOP_AT_REPLACE", at, 1);
    const pid_t run = spawn_in(folder, {TALVEK_WINE_RUN, stopped_at_replace(program)}, input, output[1],
                               {input, output[0], output[1]});
    ::unsetenv("TALVEK_STOP_AT_REPLACE");
    ::close(input);
    ::close(output[1]);
    std::string said;
    char buffer[256];
    ssize_t count;
    while (said.find(kStoppedSign) == std::string::npos &&
           (count = ::read(output[0], buffer, sizeof buffer)) > 0) {
        said.append(buffer, static_cast<std::size_t>(count));
    }
    const bool stopped = said.find(kStoppedSign) != std::string::npos;
    ::kill(run, SIGKILL);
    (void)exit_status_of(run);
    ::close(output[0]);
    return stopped;
}

// A run killed at the very moment its new bulletin takes the old one's
// place, just before the rename or just after it, 30 times over: the board
// always has a bulletin, the old one or the new one, whole; the new one
// left beside the old by a kill before is replaced by the next run, which
// leaves nothing behind.
TEST(WineRuns, ARunKilledAtTheReplaceLeavesOneBulletinWhole)
{
    constexpr int kKills = 30;
    const std::string old_bulletin = "@CLS@\r\nthe old bulletin\r\n@PAUSE@\r\n";
    const Board board = board_with("WILDCAT.LOG\r\nDROPS.BBS\r\n", {{"DROPS.BBS", old_bulletin}});
    const Outcome linux_outcome = run_on(board, on_linux());
    const std::string& new_bulletin = linux_outcome.files.at("DROPS.BBS");
    for (const std::string& program : windows_programs()) {
        test_support::ScratchDirectory scratch;
        lay_out(scratch.path(), board);
        for (int kill = 0; kill < kKills; ++kill) {
            const bool after = kill % 2 == 1;
            SCOPED_TRACE(program + (after ? ", killed after the rename " : ", killed before the rename ") +
                         std::to_string(kill));
            test_support::write_file(scratch.file("DROPS.BBS"), old_bulletin);
            ASSERT_TRUE(killed_at_the_replace(program, scratch.path(), after ? "after" : "before"));
            EXPECT_BYTES_EQ(after ? new_bulletin : old_bulletin, read_file(scratch.file("DROPS.BBS")));
            EXPECT_EQ(test_support::file_exists(scratch.file(".DROPS.BBS.new")), !after);
        }
        const RunResult next = test_support::run_talvek(scratch.path(), under_wine(program));
        EXPECT_EQ(next.exit_status, kDone) << show_bytes(next.output);
        EXPECT_BYTES_EQ(new_bulletin, read_file(scratch.file("DROPS.BBS")));
        EXPECT_EQ(names_in(scratch.path()), names_of(board, {}));
    }
}

// Callers shown the bulletin while runs replace it, opening it again and
// again: never "file not found", never a bulletin in part.
TEST(WineRuns, AReaderPollingTheBulletinThroughWholeRunsAlwaysFindsItWhole)
{
    constexpr int kRuns = 10;
    const std::string old_bulletin = "@CLS@\r\nthe old bulletin\r\n@PAUSE@\r\n";
    const Board board = board_with("WILDCAT.LOG\r\nDROPS.BBS\r\n", {{"DROPS.BBS", old_bulletin}});
    for (const std::string& program : windows_programs()) {
        SCOPED_TRACE(program);
        test_support::ScratchDirectory scratch;
        lay_out(scratch.path(), board);
        int output[2];
        ASSERT_EQ(::pipe(output), 0);
        const int input = ::open("/dev/null", O_RDONLY);
        const pid_t poller =
            spawn_in(scratch.path(), {TALVEK_WINE_RUN, TALVEK_FILE_HOLDER, "poll", "DROPS.BBS", "POLLED"},
                     input, output[1], {input, output[0], output[1]});
        ::close(input);
        ::close(output[1]);
        std::string said;
        char buffer[256];
        ssize_t count;
        while (said.find(kHeld) == std::string::npos &&
               (count = ::read(output[0], buffer, sizeof buffer)) > 0) {
            said.append(buffer, static_cast<std::size_t>(count));
        }
        for (int run = 0; run < kRuns; ++run) {
            const RunResult result = test_support::run_talvek(scratch.path(), under_wine(program));
            EXPECT_EQ(result.exit_status, kDone) << show_bytes(result.output);
        }
        test_support::write_file(scratch.file("POLLED"), "");
        while ((count = ::read(output[0], buffer, sizeof buffer)) > 0) {
            said.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(output[0]);
        EXPECT_EQ(exit_status_of(poller), 0);
        int opens = 0;
        int missing = -1;
        int refused = -1;
        int partial = -1;
        const std::size_t counts = said.find("opens ");
        ASSERT_NE(counts, std::string::npos) << said;
        ASSERT_EQ(std::sscanf(said.c_str() + counts, "opens %d missing %d refused %d partial %d", &opens,
                              &missing, &refused, &partial),
                  4)
            << said;
        EXPECT_GT(opens, kRuns);
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(partial, 0);
    }
}

// The new bulletin keeps the name the folder gives the old one, whatever
// spelling talvek.cfg has (the short name the system made for a long one,
// another letter case), and the old one's hidden, system and archive
// attributes.
TEST(WineRuns, TheBulletinKeepsTheFoldersNameAndAttributes)
{
    struct Kept {
        const char* made;
        const char* spelled;  // nullptr: the short name the system made
        const char* attributes;
    };
    const Kept cases[] = {
        {"DropCarrierList", nullptr, "HS"},
        {"DROPS.BBS", "drops.bbs", "A"},
        {"Drops.Bbs", "DROPS.BBS", "HSA"},
        {"DROPS.BBS", "DROPS.BBS", "-"},
    };
    const std::string old_bulletin = "@CLS@\r\nthe old bulletin\r\n@PAUSE@\r\n";
    const Outcome linux_outcome = run_on(sample_board(), on_linux());
    for (const std::string& program : windows_programs()) {
        for (const Kept& c : cases) {
            SCOPED_TRACE(program + " " + c.made);
            // The old bulletin made by a first run, so that the user wine
            // runs as owns it, as the board's own user owns its files.
            test_support::ScratchDirectory scratch;
            Board board = board_with("WILDCAT.LOG\r\n" + std::string(c.made) + "\r\n");
            lay_out(scratch.path(), board);
            ASSERT_EQ(test_support::run_talvek(scratch.path(), under_wine(program)).exit_status, kDone);
            test_support::write_file(scratch.file(c.made), old_bulletin);
            board.files[c.made] = old_bulletin;
            test_support::RunOptions holder = under_wine(TALVEK_FILE_HOLDER);
            holder.arguments = {"attributes", c.made, c.attributes};
            const RunResult given = test_support::run_talvek(scratch.path(), holder);
            ASSERT_EQ(given.exit_status, 0);
            std::string spelled = c.spelled != nullptr ? c.spelled : "";
            if (c.spelled == nullptr) {
                holder.arguments = {"short-name", c.made};
                const RunResult short_name = test_support::run_talvek(scratch.path(), holder);
                ASSERT_EQ(short_name.exit_status, 0);
                spelled = short_name.output.substr(0, short_name.output.find('\r'));
                ASSERT_NE(spelled, c.made);
            }
            test_support::write_file(scratch.file("talvek.cfg"), "WILDCAT.LOG\r\n" + spelled + "\r\n");
            const RunResult run = test_support::run_talvek(scratch.path(), under_wine(program));
            EXPECT_EQ(run.exit_status, kDone) << show_bytes(run.output);
            EXPECT_EQ(names_in(scratch.path()), names_of(board, {}));
            EXPECT_BYTES_EQ(linux_outcome.files.at("DROPS.BBS"), read_file(scratch.file(c.made)));
            holder.arguments = {"attributes", c.made};
            EXPECT_EQ(test_support::run_talvek(scratch.path(), holder).output, given.output);
        }
    }
}

// A new bulletin left beside the old one by a run that was killed is
// replaced by the next run; one that another program (a run still writing
// it) holds is refused with "Permission denied", the old bulletin whole.
TEST(WineRuns, NewBulletinLeftBesideTheOldOneIsReplacedUnlessHeld)
{
    const std::string old_bulletin = "@CLS@\r\nthe old bulletin\r\n@PAUSE@\r\n";
    const Board board = board_with("WILDCAT.LOG\r\nDROPS.BBS\r\n",
                                   {{"DROPS.BBS", old_bulletin}, {".DROPS.BBS.new", "half a bulletin\r\n"}});
    const Outcome linux_outcome = run_on(board, on_linux());
    EXPECT_EQ(linux_outcome.run.exit_status, kDone);
    for (const std::string& program : windows_programs()) {
        for (const bool held : {false, true}) {
            SCOPED_TRACE(program + (held ? ", held" : ", left by a killed run"));
            test_support::ScratchDirectory scratch;
            lay_out(scratch.path(), board);
            RunResult run;
            if (held) {
                const HeldFile holder(scratch.path(), "exclusive", ".DROPS.BBS.new");
                ASSERT_TRUE(holder.held());
                run = test_support::run_talvek(scratch.path(), under_wine(program));
            } else {
                run = test_support::run_talvek(scratch.path(), under_wine(program));
            }
            if (held) {
                EXPECT_EQ(run.exit_status, kFailed);
                EXPECT_NE(run.output.find(report_of("Permission denied")), std::string::npos)
                    << show_bytes(run.output);
                EXPECT_BYTES_EQ(old_bulletin, read_file(scratch.file("DROPS.BBS")));
            } else {
                EXPECT_EQ(run.exit_status, kDone) << show_bytes(run.output);
                EXPECT_BYTES_EQ(linux_outcome.files.at("DROPS.BBS"), read_file(scratch.file("DROPS.BBS")));
                EXPECT_FALSE(test_support::file_exists(scratch.file(".DROPS.BBS.new")));
            }
        }
    }
}

// Another run holding the board folder, as each run does from its scan to
// its end: the run is refused with "Permission denied" before it creates
// the work file, and changes nothing.
TEST(WineRuns, BoardFolderHeldByAnotherRunIsRefused)
{
    const std::string old_bulletin = "@CLS@\r\nthe old bulletin\r\n@PAUSE@\r\n";
    const Board board = board_with("WILDCAT.LOG\r\nDROPS.BBS\r\n",
                                   {{"DROPS.BBS", old_bulletin}, {"workfile.dat", "old\r\n"}});
    for (const std::string& program : windows_programs()) {
        SCOPED_TRACE(program);
        test_support::ScratchDirectory scratch;
        lay_out(scratch.path(), board);
        RunResult run;
        {
            const HeldFile held(scratch.path(), "run", ".");
            ASSERT_TRUE(held.held());
            run = test_support::run_talvek(scratch.path(), under_wine(program));
        }
        EXPECT_EQ(run.exit_status, kFailed);
        EXPECT_NE(run.output.find("Please wait......\r\n" + report_of("Permission denied")),
                  std::string::npos)
            << show_bytes(run.output);
        EXPECT_BYTES_EQ(old_bulletin, read_file(scratch.file("DROPS.BBS")));
        EXPECT_BYTES_EQ("old\r\n", read_file(scratch.file("workfile.dat")));
    }
}

TEST(WineRuns, LogHeldOpenForWritingIsReadToItsEnd)
{
    const Outcome linux_outcome = run_on(sample_board(), on_linux());
    for (const std::string& program : windows_programs()) {
        SCOPED_TRACE(program);
        test_support::ScratchDirectory scratch;
        lay_out(scratch.path(), sample_board());
        RunResult run;
        {
            const HeldFile held(scratch.path(), "writing", "WILDCAT.LOG");
            ASSERT_TRUE(held.held());
            run = test_support::run_talvek(scratch.path(), under_wine(program));
        }
        EXPECT_EQ(run.exit_status, kDone) << show_bytes(run.output);
        EXPECT_BYTES_EQ(linux_outcome.files.at("DROPS.BBS"), read_file(scratch.file("DROPS.BBS")));
    }
}

// Linux finds no WORKFILE.DAT beside workfile.dat; Windows finds the one
// file, which the scan then cannot create while it reads it.
TEST(WineRuns, LetterCaseNeverMakesTwoFiles)
{
    const Board board = board_with("WORKFILE.DAT\r\nDROPS.BBS\r\n", {{"workfile.dat", "a\r\nb\r\n"}});
    EXPECT_NE(run_on(board, on_linux()).run.output.find(report_of("File not found")), std::string::npos);
    for (const std::string& program : windows_programs()) {
        SCOPED_TRACE(program);
        const Outcome outcome = run_on(board, under_wine(program));
        EXPECT_EQ(outcome.run.exit_status, kFailed);
        EXPECT_NE(outcome.run.output.find(report_of("File already open")), std::string::npos)
            << show_bytes(outcome.run.output);
        EXPECT_BYTES_EQ("a\r\nb\r\n", outcome.files.at("workfile.dat"));
    }
}

// A board folder whose name code page 437 cannot write, beside a neighbour
// that differs only where the code page would make do with a near letter
// (or that has no such neighbour): the run reads, writes and deletes in its
// own folder, as on Linux, and the neighbour keeps every file it had.
TEST(WineRuns, ABoardFolderOfAnyNameIsTheOneUsed)
{
    struct Folders {
        const char* board;
        const char* neighbour;  // nullptr: none
    };
    const Folders cases[] = {
        {"Jo\xC3\xA3o", "Joao"},
        {"S\xC3\xB8ren", "Soren"},
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "Lodz"},
        {"\xE2\x82\xACuro", "Euro"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", nullptr},
    };
    const Board neighbour = board_with("WILDCAT.LOG\r\nOTHER.BBS\r\n", {{"workfile.dat", "unrelated\r\n"}});
    const Outcome linux_outcome = run_on(sample_board(), on_linux());
    ASSERT_EQ(linux_outcome.run.exit_status, kDone);
    for (const std::string& program : windows_programs()) {
        for (const Folders& c : cases) {
            SCOPED_TRACE(program + " in " + c.board);
            test_support::ScratchDirectory scratch;
            fs::permissions(scratch.path(), fs::perms::all);
            const std::string folder = scratch.file(c.board);
            fs::create_directory(folder);
            lay_out(folder, sample_board());
            if (c.neighbour != nullptr) {
                fs::create_directory(scratch.file(c.neighbour));
                lay_out(scratch.file(c.neighbour), neighbour);
            }
            Outcome outcome;
            outcome.run = test_support::run_talvek(folder, under_wine(program));
            outcome.files = files_in(folder);
            expect_same(linux_outcome, outcome);
            if (c.neighbour != nullptr) {
                EXPECT_EQ(files_in(scratch.file(c.neighbour)), neighbour.files);
            }
        }
    }
}

// A reader of standard output that has gone away must not end the run.
TEST(WineRuns, AClosedPipeOnStandardOutputNeverEndsARun)
{
    const Outcome linux_outcome = run_on(sample_board(), on_linux());
    for (const std::string& program : windows_programs()) {
        SCOPED_TRACE(program);
        test_support::ScratchDirectory scratch;
        lay_out(scratch.path(), sample_board());
        int output[2];
        ASSERT_EQ(::pipe(output), 0);
        ::close(output[0]);
        const int input = ::open("/dev/null", O_RDONLY);
        const pid_t run =
            spawn_in(scratch.path(), {TALVEK_WINE_RUN, program}, input, output[1], {input, output[1]});
        ::close(input);
        ::close(output[1]);
        EXPECT_EQ(exit_status_of(run), kDone);
        EXPECT_BYTES_EQ(linux_outcome.files.at("DROPS.BBS"), read_file(scratch.file("DROPS.BBS")));
        EXPECT_FALSE(test_support::file_exists(scratch.file("workfile.dat")));
    }
}

bool wine_runs_as_root(const std::string& program)
{
    test_support::RunOptions asked;
    asked.command = {TALVEK_WINE_RUN, "--user", program};
    return test_support::run_talvek(".", asked).output == "0\n";
}

TEST(WineRuns, ReadOnlyBulletinIsAnAccessError)
{
    for (const std::string& program : windows_programs()) {
        SCOPED_TRACE(program);
        if (wine_runs_as_root(program)) {
            GTEST_SKIP() << "wine runs as root here (the user nobody cannot reach the build), "
                            "and root writes a read-only file";
        }
        // The bulletin of a first run, made read-only as its owner would.
        test_support::ScratchDirectory scratch;
        lay_out(scratch.path(), sample_board());
        ASSERT_EQ(test_support::run_talvek(scratch.path(), under_wine(program)).exit_status, kDone);
        const std::string first = read_file(scratch.file("DROPS.BBS"));
        test_support::RunOptions holder = under_wine(TALVEK_FILE_HOLDER);
        holder.arguments = {"read-only", "DROPS.BBS"};
        ASSERT_EQ(test_support::run_talvek(scratch.path(), holder).exit_status, 0);
        const RunResult run = test_support::run_talvek(scratch.path(), under_wine(program));
        EXPECT_EQ(run.exit_status, kFailed);
        EXPECT_NE(run.output.find(report_of("Path/File access error")), std::string::npos)
            << show_bytes(run.output);
        EXPECT_BYTES_EQ(first, read_file(scratch.file("DROPS.BBS")));
    }
}

// At a console (wine makes one of a terminal) the screen as the bulletin is
// that console, showing the bytes as code page 437.
TEST(WineRuns, AtTheConsoleTheScreenIsTheConsole)
{
    for (const std::string& program : windows_programs()) {
        SCOPED_TRACE(program);
        test_support::ScratchDirectory scratch;
        lay_out(scratch.path(), board_with("WILDCAT.LOG\r\nSCRN:\r\n"));
        test_support::PtySession session =
            test_support::start_in_pty({TALVEK_WINE_RUN, program}, scratch.path());
        EXPECT_EQ(test_support::finish(session), kDone) << show_bytes(session.screen);
        EXPECT_NE(session.screen.find("Total users DROPPING CARRIER:  20"), std::string::npos)
            << show_bytes(session.screen);
        // The console shows the bulletin's bytes in code page 437; wine's
        // terminal gets them in UTF-8.
        EXPECT_NE(session.screen.find("J\xC3\xBCRGEN M\xC3\xBCLLER"), std::string::npos);
        EXPECT_NE(session.screen.find("Thank you for using Tessaly Software!"), std::string::npos);
    }
}

// At a console (wine makes one of a terminal) a failed run prompts for a
// key; Ctrl-C is that key and does not end the process, which exits 1 with
// the terminal's modes as they were.
TEST(WineRuns, AtTheConsoleCtrlCAnswersTheKeyPrompt)
{
    constexpr std::chrono::milliseconds kPastThePause{600};
    for (const std::string& program : windows_programs()) {
        SCOPED_TRACE(program);
        test_support::ScratchDirectory scratch;
        fs::permissions(scratch.path(), fs::perms::all);
        test_support::PtySession session =
            test_support::start_in_pty({TALVEK_WINE_RUN, program}, scratch.path());
        ASSERT_TRUE(test_support::wait_for_screen(session, "Hit any key to return to system"))
            << show_bytes(session.screen);
        EXPECT_NE(session.screen.find("File not found in module TALVEK   at address "), std::string::npos);
        ASSERT_TRUE(test_support::still_running_after(session, kPastThePause));
        test_support::type(session, "\x03");
        EXPECT_EQ(test_support::finish(session), kFailed) << show_bytes(session.screen);
        EXPECT_TRUE(test_support::same_modes(session.initial, session.final_modes));
    }
}

// Ctrl-C in the middle of a run (one reading its log from the keyboard, so
// that it is certainly still running) ends it with a failed run's status,
// never the system's negative one that "IF ERRORLEVEL 1" takes for
// success; the terminal's modes are as they were, and the old bulletin is
// the board's still.
TEST(WineRuns, CtrlCDuringARunEndsItWithAFailedRunsStatus)
{
    const std::string old_bulletin = "@CLS@\r\nthe old bulletin\r\n@PAUSE@\r\n";
    for (const std::string& program : windows_programs()) {
        SCOPED_TRACE(program);
        test_support::ScratchDirectory scratch;
        lay_out(scratch.path(), board_with("KYBD:\r\nDROPS.BBS\r\n", {{"DROPS.BBS", old_bulletin}}));
        test_support::PtySession session =
            test_support::start_in_pty({TALVEK_WINE_RUN, program}, scratch.path());
        ASSERT_TRUE(test_support::wait_for_screen(session, "Please wait", kLoadedMachine))
            << show_bytes(session.screen);
        test_support::type(session, "\x03");
        EXPECT_EQ(test_support::finish(session, kLoadedMachine), kFailed) << show_bytes(session.screen);
        EXPECT_TRUE(test_support::same_modes(session.initial, session.final_modes));
        EXPECT_BYTES_EQ(old_bulletin, read_file(scratch.file("DROPS.BBS")));
    }
}

// The letters a terminal shows, without the control sequences wine's
// console draws them with (one around each letter, none for a space).
std::string letters_shown(std::string_view screen)
{
    std::string letters;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
            i += 2;
            while (i < screen.size() && (screen[i] < '@' || screen[i] > '~')) {
                ++i;
            }
            continue;
        }
        letters += screen[i];
    }
    return letters;
}

// The key prompt's own test (key records written to the console input)
// needs a console, which wine makes only of a terminal: each Windows
// build's test program runs it in one, and it must run, not skip.
TEST(WineRuns, KeyPromptTestRunsInAConsole)
{
    for (const std::string& program : windows_programs()) {
        SCOPED_TRACE(program);
        const std::string tests = (fs::path(program).parent_path() / "talvek_windows_tests.exe").string();
        test_support::ScratchDirectory scratch;
        fs::permissions(scratch.path(), fs::perms::all);
        test_support::PtySession session = test_support::start_in_pty(
            {TALVEK_WINE_RUN, tests, "--gtest_filter=WindowsKeyPrompt.*", "--gtest_color=no"},
            scratch.path());
        EXPECT_EQ(test_support::finish(session, kLoadedMachine), 0) << show_bytes(session.screen);
        const std::string shown = letters_shown(session.screen);
        EXPECT_NE(shown.find("[PASSED]1test."), std::string::npos) << shown;
        EXPECT_EQ(shown.find("SKIPPED"), std::string::npos) << shown;
    }
}

// A display file whose name the ANSI code page cannot write is found by its
// name as the command line gives it, in UTF-16.
TEST(WineRuns, ViewerFindsAFileOfAnyName)
{
    const std::string view_tests = TALVEK_SOURCE_DIR "/tests/view/";
    for (const std::string& program : windows_programs()) {
        const std::string viewer = (fs::path(program).parent_path() / "talvek-view.exe").string();
        for (const char* name : {"\xE6\x97\xA5\xE6\x9C\xAC.BBS",
                                 "\xC5\x81\xC3\xB3"
                                 "d\xC5\xBA.BBS"}) {
            SCOPED_TRACE(viewer + " " + name);
            test_support::ScratchDirectory scratch;
            Board board;
            board.files[name] = read_file(view_tests + "cases/DROPS.BBS");
            lay_out(scratch.path(), board);
            test_support::RunOptions options = under_wine(viewer);
            options.arguments = {name};
            const RunResult run = test_support::run_talvek(scratch.path(), options);
            EXPECT_EQ(run.exit_status, kDone) << show_bytes(run.output);
            EXPECT_BYTES_EQ(read_file(view_tests + "golden/sample_bulletin.txt"), run.output);
        }
    }
}

// talvek-view.exe, beside each talvek.exe, shows the sample and the hostile
// bulletin in each form byte for byte as the Linux viewer's golden output.
TEST(WineRuns, ViewerShowsDisplayFilesAsOnLinux)
{
    struct Shown {
        const char* file;
        const char* golden;
    };
    struct Form {
        std::vector<std::string> options;
        const char* extension;
    };
    const Shown shown[] = {{"DROPS.BBS", "sample_bulletin"}, {"HOSTILE.BBS", "hostile_bulletin"}};
    const Form forms[] = {{{}, "txt"}, {{"--color=always"}, "ans"}, {{"--html"}, "html"}};
    const std::string view_tests = TALVEK_SOURCE_DIR "/tests/view/";
    for (const std::string& program : windows_programs()) {
        const std::string viewer = (fs::path(program).parent_path() / "talvek-view.exe").string();
        test_support::ScratchDirectory scratch;
        Board board;
        for (const Shown& file : shown) {
            board.files[file.file] = read_file(view_tests + "cases/" + file.file);
        }
        lay_out(scratch.path(), board);
        for (const Shown& file : shown) {
            for (const Form& form : forms) {
                SCOPED_TRACE(viewer + " " + file.file + " " + form.extension);
                test_support::RunOptions options = under_wine(viewer);
                options.arguments = form.options;
                options.arguments.emplace_back(file.file);
                const RunResult run = test_support::run_talvek(scratch.path(), options);
                EXPECT_EQ(run.exit_status, kDone);
                EXPECT_BYTES_EQ(read_file(view_tests + "golden/" + file.golden + "." + form.extension),
                                run.output);
            }
        }
    }
}

}  // namespace
