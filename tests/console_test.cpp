#include "common/console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"

namespace {

using test_support::read_file;
using test_support::write_file;

void write_board(const test_support::ScratchDirectory& scratch)
{
    write_file(scratch.file("talvek.cfg"), "bbs.log\r\nDROPS.BBS\r\n");
    write_file(scratch.file("bbs.log"),
               "10:00 JOHN SMITH [1] - LOGON Tue, 12-22-26\r\n"
               "10:05 DROPPING CARRIER\r\n");
}

// Runs talvek in `directory` with standard output a pipe that nobody reads:
// its read end is closed before the program starts, so every console write
// meets a broken pipe.
int run_with_closed_output(const std::string& directory)
{
    int output[2];
    if (::pipe(output) != 0) {
        return -2;
    }
    ::close(output[0]);
    const pid_t child = ::fork();
    if (child == 0) {
        // An ignored signal stays ignored across exec: start from the default.
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[1]);
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        const std::string binary = test_support::talvek_binary();
        ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Console, ClosedOutputPipeDoesNotEndTheRun)
{
    test_support::ScratchDirectory heard;
    write_board(heard);
    const test_support::RunResult normal = test_support::run_talvek(heard.path());
    ASSERT_EQ(normal.exit_status, 0) << test_support::show_bytes(normal.output);

    test_support::ScratchDirectory unheard;
    write_board(unheard);
    EXPECT_EQ(run_with_closed_output(unheard.path()), 0);
    EXPECT_BYTES_EQ(read_file(heard.file("DROPS.BBS")), read_file(unheard.file("DROPS.BBS")));
    EXPECT_FALSE(test_support::file_exists(unheard.file("workfile.dat")));
}

}  // namespace
