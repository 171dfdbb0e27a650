// A test's changes to the table of system calls the platform layer makes
// (platform/posix_calls.h): entries set through `calls`, and the system's
// own put back when the test ends, a failed assertion included.
#pragma once

#include "platform/posix_calls.h"

namespace test_support {

struct ChangedSystemCalls {
    platform::PosixCalls& calls = platform::posix_calls;
    ChangedSystemCalls() = default;
    ChangedSystemCalls(const ChangedSystemCalls&) = delete;
    ChangedSystemCalls& operator=(const ChangedSystemCalls&) = delete;
    ~ChangedSystemCalls() { platform::posix_calls = platform::kSystemPosixCalls; }
};

}  // namespace test_support
