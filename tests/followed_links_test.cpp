// A path's links are followed by the platform layer itself, name by name,
// and the file opened must be the one the path led to as it was followed.
// The moment between the two, when a user who may write a folder on the
// path could swap it for a link, is made certain through the table of
// system calls: the look at the last name answers another file than the
// open then finds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/system_calls.h"
#include "support/test_support.h"

namespace {

using platform::kSystemPosixCalls;
using platform::Refusal;
using test_support::ChangedSystemCalls;

constexpr const char* kLog = "BBS.LOG";

// How many looks at the log's name answer another file, and how many opens
// of it were made.
int swapped_looks_left = 0;
int opens = 0;

void swap_the_path_between_look_and_open(platform::PosixCalls& calls)
{
    calls.lstat = [](const char* path, struct stat* status) {
        const int result = kSystemPosixCalls.lstat(path, status);
        if (result == 0 && std::strcmp(path, kLog) == 0 && swapped_looks_left > 0) {
            --swapped_looks_left;
            ++status->st_ino;  // the file the path led to then, before the swap
        }
        return result;
    };
    calls.open = [](const char* path, int flags, mode_t mode) {
        opens += std::strcmp(path, kLog) == 0 ? 1 : 0;
        return kSystemPosixCalls.open(path, flags, mode);
    };
}

TEST(FollowedLinks, FileOpenedIsTheOneThePathLedTo)
{
    struct Case {
        const char* name;
        int swapped_looks;
        Refusal refusal;
        int opens;
    };
    const Case cases[] = {
        {"nothing swapped", 0, Refusal::none, 1},
        {"swapped once, as the board renaming its log", 1, Refusal::none, 2},
        {"swapped at every try", 1000, Refusal::link_refused, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDirectory scratch;
        test_support::write_file(scratch.file(kLog), "log\r\n");
        ChangedSystemCalls changed;
        swap_the_path_between_look_and_open(changed.calls);
        swapped_looks_left = c.swapped_looks;
        opens = 0;
        const platform::Opened opened = platform::open_for_reading(platform::system_name(kLog));
        EXPECT_EQ(opened.refusal, c.refusal);
        EXPECT_EQ(opens, c.opens);
        if (opened.refusal == Refusal::none) {
            EXPECT_EQ(platform::close_file(opened.file), Refusal::none);
        }
    }
}

// The new bulletin no longer at its name when it is to be put in place (a
// folder on its path swapped for a link since it was made): not renamed,
// and the old bulletin stays as it was.
constexpr const char* kReplacement = ".DROPS.BBS.new";
bool replacement_moved = false;

TEST(FollowedLinks, ReplacementNoLongerAtItsNameIsNotPutInPlace)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file(scratch.file("DROPS.BBS"), "last night's\r\n");
    ChangedSystemCalls changed;
    replacement_moved = false;
    changed.calls.lstat = [](const char* path, struct stat* status) {
        const int result = kSystemPosixCalls.lstat(path, status);
        if (result == 0 && replacement_moved && std::strcmp(path, kReplacement) == 0) {
            ++status->st_ino;  // another file at the name, in the folder the link leads to
        }
        return result;
    };
    const platform::SystemName from = platform::system_name(kReplacement);
    const platform::Opened written = platform::create_replacement(from, platform::File{});
    ASSERT_EQ(written.refusal, Refusal::none);
    replacement_moved = true;
    EXPECT_EQ(platform::put_in_place(written.file, from, platform::system_name("DROPS.BBS")),
              Refusal::link_refused);
    EXPECT_EQ(test_support::read_file(scratch.file("DROPS.BBS")), "last night's\r\n");
    EXPECT_TRUE(test_support::file_exists(scratch.file(kReplacement)));
}

}  // namespace
