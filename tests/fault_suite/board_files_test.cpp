// What may stand at the names a run opens before it starts: a second name
// of another file at the work file's, a named pipe or a socket at any of
// them, the board's log at the bulletin's. Each is refused before anything
// is written, and no run waits on another program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "fault_board.h"
#include "support/test_support.h"

namespace fault_suite {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr const char* kPermissionDenied = "Permission denied";
constexpr const char* kAccessError = "Path/File access error";
constexpr const char* kOutput = "run.txt";
// Longer than any run here takes; a run waiting on a pipe is killed then.
constexpr int kRunSeconds = 20;
constexpr const char* kOtherName = "elsewhere.txt";
constexpr const char* kOtherBytes = "a file of the board's\r\n";

// A work file that is a second name of another file (as a hard link the
// user who owns that file can make) would carry the drops into that file.
TEST(BoardFiles, WorkFileWithASecondNameIsRefused)
{
    test_support::ScratchDirectory scratch;
    lay_out_board(scratch.path());
    fs::remove(scratch.file(kWorkName));
    test_support::write_file(scratch.file(kOtherName), kOtherBytes);
    ASSERT_EQ(::link(scratch.file(kOtherName).c_str(), scratch.file(kWorkName).c_str()), 0);
    const Outcome outcome = run_in(scratch.path());
    EXPECT_EQ(outcome.exit_status, kExitFailed);
    EXPECT_BYTES_EQ(console_through(Stage::scanning) + report_line(kPermissionDenied),
                    masked_locations(outcome.output));
    EXPECT_EQ(test_support::read_file(scratch.file(kOtherName)), kOtherBytes);
    EXPECT_EQ(outcome.bulletin, kOldBulletin);
}

enum class Planted { pipe, socket };

bool plant(const std::string& path, Planted planted)
{
    std::error_code ignored;
    fs::remove(path, ignored);
    if (planted == Planted::pipe) {
        return ::mkfifo(path.c_str(), 0666) == 0;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        listening >= 0 && ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // The name stays when the socket closes; nobody listens at it.
    ::close(listening);
    return bound;
}

// A named pipe with nobody at its other end, or a socket, at each name a
// run opens: refused at once with 75, nothing else touched. Each run is
// bounded by its own time limit: one that waits is killed and fails.
TEST(BoardFiles, PipeOrSocketWithNobodyAtTheOtherEndIsRefusedAtOnce)
{
    struct Case {
        const char* name;
        Stage stage;
        const std::string* work;  // the work file after, where it is no pipe or socket
    };
    const Case cases[] = {
        {kConfigName, Stage::banner, &kOldWork},
        {kLogName, Stage::scanning, &kOldWork},
        {kWorkName, Stage::scanning, nullptr},
        {kBulletinName, Stage::creating, &kWork},
    };
    for (const Planted planted : {Planted::pipe, Planted::socket}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (planted == Planted::pipe ? " as a pipe" : " as a socket"));
            test_support::ScratchDirectory scratch;
            lay_out_board(scratch.path());
            ASSERT_TRUE(plant(scratch.file(c.name), planted));
            const test_support::BackgroundRun run = test_support::start_talvek(scratch.path(), kOutput);
            EXPECT_EQ(test_support::wait_for(run, kRunSeconds), kExitFailed);
            EXPECT_BYTES_EQ(console_through(c.stage) + report_line(kAccessError),
                            masked_locations(test_support::read_file(scratch.file(kOutput))));
            if (c.work != nullptr) {
                EXPECT_EQ(test_support::read_file(scratch.file(kWorkName)), *c.work);
            }
            if (c.name != std::string(kBulletinName)) {
                EXPECT_EQ(test_support::read_file(scratch.file(kBulletinName)), kOldBulletin);
            }
            EXPECT_FALSE(test_support::file_exists(scratch.file(kReplacementName)));
        }
    }
}

// A bulletin that is a named pipe a program reads is written into it as
// into a device, whole.
TEST(BoardFiles, PipeBulletinWithAReaderIsWrittenThrough)
{
    ASSERT_NO_FATAL_FAILURE(assert_clean_run_completed());
    test_support::ScratchDirectory scratch;
    lay_out_board(scratch.path());
    ASSERT_TRUE(plant(scratch.file(kBulletinName), Planted::pipe));
    const int reader = ::open(scratch.file(kBulletinName).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const test_support::BackgroundRun run = test_support::start_talvek(scratch.path(), kOutput);
    EXPECT_EQ(test_support::wait_for(run, kRunSeconds), kExitDone);
    std::string read;
    char block[4096];
    for (ssize_t count; (count = ::read(reader, block, sizeof block)) > 0;) {
        read.append(block, static_cast<std::size_t>(count));
    }
    ::close(reader);
    EXPECT_BYTES_EQ(*clean_run().bulletin, read);
    EXPECT_BYTES_EQ(clean_run().output, test_support::read_file(scratch.file(kOutput)));
}

// A work file that is a named pipe a program reads is refused once it is
// open: the drops never reach that program, which reads nothing at all.
TEST(BoardFiles, PipeWorkFileWithAReaderIsRefused)
{
    test_support::ScratchDirectory scratch;
    lay_out_board(scratch.path());
    ASSERT_TRUE(plant(scratch.file(kWorkName), Planted::pipe));
    const int reader = ::open(scratch.file(kWorkName).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const test_support::BackgroundRun run = test_support::start_talvek(scratch.path(), kOutput);
    EXPECT_EQ(test_support::wait_for(run, kRunSeconds), kExitFailed);
    char block[4096];
    const ssize_t count = ::read(reader, block, sizeof block);
    ::close(reader);
    EXPECT_EQ(count, 0);
    EXPECT_BYTES_EQ(console_through(Stage::scanning) + report_line(kAccessError),
                    masked_locations(test_support::read_file(scratch.file(kOutput))));
    EXPECT_EQ(test_support::read_file(scratch.file(kBulletinName)), kOldBulletin);
}

// A disk itself (a block device) named as the bulletin or at the work
// file's name, as a slip in talvek.cfg could name one for a run by root:
// refused before a byte is written. The device here is a loop device that
// has no file behind it, so a write that got through would fail, not harm.
TEST(BoardFiles, DiskDeviceIsNeverWrittenOver)
{
    for (const char* name : {kBulletinName, kWorkName}) {
        SCOPED_TRACE(name);
        test_support::ScratchDirectory scratch;
        lay_out_board(scratch.path());
        fs::remove(scratch.file(name));
        if (::mknod(scratch.file(name).c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0) {
            GTEST_SKIP() << "needs root, and a folder where device files may be made";
        }
        const test_support::BackgroundRun run = test_support::start_talvek(scratch.path(), kOutput);
        EXPECT_EQ(test_support::wait_for(run, kRunSeconds), kExitFailed);
        const Stage stage = name == std::string(kBulletinName) ? Stage::creating : Stage::scanning;
        EXPECT_BYTES_EQ(console_through(stage) + report_line(kAccessError),
                        masked_locations(test_support::read_file(scratch.file(kOutput))));
        EXPECT_FALSE(test_support::file_exists(scratch.file(kReplacementName)));
    }
}

// What a board's log is to the scan: a line that holds the session marker,
// or a drop line other than a bulletin's total line.
const std::string kTotalLine = "            Total users DROPPING CARRIER:  2 \r\n";
const std::string kOtherLines(std::size_t{1} << 20, 'x');  // one line of a megabyte
std::string other_lines(std::size_t count)
{
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) {
        lines += "09:00 Waiting for call\r\n";
    }
    return lines;
}

// Whatever stands at the bulletin's name that the scan would take for a
// board's log is refused with 75 before anything is written; what it would
// not take for one is replaced as before.
TEST(BoardFiles, BulletinNeverReplacesABoardLog)
{
    ASSERT_NO_FATAL_FAILURE(assert_clean_run_completed());
    struct Case {
        const char* name;
        std::string old_bulletin;
        bool refused;
    };
    const Case cases[] = {
        {"a board's log", kLog, true},
        {"a log of drop lines alone", "10:05 DROPPING CARRIER\r\n", true},
        {"a log whose first session line comes after 80,000 other lines",
         other_lines(80'000) + "10:00 ANN [1] - Mon, 12-21-26\r\n", true},
        {"a session marker with a NUL in it, which the scan drops", "10:00 ANN [1]\0 - Mon\r\n"s, true},
        {"a log with LF line ends", "09:00 Up\n10:00 ANN [1] - Mon, 12-21-26\n", true},
        {"a log without a line end", "10:00 ANN [1] - Mon, 12-21-26", true},
        {"a bulletin this program wrote", *clean_run().bulletin, false},
        {"a bulletin's total line, not at the start", "a list\r\n" + kTotalLine, false},
        {"a display file of ANSI codes that holds a session marker", "\x1b[2J10:00 ANN [1] - Mon\r\n", false},
        {"an empty file", "", false},
        {"markers behind the end mark", "notes\r\n\x1A" + kLog, false},
        {"a marker behind a line past the limit, where the scan stops", kOtherLines + "\r\n" + kLog, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDirectory scratch;
        lay_out_board(scratch.path());
        test_support::write_file(scratch.file(kBulletinName), c.old_bulletin);
        const Outcome outcome = run_in(scratch.path());
        if (c.refused) {
            EXPECT_EQ(outcome.exit_status, kExitFailed);
            EXPECT_BYTES_EQ(console_through(Stage::creating) + report_line(kAccessError),
                            masked_locations(outcome.output));
            EXPECT_EQ(outcome.bulletin, c.old_bulletin);
            EXPECT_EQ(outcome.work, kWork);
        } else {
            EXPECT_EQ(outcome.exit_status, kExitDone);
            EXPECT_EQ(outcome.bulletin, clean_run().bulletin);
        }
        EXPECT_FALSE(outcome.replacement.has_value());
    }
}

// talvek.cfg's two lines swapped by a slip: the old bulletin is scanned as
// the log, and the board's log, named as the bulletin, stays as it is.
TEST(BoardFiles, SwappedConfigurationLinesLeaveTheLog)
{
    test_support::ScratchDirectory scratch;
    lay_out_board(scratch.path());
    test_support::write_file(scratch.file(kConfigName),
                             std::string(kBulletinName) + "\r\n" + kLogName + "\r\n");
    const Outcome outcome = run_in(scratch.path());
    EXPECT_EQ(outcome.exit_status, kExitFailed);
    EXPECT_TRUE(masked_locations(outcome.output).ends_with(report_line(kAccessError)))
        << test_support::show_bytes(outcome.output);
    EXPECT_EQ(outcome.log, kLog);
    EXPECT_EQ(outcome.bulletin, kOldBulletin);
    EXPECT_EQ(outcome.work, "");
    EXPECT_FALSE(outcome.replacement.has_value());
}

// The look at the old bulletin reads no more than decides: one block for a
// display file or a log that shows its first session line early, however
// large the file.
TEST(BoardFiles, LookAtTheOldBulletinStopsAtWhatDecides)
{
    struct Case {
        const char* name;
        std::string old_bulletin;
    };
    const Case cases[] = {
        {"a large display file", "@CLS@" + other_lines(200'000)},
        {"a large log", kLog + other_lines(200'000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDirectory scratch;
        lay_out_board(scratch.path());
        test_support::write_file(scratch.file(kBulletinName), c.old_bulletin);
        const std::string calls = scratch.file("calls.log");
        test_support::RunOptions options;
        options.environment = test_support::fault_environment("", calls);
        (void)run_in(scratch.path(), options);
        std::istringstream logged(test_support::read_file(calls));
        std::size_t reads = 0;
        for (std::string line; std::getline(logged, line);) {
            reads += line == std::string("read ") + kBulletinName ? 1u : 0u;
        }
        EXPECT_EQ(reads, 1u);
    }
}

}  // namespace
}  // namespace fault_suite
