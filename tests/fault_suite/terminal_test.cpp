// A terminal that refuses a step of the key prompt: the run ends there
// rather than wait on, and the terminal's modes are as they were. (The key
// prompt at a terminal that answers is in the failure report's tests.)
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

TEST(Terminal, RefusedStepOfTheKeyPromptLeavesTheModesAsTheyWere)
{
    struct Case {
        const char* rules;
        bool key_is_read;
    };
    const Case cases[] = {
        {"call=tcsetattr,nth=1", false},  // no raw mode
        {"call=tcflush", false},          // type-ahead cannot be discarded
        {"call=tcsetattr,nth=2", true},   // no time limit for the rest of the key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        test_support::ScratchDirectory scratch;
        test_support::PtySession session =
            test_support::start_talvek_in_pty(scratch.path(), test_support::fault_environment(c.rules));
        ASSERT_TRUE(test_support::wait_for_screen(session, kPrompt))
            << test_support::show_bytes(session.screen);
        if (c.key_is_read) {
            ASSERT_TRUE(test_support::still_running_after(session, kPastThePause));
            test_support::type(session, "k");
        }
        EXPECT_EQ(test_support::finish(session), kExitFailed);
        std::string after = session.screen.substr(session.screen.find(kPrompt) + kPrompt.size());
        std::erase(after, '\r');
        EXPECT_BYTES_EQ("\n", after);
        EXPECT_TRUE(test_support::same_modes(session.initial, session.final_modes));
    }
}

}  // namespace
}  // namespace fault_suite
