// The platform layer through its table of system calls, answered as a real
// system would answer in moments a test cannot bring about by itself.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "platform/platform.h"
#include "support/byte_files.h"
#include "support/system_calls.h"
#include "support/test_support.h"

namespace {

using platform::kSystemPosixCalls;
using platform::Refusal;
using test_support::ChangedSystemCalls;
using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;

constexpr int kInterruptions = 3;
int interruptions_left = 0;
int interruptions_seen = 0;

// True, with errno EINTR, for the first kInterruptions calls: the call was
// interrupted by a signal before it did anything.
bool interrupted()
{
    if (interruptions_left == 0) {
        return false;
    }
    --interruptions_left;
    ++interruptions_seen;
    errno = EINTR;
    return true;
}

struct InterruptedCase {
    const char* name;
    void (*interrupt)(platform::PosixCalls& calls);
};

// Every call the layer makes again after EINTR, each interrupted a few
// times in a row in the middle of an open, a read and a write.
const InterruptedCase kInterruptedCases[] = {
    {"openat",
     [](platform::PosixCalls& calls) {
         calls.openat = [](int folder, const char* path, int flags, mode_t mode) {
             return interrupted() ? -1 : kSystemPosixCalls.openat(folder, path, flags, mode);
         };
     }},
    {"flock",
     [](platform::PosixCalls& calls) {
         calls.flock = [](int descriptor, int operation) {
             return interrupted() ? -1 : kSystemPosixCalls.flock(descriptor, operation);
         };
     }},
    {"ftruncate",
     [](platform::PosixCalls& calls) {
         calls.ftruncate = [](int descriptor, off_t length) {
             return interrupted() ? -1 : kSystemPosixCalls.ftruncate(descriptor, length);
         };
     }},
    {"read",
     [](platform::PosixCalls& calls) {
         calls.read = [](int descriptor, void* buffer, size_t size) {
             return interrupted() ? ssize_t{-1} : kSystemPosixCalls.read(descriptor, buffer, size);
         };
     }},
    {"write",
     [](platform::PosixCalls& calls) {
         calls.write = [](int descriptor, const void* bytes, size_t size) {
             return interrupted() ? ssize_t{-1} : kSystemPosixCalls.write(descriptor, bytes, size);
         };
     }},
};

TEST(PosixCalls, InterruptedCallsAreMadeAgain)
{
    for (const InterruptedCase& c : kInterruptedCases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDirectory scratch;
        write_file("old.txt", "old bytes");
        ChangedSystemCalls changed;
        c.interrupt(changed.calls);
        interruptions_left = kInterruptions;
        interruptions_seen = 0;

        const platform::Opened created = platform::create_for_writing(platform::system_name("old.txt"));
        ASSERT_EQ(created.refusal, Refusal::none);
        const std::string bytes = "new bytes";
        const platform::Transfer written = platform::write_block(created.file, bytes.data(), bytes.size());
        EXPECT_EQ(written.refusal, Refusal::none);
        EXPECT_EQ(written.count, bytes.size());
        ASSERT_EQ(platform::close_file(created.file), Refusal::none);

        const platform::Opened opened = platform::open_for_reading(platform::system_name("old.txt"));
        ASSERT_EQ(opened.refusal, Refusal::none);
        char buffer[64];
        const platform::Transfer read = platform::read_block(opened.file, buffer, sizeof buffer);
        EXPECT_EQ(read.refusal, Refusal::none);
        EXPECT_EQ(std::string(buffer, read.count), bytes);
        ASSERT_EQ(platform::close_file(opened.file), Refusal::none);

        EXPECT_EQ(interruptions_seen, kInterruptions);
        EXPECT_EQ(read_file("old.txt"), bytes);
    }
}

// Every regular file answered as one with a second name, as a hard link
// another user made would leave it.
int with_two_names(int descriptor, struct stat* status)
{
    const int result = kSystemPosixCalls.fstat(descriptor, status);
    if (result == 0 && S_ISREG(status->st_mode)) {
        status->st_nlink = 2;
    }
    return result;
}

TEST(PosixCalls, FileWithASecondNameIsNeverWritten)
{
    test_support::ScratchDirectory scratch;
    write_file("workfile.dat", "another user's bytes");
    ChangedSystemCalls changed;
    changed.calls.fstat = with_two_names;

    const platform::Opened work = platform::create_for_writing(platform::system_name("workfile.dat"));
    EXPECT_EQ(work.refusal, Refusal::link_refused);
    EXPECT_EQ(read_file("workfile.dat"), "another user's bytes");

    // Linked between its create and its check: refused, and the name made
    // for it gone again.
    const platform::Opened replacement =
        platform::create_replacement(platform::system_name(".DROPS.BBS.new"), platform::File{});
    EXPECT_EQ(replacement.refusal, Refusal::link_refused);
    EXPECT_FALSE(file_exists(".DROPS.BBS.new"));
}

std::vector<std::string> flushes_and_renames;

int noting_flush(int descriptor)
{
    struct stat status {};
    (void)kSystemPosixCalls.fstat(descriptor, &status);
    flushes_and_renames.push_back(S_ISDIR(status.st_mode) ? "flush folder" : "flush file");
    return kSystemPosixCalls.fsync(descriptor);
}

int noting_rename(int from_folder, const char* from, int to_folder, const char* to)
{
    flushes_and_renames.push_back("rename");
    return kSystemPosixCalls.renameat(from_folder, from, to_folder, to);
}

// The new bytes are on the disk before the name moves, and the move is on
// the disk after it, so that a power cut leaves the old file or the new
// one whole.
TEST(PosixCalls, ReplacementIsFlushedBeforeItsRenameAndTheFolderAfter)
{
    test_support::ScratchDirectory scratch;
    write_file("DROPS.BBS", "old");
    ChangedSystemCalls changed;
    changed.calls.fsync = noting_flush;
    changed.calls.renameat = noting_rename;
    flushes_and_renames.clear();

    const platform::SystemName target = platform::system_name("DROPS.BBS");
    const platform::SystemName from = platform::replacement_name(target);
    const platform::Opened written = platform::create_replacement(from, platform::File{});
    ASSERT_EQ(written.refusal, Refusal::none);
    const std::string bytes = "new";
    ASSERT_EQ(platform::write_block(written.file, bytes.data(), bytes.size()).refusal, Refusal::none);
    ASSERT_EQ(platform::put_in_place(written.file, from, target), Refusal::none);

    EXPECT_EQ(flushes_and_renames, (std::vector<std::string>{"flush file", "rename", "flush folder"}));
    EXPECT_EQ(read_file("DROPS.BBS"), bytes);
}

int refused_flush(int)
{
    errno = EIO;
    return -1;
}

// A flush the disk refuses is the replace's failure: the old file stays.
TEST(PosixCalls, RefusedFlushLeavesTheOldFile)
{
    test_support::ScratchDirectory scratch;
    write_file("DROPS.BBS", "old");
    ChangedSystemCalls changed;
    changed.calls.fsync = refused_flush;

    const platform::SystemName target = platform::system_name("DROPS.BBS");
    const platform::SystemName from = platform::replacement_name(target);
    const platform::Opened written = platform::create_replacement(from, platform::File{});
    ASSERT_EQ(written.refusal, Refusal::none);
    EXPECT_EQ(platform::put_in_place(written.file, from, target), Refusal::device_fault);
    EXPECT_EQ(read_file("DROPS.BBS"), "old");
}

int noting_removal(int folder, const char* path, int flags)
{
    flushes_and_renames.push_back("remove");
    return kSystemPosixCalls.unlinkat(folder, path, flags);
}

// A bulletin with a second name gets the new bytes copied into it: they are
// on the disk before the new file they came from goes.
TEST(PosixCalls, CopyInPlaceIsFlushedBeforeItsNewFileGoes)
{
    test_support::ScratchDirectory scratch;
    write_file("DROPS.BBS", "old bytes, longer than the new");
    ASSERT_EQ(::link("DROPS.BBS", "ALSO.BBS"), 0);
    const platform::SystemName target = platform::system_name("DROPS.BBS");
    const platform::SystemName from = platform::replacement_name(target);
    const platform::Opened replaced = platform::open_to_replace(target);
    ASSERT_EQ(replaced.refusal, Refusal::none);
    ASSERT_TRUE(platform::has_other_names(replaced.file));
    const platform::Opened written = platform::create_replacement(from, replaced.file);
    ASSERT_EQ(written.refusal, Refusal::none);
    const std::string bytes = "new";
    ASSERT_EQ(platform::write_block(written.file, bytes.data(), bytes.size()).refusal, Refusal::none);
    ChangedSystemCalls changed;
    changed.calls.fsync = noting_flush;
    changed.calls.unlinkat = noting_removal;
    flushes_and_renames.clear();

    ASSERT_EQ(platform::write_in_place(written.file, from, replaced.file), Refusal::none);
    EXPECT_EQ(flushes_and_renames, (std::vector<std::string>{"flush file", "remove"}));
    EXPECT_EQ(read_file("ALSO.BBS"), bytes);
}

// An attribute every new file in the folder is given (a security label),
// which the running user may not set: where the old file's is the same, it
// is left as it is; where it differs, the copy refused is the refusal.
constexpr char kLabel[] = "security.label";
int old_file = -1;
const char* new_files_label = "";

ssize_t listing_the_label(int, char* names, size_t size)
{
    if (size > 0) {
        std::memcpy(names, kLabel, sizeof kLabel);
    }
    return sizeof kLabel;
}

ssize_t answering_the_label(int descriptor, const char* name, void* value, size_t size)
{
    if (std::strcmp(name, kLabel) != 0) {
        errno = ENODATA;
        return -1;
    }
    const std::string label = descriptor == old_file ? "board" : new_files_label;
    if (size > 0) {
        std::memcpy(value, label.data(), std::min(size, label.size()));
    }
    return static_cast<ssize_t>(label.size());
}

int refusing_to_set(int, const char*, const void*, size_t, int)
{
    errno = EPERM;
    return -1;
}

TEST(PosixCalls, AttributeTheNewFileHasAlreadyIsNotSetAgain)
{
    test_support::ScratchDirectory scratch;
    write_file("DROPS.BBS", "old");
    const platform::SystemName target = platform::system_name("DROPS.BBS");
    const platform::SystemName from = platform::replacement_name(target);
    const platform::Opened replaced = platform::open_to_replace(target);
    ASSERT_EQ(replaced.refusal, Refusal::none);
    old_file = static_cast<int>(replaced.file.handle);
    ChangedSystemCalls changed;
    changed.calls.flistxattr = listing_the_label;
    changed.calls.fgetxattr = answering_the_label;
    changed.calls.fsetxattr = refusing_to_set;

    new_files_label = "board";
    const platform::Opened same = platform::create_replacement(from, replaced.file);
    EXPECT_EQ(same.refusal, Refusal::none);
    if (same.refusal == Refusal::none) {
        EXPECT_EQ(platform::close_file(same.file), Refusal::none);
        EXPECT_EQ(platform::remove_file(from), Refusal::none);
    }

    new_files_label = "folder";
    const platform::Opened other = platform::create_replacement(from, replaced.file);
    EXPECT_EQ(other.refusal, Refusal::access_refused);
    EXPECT_FALSE(file_exists(".DROPS.BBS.new"));
    EXPECT_EQ(platform::close_file(replaced.file), Refusal::none);
}

}  // namespace

// Readers and writers over bytes answer from memory through the same
// table: a test that changes it while one lives, or that has changed it
// before one is made, finds its calls and theirs as it left them.
int statuses_asked = 0;

int counted_status(int descriptor, struct stat* status)
{
    ++statuses_asked;
    return kSystemPosixCalls.fstat(descriptor, status);
}

TEST(PosixCalls, ReaderOverBytesReadsOnAfterATestPutItsCallsBack)
{
    BytesReader reader("first\r\nsecond\r\n", 4);
    EXPECT_EQ(read_line(reader), "first");
    {
        ChangedSystemCalls changed;
        changed.calls.fstat = counted_status;
    }
    EXPECT_EQ(read_line(reader), "second");
    EXPECT_TRUE(at_end(reader));
}

TEST(PosixCalls, WriterIntoBytesLeavesTheCallsATestSet)
{
    ChangedSystemCalls changed;
    changed.calls.fstat = counted_status;
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    statuses_asked = 0;
    {
        BytesWriter out;
        write_text(out, "in memory");
        // A file of the system's is still asked through the test's entry.
        struct stat status {};
        EXPECT_EQ(platform::posix_calls.fstat(pipe_ends[0], &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        close_writer(out);
        EXPECT_EQ(written_bytes(out), "in memory");
    }
    EXPECT_EQ(statuses_asked, 1);
    EXPECT_EQ(platform::posix_calls.fstat, &counted_status);
    (void)::close(pipe_ends[0]);  // the test's own pipe: nothing to lose
    (void)::close(pipe_ends[1]);
}
