// A path is walked by the platform layer itself, a folder at a time, each
// link judged before it is followed, and what is done at the path's end is
// done in the last folder the walk holds open. The moments a user who may
// write a folder on the path could swap it for a link are made certain
// through the table of system calls: between the look at the last name and
// the open, and between the walk and the open, create, rename or remove at
// its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/system_calls.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

using platform::kSystemPosixCalls;
using platform::Refusal;
using test_support::ChangedSystemCalls;

constexpr const char* kLog = "BBS.LOG";

// How many looks at the log's name answer another file, and how many opens
// of it were made. The walk looks at a name through a place opened for it
// (O_PATH), whose descriptor is kept here until its status is asked.
int swapped_looks_left = 0;
int opens = 0;
int look_at_log = -1;

void swap_the_path_between_look_and_open(platform::PosixCalls& calls)
{
    calls.openat = [](int folder, const char* path, int flags, mode_t mode) {
        const int descriptor = kSystemPosixCalls.openat(folder, path, flags, mode);
        if (std::strcmp(path, kLog) == 0) {
            if ((flags & O_PATH) != 0) {
                look_at_log = descriptor;
            } else {
                ++opens;
            }
        }
        return descriptor;
    };
    calls.fstat = [](int descriptor, struct stat* status) {
        const int result = kSystemPosixCalls.fstat(descriptor, status);
        if (result == 0 && descriptor == look_at_log && swapped_looks_left > 0) {
            --swapped_looks_left;
            ++status->st_ino;  // the file the path led to then, before the swap
        }
        look_at_log = descriptor == look_at_log ? -1 : look_at_log;
        return result;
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
    changed.calls.fstatat = [](int folder, const char* path, struct stat* status, int flags) {
        const int result = kSystemPosixCalls.fstatat(folder, path, status, flags);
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

// The board's folder, and the one its name is made to lead to: a user who
// may write the board folder moves the folder away and puts a link in its
// place, at the moment the walk is done and the call at the path's end is
// made. That call must be made in the folder walked, never through the link.
constexpr const char* kFolder = "PUB";
constexpr const char* kMoved = "PUB.old";
constexpr const char* kOther = "OTHER";
constexpr const char* kOthers = "the other folder's\r\n";
const char* const kOtherNames[] = {"BBS.LOG", "DROPS.BBS", "workfile.dat"};
bool swap_armed = false;
int swaps = 0;

// Once armed, the next call made at a path's end (no walk's look) swaps the
// folder first.
void swap_folder_for_link()
{
    if (!swap_armed) {
        return;
    }
    swap_armed = false;
    ++swaps;
    if (::rename(kFolder, kMoved) != 0 || ::symlink(kOther, kFolder) != 0) {
        ADD_FAILURE() << "the folder could not be swapped";
    }
}

void swap_folder_at_the_end_of_every_walk(platform::PosixCalls& calls)
{
    calls.openat = [](int folder, const char* path, int flags, mode_t mode) {
        if ((flags & O_PATH) == 0) {
            swap_folder_for_link();
        }
        return kSystemPosixCalls.openat(folder, path, flags, mode);
    };
    calls.renameat = [](int from_folder, const char* from, int to_folder, const char* to) {
        swap_folder_for_link();
        return kSystemPosixCalls.renameat(from_folder, from, to_folder, to);
    };
    calls.unlinkat = [](int folder, const char* path, int flags) {
        swap_folder_for_link();
        return kSystemPosixCalls.unlinkat(folder, path, flags);
    };
}

std::string in_folder(const char* name)
{
    return std::string(kFolder) + "/" + name;
}

platform::SystemName name_in_folder(const char* name)
{
    return platform::system_name(in_folder(name));
}

std::optional<std::string> contents(const std::string& path)
{
    if (!fs::is_regular_file(path)) {
        return std::nullopt;
    }
    return test_support::read_file(path);
}

std::vector<std::string> names_in(const char* folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FollowedLinks, FolderSwappedForALinkAfterTheWalkIsNotFollowed)
{
    struct Case {
        const char* name;
        // The call at the path's end, the swap armed just before it.
        void (*act)();
        const char* file;                     // in the folder moved away, after the call
        std::optional<std::string> contents;  // what it then holds; none: not there
    };
    const Case cases[] = {
        {"the log read",
         [] {
             swap_armed = true;
             const platform::Opened opened = platform::open_for_reading(name_in_folder("BBS.LOG"));
             ASSERT_EQ(opened.refusal, Refusal::none);
             char buffer[64];
             const platform::Transfer read = platform::read_block(opened.file, buffer, sizeof buffer);
             EXPECT_EQ(std::string(buffer, read.count), "the board's log\r\n");
             EXPECT_EQ(platform::close_file(opened.file), Refusal::none);
         },
         "BBS.LOG", "the board's log\r\n"},
        {"a file created in the bulletin's folder",
         [] {
             swap_armed = true;
             const platform::Opened created = platform::create_for_writing(name_in_folder("DROPS.BBS"));
             ASSERT_EQ(created.refusal, Refusal::none);
             EXPECT_EQ(platform::write_block(created.file, "new\r\n", 5).refusal, Refusal::none);
             EXPECT_EQ(platform::close_file(created.file), Refusal::none);
         },
         "DROPS.BBS", "new\r\n"},
        {"the new bulletin renamed into place",
         [] {
             const platform::SystemName target = name_in_folder("DROPS.BBS");
             const platform::SystemName from = platform::replacement_name(target);
             const platform::Opened written = platform::create_replacement(from, platform::File{});
             ASSERT_EQ(written.refusal, Refusal::none);
             EXPECT_EQ(platform::write_block(written.file, "new\r\n", 5).refusal, Refusal::none);
             swap_armed = true;
             EXPECT_EQ(platform::put_in_place(written.file, from, target), Refusal::none);
         },
         "DROPS.BBS", "new\r\n"},
        {"the work file removed",
         [] {
             swap_armed = true;
             EXPECT_EQ(platform::remove_file(name_in_folder("workfile.dat")), Refusal::none);
         },
         "workfile.dat", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDirectory scratch;
        fs::create_directory(kFolder);
        fs::create_directory(kOther);
        test_support::write_file(in_folder("BBS.LOG"), "the board's log\r\n");
        test_support::write_file(in_folder("DROPS.BBS"), "last night's\r\n");
        test_support::write_file(in_folder("workfile.dat"), "work\r\n");
        for (const char* name : kOtherNames) {
            test_support::write_file(std::string(kOther) + "/" + name, kOthers);
        }
        ChangedSystemCalls changed;
        swap_folder_at_the_end_of_every_walk(changed.calls);
        swaps = 0;

        c.act();

        EXPECT_EQ(swaps, 1);
        EXPECT_TRUE(fs::is_symlink(kFolder));
        EXPECT_EQ(contents(std::string(kMoved) + "/" + c.file), c.contents);
        // Nothing read, written, made or removed in the folder the link
        // leads to.
        EXPECT_EQ(names_in(kOther), std::vector<std::string>(std::begin(kOtherNames), std::end(kOtherNames)));
        for (const char* name : kOtherNames) {
            EXPECT_EQ(contents(std::string(kOther) + "/" + name), kOthers) << name;
        }
    }
}

// A link is read from the very link whose owner was judged, never by its
// name again: swapped for another link (another user's, where the test
// may give it away) between the look at its owner and the read of what it
// holds, the walk still goes where the judged link led.
int look_at_link = -1;

TEST(FollowedLinks, LinkIsReadFromTheLinkJudged)
{
    test_support::ScratchDirectory scratch;
    for (const char* folder : {"A", "B"}) {
        fs::create_directory(folder);
        test_support::write_file(std::string(folder) + "/" + kLog, std::string(folder) + "'s log\r\n");
    }
    ASSERT_EQ(::symlink("A", kFolder), 0);
    ChangedSystemCalls changed;
    look_at_link = -1;
    changed.calls.openat = [](int folder, const char* path, int flags, mode_t mode) {
        const int descriptor = kSystemPosixCalls.openat(folder, path, flags, mode);
        if ((flags & O_PATH) != 0 && std::strcmp(path, kFolder) == 0) {
            look_at_link = descriptor;
        }
        return descriptor;
    };
    changed.calls.fstat = [](int descriptor, struct stat* status) {
        const int result = kSystemPosixCalls.fstat(descriptor, status);
        if (descriptor == look_at_link) {
            look_at_link = -1;
            if (::unlink(kFolder) != 0 || ::symlink("B", kFolder) != 0) {
                ADD_FAILURE() << "the link could not be swapped";
            }
            if (::geteuid() == 0) {
                (void)::lchown(kFolder, test_support::kNobodyUser, test_support::kNobodyUser);
            }
        }
        return result;
    };
    const platform::Opened opened = platform::open_for_reading(platform::system_name(in_folder(kLog)));
    ASSERT_EQ(opened.refusal, Refusal::none);
    char buffer[64];
    const platform::Transfer read = platform::read_block(opened.file, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, read.count), "A's log\r\n");
    EXPECT_EQ(platform::close_file(opened.file), Refusal::none);
    EXPECT_EQ(fs::read_symlink(kFolder), "B");
}

}  // namespace
