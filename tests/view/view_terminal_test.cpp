// talvek-view at a pseudo-terminal, as the sysop runs it: colours by
// default, and the board's pause: the prompt, one key, the prompt gone.
#include <gtest/gtest.h>

#include <string>

#include "support/pty_session.h"
#include "support/test_support.h"
#include "view_run.h"

namespace {

constexpr std::string_view kPrompt = "Press any key to continue";
constexpr std::chrono::milliseconds kKeyDelay{1000};

std::string wipe_of_prompt()
{
    const std::size_t size = kPrompt.size();
    return std::string(size, '\b') + std::string(size, ' ') + std::string(size, '\b');
}

test_support::PtySession start_view(const test_support::ScratchDirectory& scratch,
                                    const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {view_test::view_binary()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return test_support::start_in_pty(command, scratch.path());
}

TEST(ViewAtTerminal, PauseWaitsForOneKeyAndTakesThePromptBack)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file("pause.bbs", "@0B@before\r\n@PAUSE@\r\nafter\r\n");
    test_support::PtySession session = start_view(scratch, {"pause.bbs"});
    ASSERT_TRUE(test_support::wait_for_screen(session, kPrompt));
    // Keys pressed before the pause begins are thrown away, as the board
    // does: the key comes a full second after the prompt.
    EXPECT_TRUE(test_support::still_running_after(session, kKeyDelay));
    EXPECT_EQ(std::string::npos, session.screen.find("after"));
    test_support::type(session, "k");
    EXPECT_EQ(0, test_support::finish(session));
    // Colours are on at a terminal; the tty turns each line end into CR LF.
    EXPECT_BYTES_EQ("\x1b[0;37;40m\x1b[0;96;40mbefore\r\n" + std::string(kPrompt) + wipe_of_prompt() +
                        "\r\nafter\r\n\x1b[0m",
                    session.screen);
    EXPECT_TRUE(test_support::same_modes(session.initial, session.final_modes));
}

// The interrupt key at the pause stops the showing there, the colours
// put back, with the status of an interrupted command.
TEST(ViewAtTerminal, InterruptKeyAtThePauseStops)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file("pause.bbs", "@0B@before\r\n@PAUSE@\r\nafter\r\n");
    test_support::PtySession session = start_view(scratch, {"pause.bbs"});
    ASSERT_TRUE(test_support::wait_for_screen(session, kPrompt));
    ASSERT_TRUE(test_support::still_running_after(session, kKeyDelay));
    test_support::type(session, "\x03");
    EXPECT_EQ(130, test_support::finish(session));
    EXPECT_BYTES_EQ(
        "\x1b[0;37;40m\x1b[0;96;40mbefore\r\n" + std::string(kPrompt) + wipe_of_prompt() + "\x1b[0m",
        session.screen);
    EXPECT_TRUE(test_support::same_modes(session.initial, session.final_modes));
}

// An arrow key sends three bytes; the second pause must not take its tail.
TEST(ViewAtTerminal, AKeyOfSeveralBytesIsOneKey)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file("pauses.bbs", "one@PAUSE@two@PAUSE@three\r\n");
    test_support::PtySession session = start_view(scratch, {"--color=never", "pauses.bbs"});
    ASSERT_TRUE(test_support::wait_for_screen(session, kPrompt));
    ASSERT_TRUE(test_support::still_running_after(session, kKeyDelay));
    test_support::type(session, "\x1b[A");
    ASSERT_TRUE(test_support::wait_for_screen(session, "two" + std::string(kPrompt)));
    EXPECT_TRUE(test_support::still_running_after(session, kKeyDelay));
    test_support::type(session, " ");
    EXPECT_EQ(0, test_support::finish(session));
    EXPECT_BYTES_EQ("one" + std::string(kPrompt) + wipe_of_prompt() + "two" + std::string(kPrompt) +
                        wipe_of_prompt() + "three\r\n",
                    session.screen);
}

// With the file coming in on standard input nobody can press a key there:
// the pause is the marker line, and nothing waits.
TEST(ViewAtTerminal, NoWaitWhenTheFileIsStandardInput)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file("pause.bbs", "before\r\n@PAUSE@\r\nafter\r\n");
    test_support::PtySession session = test_support::start_in_pty(
        {"/bin/sh", "-c", view_test::view_binary() + " --color=never - < pause.bbs"}, scratch.path());
    EXPECT_EQ(0, test_support::finish(session));
    EXPECT_BYTES_EQ("before\r\n-- pause --\r\nafter\r\n", session.screen);
}

// The page form is a file for a browser, even at a terminal: a pause
// stands in the page and nothing waits for a key.
TEST(ViewAtTerminal, NoWaitForThePageForm)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file("pause.bbs", "before\r\n@PAUSE@\r\nafter\r\n");
    test_support::PtySession session = start_view(scratch, {"--html", "pause.bbs"});
    EXPECT_EQ(0, test_support::finish(session));
    EXPECT_EQ(std::string::npos, session.screen.find(kPrompt)) << session.screen;
    EXPECT_NE(std::string::npos, session.screen.find("after")) << session.screen;
}

}  // namespace
