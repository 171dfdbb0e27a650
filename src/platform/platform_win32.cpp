// The Win32 side of the seam: files, folders, the console and the process,
// mapped onto the refusal kinds the rest of the program decides on. Names
// are bytes in the board's code page, the OEM one: they are converted with
// it and opened through the wide calls. Only calls that 32-bit Windows XP
// already has are used (a console mode of Windows 10 is asked for, and may
// be refused, where a viewer wants ANSI colours).
#include "platform/platform.h"
#include "platform/win32_calls.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

constexpr Win32Calls kSystemWin32Calls = {
    .CreateFileW =
        [](LPCWSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security, DWORD disposition,
           DWORD flags,
           HANDLE like) { return ::CreateFileW(name, access, sharing, security, disposition, flags, like); },
    .CloseHandle = [](HANDLE handle) { return ::CloseHandle(handle); },
    .ReadFile = [](HANDLE file, LPVOID buffer, DWORD size, LPDWORD count,
                   LPOVERLAPPED where) { return ::ReadFile(file, buffer, size, count, where); },
    .WriteFile = [](HANDLE file, LPCVOID bytes, DWORD size, LPDWORD count,
                    LPOVERLAPPED where) { return ::WriteFile(file, bytes, size, count, where); },
    .FlushFileBuffers = [](HANDLE file) { return ::FlushFileBuffers(file); },
    .SetFilePointerEx = [](HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position,
                           DWORD method) { return ::SetFilePointerEx(file, distance, position, method); },
    .SetEndOfFile = [](HANDLE file) { return ::SetEndOfFile(file); },
    .LockFileEx = [](HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                     LPOVERLAPPED where) { return ::LockFileEx(file, flags, reserved, low, high, where); },
    .GetFileType = [](HANDLE file) { return ::GetFileType(file); },
    .GetFileInformationByHandle =
        [](HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
            return ::GetFileInformationByHandle(file, information);
        },
    .GetFileAttributesW = [](LPCWSTR name) { return ::GetFileAttributesW(name); },
    .SetFileAttributesW = [](LPCWSTR name,
                             DWORD attributes) { return ::SetFileAttributesW(name, attributes); },
    .DeleteFileW = [](LPCWSTR name) { return ::DeleteFileW(name); },
    .MoveFileExW = [](LPCWSTR from, LPCWSTR to, DWORD flags) { return ::MoveFileExW(from, to, flags); },
    .SetFileInformationByHandle =
        [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
            using SetInformation = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
            const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
            const FARPROC found =
                kernel != nullptr ? ::GetProcAddress(kernel, "SetFileInformationByHandle") : nullptr;
            if (found == nullptr) {
                ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
                return FALSE;
            }
            return reinterpret_cast<SetInformation>(reinterpret_cast<void*>(found))(file, kind, information,
                                                                                    size);
        },
    .FindFirstFileW = [](LPCWSTR pattern,
                         LPWIN32_FIND_DATAW found) { return ::FindFirstFileW(pattern, found); },
    .FindNextFileW = [](HANDLE search, LPWIN32_FIND_DATAW found) { return ::FindNextFileW(search, found); },
    .FindClose = [](HANDLE search) { return ::FindClose(search); },
    .GetFullPathNameW = [](LPCWSTR name, DWORD size, LPWSTR full,
                           LPWSTR* last_part) { return ::GetFullPathNameW(name, size, full, last_part); },
    .GetDriveTypeW = [](LPCWSTR root) { return ::GetDriveTypeW(root); },
    .GetModuleFileNameW = [](HMODULE module, LPWSTR name,
                             DWORD size) { return ::GetModuleFileNameW(module, name, size); },
    .DuplicateHandle =
        [](HANDLE from_process, HANDLE handle, HANDLE to_process, LPHANDLE copy, DWORD access, BOOL inherit,
           DWORD options) {
            return ::DuplicateHandle(from_process, handle, to_process, copy, access, inherit, options);
        },
    .CreateMutexW = [](LPSECURITY_ATTRIBUTES security, BOOL owned,
                       LPCWSTR name) { return ::CreateMutexW(security, owned, name); },
    .WaitForSingleObject = [](HANDLE object,
                              DWORD milliseconds) { return ::WaitForSingleObject(object, milliseconds); },
    .Sleep = [](DWORD milliseconds) { ::Sleep(milliseconds); },
    .SetErrorMode = [](UINT mode) { return ::SetErrorMode(mode); },
    .SetConsoleCtrlHandler = [](PHANDLER_ROUTINE handler,
                                BOOL add) { return ::SetConsoleCtrlHandler(handler, add); },
    .GetStdHandle = [](DWORD stream) { return ::GetStdHandle(stream); },
    .GetConsoleMode = [](HANDLE console, LPDWORD mode) { return ::GetConsoleMode(console, mode); },
    .SetConsoleMode = [](HANDLE console, DWORD mode) { return ::SetConsoleMode(console, mode); },
    .GetConsoleOutputCP = []() { return ::GetConsoleOutputCP(); },
    .SetConsoleOutputCP = [](UINT code_page) { return ::SetConsoleOutputCP(code_page); },
    .GetConsoleScreenBufferInfo =
        [](HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO screen) {
            return ::GetConsoleScreenBufferInfo(console, screen);
        },
    .FillConsoleOutputCharacterA =
        [](HANDLE console, CHAR character, DWORD count, COORD at, LPDWORD done) {
            return ::FillConsoleOutputCharacterA(console, character, count, at, done);
        },
    .FillConsoleOutputAttribute =
        [](HANDLE console, WORD attribute, DWORD count, COORD at, LPDWORD done) {
            return ::FillConsoleOutputAttribute(console, attribute, count, at, done);
        },
    .SetConsoleCursorPosition = [](HANDLE console,
                                   COORD at) { return ::SetConsoleCursorPosition(console, at); },
    .ReadConsoleInputW = [](HANDLE console, PINPUT_RECORD records, DWORD size,
                            LPDWORD count) { return ::ReadConsoleInputW(console, records, size, count); },
    .WriteConsoleInputW = [](HANDLE console, const INPUT_RECORD* records, DWORD size,
                             LPDWORD count) { return ::WriteConsoleInputW(console, records, size, count); },
    .FlushConsoleInputBuffer = [](HANDLE console) { return ::FlushConsoleInputBuffer(console); },
};

// Set before any code runs, so that a test program may change it as it
// starts.
constinit Win32Calls win32_calls = kSystemWin32Calls;

namespace {

constexpr DWORD kPauseMilliseconds = 150;
// Bytes that go to the console in one call; a console write may refuse a
// much larger block.
constexpr DWORD kConsoleChunk = 8192;
// Bytes read or written in one call when a program file is copied.
constexpr std::size_t kFileChunk = 1 << 20;
constexpr UINT kCodePage437 = 437;

struct ErrorRow {
    DWORD error_code;
    Calls calls;
    Refusal refusal;
};

// Codes of later systems, which the headers for Windows XP leave out.
constexpr DWORD kErrorVirusInfected = 225;
constexpr DWORD kErrorVirusDeleted = 226;
constexpr DWORD kErrorElevationRequired = 740;
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// Every code the program can meet at a file, row by row: a sharing or a
// mapping refusal, or a drive gone, must never pass for a device's failure.
// The device-level codes are the ones the system's critical-error handling
// reports (19 to 31), with their later relatives.
constexpr ErrorRow kErrorRows[] = {
    // Another program holds the file, or a part of it, or has it mapped.
    {ERROR_SHARING_VIOLATION, kAnyCall, Refusal::sharing_violation},
    {ERROR_LOCK_VIOLATION, kAnyCall, Refusal::sharing_violation},
    {ERROR_SHARING_BUFFER_EXCEEDED, kAnyCall, Refusal::sharing_violation},
    {ERROR_USER_MAPPED_FILE, kAnyCall, Refusal::sharing_violation},
    {ERROR_LOCK_FAILED, kAnyCall, Refusal::sharing_violation},
    {ERROR_DRIVE_LOCKED, kAnyCall, Refusal::sharing_violation},
    {ERROR_PATH_BUSY, kAnyCall, Refusal::sharing_violation},
    {ERROR_BUSY, kAnyCall, Refusal::sharing_violation},
    // The file may not be had this way.
    {ERROR_ACCESS_DENIED, kAnyCall, Refusal::access_refused},
    {ERROR_NETWORK_ACCESS_DENIED, kAnyCall, Refusal::access_refused},
    {ERROR_CANT_ACCESS_FILE, kAnyCall, Refusal::access_refused},
    {ERROR_DELETE_PENDING, kAnyCall, Refusal::access_refused},
    {kErrorVirusInfected, kAnyCall, Refusal::access_refused},
    {kErrorVirusDeleted, kAnyCall, Refusal::access_refused},
    {kErrorElevationRequired, kAnyCall, Refusal::access_refused},
    {ERROR_TOO_MANY_OPEN_FILES, kAnyCall, Refusal::no_handle_left},
    {ERROR_NOT_ENOUGH_MEMORY, kAnyCall, Refusal::no_handle_left},
    {ERROR_OUTOFMEMORY, kAnyCall, Refusal::no_handle_left},
    {ERROR_NO_SYSTEM_RESOURCES, kAnyCall, Refusal::no_handle_left},
    // A name that leads nowhere.
    {ERROR_FILE_NOT_FOUND, kOpening | at(Call::remove), Refusal::no_such_file},
    {ERROR_INVALID_NAME, kOpening | at(Call::remove), Refusal::no_such_file},
    {ERROR_FILENAME_EXCED_RANGE, kOpening, Refusal::no_such_file},
    {ERROR_CANT_RESOLVE_FILENAME, kOpening, Refusal::no_such_file},
    {ERROR_PATH_NOT_FOUND, at(Call::remove), Refusal::no_such_file},
    {ERROR_PATH_NOT_FOUND, kOpening | at(Call::list), Refusal::no_such_directory},
    {ERROR_INVALID_NAME, at(Call::list), Refusal::no_such_directory},
    {ERROR_INVALID_DRIVE, kOpening | at(Call::list), Refusal::no_such_directory},
    {ERROR_DIRECTORY, kOpening | at(Call::list), Refusal::no_such_directory},
    {ERROR_BAD_PATHNAME, kOpening | at(Call::list), Refusal::no_such_directory},
    {ERROR_BAD_NETPATH, kOpening | at(Call::list), Refusal::no_such_directory},
    {ERROR_BAD_NET_NAME, kOpening | at(Call::list), Refusal::no_such_directory},
    {ERROR_REM_NOT_LIST, kOpening | at(Call::list), Refusal::no_such_directory},
    // No room: for one more directory entry at a create, for the bytes of
    // a write.
    {ERROR_DISK_FULL, at(Call::create), Refusal::directory_full},
    {ERROR_HANDLE_DISK_FULL, at(Call::create), Refusal::directory_full},
    {kErrorDiskQuotaExceeded, at(Call::create), Refusal::directory_full},
    {ERROR_CANNOT_MAKE, at(Call::create), Refusal::directory_full},
    {ERROR_DISK_FULL, kWriting, Refusal::partial_write},
    {ERROR_HANDLE_DISK_FULL, kWriting, Refusal::partial_write},
    {kErrorDiskQuotaExceeded, kWriting, Refusal::partial_write},
    {ERROR_FILE_TOO_LARGE, kWriting, Refusal::partial_write},
    // The device's own faults.
    {ERROR_WRITE_PROTECT, kAnyCall, Refusal::write_protected},
    {ERROR_NOT_READY, kAnyCall, Refusal::not_ready},
    {ERROR_NO_MEDIA_IN_DRIVE, kAnyCall, Refusal::not_ready},
    {ERROR_NOT_DOS_DISK, kAnyCall, Refusal::unknown_medium},
    {ERROR_UNRECOGNIZED_MEDIA, kAnyCall, Refusal::unknown_medium},
    {ERROR_WRONG_DISK, kAnyCall, Refusal::unknown_medium},
    {ERROR_BAD_UNIT, kAnyCall, Refusal::unit_missing},
    {ERROR_DEV_NOT_EXIST, kAnyCall, Refusal::unit_missing},
    {ERROR_DEVICE_NOT_CONNECTED, kAnyCall, Refusal::unit_missing},
    {ERROR_OUT_OF_PAPER, kAnyCall, Refusal::out_of_paper},
    {ERROR_WRITE_FAULT, kAnyCall, Refusal::write_fault},
    {ERROR_CRC, kAnyCall, Refusal::device_fault},
    {ERROR_SEEK, kAnyCall, Refusal::device_fault},
    {ERROR_SECTOR_NOT_FOUND, kAnyCall, Refusal::device_fault},
    {ERROR_READ_FAULT, kAnyCall, Refusal::device_fault},
    {ERROR_GEN_FAILURE, kAnyCall, Refusal::device_fault},
    {ERROR_IO_DEVICE, kAnyCall, Refusal::device_fault},
    {ERROR_UNEXP_NET_ERR, kAnyCall, Refusal::device_fault},
    {ERROR_NETNAME_DELETED, kAnyCall, Refusal::device_fault},
};

Refusal refusal_for_call(DWORD error_code, Call call)
{
    for (const ErrorRow& row : kErrorRows) {
        if (row.error_code == error_code && (row.calls & at(call)) != 0) {
            return row.refusal;
        }
    }
    return Refusal::device_fault;
}

// The refusal for `error_code` at `call`, its code handed to a caller that
// asks for it.
Refusal refused_with(DWORD error_code, Call call, int* system_error)
{
    if (system_error != nullptr) {
        *system_error = static_cast<int>(error_code);
    }
    return refusal_for_call(error_code, call);
}

HANDLE handle_of(File file)
{
    return reinterpret_cast<HANDLE>(file.handle);
}

// Every byte of a single-byte code page has its character, so only a
// code page of two-byte characters can refuse bytes; what it refuses is
// left out, and the name then names nothing the board meant.
std::wstring wide_from(UINT code_page, std::string_view bytes)
{
    if (bytes.empty()) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    const int made = ::MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), length);
    wide.resize(static_cast<std::size_t>(made > 0 ? made : 0));
    return wide;
}

std::wstring wide_from_oem(std::string_view bytes)
{
    return wide_from(CP_OEMCP, bytes);
}

// No best fit: a character the OEM code page lacks becomes the code page's
// "?", never a letter it resembles ("a" for "\u00e3"), so that a name shown
// or compared in OEM bytes cannot pass for a neighbour's.
std::string oem_from_wide(std::wstring_view wide)
{
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0,
                                             nullptr, nullptr);
    if (length <= 0) {
        return std::string(wide.size(), '?');
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    const int made = ::WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(),
                                           length, nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(made > 0 ? made : 0));
    return bytes;
}

bool is_separator(wchar_t character)
{
    return character == L'\\' || character == L'/';
}

bool is_folder(const std::wstring& name)
{
    const DWORD attributes = win32_calls.GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring_view folder_part(std::wstring_view name)
{
    std::size_t end = name.size();
    while (end > 0 && !is_separator(name[end - 1])) {
        --end;
    }
    return name.substr(0, end);
}

std::wstring_view last_part(std::wstring_view name)
{
    return name.substr(folder_part(name).size());
}

// The folder a name's last part is looked for in exists ("" and "C:" are
// the current folders).
bool folder_of_last_part_exists(std::wstring_view name)
{
    const std::wstring_view folder = folder_part(name);
    if (folder.empty() || (folder.size() == 2 && folder[1] == L':')) {
        return true;
    }
    return is_folder(std::wstring(folder));
}

wchar_t upper_ascii(wchar_t character)
{
    return character >= L'a' && character <= L'z' ? static_cast<wchar_t>(character - L'a' + L'A') : character;
}

// The names the system keeps for its devices in every folder, in either
// case and whatever follows a dot ("NUL.LOG" is the null device, as is
// "nul .txt"); COM and LPT with a digit, superscripts included.
bool is_device_name(std::wstring_view part)
{
    constexpr std::wstring_view kDeviceNames[] = {L"CON",    L"PRN",     L"AUX",   L"NUL",
                                                  L"CONIN$", L"CONOUT$", L"CLOCK$"};
    part = part.substr(0, part.find(L'.'));
    while (!part.empty() && part.back() == L' ') {
        part.remove_suffix(1);
    }
    std::wstring upper(part);
    for (wchar_t& character : upper) {
        character = upper_ascii(character);
    }
    for (const std::wstring_view device : kDeviceNames) {
        if (upper == device) {
            return true;
        }
    }
    const bool port = upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT"));
    const wchar_t unit = port ? upper[3] : L'\0';
    return (unit >= L'1' && unit <= L'9') || unit == L'\u00b9' || unit == L'\u00b2' || unit == L'\u00b3';
}

bool has_device_part(std::wstring_view name)
{
    while (!name.empty()) {
        std::size_t end = 0;
        while (end < name.size() && !is_separator(name[end])) {
            ++end;
        }
        if (is_device_name(name.substr(0, end))) {
            return true;
        }
        name.remove_prefix(end < name.size() ? end + 1 : end);
    }
    return false;
}

// "\\.\" and "\\?\": the system's own name space of devices and raw paths.
bool is_device_space(std::wstring_view name)
{
    return name.size() >= 4 && is_separator(name[0]) && is_separator(name[1]) &&
           (name[2] == L'.' || name[2] == L'?') && is_separator(name[3]);
}

// How a name that POSIX would take as it stands, and Windows would not,
// stands to the calls: each is refused before the system sees it, as POSIX
// refuses it, so that the same board folder gives the same result.
enum class NameShape : std::uint8_t {
    plain,
    through_no_folder,  // nothing there to go through ("NODIR\..\X", "\\.\COM1")
    device_folder,      // a device name as a folder ("NUL\X.LOG"): no such folder
    device_at_end,      // the file a device name ("NUL.LOG") would open
    folder_ending,      // a trailing separator: the name of a folder ("DROPS.BBS\")
};

NameShape shape_of(const SystemName& name)
{
    const std::wstring_view text = name.text;
    if (name.through_no_folder || is_device_space(text)) {
        return NameShape::through_no_folder;
    }
    if (has_device_part(folder_part(text))) {
        return NameShape::device_folder;
    }
    if (is_device_name(last_part(text))) {
        return NameShape::device_at_end;
    }
    if (!text.empty() && is_separator(text.back())) {
        return NameShape::folder_ending;
    }
    return NameShape::plain;
}

// The folder a trailing separator ends, without it ("C:" for "C:\").
std::wstring without_trailing_separators(std::wstring_view name)
{
    while (!name.empty() && is_separator(name.back())) {
        name.remove_suffix(1);
    }
    return std::wstring(name.empty() ? std::wstring_view(L"\\") : name);
}

// Whether a "." or ".." of the name stands after something that is not a
// folder ("NODIR\..\X", "FILE.TXT\.\X"): the system would drop both as
// text, POSIX refuses the name.
bool passes_through_no_folder(const std::wstring& name)
{
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) {
            ++end;
        }
        const std::wstring_view part = std::wstring_view(name).substr(start, end - start);
        if ((part == L"." || part == L"..") && start > 0 && !is_folder(name.substr(0, start))) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The system's full path of a name, against its drive's current folder;
// empty when the system cannot make one.
std::wstring full_path_of(const std::wstring& name)
{
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            win32_calls.GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return {};
        }
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

bool is_drive_letter(wchar_t letter)
{
    return (letter >= L'a' && letter <= L'z') || (letter >= L'A' && letter <= L'Z');
}

char upper_drive(wchar_t letter)
{
    return static_cast<char>(letter >= L'a' ? letter - L'a' + L'A' : letter);
}

FileIdentity identity_from(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (win32_calls.GetFileInformationByHandle(handle, &information) == 0) {
        return {};
    }
    const std::uint64_t index =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return {true, information.dwVolumeSerialNumber, index};
}

Opened opened_as(HANDLE handle, bool program_device)
{
    Opened opened;
    opened.file.handle = reinterpret_cast<FileHandle>(handle);
    opened.file.character_device = program_device;
    if (!program_device) {
        opened.identity = identity_from(handle);
    }
    return opened;
}

Opened refused(Refusal refusal, DWORD error_code)
{
    Opened opened;
    opened.refusal = refusal;
    opened.system_error = static_cast<int>(error_code);
    return opened;
}

// The refusal of the call that has just failed, with the system's code.
Opened refused_at(Call call)
{
    const DWORD error_code = ::GetLastError();
    return refused(refusal_for_call(error_code, call), error_code);
}

// Two runs in one board folder must not share a file, and the sharing
// modes alone cannot say so for a file being read: it is shared for
// writing, for the board. Each run therefore locks one byte far past the
// end of every file it opens, shared while it reads and exclusive while it
// writes; a lock another run holds is a sharing violation. The byte lies
// where no data ever is, so the board, which takes no locks, never meets
// it. A lock refused for any other reason (an old file server that takes
// no lock so far out) is refused all the same, with the system's code: the
// run must never go on unguarded without a word.
constexpr DWORD kRunLockOffsetHigh = 0x7FFFFFFF;

// A file another program holds without sharing its deletion (an indexer,
// a virus scanner, a backup tool) is closed within moments: the delete is
// tried again for a little while before the refusal stands.
constexpr DWORD kDeletePauseMilliseconds = 50;
constexpr int kDeleteAttempts = 40;

// Closes a handle that is given up on before it was handed out.
Opened given_up(HANDLE handle, const Opened& refusal)
{
    win32_calls.CloseHandle(handle);
    return refusal;
}

Opened locked_for_the_run(HANDLE handle, DWORD exclusive)
{
    OVERLAPPED where{};
    where.OffsetHigh = kRunLockOffsetHigh;
    if (win32_calls.LockFileEx(handle, exclusive | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) == 0) {
        return given_up(handle, refused(Refusal::sharing_violation, ::GetLastError()));
    }
    return opened_as(handle, false);
}

// A name opened as a file that the system opened as something else (a
// pipe, a port, the console) is not one.
bool is_disk_file(HANDLE handle)
{
    return win32_calls.GetFileType(handle) == FILE_TYPE_DISK;
}

// Opening a name of these shapes for reading, as POSIX answers: a folder
// is refused for access, a name in no folder is no_such_directory, and a
// device's name is a file that is not there.
Opened refused_for_reading(const SystemName& name, NameShape shape)
{
    switch (shape) {
    case NameShape::device_at_end:
        return folder_of_last_part_exists(name.text)
                   ? refused(Refusal::no_such_file, ERROR_FILE_NOT_FOUND)
                   : refused(Refusal::no_such_directory, ERROR_PATH_NOT_FOUND);
    case NameShape::folder_ending:
        return is_folder(without_trailing_separators(name.text))
                   ? refused(Refusal::access_refused, ERROR_ACCESS_DENIED)
                   : refused(Refusal::no_such_directory, ERROR_PATH_NOT_FOUND);
    default:
        return refused(Refusal::no_such_directory, ERROR_PATH_NOT_FOUND);
    }
}

// Creating one, as POSIX answers: a name ending in a separator is a folder
// (refused for access) when its own folder is there; a device's name is a
// file the system will not let be made, refused for access too.
Opened refused_for_creating(const SystemName& name, NameShape shape)
{
    switch (shape) {
    case NameShape::device_at_end:
        return folder_of_last_part_exists(name.text)
                   ? refused(Refusal::access_refused, ERROR_ACCESS_DENIED)
                   : refused(Refusal::no_such_directory, ERROR_PATH_NOT_FOUND);
    case NameShape::folder_ending: {
        const std::wstring folder = without_trailing_separators(name.text);
        return folder_of_last_part_exists(folder) || is_folder(folder)
                   ? refused(Refusal::access_refused, ERROR_ACCESS_DENIED)
                   : refused(Refusal::no_such_directory, ERROR_PATH_NOT_FOUND);
    }
    default:
        return refused(Refusal::no_such_directory, ERROR_PATH_NOT_FOUND);
    }
}

// A symbolic link or another reparse point, opened as itself.
bool is_reparse_point(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    return win32_calls.GetFileInformationByHandle(handle, &information) != 0 &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           win32_calls.GetFileType(handle) == FILE_TYPE_CHAR &&
           win32_calls.GetConsoleMode(handle, &mode) != 0;
}

void write_all_ignoring_errors(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() < kConsoleChunk ? static_cast<DWORD>(bytes.size()) : kConsoleChunk;
        DWORD written = 0;
        if (win32_calls.WriteFile(handle, bytes.data(), chunk, &written, nullptr) == 0 || written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

HANDLE open_console_output()
{
    return win32_calls.CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

void clear_console(HANDLE console)
{
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (win32_calls.GetConsoleScreenBufferInfo(console, &screen) == 0) {
        return;
    }
    const COORD home{0, 0};
    const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
    DWORD done = 0;
    win32_calls.FillConsoleOutputCharacterA(console, ' ', cells, home, &done);
    win32_calls.FillConsoleOutputAttribute(console, screen.wAttributes, cells, home, &done);
    win32_calls.SetConsoleCursorPosition(console, home);
}

// Ctrl-C and Ctrl-Break at the key prompt are key presses: the process
// goes on, and a key-down record wakes the wait. The system calls this on
// a thread of its own; it touches nothing of the program.
BOOL WINAPI interrupt_as_key(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    const HANDLE input =
        win32_calls.CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (input != INVALID_HANDLE_VALUE) {
        INPUT_RECORD key{};
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.bKeyDown = TRUE;
        key.Event.KeyEvent.wRepeatCount = 1;
        key.Event.KeyEvent.wVirtualKeyCode = VK_CANCEL;
        DWORD written = 0;
        win32_calls.WriteConsoleInputW(input, &key, 1, &written);
        win32_calls.CloseHandle(input);
    }
    return TRUE;
}

// Ctrl-C arrives as its key (character 3) once processed input is off;
// Ctrl-Break as the key-down record interrupt_as_key writes.
bool is_interrupt(const KEY_EVENT_RECORD& key)
{
    return key.uChar.UnicodeChar == L'\x03' || key.wVirtualKeyCode == VK_CANCEL;
}

// Keys that only change what another key does, or switch a light on the
// keyboard: pressed alone (Alt to Alt-Tab away, Shift on its way to a
// capital) they are no answer.
bool is_modifier_or_lock(WORD key)
{
    switch (key) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

KeyPress wait_for_key_down(HANDLE input)
{
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (win32_calls.ReadConsoleInputW(input, &record, 1, &count) == 0) {
            return KeyPress::other;
        }
        if (count != 1 || record.EventType != KEY_EVENT || record.Event.KeyEvent.bKeyDown == 0) {
            continue;
        }
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (is_interrupt(key)) {
            return KeyPress::interrupt;
        }
        if (!is_modifier_or_lock(key.wVirtualKeyCode)) {
            return KeyPress::other;
        }
    }
}

// The status a run that the interrupt key ends with; the system calls the
// handler on a thread of its own, with nothing of the program to hand.
std::atomic<UINT> status_at_interrupt{0};

// Ends the process at once, as the system's own handling does, but with the
// status of a failed run. Closing the console and logging off keep the
// system's handling.
BOOL WINAPI end_at_interrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    (void)::TerminateProcess(::GetCurrentProcess(), status_at_interrupt.load());  // ends this very thread too
    return TRUE;
}

Opened duplicate_of_standard(DWORD stream, Call call)
{
    HANDLE copy = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    if (win32_calls.DuplicateHandle(process, win32_calls.GetStdHandle(stream), process, &copy, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS) == 0) {
        return refused_at(call);
    }
    return opened_as(copy, true);
}

std::string utf8_from_wide(std::wstring_view wide)
{
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

// The running program's own file name.
std::wstring running_program_name()
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            win32_calls.GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return {};
        }
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

// What stands at a name: nothing, a file of the disk, or something else (a
// folder, a device such as NUL or CON); with its identity.
enum class NameHolds : std::uint8_t { nothing, disk_file, other };
struct HeldName {
    NameHolds holds = NameHolds::nothing;
    FileIdentity identity;
};
HeldName held_at(const std::wstring& name)
{
    const HANDLE handle =
        win32_calls.CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    HeldName held;
    held.identity = identity_from(handle);
    BY_HANDLE_FILE_INFORMATION information{};
    const bool is_file = win32_calls.GetFileType(handle) == FILE_TYPE_DISK &&
                         win32_calls.GetFileInformationByHandle(handle, &information) != 0 &&
                         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    held.holds = is_file ? NameHolds::disk_file : NameHolds::other;
    win32_calls.CloseHandle(handle);
    return held;
}

// Creates `name`, which must not exist, writes all of `bytes` to the disk
// and closes it: 0, or the system's error (the file is then removed).
DWORD write_new_file(const std::wstring& name, std::string_view bytes)
{
    const HANDLE handle = win32_calls.CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return ::GetLastError();
    }
    DWORD error = win32_calls.GetFileType(handle) == FILE_TYPE_DISK ? 0 : ERROR_ACCESS_DENIED;
    while (error == 0 && !bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(bytes.size() < kFileChunk ? bytes.size() : kFileChunk);
        if (win32_calls.WriteFile(handle, bytes.data(), chunk, &written, nullptr) == 0) {
            error = ::GetLastError();
        } else if (written == 0) {
            error = ERROR_DISK_FULL;
        }
        bytes.remove_prefix(written);
    }
    if (error == 0 && win32_calls.FlushFileBuffers(handle) == 0) {
        error = ::GetLastError();
    }
    if (win32_calls.CloseHandle(handle) == 0 && error == 0) {
        error = ::GetLastError();
    }
    if (error != 0) {
        (void)win32_calls.DeleteFileW(name.c_str());  // ours, and partial; the report is the write's error
    }
    return error;
}

// How long a replace is tried while a reader (the board showing the old
// bulletin) holds the old file open without letting it be deleted.
constexpr int kReplaceTries = 20;
constexpr DWORD kReplaceWaitMilliseconds = 50;
// Tries at a name that another run takes between its create and its removal.
constexpr int kNameTries = 3;

// What a replace answers while another program holds the old file open
// without delete sharing.
bool is_held_open(DWORD error_code)
{
    return error_code == ERROR_SHARING_VIOLATION || error_code == ERROR_LOCK_VIOLATION ||
           error_code == ERROR_ACCESS_DENIED;
}

// The attributes the board or its sysop gave the old file, which the new one
// takes before it takes the old one's place. Read-only is not among them: a
// read-only old file is refused before anything is written.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A file as its folder holds it: its own name (the long one, in the letter
// case it was made with, whatever spelling reached it: a short name, another
// case) and its attributes.
struct FolderEntry {
    bool found = false;
    std::wstring path;
    DWORD attributes = 0;
};

// The system's search of one name, which matches it by its long name or its
// short one, blind to letter case; a name with a pattern character would
// match others, and is not searched.
FolderEntry folder_entry(const std::wstring& path)
{
    if (last_part(path).find_first_of(L"*?<>\"") != std::wstring_view::npos) {
        return {};
    }
    WIN32_FIND_DATAW found{};
    const HANDLE search = win32_calls.FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return {};
    }
    (void)win32_calls.FindClose(search);  // a search handle holds nothing to lose
    return {true, std::wstring(folder_part(path)) + found.cFileName, found.dwFileAttributes};
}

// The rename by handle of Windows 10 1709 and later, which the headers for
// older systems leave out: the class, and its flags (replace a file at the
// new name; take the old file's name away at once, as POSIX does, even
// while another program has it open with delete sharing).
constexpr int kFileRenameInfoEx = 22;
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// What a system answers that cannot rename by handle that way: no such
// call in kernel32 (Windows XP, where the table answers that itself), a
// class it does not know (Windows before 10 1709, and wine 8), or a file
// system without the POSIX rename (FAT, exFAT, most network shares), which
// refuses it as unsupported, as an invalid request or as an unknown level.
bool is_unsupported(DWORD error_code)
{
    return error_code == ERROR_CALL_NOT_IMPLEMENTED || error_code == ERROR_INVALID_PARAMETER ||
           error_code == ERROR_NOT_SUPPORTED || error_code == ERROR_INVALID_FUNCTION ||
           error_code == ERROR_INVALID_LEVEL;
}

// The system's own name of a file (\??\C:\..., \??\UNC\server\share\...),
// which a rename by handle takes as it stands: only the calls that take a
// name convert the usual spellings. Empty when there is no full path.
std::wstring system_name_of(const std::wstring& path)
{
    const std::wstring full = full_path_of(path);
    constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
    constexpr std::wstring_view kNetworkPrefix = L"\\\\";
    if (full.empty()) {
        return {};
    }
    if (full.starts_with(kLongPrefix)) {
        return L"\\??\\" + full.substr(kLongPrefix.size());
    }
    if (full.starts_with(kNetworkPrefix)) {
        return L"\\??\\UNC\\" + full.substr(kNetworkPrefix.size());
    }
    return L"\\??\\" + full;
}

// The rename record: the flags (where older headers have a one-byte
// ReplaceIfExists), no folder handle, and the new name's length in bytes
// and the name; in words, aligned for the handle.
std::vector<std::uint64_t> rename_record(DWORD flags, const std::wstring& name)
{
    const std::size_t name_bytes = name.size() * sizeof(wchar_t);
    const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t);
    std::vector<std::uint64_t> block((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
    std::byte* const bytes = reinterpret_cast<std::byte*>(block.data());
    std::memcpy(bytes, &flags, sizeof flags);
    const DWORD length = static_cast<DWORD>(name_bytes);
    std::memcpy(bytes + offsetof(FILE_RENAME_INFO, FileNameLength), &length, sizeof length);
    std::memcpy(bytes + offsetof(FILE_RENAME_INFO, FileName), name.data(), name_bytes);
    return block;
}

// Where the new file goes and how: by its open handle to the system's name
// of the old one where the system renames that way, else by name.
struct ReplaceWay {
    HANDLE renamed = INVALID_HANDLE_VALUE;  // none: by name
    std::vector<std::uint64_t> record;
};

ReplaceWay by_handle(HANDLE renamed, const std::wstring& to)
{
    const std::wstring name = system_name_of(to);
    if (name.empty()) {
        return {};
    }
    return {renamed, rename_record(kRenameReplaceIfExists | kRenamePosixSemantics, name)};
}

// A single rename that replaces the old file in one step, through to the
// disk before it returns. 0 when done, else the error.
DWORD replace_once(const ReplaceWay& way, const std::wstring& from, const std::wstring& to)
{
    if (way.renamed != INVALID_HANDLE_VALUE) {
        const DWORD size = static_cast<DWORD>(way.record.size() * sizeof(std::uint64_t));
        const auto kind = static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx);
        void* const record = const_cast<std::uint64_t*>(way.record.data());
        return win32_calls.SetFileInformationByHandle(way.renamed, kind, record, size) != 0
                   ? 0
                   : ::GetLastError();
    }
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    return win32_calls.MoveFileExW(from.c_str(), to.c_str(), flags) != 0 ? 0 : ::GetLastError();
}

// A replace tried again for about a second while a reader holds the old
// file: 0 when done, else the last error.
DWORD replace_retried(const ReplaceWay& way, const std::wstring& from, const std::wstring& to)
{
    DWORD error_code = replace_once(way, from, to);
    for (int tries = 1; tries < kReplaceTries && error_code != 0 && is_held_open(error_code); ++tries) {
        win32_calls.Sleep(kReplaceWaitMilliseconds);
        error_code = replace_once(way, from, to);
    }
    return error_code;
}

// A file with names other than the one it was opened by (a hard link
// another user made to a file of theirs): writing it would change the file
// under every name.
bool has_other_names(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    return win32_calls.GetFileInformationByHandle(handle, &information) != 0 &&
           information.nNumberOfLinks > 1;
}

// A replacement left at its name: one no handle holds was left by a run
// that was killed, and goes as soon as this open closes it (only that
// name goes, whatever other names its file has); one a run holds is a
// sharing violation.
Opened remove_left_over(const std::wstring& path)
{
    const HANDLE handle =
        win32_calls.CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return refused_at(Call::create);
    }
    (void)win32_calls.CloseHandle(handle);  // opened to be deleted, nothing written through it
    return {};
}

// A refusal of a file with other names, told apart from a symbolic link's.
Opened with_other_names(Opened opened)
{
    opened.other_names = true;
    return opened;
}

std::wstring hexadecimal(std::uint64_t value)
{
    constexpr std::wstring_view digits = L"0123456789ABCDEF";
    std::wstring text(16, L'0');
    for (std::size_t at = text.size(); at > 0; --at, value >>= 4) {
        text[at - 1] = digits[value & 0xF];
    }
    return text;
}

}  // namespace

Refusal refusal_for_system_error(int system_error, Call call)
{
    return refusal_for_call(static_cast<DWORD>(system_error), call);
}

// Others may read, write, rename and delete a file the program reads: the
// board writes its log while callers are on and rotates it when it will,
// and neither must stop the other.
// Windows follows a link the same way for the viewer as for a run.
Opened open_to_view(const SystemName& name)
{
    return open_for_reading(name);
}

Opened open_for_reading(const SystemName& name)
{
    if (const NameShape shape = shape_of(name); shape != NameShape::plain) {
        return refused_for_reading(name, shape);
    }
    const HANDLE handle = win32_calls.CreateFileW(
        name.text.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return refused_at(Call::open_read);
    }
    if (!is_disk_file(handle)) {
        return given_up(handle, refused(Refusal::no_such_file, ERROR_FILE_NOT_FOUND));
    }
    return locked_for_the_run(handle, 0);
}

// Others may only read a file the program writes: a second run meets a
// sharing violation, and the board can still show the old bulletin. The
// file is emptied only once it is locked, so that a file another run reads
// keeps what it has.
Opened create_for_writing(const SystemName& name)
{
    if (const NameShape shape = shape_of(name); shape != NameShape::plain) {
        return refused_for_creating(name, shape);
    }
    const HANDLE handle =
        win32_calls.CreateFileW(name.text.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return refused_at(Call::create);
    }
    if (is_reparse_point(handle)) {
        return given_up(handle, refused(Refusal::link_refused, ERROR_ACCESS_DENIED));
    }
    if (has_other_names(handle)) {
        return given_up(handle, with_other_names(refused(Refusal::link_refused, ERROR_ACCESS_DENIED)));
    }
    if (!is_disk_file(handle)) {
        return given_up(handle, refused(Refusal::access_refused, ERROR_ACCESS_DENIED));
    }
    const Opened locked = locked_for_the_run(handle, LOCKFILE_EXCLUSIVE_LOCK);
    if (locked.refusal != Refusal::none) {
        return locked;
    }
    if (win32_calls.SetEndOfFile(handle) == 0) {
        return given_up(handle, refused_at(Call::create));
    }
    return locked;
}

Opened open_own_file_for_reading(const SystemName& name)
{
    if (const NameShape shape = shape_of(name); shape != NameShape::plain) {
        return refused_for_reading(name, shape);
    }
    const HANDLE handle = win32_calls.CreateFileW(
        name.text.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return refused_at(Call::open_read);
    }
    if (is_reparse_point(handle)) {
        return given_up(handle, refused(Refusal::link_refused, ERROR_ACCESS_DENIED));
    }
    if (!is_disk_file(handle)) {
        return given_up(handle, refused(Refusal::no_such_file, ERROR_FILE_NOT_FOUND));
    }
    return locked_for_the_run(handle, 0);
}

// A link in the bulletin's place is not followed here: whoever made it, it
// is refused when the file is opened (the system keeps no owner the
// program could trust it by that the board's own machine would set).
ReplaceTarget replace_target(const SystemName& name)
{
    ReplaceTarget target;
    target.name = name;
    if (const NameShape shape = shape_of(name); shape != NameShape::plain) {
        const Opened refused = refused_for_creating(name, shape);
        target.refusal = refused.refusal;
        target.system_error = refused.system_error;
        return target;
    }
    const DWORD attributes = win32_calls.GetFileAttributesW(name.text.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error_code = ::GetLastError();
        if (error_code == ERROR_FILE_NOT_FOUND) {
            target.absent = true;
        } else {
            target.refusal = refusal_for_call(error_code, Call::create);
            target.system_error = static_cast<int>(error_code);
        }
        return target;
    }
    target.regular = (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return target;
}

// Shared for reading, as a file being written, and for deleting, so that
// nothing of the program's own stands in the way of the replace.
Opened open_to_replace(const SystemName& name)
{
    if (const NameShape shape = shape_of(name); shape != NameShape::plain) {
        return refused_for_creating(name, shape);
    }
    const HANDLE handle = win32_calls.CreateFileW(
        name.text.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return refused_at(Call::create);
    }
    if (is_reparse_point(handle)) {
        return given_up(handle, refused(Refusal::link_refused, ERROR_ACCESS_DENIED));
    }
    if (!is_disk_file(handle)) {
        return given_up(handle, refused(Refusal::access_refused, ERROR_ACCESS_DENIED));
    }
    return locked_for_the_run(handle, LOCKFILE_EXCLUSIVE_LOCK);
}

// A leading dot: no name the program takes may begin with one.
SystemName replacement_name(const SystemName& name)
{
    const std::wstring& path = name.text;
    const std::size_t separator = path.find_last_of(L"\\/:");
    const std::size_t name_start = separator == std::wstring::npos ? 0 : separator + 1;
    return {path.substr(0, name_start) + L"." + path.substr(name_start) + L".new", name.through_no_folder};
}

// The new file takes the old one's attributes as it takes its place
// (put_in_place); its access list is the folder's, inherited as by any file
// made there, so nothing is taken from `like` here.
Opened create_replacement(const SystemName& name, File)
{
    const std::wstring& wide = name.text;
    for (int tries = 0; tries < kNameTries; ++tries) {
        // Open for reading too, for a bulletin with other names, whose new
        // bytes are copied from it into the old file; and for deleting, which
        // a rename by handle needs.
        const HANDLE handle =
            win32_calls.CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A name another user gave the new file between its create and
        // now would keep what is written: the file is given up unwritten.
        if (handle != INVALID_HANDLE_VALUE && has_other_names(handle)) {
            (void)win32_calls.CloseHandle(handle);        // nothing was written through it
            (void)win32_calls.DeleteFileW(wide.c_str());  // ours; the link is the refusal reported
            return with_other_names(refused(Refusal::link_refused, ERROR_ACCESS_DENIED));
        }
        if (handle != INVALID_HANDLE_VALUE) {
            return locked_for_the_run(handle, LOCKFILE_EXCLUSIVE_LOCK);
        }
        const DWORD error_code = ::GetLastError();
        if (error_code != ERROR_FILE_EXISTS && error_code != ERROR_ALREADY_EXISTS) {
            return refused(refusal_for_call(error_code, Call::create), error_code);
        }
        if (const Opened removed = remove_left_over(wide); removed.refusal != Refusal::none) {
            return removed;
        }
    }
    return refused(Refusal::sharing_violation, ERROR_FILE_EXISTS);
}

// The new file is on the disk before its name takes the old one's place,
// so that a crash after the rename cannot leave the name on bytes never
// written; it is renamed to the old file's own name as the folder holds it,
// with its attributes. Renamed by its open handle where the system can
// (Windows 10 1709 and later, on NTFS), the old file goes even while the
// board shows it to a caller with delete sharing; elsewhere it is closed
// and renamed by name, which the system refuses while any program has the
// old file open.
Refusal put_in_place(File written, const SystemName& from, const SystemName& target, int* system_error)
{
    const HANDLE handle = handle_of(written);
    DWORD error_code = win32_calls.FlushFileBuffers(handle) != 0 ? 0 : ::GetLastError();
    const FolderEntry old = error_code == 0 ? folder_entry(target.text) : FolderEntry{};
    if (old.found) {
        const DWORD kept = old.attributes & kKeptAttributes;
        if (win32_calls.SetFileAttributesW(from.text.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL) ==
            0) {
            error_code = ::GetLastError();
        }
    }
    // Only a rename refused while a reader holds the old file is held open.
    const bool ready = error_code == 0;
    const std::wstring& to = old.found ? old.path : target.text;
    const ReplaceWay way = ready ? by_handle(handle, to) : ReplaceWay{};
    bool by_name = ready && way.renamed == INVALID_HANDLE_VALUE;
    if (way.renamed != INVALID_HANDLE_VALUE) {
        error_code = replace_retried(way, from.text, to);
        by_name = is_unsupported(error_code);
    }
    // The rename on the disk before the run is done, as a rename by name
    // written through is, as far as the file's flush takes it (on NTFS it
    // writes out the volume's log, which holds the rename). The rename is
    // made: a flush refused now leaves the new bulletin in place all the same.
    if (way.renamed != INVALID_HANDLE_VALUE && error_code == 0) {
        (void)win32_calls.FlushFileBuffers(handle);
    }
    if (const Refusal closing = close_file(written, system_error); closing != Refusal::none) {
        return closing;
    }
    if (by_name) {
        error_code = replace_retried({}, from.text, to);
    }
    if (error_code == 0) {
        return Refusal::none;
    }
    const Refusal refusal = refused_with(error_code, Call::replace, system_error);
    return ready && is_held_open(error_code) ? Refusal::sharing_violation : refusal;
}

bool has_other_names(File file)
{
    return has_other_names(handle_of(file));
}

bool is_pipe_or_socket(File file)
{
    return win32_calls.GetFileType(handle_of(file)) == FILE_TYPE_PIPE;
}

namespace {

// Bytes copied in one read and one write when a bulletin is written in place.
constexpr DWORD kCopyBlock = 64 * 1024;

// Every byte of `source`, from its start, written over `target` from its
// start: 0, or the system's error.
DWORD copy_from_start(HANDLE source, HANDLE target)
{
    const LARGE_INTEGER start{};
    if (win32_calls.SetFilePointerEx(source, start, nullptr, FILE_BEGIN) == 0 ||
        win32_calls.SetFilePointerEx(target, start, nullptr, FILE_BEGIN) == 0) {
        return ::GetLastError();
    }
    char block[kCopyBlock];
    for (;;) {
        DWORD count = 0;
        if (win32_calls.ReadFile(source, block, kCopyBlock, &count, nullptr) == 0) {
            return ::GetLastError();
        }
        if (count == 0) {
            return 0;
        }
        DWORD written = 0;
        if (win32_calls.WriteFile(target, block, count, &written, nullptr) == 0) {
            return ::GetLastError();
        }
        // A write that takes less is a full disk that gave no error.
        if (written != count) {
            return ERROR_DISK_FULL;
        }
    }
}

}  // namespace

Refusal write_in_place(File written, const SystemName& from, File replaced, int* system_error)
{
    const HANDLE source = handle_of(written);
    const HANDLE target = handle_of(replaced);
    DWORD error = copy_from_start(source, target);
    if (error == 0 && win32_calls.SetEndOfFile(target) == 0) {
        error = ::GetLastError();
    }
    // On the disk before the copy is given up, as a replacement is before
    // its rename.
    if (error == 0 && win32_calls.FlushFileBuffers(target) == 0) {
        error = ::GetLastError();
    }
    // Both are let go whatever happened; the first error is the one told.
    if (win32_calls.CloseHandle(target) == 0 && error == 0) {
        error = ::GetLastError();
    }
    if (win32_calls.CloseHandle(source) == 0 && error == 0) {
        error = ::GetLastError();
    }
    if (error != 0) {
        return refused_with(error, Call::write, system_error);
    }
    // The old file holds the new bytes: the copy they came from is done with.
    return remove_file(from, system_error);
}

int take_board_owners_rights()
{
    return 0;
}

bool unsafe_for_root(File)
{
    return false;
}

// A mutex named after the folder's volume and file index, whatever name
// the folder is reached by; the system closes it when the process ends,
// however it ends.
Opened hold_current_folder()
{
    const HANDLE folder =
        win32_calls.CreateFileW(L".", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return refused_at(Call::open_read);
    }
    const FileIdentity identity = identity_from(folder);
    win32_calls.CloseHandle(folder);
    if (!identity.known) {
        return refused(Refusal::no_such_file, ERROR_FILE_NOT_FOUND);
    }
    const std::wstring name =
        L"TALVEK-RUN-" + hexadecimal(identity.device) + L"-" + hexadecimal(identity.inode);
    HANDLE mutex = win32_calls.CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
    if (mutex == nullptr) {
        mutex = win32_calls.CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    }
    if (mutex == nullptr) {
        return refused(Refusal::no_handle_left, ::GetLastError());
    }
    const DWORD waited = win32_calls.WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        win32_calls.CloseHandle(mutex);
        return refused(Refusal::sharing_violation, ERROR_LOCK_VIOLATION);
    }
    Opened opened;
    opened.file.handle = reinterpret_cast<FileHandle>(mutex);
    return opened;
}

// A process without a console has no screen: a unit this machine lacks, as
// on POSIX without a controlling terminal.
Opened open_terminal_for_writing()
{
    const HANDLE handle = open_console_output();
    if (handle == INVALID_HANDLE_VALUE) {
        return refused(Refusal::unit_missing, ::GetLastError());
    }
    return opened_as(handle, true);
}

Opened open_standard_input()
{
    return duplicate_of_standard(STD_INPUT_HANDLE, Call::open_read);
}

Opened open_standard_output()
{
    return duplicate_of_standard(STD_OUTPUT_HANDLE, Call::create);
}

// The system's message, in the OEM code page the console shows, without
// the line end and full stop FormatMessageW ends it with.
std::string system_error_text(int system_error)
{
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(system_error), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (length == 0 || message == nullptr) {
        return "Error " + std::to_string(system_error);
    }
    std::wstring text(message, length);
    ::LocalFree(message);
    while (!text.empty() &&
           (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.')) {
        text.pop_back();
    }
    // Some messages run over several lines; the reason is told in one.
    std::wstring one_line;
    for (const wchar_t character : text) {
        if (character != L'\r') {
            one_line += character == L'\n' ? L' ' : character;
        }
    }
    return oem_from_wide(one_line);
}

Transfer read_block(File file, char* buffer, std::size_t capacity)
{
    DWORD count = 0;
    if (win32_calls.ReadFile(handle_of(file), buffer, static_cast<DWORD>(capacity), &count, nullptr) == 0) {
        const DWORD error_code = ::GetLastError();
        // A pipe whose writer has gone has ended, as a file does.
        if (error_code == ERROR_BROKEN_PIPE || error_code == ERROR_HANDLE_EOF) {
            return {Refusal::none, 0, 0};
        }
        return {refusal_for_call(error_code, Call::read), 0, static_cast<int>(error_code)};
    }
    return {Refusal::none, count, 0};
}

Transfer write_block(File file, const char* bytes, std::size_t size)
{
    std::size_t taken = 0;
    while (taken < size) {
        const std::size_t left = size - taken;
        const DWORD chunk =
            left < kConsoleChunk || !file.character_device ? static_cast<DWORD>(left) : kConsoleChunk;
        DWORD written = 0;
        if (win32_calls.WriteFile(handle_of(file), bytes + taken, chunk, &written, nullptr) == 0) {
            const DWORD error_code = ::GetLastError();
            return {refusal_for_call(error_code, Call::write), taken, static_cast<int>(error_code)};
        }
        // A write that takes nothing is a full disk that gave no error.
        if (written == 0) {
            return {Refusal::partial_write, taken, ERROR_DISK_FULL};
        }
        taken += written;
    }
    return {Refusal::none, taken, 0};
}

Refusal seek_to_end(File file, int* system_error)
{
    if (file.character_device) {
        return Refusal::none;
    }
    const LARGE_INTEGER distance{};
    if (win32_calls.SetFilePointerEx(handle_of(file), distance, nullptr, FILE_END) == 0) {
        return refused_with(::GetLastError(), Call::seek, system_error);
    }
    return Refusal::none;
}

Refusal seek_near_end(File file, std::uint64_t bytes, int* system_error)
{
    if (file.character_device || !is_disk_file(handle_of(file))) {
        return Refusal::none;
    }
    LARGE_INTEGER size{};
    if (win32_calls.SetFilePointerEx(handle_of(file), LARGE_INTEGER{}, &size, FILE_END) == 0) {
        return refused_with(::GetLastError(), Call::seek, system_error);
    }
    LARGE_INTEGER near_end{};
    near_end.QuadPart =
        static_cast<std::uint64_t>(size.QuadPart) > bytes ? size.QuadPart - static_cast<LONGLONG>(bytes) : 0;
    if (win32_calls.SetFilePointerEx(handle_of(file), near_end, nullptr, FILE_BEGIN) == 0) {
        return refused_with(::GetLastError(), Call::seek, system_error);
    }
    return Refusal::none;
}

Refusal close_file(File file, int* system_error)
{
    if (win32_calls.CloseHandle(handle_of(file)) == 0) {
        return refused_with(::GetLastError(), Call::close, system_error);
    }
    return Refusal::none;
}

// The rights of a folder are the access lists of Windows, which the
// refusal's own text tells of well enough.
FolderRights folder_rights(const SystemName&)
{
    return {};
}

// Opened for no access at all, so that neither a sharing mode nor a
// directory stands in the way.
FileIdentity identity_of(const SystemName& name)
{
    if (const NameShape shape = shape_of(name);
        shape != NameShape::plain && shape != NameShape::folder_ending) {
        return {};
    }
    const HANDLE handle =
        win32_calls.CreateFileW(name.text.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    const FileIdentity identity = identity_from(handle);
    win32_calls.CloseHandle(handle);
    return identity;
}

Refusal list_matching(const SystemName& pattern, std::vector<Match>& matches, int* system_error)
{
    if (const NameShape shape = shape_of(pattern); shape != NameShape::plain) {
        const bool folder_there =
            shape == NameShape::device_at_end && folder_of_last_part_exists(pattern.text);
        return folder_there ? Refusal::none : Refusal::no_such_directory;
    }
    const std::size_t separator = pattern.text.find_last_of(L"\\/");
    const std::wstring directory =
        separator == std::wstring::npos ? L"" : pattern.text.substr(0, separator + 1);
    WIN32_FIND_DATAW found{};
    const HANDLE search = win32_calls.FindFirstFileW(pattern.text.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error_code = ::GetLastError();
        return error_code == ERROR_FILE_NOT_FOUND ? Refusal::none
                                                  : refused_with(error_code, Call::list, system_error);
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            matches.push_back({oem_from_wide(found.cFileName), {directory + found.cFileName}});
        }
    } while (win32_calls.FindNextFileW(search, &found) != 0);
    // The end of the listing, or a refusal in the middle of it (a drive
    // gone), which is not the end: a delete must not miss files unsaid.
    const DWORD error_code = ::GetLastError();
    (void)win32_calls.FindClose(search);  // a search handle holds nothing to lose
    return error_code == ERROR_NO_MORE_FILES ? Refusal::none
                                             : refused_with(error_code, Call::list, system_error);
}

Refusal remove_file(const SystemName& name, int* system_error)
{
    if (const NameShape shape = shape_of(name); shape != NameShape::plain) {
        return shape == NameShape::device_at_end ? Refusal::no_such_file : Refusal::no_such_directory;
    }
    for (int attempt = 1;; ++attempt) {
        if (win32_calls.DeleteFileW(name.text.c_str()) != 0) {
            return Refusal::none;
        }
        const DWORD error_code = ::GetLastError();
        if (error_code != ERROR_SHARING_VIOLATION || attempt == kDeleteAttempts) {
            return refused_with(error_code, Call::remove, system_error);
        }
        win32_calls.Sleep(kDeletePauseMilliseconds);
    }
}

// The system keeps a current folder for every drive; GetFullPathNameW of
// "D:" names drive D's, of "." the current drive's.
DriveFolder current_folder(std::string_view drive)
{
    DriveFolder folder;
    if (!drive.empty()) {
        folder.drive = upper_drive(static_cast<wchar_t>(drive[0]));
        const wchar_t root[] = {static_cast<wchar_t>(folder.drive), L':', L'\\', L'\0'};
        if (win32_calls.GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) {
            folder.refusal = Refusal::unit_missing;
            return folder;
        }
    }
    const std::wstring full = full_path_of(drive.empty() ? std::wstring(L".") : wide_from_oem(drive));
    // A folder on a network share has no drive letter: no board name can
    // reach it relatively.
    if (full.size() < 3 || !is_drive_letter(full[0]) || full[1] != L':') {
        folder.refusal = Refusal::unit_missing;
        return folder;
    }
    folder.drive = upper_drive(full[0]);
    folder.path = oem_from_wide(std::wstring_view(full).substr(2));
    return folder;
}

// The system's own full path, so that a listing splits it where the system
// does; "." and ".." are checked before the system drops them as text.
// A name that ends in a device's name is kept as it is: the system's full
// path of it would be the device's own, and the calls refuse it anyway.
SystemName system_name(std::string_view name)
{
    const std::wstring wide = wide_from_oem(name);
    const std::wstring full = is_device_name(last_part(wide)) ? std::wstring() : full_path_of(wide);
    return {full.empty() ? wide : full, passes_through_no_folder(wide)};
}

std::string command_word(std::string_view text)
{
    constexpr std::string_view plain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._/\\:-";
    if (!text.empty() && text.find_first_not_of(plain) == std::string_view::npos) {
        return std::string(text);
    }
    // A program's own command line takes \" for a quote inside quotes.
    std::string quoted = "\"";
    for (const char byte : text) {
        quoted += byte == '"' ? std::string("\\\"") : std::string(1, byte);
    }
    return quoted + "\"";
}

std::string shown_path(std::string_view full_path)
{
    return std::string(full_path);
}

Opened open_port(std::string_view unit, bool for_writing)
{
    const std::wstring device = L"\\\\.\\" + wide_from_oem(unit);
    const HANDLE handle = win32_calls.CreateFileW(device.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                                                  0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error_code = ::GetLastError();
        const bool absent = error_code == ERROR_FILE_NOT_FOUND || error_code == ERROR_PATH_NOT_FOUND;
        return refused(absent ? Refusal::unit_missing : refusal_for_call(error_code, Call::open_read),
                       error_code);
    }
    return opened_as(handle, true);
}

bool standard_input_is_terminal()
{
    return is_console(win32_calls.GetStdHandle(STD_INPUT_HANDLE));
}

bool standard_output_is_terminal()
{
    return is_console(win32_calls.GetStdHandle(STD_OUTPUT_HANDLE));
}

// WriteFile hands the bytes over as they are, CR LF included: no second
// translation, at the console as in a file or a pipe.
void write_standard_output(std::string_view bytes)
{
    const HANDLE output = win32_calls.GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE) {
        write_all_ignoring_errors(output, bytes);
    }
}

void write_standard_error(std::string_view bytes)
{
    const HANDLE error = win32_calls.GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
        write_all_ignoring_errors(error, bytes);
    }
}

// ANSI sequences need ENABLE_VIRTUAL_TERMINAL_PROCESSING, which consoles
// before Windows 10 refuse: there the mode stays as it was and only the code
// page changes.
TerminalOutputState prepare_terminal_output()
{
    constexpr DWORD kVirtualTerminalProcessing = 0x0004;
    const HANDLE output = win32_calls.GetStdHandle(STD_OUTPUT_HANDLE);
    TerminalOutputState state;
    DWORD mode = 0;
    if (!is_console(output) || win32_calls.GetConsoleMode(output, &mode) == 0) {
        return state;
    }
    state.changed = true;
    state.code_page = win32_calls.GetConsoleOutputCP();
    state.mode = mode;
    // Either refused, the console shows what it showed before: code page
    // 437's characters, or the colour sequences as text.
    (void)win32_calls.SetConsoleOutputCP(CP_UTF8);
    (void)win32_calls.SetConsoleMode(output, mode | kVirtualTerminalProcessing);
    return state;
}

void restore_terminal_output(const TerminalOutputState& state)
{
    if (!state.changed) {
        return;
    }
    const HANDLE output = win32_calls.GetStdHandle(STD_OUTPUT_HANDLE);
    // The code page and mode it had a moment ago: nothing more to do if the
    // console refuses them now.
    (void)win32_calls.SetConsoleOutputCP(state.code_page);
    (void)win32_calls.SetConsoleMode(output, state.mode);
}

void clear_screen()
{
    const HANDLE output = win32_calls.GetStdHandle(STD_OUTPUT_HANDLE);
    if (is_console(output)) {
        clear_console(output);
        return;
    }
    const HANDLE console = open_console_output();
    if (console != INVALID_HANDLE_VALUE) {
        clear_console(console);
        win32_calls.CloseHandle(console);
    }
}

KeyPress wait_for_key()
{
    const HANDLE input = win32_calls.GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (!is_console(input) || win32_calls.GetConsoleMode(input, &saved) == 0) {
        return KeyPress::other;
    }
    // The handler makes Ctrl-C and Ctrl-Break keys, so the modes are always
    // put back; once processed input is off, Ctrl-C is an ordinary key. Keys
    // of the pause are discarded whole, then the wait begins.
    (void)win32_calls.SetConsoleCtrlHandler(interrupt_as_key, TRUE);  // refused, Ctrl-Break ends the process
    win32_calls.Sleep(kPauseMilliseconds);
    (void)win32_calls.FlushConsoleInputBuffer(input);  // refused, an early key ends the wait
    (void)win32_calls.SetConsoleMode(  // refused, Ctrl-C still ends the wait, through the handler
        input, saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    const KeyPress key = wait_for_key_down(input);
    (void)win32_calls.SetConsoleMode(input, saved);                    // the modes it had a moment ago
    (void)win32_calls.SetConsoleCtrlHandler(interrupt_as_key, FALSE);  // it was installed above
    return key;
}

// The system's own table of code page 437, which turns the control bytes
// into the control characters.
std::vector<std::string> code_page_437_in_utf8()
{
    constexpr std::size_t kCodePageBytes = 256;
    if (::IsValidCodePage(kCodePage437) == 0) {
        return {};
    }
    std::vector<std::string> forms(kCodePageBytes);
    for (std::size_t byte = 0; byte < kCodePageBytes; ++byte) {
        const char in = static_cast<char>(byte);
        wchar_t wide[2];
        const int count = ::MultiByteToWideChar(kCodePage437, 0, &in, 1, wide, 2);
        char out[8];
        const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, count, out, sizeof out, nullptr, nullptr);
        if (count > 0 && length > 0) {
            forms[byte].assign(out, static_cast<std::size_t>(length));
        }
    }
    return forms;
}

// The console is given UTF-8 at start, and a redirected output is UTF-8
// too: the characters stand as they are.
std::vector<std::string> in_locale_character_set(const std::vector<std::string>& characters)
{
    return characters;
}

std::size_t terminal_columns()
{
    const HANDLE output = win32_calls.GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!is_console(output) || win32_calls.GetConsoleScreenBufferInfo(output, &info) == 0) {
        return 0;
    }
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

bool is_closed_pipe(int system_error)
{
    return system_error == ERROR_BROKEN_PIPE || system_error == ERROR_NO_DATA;
}

std::optional<std::string> to_code_page_437(std::string_view text)
{
    if (text.empty()) {
        return std::string();
    }
    // Bytes that are not UTF-8 become U+FFFD, which code page 437 lacks.
    const std::wstring wide = wide_from(CP_UTF8, text);
    if (wide.empty()) {
        return std::nullopt;
    }
    // No best fit: a character code page 437 lacks is refused, never
    // written as a look-alike.
    const int size = static_cast<int>(wide.size());
    BOOL used_default = FALSE;
    const int length = ::WideCharToMultiByte(kCodePage437, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                             0, nullptr, &used_default);
    if (length <= 0 || used_default != FALSE) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (::WideCharToMultiByte(kCodePage437, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(), length,
                              nullptr, &used_default) != length ||
        used_default != FALSE) {
        return std::nullopt;
    }
    return bytes;
}

std::vector<std::string> command_line_arguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* const wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    }
    std::vector<std::string> arguments;
    for (int at = 1; at < count; ++at) {
        arguments.push_back(utf8_from_wide(wide[at]));
    }
    ::LocalFree(wide);
    return arguments;
}

ProgramImage read_running_program()
{
    const HANDLE handle = win32_calls.CreateFileW(running_program_name().c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return {refusal_for_call(error, Call::open_read), static_cast<int>(error), {}};
    }
    ProgramImage image;
    std::string block(kFileChunk, '\0');
    for (;;) {
        DWORD count = 0;
        if (win32_calls.ReadFile(handle, block.data(), static_cast<DWORD>(block.size()), &count, nullptr) ==
            0) {
            const DWORD error = ::GetLastError();
            image = {refusal_for_call(error, Call::read), static_cast<int>(error), {}};
            break;
        }
        if (count == 0) {
            break;
        }
        image.bytes.append(block.data(), count);
    }
    win32_calls.CloseHandle(handle);
    return image;
}

SystemName argument_name(std::string_view argument)
{
    const std::wstring wide = wide_from(CP_UTF8, argument);
    return {wide, passes_through_no_folder(wide)};
}

ProgramWritten write_program_file(const SystemName& system_name, std::string_view bytes, bool replace)
{
    const std::wstring& name = system_name.text;
    if (name.empty()) {
        return {ProgramWrite::failed, ERROR_INVALID_NAME};
    }
    // Windows would drop a ".." after what is no folder and write beside it.
    if (system_name.through_no_folder) {
        return {ProgramWrite::failed, ERROR_PATH_NOT_FOUND};
    }
    const HeldName running = held_at(running_program_name());
    const HeldName existing = held_at(name);
    if (existing.holds != NameHolds::nothing) {
        if (same_file(existing.identity, running.identity)) {
            return {ProgramWrite::running_program, 0};
        }
        if (!replace) {
            return {ProgramWrite::exists, 0};
        }
        if (existing.holds != NameHolds::disk_file) {
            return {ProgramWrite::not_a_file, 0};
        }
    }
    if (!replace) {
        const DWORD error = write_new_file(name, bytes);
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            return {ProgramWrite::exists, 0};
        }
        return {error == 0 ? ProgramWrite::written : ProgramWrite::failed, static_cast<int>(error)};
    }
    const std::wstring temporary = name + L"." + std::to_wstring(::GetCurrentProcessId()) + L".new";
    DWORD error = write_new_file(temporary, bytes);
    if (error == 0 && win32_calls.MoveFileExW(temporary.c_str(), name.c_str(),
                                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error = ::GetLastError();
        (void)win32_calls.DeleteFileW(temporary.c_str());  // ours; the report is the move's error
    }
    return {error == 0 ? ProgramWrite::written : ProgramWrite::failed, static_cast<int>(error)};
}

// The Windows programs are built for x86 alone.
bool processor_runs_neon()
{
    return false;
}

// A closed pipe raises no signal on Windows: the write fails, and console
// writes ignore their errors.
void ignore_broken_pipe() {}

// Windows has no file size signal; a write past a quota fails as a full
// disk.
void ignore_file_size_signal() {}

// A missing standard handle is never reused by a file the run opens.
void fill_closed_standard_streams() {}

// The error mode belongs to the process and ends with it: nothing to put
// back. The status the handler ends the process with is set before the
// handler is installed.
void prepare_unattended_run(int interrupted_status)
{
    (void)win32_calls.SetErrorMode(SEM_FAILCRITICALERRORS |
                                   SEM_NOOPENFILEERRORBOX);  // the mode before is not needed
    status_at_interrupt.store(static_cast<UINT>(interrupted_status));
    // Refused, the system's own handling stays: no worse than before.
    (void)win32_calls.SetConsoleCtrlHandler(end_at_interrupt, TRUE);
}

void exit_process(int status)
{
    ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform

#if defined(__i386__)
// The thread runtime that the C++ runtime links in asks kernel32 for
// GetTickCount64, which Windows XP lacks: an import of it alone would stop
// the 32-bit program from loading there. The import is served here instead,
// by the system's own function where it has one and by GetTickCount (which
// wraps after 49 days, and only ever times waits the program never makes)
// where it has not.
namespace {

ULONGLONG WINAPI tick_count_64()
{
    using TickCount64 = ULONGLONG(WINAPI*)();
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel != nullptr ? ::GetProcAddress(kernel, "GetTickCount64") : nullptr;
    if (found != nullptr) {
        return reinterpret_cast<TickCount64>(reinterpret_cast<void*>(found))();
    }
    return ::GetTickCount();
}

}  // namespace

extern "C" {
ULONGLONG(WINAPI* talvek_tick_count_64_import)() __asm__("__imp__GetTickCount64@0") = tick_count_64;
}
#endif
