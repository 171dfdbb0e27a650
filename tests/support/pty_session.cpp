/*
 * A command is forked onto one side of a new pseudo-terminal, and the test keeps the other side in
 * a PtySession that all later calls share. Every wait reads through collect, which appends to
 * `screen`, so bytes gathered by one call are still there for the next. reap stores the exit
 * status once, whichever call first notices the end. finish must come last, because it closes the
 * terminal that typing and reading the modes depend on.
 */
#include "support/pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/test_support.h"

extern char** environ;

namespace test_support {

namespace {

constexpr unsigned short kRows = 25;
constexpr unsigned short kColumns = 80;

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and never goes below 0, since poll takes a negative timeout as
// a wait without end.
int milliseconds_left(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads what the terminal has for us, waiting up to `wait_ms`; false once
// the command's side is gone.
bool collect(PtySession& session, int wait_ms)
{
    struct pollfd ready {
        session.terminal, POLLIN, 0
    };
    const int polled = ::poll(&ready, 1, wait_ms);
    // A timeout (0) and an interrupted poll both count as still open, so it is the caller's
    // deadline that ends its wait.
    if (polled <= 0) {
        return polled == 0 || errno == EINTR;
    }
    char buffer[4096];
    const ssize_t count = ::read(session.terminal, buffer, sizeof buffer);
    if (count <= 0) {
        // EIO: every descriptor of the command's side is closed.
        return count < 0 && errno == EINTR;
    }
    session.screen.append(buffer, static_cast<std::size_t>(count));
    return true;
}

// Takes the child's status at most once, since its process id may be reused after a successful
// waitpid. With WNOHANG, waitpid gives 0 for a running child, which is not its id, so the answer
// is false; with 0 as options the call blocks until the child ends.
bool reap(PtySession& session, int options)
{
    if (session.exited) {
        return true;
    }
    int status = 0;
    if (::waitpid(session.child, &status, options) != session.child) {
        return false;
    }
    session.exited = true;
    session.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

// Runs in the forked child. Failures leave through _exit, so exit handlers and stdio buffers
// copied from the test process are not run or flushed a second time.
[[noreturn]] void run_child(const std::vector<std::string>& command, const std::string& directory,
                            const std::vector<std::string>& environment)
{
    if (::chdir(directory.c_str()) != 0) {
        ::_exit(126);
    }
    // putenv keeps the pointer itself, not a copy. The strings last long enough because control
    // never goes back to their owner.
    for (const std::string& entry : environment) {
        ::putenv(const_cast<char*>(entry.c_str()));
    }
    std::vector<char*> arguments;
    for (const std::string& argument : command) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    ::execv(arguments[0], arguments.data());
    ::_exit(127);
}

}  // namespace

PtySession start_in_pty(const std::vector<std::string>& command, const std::string& directory,
                        const std::vector<std::string>& environment)
{
    // run_child uses the first element as the program path; an empty command would give execv a
    // null pointer there.
    if (command.empty()) {
        throw std::invalid_argument("no command");
    }
    PtySession session;
    int command_side = -1;
    struct winsize size {
        kRows, kColumns, 0, 0
    };
    if (::openpty(&session.terminal, &command_side, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    // Taken before the command runs, so no race with what it changes.
    ::tcgetattr(command_side, &session.initial);
    session.child = ::fork();
    if (session.child < 0) {
        ::close(session.terminal);
        ::close(command_side);
        throw std::runtime_error("fork failed");
    }
    if (session.child == 0) {
        ::close(session.terminal);
        if (::login_tty(command_side) != 0) {
            ::_exit(125);
        }
        run_child(command, directory, environment);
    }
    ::close(command_side);
    // With the parent's copy of the command's side closed, the command and its descendants are its
    // last holders. Were it still open here, collect would never see the terminal end.
    return session;
}

PtySession start_talvek_in_pty(const std::string& directory, const std::vector<std::string>& environment)
{
    return start_in_pty({talvek_binary()}, directory, environment);
}

void type(PtySession& session, std::string_view keys)
{
    while (!keys.empty()) {
        const ssize_t written = ::write(session.terminal, keys.data(), keys.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw std::runtime_error("cannot type at the terminal");
        }
        keys.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool wait_for_screen(PtySession& session, std::string_view text, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    // The whole screen is searched, so text shown before this call matches at once, and text split
    // over two reads is still found.
    while (session.screen.find(text) == std::string::npos) {
        const int left = milliseconds_left(deadline);
        if (left == 0 || !collect(session, left)) {
            return session.screen.find(text) != std::string::npos;
        }
    }
    return true;
}

bool still_running_after(PtySession& session, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    // Reading during the wait keeps a talkative command from blocking on a full terminal buffer.
    for (int left = milliseconds_left(deadline); left > 0; left = milliseconds_left(deadline)) {
        if (!collect(session, left)) {
            break;
        }
    }
    return !reap(session, WNOHANG);
}

int finish(PtySession& session, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    // Both loops share one deadline, and the screen is drained first because a command stuck on
    // output could not reach its exit.
    while (milliseconds_left(deadline) > 0 && collect(session, milliseconds_left(deadline))) {
    }
    // The terminal may stay open in a grandchild; the command itself is
    // what we wait for.
    while (!reap(session, WNOHANG) && milliseconds_left(deadline) > 0) {
        ::usleep(10'000);
    }
    if (!session.exited) {
        ::kill(session.child, SIGKILL);
        reap(session, 0);
        // Set even if the child exited by itself just before the kill, so a late run counts as
        // timed out.
        session.exit_status = -1;
    }
    if (session.terminal >= 0) {
        ::tcgetattr(session.terminal, &session.final_modes);
        ::close(session.terminal);
        // A second finish skips this block and returns the stored status.
        session.terminal = -1;
    }
    return session.exit_status;
}

struct termios terminal_modes(const PtySession& session)
{
    struct termios modes {};
    if (::tcgetattr(session.terminal, &modes) != 0) {
        throw std::runtime_error("tcgetattr failed");
    }
    return modes;
}

bool same_modes(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace test_support
