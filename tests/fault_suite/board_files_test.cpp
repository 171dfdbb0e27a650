// What may stand at the names a run opens before it starts: a second name
// of another file at the work file's, a named pipe or a socket at any of
// them, the board's log at the bulletin's. Each is refused before anything
// is written, and no run waits on another program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "fault_board.h"
#include "support/test_support.h"

namespace fault_suite {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPermissionDenied = "Permission denied";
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

}  // namespace
}  // namespace fault_suite
