// The platform layer through its table of system calls, answered as a real
// system would answer in moments a test cannot bring about by itself.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/system_calls.h"
#include "support/test_support.h"

namespace {

using platform::kSystemPosixCalls;
using platform::Refusal;
using test_support::ChangedSystemCalls;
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
    {"open",
     [](platform::PosixCalls& calls) {
         calls.open = [](const char* path, int flags, mode_t mode) {
             return interrupted() ? -1 : kSystemPosixCalls.open(path, flags, mode);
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

}  // namespace
