// A command run at a pseudo-terminal, as a person at the console would run
// it: its standard input, output and error are the terminal, which is also
// its controlling terminal. The test types bytes, reads what the screen
// got, and waits for the exit.
//
//     test_support::PtySession session = test_support::start_talvek_in_pty(scratch.path());
//     ASSERT_TRUE(test_support::wait_for_screen(session, "Hit any key"));
//     test_support::type(session, "k");
//     EXPECT_EQ(test_support::finish(session), 1);
//     // session.screen holds every byte the terminal showed.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

inline constexpr std::chrono::milliseconds kPtyTimeout{10'000};

struct PtySession {
    pid_t child = -1;
    int terminal = -1;      // the controlling side of the pseudo-terminal
    std::string screen;     // every byte the command wrote so far
    termios initial{};      // the terminal's modes when the command started
    termios final_modes{};  // after finish: the modes the command left behind
    bool exited = false;
    int exit_status = -1;  // after finish: the exit status, -1 for a signal or a timeout
};

// Starts `command` (program path first, then its arguments) in `directory`
// at a new pseudo-terminal of 80 by 25, with `environment` (NAME=VALUE)
// added to the inherited one. Throws std::runtime_error when it cannot.
PtySession start_in_pty(const std::vector<std::string>& command, const std::string& directory,
                        const std::vector<std::string>& environment = {});

// The built talvek, with no arguments.
PtySession start_talvek_in_pty(const std::string& directory,
                               const std::vector<std::string>& environment = {});

// Types bytes at the terminal's keyboard.
void type(PtySession& session, std::string_view keys);

// Collects screen bytes until `text` has appeared (true) or the timeout
// has passed or the command has ended (false).
bool wait_for_screen(PtySession& session, std::string_view text,
                     std::chrono::milliseconds timeout = kPtyTimeout);

// Collects screen bytes for a while; true when the command is still
// running afterwards.
bool still_running_after(PtySession& session, std::chrono::milliseconds wait);

// Collects the rest of the screen and waits for the command to end; a
// command still running after the timeout is killed. Returns the exit
// status (-1 when killed or ended by a signal). Records the modes left
// behind in `final_modes`, then closes the terminal.
int finish(PtySession& session, std::chrono::milliseconds timeout = kPtyTimeout);

// The terminal's modes now.
struct termios terminal_modes(const PtySession& session);

// Whether two sets of modes agree on everything a program may change:
// the local, input and output flags and the control characters.
bool same_modes(const struct termios& a, const struct termios& b);

}  // namespace test_support
