// The program as it ships, stopped at the very moment its new bulletin takes
// the old one's place, so that a test can kill it there and nowhere else:
// with TALVEK_STOP_AT_REPLACE=before it stops just before the first rename
// it tries (by handle, or by name), with =after just after the one that
// was done (a rename by handle the system refuses goes on to the rename by
// name). Stopped, it writes kStoppedSign to standard output and waits to be
// killed; one that is not killed ends after a minute with status 3. Without
// the variable it runs as the program does.
#include <cstdlib>
#include <string_view>

#include "platform/win32_calls.h"

namespace {

constexpr std::string_view kStoppedSign = "\r\n<stopped at the replace>\r\n";
constexpr DWORD kWaitToBeKilled = 60'000;
constexpr UINT kNotKilled = 3;

bool stops_after = false;

[[noreturn]] void stop_here()
{
    DWORD written = 0;
    (void)::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), kStoppedSign.data(),
                      static_cast<DWORD>(kStoppedSign.size()), &written, nullptr);  // the test waits for it
    ::Sleep(kWaitToBeKilled);
    ::ExitProcess(kNotKilled);
}

BOOL stopped_at_replace(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    if (stops_after && platform::kSystemWin32Calls.MoveFileExW(from, to, flags) == 0) {
        return FALSE;
    }
    stop_here();
}

BOOL stopped_at_rename(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size)
{
    if (stops_after &&
        platform::kSystemWin32Calls.SetFileInformationByHandle(file, kind, information, size) == 0) {
        return FALSE;
    }
    stop_here();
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
    platform::win32_calls.SetFileInformationByHandle = stopped_at_rename;
    return true;
}();

}  // namespace
