// The refusals the file system really gives, as the services turn them into
// failure numbers. Conditions that root would pass through (permission
// bits) are made in a child that has given up its privileges; those the
// machine cannot make are injected in tests/fault_shim.
#include "platform/platform.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "common/open_files.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

using test_support::failure_number_of;
using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;

constexpr uid_t kNobody = 65534;
constexpr int kChildBroke = 255;

// Runs `operation` in a forked child, after `prepare`; the child's exit
// status is the failure number it raised (0 for none), so a child's
// failure cannot be mistaken for a pass.
template <typename Prepare, typename Operation>
int failure_number_in_child(Prepare&& prepare, Operation&& operation)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (!prepare()) {
            ::_exit(kChildBroke);
        }
        ::_exit(failure_number_of(operation) & 0xFF);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Root passes through permission bits; an ordinary user is refused already.
bool become_nobody()
{
    if (::getuid() != 0) {
        return true;
    }
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

class Platform : public ::testing::Test {
protected:
    OpenFiles files;
    void SetUp() override
    {
        // The unprivileged child must be able to work in the scratch directory.
        ::chmod(scratch.path().c_str(), 0777);
    }
    test_support::ScratchDirectory scratch;
};

TEST_F(Platform, AccessRefusedToAnUnprivilegedUser)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root, to make files and folders that belong to another user than the one the "
                        "operations run as";
    }
    write_file("rdonly.txt", "keep");
    ::chmod("rdonly.txt", 0444);
    write_file("noread.txt", "secret");
    ::chmod("noread.txt", 0000);
    ::mkdir("locked", 0755);
    write_file("locked/file.tmp", "x");
    ::mkdir("closed", 0700);

    struct Case {
        const char* name;
        std::function<void()> operation;
        int number;
    };
    const Case cases[] = {
        {"create over a read-only file", [&] { create_writer(files, "rdonly.txt"); },
         failure::path_file_access_error},
        {"read a file without read permission", [&] { open_reader(files, "noread.txt"); },
         failure::path_file_access_error},
        {"create in a directory not ours", [&] { create_writer(files, "locked/new.txt"); },
         failure::path_file_access_error},
        {"delete in a directory not ours", [&] { delete_file(files, "locked/*.tmp"); },
         failure::path_file_access_error},
        {"read below a directory we may not search", [&] { open_reader(files, "closed/x.txt"); },
         failure::path_file_access_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_number_in_child(become_nobody, c.operation), c.number);
    }
    EXPECT_BYTES_EQ("keep", read_file("rdonly.txt"));
    EXPECT_TRUE(file_exists("locked/file.tmp"));
}

TEST_F(Platform, MissingThingsOnThePath)
{
    write_file("file.txt", "x");
    ASSERT_EQ(::symlink("nodir/target.txt", "dangling.txt"), 0);
    enum class Open { read, create, replace };
    struct Case {
        const char* path;
        Open open;
        std::uint16_t number;
    };
    const Case cases[] = {
        {"file.txt/x", Open::read, failure::path_not_found},
        {"file.txt/x", Open::create, failure::path_not_found},
        {"file.txt/x", Open::replace, failure::path_not_found},
        {"nodir/x", Open::create, failure::path_not_found},
        {"nodir/x", Open::replace, failure::path_not_found},
        // The link's own directory exists: the file system says no such file.
        {"dangling.txt", Open::replace, failure::file_not_found},
        {"dangling.txt", Open::read, failure::file_not_found},
        // A name that ends in a separator names a folder, which no create
        // makes: replacing refuses it as creating always has.
        {"missing/", Open::create, failure::path_file_access_error},
        {"missing/", Open::replace, failure::path_file_access_error},
        // A file written in place is never written through a link.
        {"dangling.txt", Open::create, failure::permission_denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " (" + std::to_string(static_cast<int>(c.open)) + ")");
        EXPECT_EQ(failure_number_of([&] {
                      if (c.open == Open::create) {
                          create_writer(files, c.path);
                      } else if (c.open == Open::replace) {
                          create_replacing_writer(files, c.path);
                      } else {
                          open_reader(files, c.path);
                      }
                  }),
                  c.number);
    }
}

TEST_F(Platform, NoHandleLeft)
{
    write_file("file.txt", "x");
    const auto no_more_descriptors = [] {
        const struct rlimit limit {
            0, 0
        };
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    };
    EXPECT_EQ(failure_number_in_child(no_more_descriptors, [&] { create_writer(files, "new.txt"); }),
              failure::too_many_files);
    EXPECT_EQ(failure_number_in_child(no_more_descriptors, [&] { open_reader(files, "file.txt"); }),
              failure::file_not_found);
}

// A file size limit is a disk that fills at a known byte: the writer keeps
// what fitted and gives the file up at once.
TEST_F(Platform, FileSizeLimitKeepsTheBytesThatFitted)
{
    const auto small_disk = [] {
        const struct rlimit limit {
            100, 100
        };
        return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    EXPECT_EQ(failure_number_in_child(small_disk,
                                      [&] {
                                          TextFileWriter& writer = create_writer(files, "out.txt");
                                          write_text(writer, std::string(150, 'x'));
                                          try {
                                              close_writer(writer);
                                          } catch (const RunFailure&) {
                                              if (writer.open) {
                                                  ::_exit(kChildBroke);
                                              }
                                              throw;
                                          }
                                      }),
              failure::disk_full);
    EXPECT_BYTES_EQ(std::string(100, 'x'), read_file("out.txt"));
}

// Writing to a program that is running: the file system's lock.
TEST_F(Platform, RunningProgramIsASharingViolation)
{
    std::filesystem::copy_file("/bin/sleep", "sleeper");
    ::chmod("sleeper", 0755);
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        ::execl("./sleeper", "sleeper", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until the copy is really running.
    const std::string executable = "/proc/" + std::to_string(sleeper) + "/exe";
    const auto running = [&] {
        std::error_code error;
        return std::filesystem::read_symlink(executable, error).filename() == "sleeper";
    };
    for (int tries = 0; tries < 500 && !running(); ++tries) {
        ::usleep(10'000);
    }
    ASSERT_TRUE(running()) << "the copy of /bin/sleep did not start (is the scratch directory noexec?)";
    EXPECT_EQ(failure_number_of([&] { create_writer(files, "sleeper"); }), failure::permission_denied);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
}

// Without a controlling terminal the screen is a unit this machine lacks.
TEST_F(Platform, ScreenWithoutATerminalIsUnavailable)
{
    const auto no_terminal = [] { return ::setsid() >= 0; };
    EXPECT_EQ(failure_number_in_child(no_terminal, [&] { create_writer(files, "SCRN:"); }),
              failure::device_unavailable);
}

// C: is the only drive: the file system, with the process's current
// directory as its current folder, in its letter case, "\\" at the root.
TEST_F(Platform, CurrentFolderOfTheOnlyDrive)
{
    ASSERT_EQ(::mkdir("Sub.Dir", 0755), 0);
    const std::string sub_dir = std::filesystem::canonical(scratch.path()).string() + "/Sub.Dir";
    std::string sub_dir_shown = sub_dir;
    std::replace(sub_dir_shown.begin(), sub_dir_shown.end(), '/', '\\');
    const std::pair<std::string, std::string> folders[] = {{"/", "\\"}, {sub_dir, sub_dir_shown}};
    for (const auto& [directory, expected] : folders) {
        ASSERT_EQ(::chdir(directory.c_str()), 0);
        for (const std::string_view drive : {"", "C:", "c:"}) {
            SCOPED_TRACE(directory + " " + std::string(drive));
            const platform::DriveFolder folder = platform::current_folder(drive);
            EXPECT_EQ(folder.refusal, platform::Refusal::none);
            EXPECT_EQ(folder.drive, 'C');
            EXPECT_EQ(folder.path, expected);
        }
    }
    ASSERT_EQ(::chdir(scratch.path().c_str()), 0);
    EXPECT_EQ(platform::current_folder("D:").refusal, platform::Refusal::unit_missing);
    EXPECT_EQ(platform::system_name("C:\\bbs\\Drops.bbs").text, "/bbs/Drops.bbs");
    EXPECT_EQ(platform::system_name("c:sub/x").text, "sub/x");
    EXPECT_EQ(platform::system_name("C:").text, ".");
    // A name from the shell is the shell's: a "\\" in it is a byte of the name.
    EXPECT_EQ(platform::argument_name("C:a\\b").text, "C:a\\b");
}

// Another run of the program holds a file: here, a second open of it by the
// test, locked as a run locks it. A writer of the board's kind takes no
// lock at all.
enum class Holder { reader, writer, writer_without_lock };

struct LockCase {
    const char* name;
    Holder holder;
    bool create;  // the program creates the file; else it opens it for reading
    platform::Refusal expected;
};

TEST_F(Platform, FilesHeldByAnotherRunAreSharingViolations)
{
    const LockCase cases[] = {
        {"read while another run reads", Holder::reader, false, platform::Refusal::none},
        {"read while another run writes", Holder::writer, false, platform::Refusal::sharing_violation},
        {"read while the board writes", Holder::writer_without_lock, false, platform::Refusal::none},
        {"create while another run reads", Holder::reader, true, platform::Refusal::sharing_violation},
        {"create while another run writes", Holder::writer, true, platform::Refusal::sharing_violation},
        {"create while the board writes", Holder::writer_without_lock, true, platform::Refusal::none},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("held.txt", "kept");
        const int held = ::open("held.txt", c.holder == Holder::reader ? O_RDONLY : O_WRONLY);
        ASSERT_GE(held, 0);
        if (c.holder != Holder::writer_without_lock) {
            ASSERT_EQ(::flock(held, c.holder == Holder::reader ? LOCK_SH : LOCK_EX), 0);
        }
        const platform::Opened opened = c.create
                                            ? platform::create_for_writing(platform::system_name("held.txt"))
                                            : platform::open_for_reading(platform::system_name("held.txt"));
        EXPECT_EQ(opened.refusal, c.expected);
        EXPECT_EQ(read_file("held.txt"), c.create && c.expected == platform::Refusal::none ? "" : "kept");
        if (opened.refusal == platform::Refusal::none) {
            EXPECT_EQ(platform::close_file(opened.file), platform::Refusal::none);
        }
        ::close(held);
    }
}

// The lock goes with the file's closing: a second run may have it then.
TEST_F(Platform, ClosedFileIsNoLongerHeld)
{
    const platform::Opened first = platform::create_for_writing(platform::system_name("held.txt"));
    ASSERT_EQ(first.refusal, platform::Refusal::none);
    EXPECT_EQ(platform::create_for_writing(platform::system_name("held.txt")).refusal,
              platform::Refusal::sharing_violation);
    EXPECT_EQ(platform::close_file(first.file), platform::Refusal::none);
    const platform::Opened second = platform::create_for_writing(platform::system_name("held.txt"));
    EXPECT_EQ(second.refusal, platform::Refusal::none);
    EXPECT_EQ(platform::close_file(second.file), platform::Refusal::none);
}

// A word of a command the sysop is told to type: the shell hands it to the
// program as it was, whatever it holds.
TEST(CommandWord, TheShellTakesItBackWordForWord)
{
    const test_support::ScratchDirectory scratch;
    const std::string words[] = {"WILDCAT.LOG", "/srv/bbs/DROPS.BBS",   "The Night Owl BBS",
                                 "it's",        "$HOME `ls` \\ \"*\"",  "",
                                 "-n",          "caf\xC3\xA9; rm -rf x"};
    for (const std::string& word : words) {
        SCOPED_TRACE(word);
        const std::string command = platform::command_word(word);
        const std::string printed = "printed.txt";
        ASSERT_EQ(std::system(("printf '%s' " + command + " > " + printed).c_str()), 0) << command;
        EXPECT_EQ(test_support::read_file(printed), word) << command;
    }
    EXPECT_EQ(platform::command_word("WILDCAT.LOG"), "WILDCAT.LOG");
}

// The code page a statically linked program carries is the system
// converter's, byte for byte and back, refusals included.
TEST(CodePage437, TheBuiltInTableIsTheSystemConverters)
{
    const std::vector<std::string> system = platform::code_page_437_in_utf8();
    ASSERT_EQ(256u, system.size()) << "this machine has no converter for code page 437";
    EXPECT_EQ(system, platform::built_in_code_page_437());
    std::vector<std::string> texts = system;
    for (const char* text :
         {"The Night Owl BBS", "Caf\xC3\xA9 Ol\xC3\xA9 BBS", "", "\xE2\x82\xAC", "x\xE2\x98\x83", "\xC3",
          "\xE2\x95", "a\xFF", "\xC3\xBC\xE2\x82\xAC", "\xED\xA0\x80", "\xC0\xAF"}) {
        texts.emplace_back(text);
    }
    for (const std::string& text : texts) {
        EXPECT_EQ(platform::to_code_page_437(text), platform::built_in_to_code_page_437(text)) << text;
    }
}

// The old file, found a moment ago, put aside for a named pipe a program
// reads: it is not taken for the file to replace, and the reader gets
// nothing.
TEST_F(Platform, PipePutInPlaceOfTheOldFileIsNotReplaced)
{
    ASSERT_EQ(::mkfifo("DROPS.BBS", 0600), 0);
    const int reader = ::open("DROPS.BBS", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const platform::Opened opened = platform::open_to_replace(platform::system_name("DROPS.BBS"));
    EXPECT_EQ(opened.refusal, platform::Refusal::access_refused);
    if (opened.refusal == platform::Refusal::none) {
        EXPECT_EQ(platform::close_file(opened.file), platform::Refusal::none);
    }
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
}

}  // namespace
