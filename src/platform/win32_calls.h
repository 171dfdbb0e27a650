// The Win32 calls the Windows side makes, each through one table that a test
// can change in process: a replacement answers as a real Windows would (a
// reparse point, a link count of 2, a sharing violation at a rename) or
// fails the call, and the code above it cannot tell. Each entry takes and
// returns what its Win32 function does; a replacement that fails sets the
// last error with SetLastError, as the system does. The table starts with
// the system's own.
//
// The one process-wide table is the exception to passing state: it is the
// system itself, which is process-wide too, and only tests change it. The
// programs never read or set it; they call the functions of platform.h,
// which call through it. What is no call on the file system, the console
// or the process's waits (the code page conversions, FormatMessageW, the
// command line, the last error itself) and what the process does to end
// itself (ExitProcess, TerminateProcess) are called directly.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform {

struct Win32Calls {
    // Files and folders. CreateFileW: name, access, sharing, security,
    // disposition, flags, a file to take attributes from.
    HANDLE (*CreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL (*CloseHandle)(HANDLE handle);
    BOOL (*ReadFile)(HANDLE file, LPVOID buffer, DWORD size, LPDWORD count, LPOVERLAPPED where);
    BOOL (*WriteFile)(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD count, LPOVERLAPPED where);
    BOOL (*FlushFileBuffers)(HANDLE file);
    BOOL (*SetFilePointerEx)(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method);
    BOOL (*SetEndOfFile)(HANDLE file);
    BOOL (*LockFileEx)(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED where);
    DWORD (*GetFileType)(HANDLE file);
    BOOL (*GetFileInformationByHandle)(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
    DWORD (*GetFileAttributesW)(LPCWSTR name);
    BOOL (*SetFileAttributesW)(LPCWSTR name, DWORD attributes);
    BOOL (*DeleteFileW)(LPCWSTR name);
    BOOL (*MoveFileExW)(LPCWSTR from, LPCWSTR to, DWORD flags);
    // file, kind of information, the information, its size. Looked up as it
    // is called, never imported: Windows XP's kernel32 has none, and the
    // system's row then answers ERROR_CALL_NOT_IMPLEMENTED.
    BOOL (*SetFileInformationByHandle)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    HANDLE (*FindFirstFileW)(LPCWSTR pattern, LPWIN32_FIND_DATAW found);
    BOOL (*FindNextFileW)(HANDLE search, LPWIN32_FIND_DATAW found);
    BOOL (*FindClose)(HANDLE search);
    DWORD (*GetFullPathNameW)(LPCWSTR name, DWORD size, LPWSTR full, LPWSTR* last_part);
    UINT (*GetDriveTypeW)(LPCWSTR root);
    DWORD (*GetModuleFileNameW)(HMODULE module, LPWSTR name, DWORD size);
    // from process, handle, to process, copy, access, inherit, options
    BOOL (*DuplicateHandle)(HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD);
    // The process: the run's mutex, waits, the system's dialogs.
    HANDLE (*CreateMutexW)(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCWSTR name);
    DWORD (*WaitForSingleObject)(HANDLE object, DWORD milliseconds);
    void (*Sleep)(DWORD milliseconds);
    UINT (*SetErrorMode)(UINT mode);
    BOOL (*SetConsoleCtrlHandler)(PHANDLER_ROUTINE handler, BOOL add);
    // The console.
    HANDLE (*GetStdHandle)(DWORD stream);
    BOOL (*GetConsoleMode)(HANDLE console, LPDWORD mode);
    BOOL (*SetConsoleMode)(HANDLE console, DWORD mode);
    UINT (*GetConsoleOutputCP)();
    BOOL (*SetConsoleOutputCP)(UINT code_page);
    BOOL (*GetConsoleScreenBufferInfo)(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO screen);
    BOOL (*FillConsoleOutputCharacterA)(HANDLE console, CHAR character, DWORD count, COORD at, LPDWORD done);
    BOOL (*FillConsoleOutputAttribute)(HANDLE console, WORD attribute, DWORD count, COORD at, LPDWORD done);
    BOOL (*SetConsoleCursorPosition)(HANDLE console, COORD at);
    BOOL (*ReadConsoleInputW)(HANDLE console, PINPUT_RECORD records, DWORD size, LPDWORD count);
    BOOL (*WriteConsoleInputW)(HANDLE console, const INPUT_RECORD* records, DWORD size, LPDWORD count);
    BOOL (*FlushConsoleInputBuffer)(HANDLE console);
};

// The table every call of the Windows side goes through; see above.
extern Win32Calls win32_calls;
// The system's own calls, for a test to build on or put back.
extern const Win32Calls kSystemWin32Calls;

}  // namespace platform
