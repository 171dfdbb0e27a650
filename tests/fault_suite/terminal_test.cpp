// The terminal after a key that sends several bytes: the run ends on the
// whole key, nothing of it shows, and the terminal's modes are as they were.
// (Type-ahead, the interrupt key and the prompt itself are in the failure
// report's tests.)
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fault_board.h"
#include "support/pty_session.h"
#include "support/test_support.h"

namespace fault_suite {
namespace {

constexpr std::chrono::milliseconds kPastThePause{600};
constexpr std::string_view kPrompt = "Hit any key to return to system";

TEST(Terminal, KeyOfSeveralBytesLeavesTheModesAsTheyWere)
{
    for (const std::string key : {"\x1b[A", "\x1b[15~", "\xc3\xa9"}) {
        SCOPED_TRACE(test_support::show_bytes(key));
        test_support::ScratchDirectory scratch;
        test_support::PtySession session = test_support::start_talvek_in_pty(scratch.path());
        ASSERT_TRUE(test_support::wait_for_screen(session, kPrompt)) << test_support::show_bytes(session.screen);
        ASSERT_TRUE(test_support::still_running_after(session, kPastThePause));
        test_support::type(session, key);
        EXPECT_EQ(test_support::finish(session), kExitFailed);
        std::string after = session.screen.substr(session.screen.find(kPrompt) + kPrompt.size());
        std::erase(after, '\r');
        EXPECT_BYTES_EQ("\n", after);
        EXPECT_TRUE(test_support::same_modes(session.initial, session.final_modes));
    }
}

}  // namespace
}  // namespace fault_suite
