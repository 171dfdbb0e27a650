// A terminal that refuses a step of the key prompt: the run ends there
// rather than wait on, and the terminal's modes are as they were; and a
// signal that ends either program while it waits for a key. (The key prompt
// at a terminal that answers is in the failure report's tests.)
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// The program a shell runs: the one child of the shell's process.
pid_t only_child_of(pid_t shell)
{
    const std::string children =
        "/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children";
    for (int tries = 0; tries < 500; ++tries) {
        std::ifstream listed(children);
        pid_t child = 0;
        if (listed >> child && child > 0) {
            return child;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Whether the terminal is out of its usual modes, as a program waiting for
// one key puts it.
bool waits_for_one_key(const test_support::PtySession& session)
{
    return (test_support::terminal_modes(session).c_lflag & ECHO) == 0;
}

// talvek at its key prompt and talvek-view at a pause, each ended by a
// signal whose default action ends a program (a hang-up, kill, Ctrl-C's or
// the quit key's signal, a user's, a timer's, a real-time one) sent to it,
// under dash, a shell that puts no terminal modes back itself: the modes
// are as they were before the program started, and the shell goes on
// after it.
TEST(Terminal, SignalWhileAKeyIsAwaitedPutsTheModesBack)
{
    struct Program {
        const char* name;
        std::vector<std::string> command;
        std::string_view waiting;  // on the screen once the program waits
    };
    const Program programs[] = {
        {"talvek at its key prompt", {test_support::talvek_binary()}, kPrompt},
        {"talvek-view at a pause", {TALVEK_VIEW_BINARY, "pause.bbs"}, "Press any key to continue"},
    };
    const int signals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,  SIGUSR2,
                           SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGRTMIN, SIGRTMAX};
    for (const Program& program : programs) {
        for (const int signal : signals) {
            SCOPED_TRACE(std::string(program.name) + ", signal " + std::to_string(signal));
            test_support::ScratchDirectory scratch;
            test_support::write_file(scratch.file("pause.bbs"), "before\r\n@PAUSE@\r\nafter\r\n");
            std::vector<std::string> command = {"/bin/dash", "-c", "\"$@\"; echo shell-goes-on", "dash"};
            command.insert(command.end(), program.command.begin(), program.command.end());
            test_support::PtySession session = test_support::start_in_pty(command, scratch.path());
            ASSERT_TRUE(test_support::wait_for_screen(session, program.waiting))
                << test_support::show_bytes(session.screen);
            for (int tries = 0; tries < 500 && !waits_for_one_key(session); ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_TRUE(waits_for_one_key(session));
            const pid_t waiting = only_child_of(session.child);
            ASSERT_GT(waiting, 0);
            ASSERT_EQ(::kill(waiting, signal), 0);
            EXPECT_TRUE(test_support::wait_for_screen(session, "shell-goes-on"));
            test_support::finish(session);
            EXPECT_TRUE(test_support::same_modes(session.initial, session.final_modes));
        }
    }
}

}  // namespace
}  // namespace fault_suite
