// Refusals the system really gives, with no injection: directories where
// files should be, files and directories an unprivileged sysop may not
// change, a program file that is running, and a file system mounted
// read-only. (A full disk through /dev/full, a read-only bulletin and a
// file size limit are in the end-to-end tests.)
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "fault_board.h"
#include "support/test_support.h"

namespace fault_suite {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAccessError = "Path/File access error";
constexpr const char* kPermissionDenied = "Permission denied";
constexpr mode_t kOpenToAll = 0777;
constexpr mode_t kStickyOpenToAll = 01777;
constexpr mode_t kWritableByAll = 0666;
constexpr mode_t kReadOnly = 0444;
constexpr mode_t kUnreadable = 0;

void make_directory_of(const std::string& path)
{
    fs::remove(path);
    fs::create_directory(path);
}

void change_mode(const std::string& path, mode_t mode)
{
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
}

struct Expected {
    std::string message;
    Stage stage;
    std::optional<std::string> work;      // none: no work file is there
    std::optional<std::string> bulletin;  // none: no bulletin file is there
    // The end of the one line on standard error: the system's reason and
    // what mends it. "DIR" stands for the board folder.
    std::string said;
};

void expect_refused(const Outcome& outcome, const Expected& expected, const std::string& folder)
{
    EXPECT_BYTES_EQ(console_through(expected.stage) + report_line(expected.message),
                    masked_locations(outcome.output));
    EXPECT_EQ(outcome.exit_status, kExitFailed);
    EXPECT_EQ(outcome.work, expected.work);
    EXPECT_EQ(outcome.bulletin, expected.bulletin);
    std::string said = expected.said + "\n";
    if (const std::size_t at = said.find("DIR"); at != std::string::npos) {
        said.replace(at, 3, folder);
    }
    EXPECT_TRUE(outcome.errors.starts_with("talvek: ") && outcome.errors.ends_with(said))
        << test_support::show_bytes(outcome.errors);
    EXPECT_EQ(outcome.errors.find('\n'), outcome.errors.size() - 1)
        << test_support::show_bytes(outcome.errors);
}

class RealConditions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(assert_clean_run_completed());
        lay_out_board(scratch.path());
    }

    // The scratch directory and the files a run writes, opened to the
    // unprivileged user the run is made as.
    void open_board_to_everyone()
    {
        change_mode(scratch.path(), kOpenToAll);
        change_mode(scratch.file(kWorkName), kWritableByAll);
        change_mode(scratch.file(kBulletinName), kWritableByAll);
    }

    Outcome run_unprivileged()
    {
        test_support::RunOptions options;
        options.unprivileged = true;
        options.capture_errors = true;
        return run_in(scratch.path(), options);
    }

    Outcome run_here()
    {
        test_support::RunOptions options;
        options.capture_errors = true;
        return run_in(scratch.path(), options);
    }

    void expect_refused(const Outcome& outcome, const Expected& expected)
    {
        fault_suite::expect_refused(outcome, expected, scratch.path());
    }

    test_support::ScratchDirectory scratch;
};

TEST_F(RealConditions, DirectoryWhereTheLogShouldBe)
{
    make_directory_of(scratch.file(kLogName));
    expect_refused(run_here(), {kAccessError, Stage::scanning, kOldWork, kOldBulletin,
                                "cannot be opened for reading: Is a directory"});
}

TEST_F(RealConditions, DirectoryWhereTheWorkFileShouldBe)
{
    make_directory_of(scratch.file(kWorkName));
    expect_refused(run_here(), {kAccessError, Stage::scanning, std::nullopt, kOldBulletin,
                                "cannot be created: Is a directory"});
    EXPECT_TRUE(fs::is_directory(scratch.file(kWorkName)));
}

TEST_F(RealConditions, DirectoryWhereTheBulletinShouldBe)
{
    make_directory_of(scratch.file(kBulletinName));
    expect_refused(run_here(),
                   {kAccessError, Stage::creating, kWork, std::nullopt, "cannot be created: Is a directory"});
}

TEST_F(RealConditions, UnreadableLogKeepsTheEarlierWorkFile)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to read back the log that is unreadable to the user the run is made as";
    }
    open_board_to_everyone();
    change_mode(scratch.file(kLogName), kUnreadable);
    expect_refused(run_unprivileged(),
                   {kAccessError, Stage::scanning, kOldWork, kOldBulletin,
                    "BBS.LOG (DIR/BBS.LOG): cannot be opened for reading: Permission denied"});
}

TEST_F(RealConditions, ReadOnlyEarlierWorkFileIsRefusedAndKept)
{
    open_board_to_everyone();
    change_mode(scratch.file(kWorkName), kReadOnly);
    expect_refused(
        run_unprivileged(),
        {kAccessError, Stage::scanning, kOldWork, kOldBulletin,
         "cannot be created: Permission denied (the file is read-only to the user the run is made as)"});
}

TEST_F(RealConditions, ReadOnlyDirectoryRefusesTheNewWorkFile)
{
    fs::remove(scratch.file(kWorkName));
    change_mode(scratch.file(kBulletinName), kWritableByAll);
    change_mode(scratch.path(), kReadOnly | S_IXUSR | S_IXGRP | S_IXOTH);
    expect_refused(run_unprivileged(),
                   {kAccessError, Stage::scanning, std::nullopt, kOldBulletin,
                    "cannot be created: Permission denied (the user the run is made as may not "
                    "write in DIR: give it the right to write and create files there)"});
}

// In a sticky directory only a file's owner may remove it: the sysop can
// write the work file left there by another user, but not delete it.
TEST_F(RealConditions, DeleteRefusedInAStickyDirectory)
{
    if (::geteuid() != 0) {
        GTEST_SKIP()
            << "needs root, to leave a work file owned by another user than the one the run is made as";
    }
    open_board_to_everyone();
    change_mode(scratch.path(), kStickyOpenToAll);
    // The bulletin is the run's user's own, so the new one may take its
    // place; the work file, root's, may not be removed.
    ASSERT_EQ(
        ::chown(scratch.file(kBulletinName).c_str(), test_support::kNobodyUser, test_support::kNobodyGroup),
        0);
    expect_refused(
        run_unprivileged(),
        {kAccessError, Stage::creating, kWork, *clean_run().bulletin,
         "workfile.dat (DIR/workfile.dat): cannot be deleted: Operation not permitted (the folder is shared "
         "and the file belongs to root: only root may replace or remove it)"});
}

// In a sticky folder open to all, a file another user owns may not be
// replaced: the new bulletin is refused its place and removed, and last
// night's stays.
TEST_F(RealConditions, BulletinOfAnotherUserInAStickyDirectory)
{
    if (::geteuid() != 0) {
        GTEST_SKIP()
            << "needs root, to leave a bulletin owned by another user than the one the run is made as";
    }
    open_board_to_everyone();
    change_mode(scratch.path(), kStickyOpenToAll);
    const Outcome outcome = run_unprivileged();
    expect_refused(outcome,
                   {kAccessError, Stage::creating, kWork, kOldBulletin,
                    "DROPS.BBS (DIR/DROPS.BBS): the old file cannot be replaced by the new one: Operation "
                    "not permitted (the folder is shared and the file belongs to root: only root may "
                    "replace or remove it)"});
    EXPECT_FALSE(outcome.replacement.has_value());
}

// A new bulletin that a killed run of another user left in a shared folder
// cannot be removed, so none can be written beside the old one.
TEST_F(RealConditions, LeftoverOfAnotherUsersRunInAStickyDirectory)
{
    if (::geteuid() != 0) {
        GTEST_SKIP()
            << "needs root, to leave a new bulletin owned by another user than the one the run is made as";
    }
    open_board_to_everyone();
    change_mode(scratch.path(), kStickyOpenToAll);
    ASSERT_EQ(
        ::chown(scratch.file(kBulletinName).c_str(), test_support::kNobodyUser, test_support::kNobodyGroup),
        0);
    test_support::write_file(scratch.file(kReplacementName), "left by a killed run\r\n");
    const Outcome outcome = run_unprivileged();
    expect_refused(outcome,
                   {kAccessError, Stage::creating, kWork, kOldBulletin,
                    "DROPS.BBS (DIR/DROPS.BBS): its new copy cannot be created beside it: Operation not "
                    "permitted (a .DROPS.BBS.new that a run as root left is in the way, and the folder is "
                    "shared: root must remove it)"});
    EXPECT_EQ(outcome.replacement, "left by a killed run\r\n");
}

// A program file that is running cannot be opened for writing: the file
// system reports it busy, which the program takes as a sharing violation.
TEST_F(RealConditions, BulletinThatIsARunningProgram)
{
    const std::string program = scratch.file(kBulletinName);
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    change_mode(program, 0755);
    const pid_t sleeper = ::fork();
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) {
        ::execl(program.c_str(), kBulletinName, "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The file counts as running once the new program has replaced the
    // child's image; until then a write would still be let through.
    const std::string image_link = "/proc/" + std::to_string(sleeper) + "/exe";
    std::string image;
    for (int tries = 0; tries < 500 && image != program; ++tries) {
        std::error_code not_yet;
        image = fs::read_symlink(image_link, not_yet);
        ::usleep(2000);
    }
    const Outcome outcome = run_here();
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    if (image != program) {
        GTEST_SKIP() << "no program can be run from " << scratch.path() << " (mounted noexec?)";
    }
    expect_refused(outcome,
                   {kPermissionDenied, Stage::creating, kWork, test_support::read_file("/bin/sleep"),
                    "cannot be opened to be replaced: Text file busy (another run of talvek, or another "
                    "program, holds it: run again once that is done)"});
}

// A directory bound read-only over itself, undone however the test ends.
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(const std::string& directory) : directory_(directory)
    {
        if (::mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            error_ = std::string("mount --bind: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            error_ = std::string("mount -o remount,bind,ro: ") + std::strerror(errno);
        }
    }
    ~ReadOnlyMount()
    {
        if (mounted_) {
            ::umount2(directory_.c_str(), MNT_DETACH);
        }
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
    const std::string& error() const { return error_; }

private:
    std::string directory_;
    std::string error_;
    bool mounted_ = false;
};

TEST_F(RealConditions, BulletinOnAReadOnlyFileSystem)
{
    const std::string directory = scratch.file("RO");
    fs::create_directory(directory);
    test_support::write_file(directory + "/" + kBulletinName, kOldBulletin);
    test_support::write_file(scratch.file(kConfigName),
                             std::string(kLogName) + "\r\nRO/" + kBulletinName + "\r\n");
    const ReadOnlyMount mount(directory);
    if (!mount.error().empty()) {
        GTEST_SKIP() << "this machine does not let the test mount a read-only file system (" << mount.error()
                     << "); the refusal it gives is tried through the shim (EROFS)";
    }
    const Outcome outcome = run_in(scratch.path());
    EXPECT_EQ(outcome.exit_status, kExitFailed);
    EXPECT_NE(
        masked_locations(outcome.output).find("Creating RO/DROPS.BBS\r\n" + report_line(kPermissionDenied)),
        std::string::npos)
        << test_support::show_bytes(outcome.output);
    EXPECT_EQ(outcome.work, kWork);
    EXPECT_BYTES_EQ(kOldBulletin, test_support::read_file(directory + "/" + kBulletinName));
}

}  // namespace
}  // namespace fault_suite
