/*
 * Checks how a failed run is told to the user, from single lines up to the whole program. The
 * `FailureReport` tests compare the report and reason lines byte for byte, then pass a failure and
 * a set of open files to `present_failure` with standard output diverted to a file. One more runs
 * the real talvek with redirected output. The `KeyPrompt` tests run it at a pseudo-terminal, wait
 * for the prompt, let a pause go by, type a key, and then look at the screen, the exit status and
 * the terminal modes. Both fixtures work in a scratch folder with no talvek.cfg, which is what
 * makes the real program fail.
 */
#include "common/failure_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "common/open_files.h"
#include "support/pty_session.h"
#include "support/report_lines.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

using test_support::read_file;

class FailureReport : public ::testing::Test {
protected:
    OpenFiles files;

    // What `operation` writes to standard output, and with `with_errors`
    // to standard error as well, in the order written.
    template <typename Operation>
    std::string standard_output_of(Operation&& operation, bool with_errors = false)
    {
        // Text already waiting in the stdio buffers must go out before the descriptors change, or
        // it would land in the capture.
        std::fflush(stdout);
        std::fflush(stderr);
        const int saved = ::dup(STDOUT_FILENO);
        const int saved_errors = ::dup(STDERR_FILENO);
        // O_TRUNC lets one test capture several times, as the loop over the report lines does,
        // without bytes left from the previous round.
        const int captured = ::open("stdout.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(captured, STDOUT_FILENO);
        // Both descriptors then share one open file and so one offset. Opening the file twice
        // would let the two streams overwrite each other and lose the order.
        if (with_errors) {
            ::dup2(captured, STDERR_FILENO);
        }
        ::close(captured);
        // Nothing flushes stdio between this call and the restore, so the operation has to get its
        // bytes to the descriptor before it returns in order to be captured.
        operation();
        ::dup2(saved, STDOUT_FILENO);
        ::dup2(saved_errors, STDERR_FILENO);
        ::close(saved);
        ::close(saved_errors);
        // Read after the restore, so a failed expectation in the caller prints to the real output.
        return read_file("stdout.bin");
    }

    test_support::ScratchDirectory scratch;
};

TEST_F(FailureReport, ReportLineBytes)
{
    struct Case {
        RunFailure failure;
        std::string line;
    };
    // The last four cases pin the boundary at 0x9800. Below it a report names the module and
    // address even when the number has no message (0x97FF); from it on the message stands alone
    // (0x9800, 0xFFFF). Addresses are two groups of four upper-case hex digits padded with zeros,
    // so {0, 7} gives 0000:0007.
    const Case cases[] = {
        {{53, {0x0012, 0x00AB}}, "\r\nFile not found in module TALVEK   at address 0012:00AB\r\n"},
        {{61, {0xBEEF, 0x0000}}, "\r\nDisk full in module TALVEK   at address BEEF:0000\r\n"},
        {{1, {0xABCD, 0xEF01}}, "\r\nUnprintable error in module TALVEK   at address ABCD:EF01\r\n"},
        {{0x9000, {0x0001, 0xFFFF}}, "\r\nString space corrupt in module TALVEK   at address 0001:FFFF\r\n"},
        {{0x97FF, {0, 7}}, "\r\nUnprintable error in module TALVEK   at address 0000:0007\r\n"},
        {{0x9800, {0x1234, 0x5678}}, "\r\n" + std::string(failure_message(0x9800)) + "\r\n"},
        {{0xFFFF, {0x1234, 0x5678}}, "\r\nUnprintable error\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.number);
        EXPECT_BYTES_EQ(c.line, standard_output_of([&] { write_failure_line(c.failure); }));
    }
}

TEST_F(FailureReport, ReasonLineBytes)
{
    struct Case {
        FailureReason reason;
        std::string line;
    };
    // Without a problem text the line is empty, even when a name, an errno and a remedy are set.
    // The remedy goes in parentheses after a system error text, but follows a colon when the errno
    // is 0. An empty name drops out with its colon. In the last case tab, ESC, DEL and CR become
    // \x09, \x1B, \x7F and \x0D, while 0x80 and 0xFF pass unchanged.
    const Case cases[] = {
        {{"BBS.LOG", {}, ENOENT, "fix"}, ""},
        {{"BBS.LOG", "cannot be read", 0, {}}, "talvek: BBS.LOG: cannot be read\n"},
        {{"BBS.LOG", "cannot be opened for reading", ENOENT, "mend it"},
         "talvek: BBS.LOG: cannot be opened for reading: No such file or directory (mend it)\n"},
        {{"talvek.cfg", "its lines end in LF alone", 0, "convert it"},
         "talvek: talvek.cfg: its lines end in LF alone: convert it\n"},
        {{{}, "a name is empty", EACCES, {}}, "talvek: a name is empty: Permission denied\n"},
        // What would move the cursor or start a sequence is shown, not acted on.
        {{"A\tB\x1B[2J\x7F\x80\xFF\r", "S", 0, {}}, "talvek: A\\x09B\\x1B[2J\\x7F\x80\xFF\\x0D: S\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_BYTES_EQ(c.line, reason_line(c.reason));
    }
}

TEST_F(FailureReport, ClosesEveryOpenFileAfterTheReport)
{
    test_support::write_file("input.txt", "A\r\n");
    TextLineReader& reader = open_reader(files, "input.txt");
    TextFileWriter& writer = create_writer(files, "out.txt");
    write_text(writer, "pending");
    end_line(writer);
    // The line is still in the writer's buffer here. This makes the later check meaningful: the
    // text can reach the file only through the closing.
    ASSERT_BYTES_EQ("", read_file("out.txt"));

    const RunFailure failure{62, {0x0010, 0x0020}};
    const std::string output = standard_output_of([&] { present_failure(failure, files, Console{}); });
    EXPECT_BYTES_EQ("\r\nInput past end of file in module TALVEK   at address 0010:0020\r\n", output);
    EXPECT_BYTES_EQ("pending\r\n", read_file("out.txt"));
    // The references are read after the closing, so closing has to mark the reader and writer as
    // closed while leaving the objects in place.
    EXPECT_FALSE(reader.open);
    EXPECT_FALSE(writer.open);
    EXPECT_TRUE(open_readers(files).empty());
    EXPECT_TRUE(open_writers(files).empty());
}

TEST_F(FailureReport, FailingCloseAddsALineAtTheSameLocationAndClosingGoesOn)
{
    // /dev/full opens normally but refuses written bytes with ENOSPC, so the short text is
    // accepted into the buffer and the error appears only when the file is closed.
    TextFileWriter& full = create_writer(files, "/dev/full");
    write_text(full, "lost");
    TextFileWriter& writer = create_writer(files, "out.txt");
    write_text(writer, "kept");

    // The location 0003:0042 must appear in both reports: the disk-full failure met while closing
    // takes over the location of the failure being presented.
    const RunFailure failure{53, {0x0003, 0x0042}, {"X", "cannot be found", 0, {}}};
    const std::string output = standard_output_of([&] { present_failure(failure, files, Console{}); }, true);
    // Each report line followed by its reason, on standard error.
    EXPECT_BYTES_EQ(
        "\r\nFile not found in module TALVEK   at address 0003:0042\r\n"
        "talvek: X: cannot be found\n"
        "\r\nDisk full in module TALVEK   at address 0003:0042\r\n"
        "talvek: /dev/full: cannot be written in full: No space left on device\n",
        output);
    // One refused close must not cost the other file its buffered text.
    EXPECT_BYTES_EQ("kept", read_file("out.txt"));
    EXPECT_TRUE(open_writers(files).empty());
}

TEST_F(FailureReport, StartUpKindIsTheMessageAloneAndTouchesNoFile)
{
    TextFileWriter& writer = create_writer(files, "out.txt");
    write_text(writer, "pending");
    // A location is given on purpose, to show that it is left out of the output for this kind.
    const RunFailure failure{failure::system_too_old, {0x0001, 0x0002}};
    const std::string output = standard_output_of([&] { present_failure(failure, files, Console{}); });
    EXPECT_BYTES_EQ("\r\n" + std::string(failure_message(failure::system_too_old)) + "\r\n", output);
    EXPECT_TRUE(writer.open);
}

// The whole failed run, from the outside: the report on standard output and
// exit status 1, with no key prompt when nobody sits at the console.
TEST_F(FailureReport, FailedRunExitsWithOneAndNoPromptWhenRedirected)
{
    const test_support::RunResult result = test_support::run_talvek(scratch.path());
    EXPECT_EQ(result.exit_status, kExitFailed);
    // The address is masked so that the comparison does not depend on where in the program the
    // failure arose.
    const std::string shown = test_support::masked_locations(result.output);
    EXPECT_TRUE(shown.ends_with(test_support::report_line("File not found")))
        << test_support::show_bytes(shown);
}

// At a pseudo-terminal: a person at the console.
class KeyPrompt : public ::testing::Test {
protected:
    // The terminal may turn the LF into CR LF, giving CR CR LF on the screen. The search still
    // matches, because it finds CR LF directly before the text.
    static constexpr std::string_view kPrompt = "\r\nHit any key to return to system";
    // Tests let this long pass after the prompt appears before typing the key, so that it counts
    // as an answer and is not discarded as type-ahead.
    static constexpr std::chrono::milliseconds kPastThePause{1000};

    test_support::PtySession start_failing_run() { return test_support::start_talvek_in_pty(scratch.path()); }

    // The screen bytes after the prompt.
    static std::string after_prompt(const test_support::PtySession& session)
    {
        const std::size_t at = session.screen.find(kPrompt);
        return at == std::string::npos ? "(no prompt)" : session.screen.substr(at + kPrompt.size());
    }

    test_support::ScratchDirectory scratch;
};

TEST_F(KeyPrompt, TypeAheadIsDiscardedAndTheKeyIsNotEchoed)
{
    test_support::PtySession session = start_failing_run();
    test_support::type(session, "typed ahead");
    ASSERT_TRUE(test_support::wait_for_screen(session, kPrompt)) << test_support::show_bytes(session.screen);
    // Had any byte of the early typing been taken as the key, the run would have ended by now.
    EXPECT_TRUE(test_support::still_running_after(session, kPastThePause));
    test_support::type(session, "k");
    EXPECT_EQ(test_support::finish(session), kExitFailed);
    std::string tail = after_prompt(session);
    std::erase(tail, '\r');  // the terminal may add a CR to each line end
    // A lone line end shows that the "k" was not echoed.
    EXPECT_BYTES_EQ("\n", tail);
    EXPECT_TRUE(test_support::same_modes(session.initial, session.final_modes));
}

TEST_F(KeyPrompt, ReportThenEmptyLineThenPrompt)
{
    test_support::PtySession session = start_failing_run();
    ASSERT_TRUE(test_support::wait_for_screen(session, kPrompt)) << test_support::show_bytes(session.screen);
    ASSERT_TRUE(test_support::still_running_after(session, kPastThePause));
    test_support::type(session, "k");
    EXPECT_EQ(test_support::finish(session), kExitFailed);
    // The search starts past the report's own leading line end, and skips whatever the screen
    // showed earlier.
    const std::size_t report = session.screen.find("File not found in module TALVEK ");
    ASSERT_NE(report, std::string::npos) << test_support::show_bytes(session.screen);
    std::string shown = session.screen.substr(report);
    std::erase(shown, '\r');  // the terminal may add a CR to each line end
    shown = test_support::masked_locations(shown);
    // The reason, on standard error, comes between the report and the
    // prompt.
    EXPECT_BYTES_EQ(
        "File not found in module TALVEK   at address XXXX:XXXX\n"
        "talvek: talvek.cfg (" +
            scratch.file("talvek.cfg") +
            "): cannot be opened for reading: No such file or directory (run talvek in the "
            "board's folder, where talvek.cfg is)\n\n"
            "Hit any key to return to system\n",
        shown);
}

// An arrow, a function key, a letter of two bytes: the run ends on the
// whole key, none of it shows, and the modes are as they were. After
// talvek, the shell compares the modes and shows whatever was left in the
// input.
TEST_F(KeyPrompt, KeyOfSeveralBytesIsTakenWhole)
{
    for (const std::string key : {"\x1b[A", "\x1b[15~", "\xc3\xa9"}) {
        SCOPED_TRACE(test_support::show_bytes(key));
        // The shell receives the talvek path as `$0`. With `min 0 time 5` a read gives up after
        // half a second, so `dd` cannot hang on an empty input; bytes the program failed to take
        // would show between "left:" and "end".
        test_support::PtySession session = test_support::start_in_pty(
            {"/bin/sh", "-c",
             "before=$(stty -g); \"$0\"; echo \"status $?\"; [ \"$(stty -g)\" = \"$before\" ] && echo same; "
             "stty -icanon min 0 time 5; printf 'left:'; dd bs=64 count=1 2>/dev/null | od -An -c; echo end",
             test_support::talvek_binary()},
            scratch.path());
        ASSERT_TRUE(test_support::wait_for_screen(session, kPrompt))
            << test_support::show_bytes(session.screen);
        ASSERT_TRUE(test_support::still_running_after(session, kPastThePause));
        test_support::type(session, key);
        ASSERT_TRUE(test_support::wait_for_screen(session, "end\r"))
            << test_support::show_bytes(session.screen);
        test_support::finish(session);
        std::string tail = after_prompt(session);
        std::erase(tail, '\r');
        // The first line end is talvek's own after the key. The status is checked here because
        // `finish` reports on the shell, not on talvek.
        EXPECT_BYTES_EQ("\nstatus 1\nsame\nleft:end\n", tail);
    }
}

TEST_F(KeyPrompt, InterruptKeyEndsTheWaitWithTheModesRestored)
{
    test_support::PtySession session = start_failing_run();
    ASSERT_TRUE(test_support::wait_for_screen(session, kPrompt)) << test_support::show_bytes(session.screen);
    ASSERT_TRUE(test_support::still_running_after(session, kPastThePause));
    // This is the byte Ctrl-C sends. The run must still end with the ordinary failure status, not
    // die from a signal with the modes left changed.
    test_support::type(session, "\x03");
    EXPECT_EQ(test_support::finish(session), kExitFailed);
    EXPECT_TRUE(test_support::same_modes(session.initial, session.final_modes));
}

// The check of the modes sees what a command leaves behind.
TEST_F(KeyPrompt, ModesLeftChangedAreSeen)
{
    test_support::PtySession session =
        test_support::start_in_pty({"/bin/sh", "-c", "stty raw -echo"}, scratch.path());
    EXPECT_EQ(test_support::finish(session), 0);
    // Without this counter-check, a comparison that always answered true would let the restore
    // tests pass.
    EXPECT_FALSE(test_support::same_modes(session.initial, session.final_modes));
}

TEST_F(KeyPrompt, NoPromptWhenEitherStreamIsRedirected)
{
    // Each round redirects one stream and leaves the other at the terminal, so neither alone is
    // enough for a prompt.
    for (const char* redirect : {"> out.txt", "< /dev/null"}) {
        SCOPED_TRACE(redirect);
        test_support::PtySession session = test_support::start_in_pty(
            {"/bin/sh", "-c", std::string("\"$0\" ") + redirect, test_support::talvek_binary()},
            scratch.path());
        EXPECT_EQ(test_support::finish(session), kExitFailed);
        EXPECT_EQ(session.screen.find("Hit any key"), std::string::npos)
            << test_support::show_bytes(session.screen);
    }
    // The file comes from the first round; the second does not write it. No terminal was in
    // between, so the CR LF is exactly as the program wrote it.
    const std::string redirected = read_file("out.txt");
    EXPECT_NE(redirected.find("\r\nFile not found in module TALVEK   at address "), std::string::npos);
    EXPECT_EQ(redirected.find("Hit any key"), std::string::npos);
}

}  // namespace
