// What may stand at the names a run opens before it starts: a second name
// of another file at the work file's, a named pipe or a socket at any of
// them, the board's log at the bulletin's. Each is refused before anything
// is written, and no run waits on another program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "fault_board.h"
#include "support/test_support.h"

namespace fault_suite {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace fault_suite
