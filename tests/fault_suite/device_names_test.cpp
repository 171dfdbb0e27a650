// The failure kinds that come from device names in the configuration: a
// device that does not serve the direction asked for, a unit this machine
// does not have, and the screen as the bulletin failing at a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fault_board.h"
#include "support/pty_session.h"
#include "support/test_support.h"

namespace fault_suite {
namespace {

constexpr std::chrono::milliseconds kPastThePause{600};

struct DeviceCase {
    std::string log_path;
    std::string bulletin_path;
    std::string message;
    Stage stage;
    std::string work;  // what the work file holds afterwards
};

TEST(DeviceNames, RefusedDevicesEndTheRunWithTheirKind)
{
    const DeviceCase cases[] = {
        {"SCRN:", kBulletinName, "Bad file mode", Stage::scanning, kOldWork},
        {"LPT1:", kBulletinName, "Bad file mode", Stage::scanning, kOldWork},
        {kLogName, "KYBD:", "Bad file mode", Stage::creating, kWork},
        {"PIPE:", kBulletinName, "Device unavailable", Stage::scanning, kOldWork},
        {kLogName, "COM1:", "Device unavailable", Stage::creating, kWork},
        {kLogName, "LPT2:", "Device unavailable", Stage::creating, kWork},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.log_path + " / " + c.bulletin_path);
        test_support::ScratchDirectory scratch;
        lay_out_board(scratch.path());
        test_support::write_file(scratch.file(kConfigName), c.log_path + "\r\n" + c.bulletin_path + "\r\n");
        const Outcome outcome = run_in(scratch.path());
        EXPECT_EQ(outcome.exit_status, kExitFailed);
        const std::string shown = masked_locations(outcome.output);
        EXPECT_TRUE(shown.ends_with(report_line(c.message))) << test_support::show_bytes(shown);
        EXPECT_EQ(outcome.work, c.work);
        EXPECT_EQ(outcome.bulletin, kOldBulletin);
    }
}

// The screen is the one character device a run writes to: when it reports
// it is not ready, the run fails with "Device timeout" and the key prompt
// still comes, with the terminal's modes as they were.
TEST(DeviceNames, ScreenNotReadyAsTheBulletinIsADeviceTimeout)
{
    test_support::ScratchDirectory scratch;
    lay_out_board(scratch.path());
    test_support::write_file(scratch.file(kConfigName), std::string(kLogName) + "\r\nSCRN:\r\n");
    test_support::PtySession session = test_support::start_talvek_in_pty(
        scratch.path(), test_support::fault_environment("call=write,path=/dev/tty,errno=ENOMEDIUM"));
    ASSERT_TRUE(test_support::wait_for_screen(session, "Hit any key to return to system"))
        << test_support::show_bytes(session.screen);
    // Keys typed during the pause before the wait are discarded.
    ASSERT_TRUE(test_support::still_running_after(session, kPastThePause));
    test_support::type(session, "k");
    EXPECT_EQ(test_support::finish(session), kExitFailed);
    EXPECT_NE(session.screen.find("Device timeout in module TALVEK   at address "), std::string::npos)
        << test_support::show_bytes(session.screen);
    EXPECT_TRUE(test_support::same_modes(session.initial, session.final_modes));
    EXPECT_EQ(test_support::read_file(scratch.file(kWorkName)), kWork);
}

}  // namespace
}  // namespace fault_suite
