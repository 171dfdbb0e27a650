// A test's changes to the table of system calls the platform layer makes
// (platform/posix_calls.h, platform/win32_calls.h): entries set through
// `calls`, and the table as the test found it put back when the test ends,
// a failed assertion included. Found with a reader or a writer over bytes
// alive (support/byte_files.h), the table answers their files from memory:
// an entry set wholesale answers their handles too, so a test that reads
// or writes them builds on `found`, not on the system's own.
#pragma once

#if defined(_WIN32)
#include "platform/win32_calls.h"
#else
#include "platform/posix_calls.h"
#endif

namespace test_support {

#if defined(_WIN32)
using SystemCalls = platform::Win32Calls;
inline SystemCalls& system_calls = platform::win32_calls;
inline const SystemCalls& system_own_calls = platform::kSystemWin32Calls;
#else
using SystemCalls = platform::PosixCalls;
inline SystemCalls& system_calls = platform::posix_calls;
inline const SystemCalls& system_own_calls = platform::kSystemPosixCalls;
#endif

struct ChangedSystemCalls {
    SystemCalls& calls = system_calls;
    const SystemCalls found = system_calls;
    ChangedSystemCalls() = default;
    ChangedSystemCalls(const ChangedSystemCalls&) = delete;
    ChangedSystemCalls& operator=(const ChangedSystemCalls&) = delete;
    ~ChangedSystemCalls() { system_calls = found; }
};

}  // namespace test_support
