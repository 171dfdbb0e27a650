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
const std::vector<std::string> kTerminalEnvironment = {"LC_ALL=C.UTF-8", "NO_COLOR=", "TERM=xterm"};
constexpr std::string_view kLightCyan = "\x1b[0;96;40m";
constexpr std::string_view kReset = "\x1b[0m";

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
    return test_support::start_in_pty(command, scratch.path(), kTerminalEnvironment);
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
    // Colours are on at a terminal, each line starting with its own and
    // ending with them put back; the tty turns each line end into CR LF.
    EXPECT_BYTES_EQ(std::string(kLightCyan) + "before" + std::string(kReset) + "\r\n" +
                        std::string(kLightCyan) + std::string(kPrompt) + wipe_of_prompt() +
                        std::string(kReset) + "\r\n" + std::string(kLightCyan) + "after" +
                        std::string(kReset) + "\r\n",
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
    EXPECT_BYTES_EQ(std::string(kLightCyan) + "before" + std::string(kReset) + "\r\n" +
                        std::string(kLightCyan) + std::string(kPrompt) + wipe_of_prompt() +
                        std::string(kReset),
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
        {"/bin/sh", "-c", view_test::view_binary() + " --color=never - < pause.bbs"}, scratch.path(),
        kTerminalEnvironment);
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

// A prompt that does not fit on the row goes to the next one, and the
// cursor comes back to where it began: the text after the pause goes on
// where the PC's screen has it.
TEST(ViewAtTerminal, APromptPastTheRowsEndLeavesTheTextWhereItWas)
{
    test_support::ScratchDirectory scratch;
    const std::string sixty(60, 'x');
    test_support::write_file("late.bbs", "@0B@" + sixty + "@PAUSE@after\r\n");
    test_support::PtySession session = start_view(scratch, {"late.bbs"});
    ASSERT_TRUE(test_support::wait_for_screen(session, kPrompt));
    ASSERT_TRUE(test_support::still_running_after(session, kKeyDelay));
    test_support::type(session, "k");
    EXPECT_EQ(0, test_support::finish(session));
    EXPECT_BYTES_EQ(std::string(kLightCyan) + sixty + std::string(kReset) + "\r\n" + std::string(kLightCyan) +
                        std::string(kPrompt) + wipe_of_prompt() + "\x1b[A\r\x1b[60Cafter" +
                        std::string(kReset) + "\r\n",
                    session.screen);
}

// A screen cleared in a colour is that colour to its edges, at the
// terminal as on the PC: the terminal is cleared in it, and its rows are
// shown whole.
TEST(ViewAtTerminal, AClearedScreenTakesItsColour)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file("blue.bbs", "@1F@@CLS@blue\r\n");
    test_support::PtySession session = start_view(scratch, {"blue.bbs"});
    EXPECT_EQ(0, test_support::finish(session));
    const std::string white_on_blue = "\x1b[0;97;44m";
    EXPECT_BYTES_EQ(white_on_blue + "\x1b[H\x1b[2J" + std::string(kReset) + white_on_blue + "blue" +
                        std::string(76, ' ') + std::string(kReset) + "\r\n",
                    session.screen);
}

// NO_COLOR, and a terminal that calls itself dumb, get the characters
// alone: no colours, no clearing; --color=always still gives both.
TEST(ViewAtTerminal, NoColourAndADumbTerminalGetPlainText)
{
    struct EnvironmentCase {
        std::vector<std::string> environment;
        std::vector<std::string> options;
        std::string screen;
    };
    const std::string coloured = "\x1b[0;97;44m\x1b[H\x1b[2J\x1b[0m\x1b[0;97;44mblue" + std::string(76, ' ') +
                                 std::string(kReset) + "\r\n";
    const EnvironmentCase cases[] = {
        {{"NO_COLOR=1"}, {}, "blue\r\n"},
        {{"TERM=dumb"}, {}, "blue\r\n"},
        {{"NO_COLOR=1"}, {"--color=always"}, coloured},
        {{"TERM=dumb"}, {"--color=always"}, coloured},
        {{"NO_COLOR="}, {}, coloured},
    };
    for (const EnvironmentCase& c : cases) {
        test_support::ScratchDirectory scratch;
        test_support::write_file("blue.bbs", "@1F@@CLS@blue\r\n");
        std::vector<std::string> command = {view_test::view_binary()};
        command.insert(command.end(), c.options.begin(), c.options.end());
        command.emplace_back("blue.bbs");
        std::vector<std::string> environment = kTerminalEnvironment;
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        test_support::PtySession session = test_support::start_in_pty(command, scratch.path(), environment);
        EXPECT_EQ(0, test_support::finish(session));
        EXPECT_BYTES_EQ(c.screen, session.screen) << c.environment[0];
    }
}

// A terminal narrower than the screen gets each long row broken at its own
// width, and a note of it.
TEST(ViewAtTerminal, ANarrowTerminalGetsRowsBrokenAtItsWidth)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file("wide.bbs",
                             std::string(60, 'x') + "\r\nshort\r\n" + std::string(80, 'y') + "\r\n");
    test_support::PtySession session = test_support::start_in_pty(
        {"/bin/sh", "-c", "stty cols 40 && exec '" + view_test::view_binary() + "' --color=never wide.bbs"},
        scratch.path(), kTerminalEnvironment);
    EXPECT_EQ(0, test_support::finish(session));
    EXPECT_BYTES_EQ(std::string(40, 'x') + "\r\n" + std::string(20, 'x') + "\r\nshort\r\n" +
                        std::string(40, 'y') + "\r\n" + std::string(40, 'y') + "\r\n\r\n" +
                        "talvek-view: rows wider than the output's 40 columns were broken to fit: 2\r\n",
                    session.screen);
}

}  // namespace
