// The program as it ships, stopped at the very moment its new bulletin takes
// the old one's place, so that a test can kill it there and nowhere else:
// with TALVEK_STOP_AT_REPLACE=before it stops just before the rename, with
// =after just after it. Stopped, it writes kStoppedSign to standard output
// and waits to be killed; one that is not killed ends after a minute with
// status 3. Without the variable it runs as the program does.
#include <cstdlib>
#include <string_view>

#include "platform/win32_calls.h"

namespace {

constexpr std::string_view kStoppedSign = "\r\n<stopped at the replace>\r\n";
constexpr DWORD kWaitToBeKilled = 60'000;
constexpr UINT kNotKilled = 3;

bool stops_after = false;

BOOL stopped_at_replace(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    if (stops_after && platform::kSystemWin32Calls.MoveFileExW(from, to, flags) == 0) {
        return FALSE;
    }
    DWORD written = 0;
    (void)::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), kStoppedSign.data(),
                      static_cast<DWORD>(kStoppedSign.size()), &written, nullptr);  // the test waits for it
    ::Sleep(kWaitToBeKilled);
    ::ExitProcess(kNotKilled);
}

// Before main: the table is set before any code runs.
const bool stopping = [] {
    const char* const stop = std::getenv("TALVEK_STOP_AT_REPLACE");
    const std::string_view at = stop != nullptr ? stop : "";
    if (at != "before" && at != "after") {
        return false;
    }
    stops_after = at == "after";
    platform::win32_calls.MoveFileExW = stopped_at_replace;
    return true;
}();

}  // namespace
