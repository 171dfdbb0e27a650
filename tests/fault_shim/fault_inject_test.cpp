// The shim itself: rules fire on exactly the call they name, through the
// real platform layer in process and through LD_PRELOAD for the binary.
#include "fault_inject.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

using platform::Refusal;

// Arms a fault rule, makes file calls through the platform layer and checks that the Refusal
// handed back matches the errno in the rule. The rules and their counters belong to the process,
// so the fixture clears them after each test. Files a test needs are written before its rule is
// set, so that setup cannot use up a count. Names such as "a.txt" are relative and rely on the
// scratch directory being the current one. The last test instead hands its rule to a separate
// process through the environment and reads back a log of the calls.
class FaultInject : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the test early, and before the scratch member is destroyed, so
    // no rule is left armed for the removal of the directory or for the next test.
    void TearDown() override { talvek_fault_clear(); }
    test_support::ScratchDirectory scratch;
};

TEST_F(FaultInject, ReadRuleFiresOnExactlyTheNthCallOnThatPath)
{
    test_support::write_file("other.txt", "0123456789");
    test_support::write_file("target.txt", "0123456789");
    // The count must belong to the path: the loop reads other.txt first each time round, so a
    // count over both files would reach three at the second read of other.txt.
    talvek_fault_set("call=read,path=target,nth=3,errno=EACCES");
    const platform::Opened other = platform::open_for_reading(platform::system_name("other.txt"));
    const platform::Opened target = platform::open_for_reading(platform::system_name("target.txt"));
    ASSERT_EQ(target.refusal, Refusal::none);
    char buffer[2];
    // Four reads of 2 bytes take at most 8 of the 10 bytes, so the end of the file plays no part.
    // The fourth call shows that the rule does not fire again.
    for (int call = 1; call <= 4; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(platform::read_block(other.file, buffer, sizeof buffer).refusal, Refusal::none);
        const platform::Transfer transfer = platform::read_block(target.file, buffer, sizeof buffer);
        EXPECT_EQ(transfer.refusal, call == 3 ? Refusal::access_refused : Refusal::none);
    }
    EXPECT_EQ(platform::close_file(other.file), Refusal::none);
    EXPECT_EQ(platform::close_file(target.file), Refusal::none);
}

TEST_F(FaultInject, LastingRuleFailsEveryCallFromTheNthOn)
{
    test_support::write_file("a.txt", "");
    talvek_fault_set("call=open,path=a.txt,nth=2,lasting=1,errno=ENOENT");
    for (int call = 1; call <= 4; ++call) {
        SCOPED_TRACE(call);
        const platform::Opened opened = platform::open_for_reading(platform::system_name("a.txt"));
        EXPECT_EQ(opened.refusal, call >= 2 ? Refusal::no_such_file : Refusal::none);
        // Only the first open yields a file to close; calls 2 to 4 are refused.
        if (opened.refusal == Refusal::none) {
            EXPECT_EQ(platform::close_file(opened.file), Refusal::none);
        }
    }
}

TEST_F(FaultInject, SetResetsTheCounters)
{
    test_support::write_file("a.txt", "");
    talvek_fault_set("call=open,path=a.txt,nth=2");
    EXPECT_EQ(platform::close_file(platform::open_for_reading(platform::system_name("a.txt")).file),
              Refusal::none);
    // One open has been counted by now. If the count were kept, the open below would be the second
    // and would be refused.
    talvek_fault_set("call=open,path=a.txt,nth=2");
    const platform::Opened opened = platform::open_for_reading(platform::system_name("a.txt"));
    EXPECT_EQ(opened.refusal, Refusal::none);
    EXPECT_EQ(platform::close_file(opened.file), Refusal::none);
}

TEST_F(FaultInject, TakenWritesThatManyBytesThenTheNextWriteFails)
{
    // The first write passes whole. The second puts down "cde" of "cdefgh" and meets the failure
    // when it goes on with the rest, hence a partial write with a count of 3. That uses up the
    // armed failure, so "ij" goes through and the file ends as "ab" + "cde" + "ij".
    talvek_fault_set("call=write,path=out.txt,nth=2,errno=ENOSPC,taken=3");
    const platform::Opened opened = platform::create_for_writing(platform::system_name("out.txt"));
    ASSERT_EQ(opened.refusal, Refusal::none);
    EXPECT_EQ(platform::write_block(opened.file, "ab", 2).count, 2u);
    const platform::Transfer transfer = platform::write_block(opened.file, "cdefgh", 6);
    EXPECT_EQ(transfer.refusal, Refusal::partial_write);
    EXPECT_EQ(transfer.count, 3u);
    EXPECT_EQ(platform::write_block(opened.file, "ij", 2).refusal, Refusal::none);
    EXPECT_EQ(platform::close_file(opened.file), Refusal::none);
    EXPECT_BYTES_EQ("abcdeij", test_support::read_file("out.txt"));
}

TEST_F(FaultInject, CreateIsToldFromOpenForReading)
{
    test_support::write_file("a.txt", "");
    // With no path the rule fits any file. The open for reading comes first, and would be refused
    // if it counted as a create. The file already exists, so it is the way of opening that tells
    // the two apart.
    talvek_fault_set("call=create,errno=EMFILE");
    const platform::Opened reading = platform::open_for_reading(platform::system_name("a.txt"));
    EXPECT_EQ(reading.refusal, Refusal::none);
    EXPECT_EQ(platform::close_file(reading.file), Refusal::none);
    EXPECT_EQ(platform::create_for_writing(platform::system_name("a.txt")).refusal, Refusal::no_handle_left);
}

TEST_F(FaultInject, NumericErrnoAndCloseStillReleasesTheDescriptor)
{
    talvek_fault_set(("call=close,path=a.txt,errno=" + std::to_string(EIO)).c_str());
    const platform::Opened opened = platform::create_for_writing(platform::system_name("a.txt"));
    EXPECT_EQ(platform::close_file(opened.file), Refusal::device_fault);
    // The descriptor is gone: closing it again is refused by the system.
    talvek_fault_clear();
    // With the rules cleared, and nothing opened in between that could reuse the descriptor, this
    // refusal can only come from the system.
    EXPECT_NE(platform::close_file(opened.file), Refusal::none);
}

// The folder of the files below, whole, for the rules that name a path
// from the root.
std::string scratch_folder;

// Gives back the refusal of the open, or else that of the close, so one return value serves rules
// on either call.
platform::Refusal open_and_close(const std::string& path)
{
    const platform::Opened opened = platform::open_for_reading(platform::system_name(path));
    if (opened.refusal != Refusal::none) {
        return opened.refusal;
    }
    return platform::close_file(opened.file);
}

// The platform layer walks a path a folder at a time and makes its call at
// the end relative to the last folder (openat, renameat, unlinkat): a rule
// still names the whole path, as an open by name was given it, and the
// walk's own opens of each folder as a place, and their closes, are no
// operation a rule counts.
TEST_F(FaultInject, CallsInAFolderGoByTheWholePath)
{
    struct Case {
        const char* name;
        const char* rule;
        // A plain function pointer, so the lambdas below can capture nothing; that is why the
        // scratch path is kept in a variable outside the test.
        platform::Refusal (*act)();
        Refusal refusal;
    };
    const Case cases[] = {
        {"open", "call=open,path=SUB/a.txt,errno=EACCES", [] { return open_and_close("SUB/a.txt"); },
         Refusal::access_refused},
        {"open from the root", "call=open,path=/SUB/a.txt,errno=EACCES",
         [] { return open_and_close(scratch_folder + "/SUB/a.txt"); }, Refusal::access_refused},
        {"open, the walk's places not counted", "call=open,path=SUB,nth=2,errno=EACCES",
         [] {
             // If the walk's open of SUB were counted, a.txt would be the second open and this
             // first pass would be refused. The lambda then returns none, which is not the refusal
             // expected, and the case fails.
             const Refusal first = open_and_close("SUB/a.txt");
             return first == Refusal::none ? open_and_close("SUB/a.txt") : Refusal::none;
         },
         Refusal::access_refused},
        {"close, the walk's places not counted", "call=close,path=SUB,errno=EIO",
         [] { return open_and_close("SUB/a.txt"); }, Refusal::device_fault},
        {"create", "call=create,path=SUB/out.txt,errno=EROFS",
         [] { return platform::create_for_writing(platform::system_name("SUB/out.txt")).refusal; },
         Refusal::write_protected},
        {"unlink", "call=unlink,path=SUB/a.txt,errno=EBUSY",
         [] { return platform::remove_file(platform::system_name("SUB/a.txt")); },
         Refusal::sharing_violation},
        {"rename, by the name moved", "call=rename,path=SUB/.a.txt.new,errno=EACCES",
         [] {
             const platform::SystemName target = platform::system_name("SUB/a.txt");
             // The rename rule names this file, the source of the move, and not the target a.txt.
             const platform::SystemName from = platform::replacement_name(target);
             const platform::Opened written = platform::create_replacement(from, platform::File{});
             if (written.refusal != Refusal::none) {
                 return written.refusal;
             }
             return platform::put_in_place(written.file, from, target);
         },
         Refusal::access_refused},
    };
    scratch_folder = scratch.path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the acts change the folder: the unlink case ends with
        // a.txt gone.
        std::filesystem::remove_all("SUB");
        std::filesystem::create_directory("SUB");
        test_support::write_file("SUB/a.txt", "a\r\n");
        talvek_fault_set(c.rule);
        EXPECT_EQ(c.act(), c.refusal);
        talvek_fault_clear();
        // The same act without the rule must succeed, which shows that the refusal above came from
        // the rule and not from the state of the folder.
        EXPECT_EQ(c.act(), Refusal::none);
    }
}

TEST_F(FaultInject, PreloadedIntoTheBinaryWithALog)
{
    test_support::write_file("talvek.cfg", "LOG.TXT\r\nBULL.TXT\r\n");
    const std::string log = scratch.file("calls.log");
    test_support::RunOptions options;
    // talvek_fault_set reaches only this process, so the rule and the log's name travel in the
    // environment of the program started.
    options.environment = test_support::fault_environment("call=open,path=talvek.cfg,errno=EACCES", log);
    const test_support::RunResult result = test_support::run_talvek(scratch.path(), options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find("\r\nPath/File access error in module TALVEK   at address "),
              std::string::npos)
        << test_support::show_bytes(result.output);
    // Clearing the screen may open the terminal by name first.
    const std::string calls = test_support::read_file(log);
    const std::string expected_end = "\nopen talvek.cfg\nFIRED open talvek.cfg\n";
    // Keeps the unsigned subtraction below from wrapping round when the log is too short. The
    // newline put before the log lets its first line match as a whole line: expected_end has 39
    // bytes, so a log of just those two lines, 38 bytes, is compared from offset 0.
    ASSERT_GE(calls.size() + 1, expected_end.size());
    EXPECT_BYTES_EQ(expected_end, ("\n" + calls).substr(calls.size() + 1 - expected_end.size()));
}

}  // namespace
