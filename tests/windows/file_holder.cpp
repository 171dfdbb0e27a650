// Another program on the board's machine, for the runs that test sharing:
//
//   file_holder exclusive PATH   holds PATH open without sharing it
//   file_holder writing PATH     holds PATH open for writing, as the board
//                                holds its log, sharing reading and writing
//   file_holder showing PATH     holds PATH open for reading, as the board
//                                holds a bulletin it shows, sharing reading
//                                and writing but not deleting
//   file_holder showing-deletable PATH   the same, sharing deleting too
//   file_holder read-only PATH   gives PATH the read-only attribute and ends
//   file_holder mapped PATH      holds PATH mapped into memory, as a viewer
//                                or an indexer may
//   file_holder no-delete PATH [SIGN]
//                                holds PATH open for reading, sharing reading
//                                and writing but not deleting, as an indexer
//                                or a virus scanner does; with SIGN, lets go
//                                a moment after the file SIGN appears
//   file_holder run FOLDER       holds FOLDER as a run of talvek holds its
//                                board folder: the mutex named after the
//                                folder's volume and file index
//
// A holder writes "held" and a line end once the file is open, and keeps it
// open until its standard input ends. It exits 2 when it cannot open it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace {

constexpr int kRefused = 2;
constexpr int kUsage = 3;

void write_out(std::string_view text)
{
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
                nullptr);
}

void wait_for_input_to_end()
{
    char buffer[64];
    DWORD count = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count, nullptr) != 0 &&
           count > 0) {
    }
}

// How long the holder keeps the file after the sign, and how often it
// looks for the sign.
constexpr DWORD kMomentMilliseconds = 300;
constexpr DWORD kLookMilliseconds = 10;

void wait_for_sign(const wchar_t* sign)
{
    while (::GetFileAttributesW(sign) == INVALID_FILE_ATTRIBUTES) {
        ::Sleep(kLookMilliseconds);
    }
    ::Sleep(kMomentMilliseconds);
}

int hold(const wchar_t* path, DWORD access, DWORD sharing, const wchar_t* sign = nullptr)
{
    const HANDLE held = ::CreateFileW(path, access, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        return kRefused;
    }
    write_out("held\r\n");
    if (sign != nullptr) {
        wait_for_sign(sign);
    } else {
        wait_for_input_to_end();
    }
    ::CloseHandle(held);
    return 0;
}

int hold_mapped(const wchar_t* path)
{
    const HANDLE held = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        return kRefused;
    }
    const HANDLE mapping = ::CreateFileMappingW(held, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const void* view = mapping != nullptr ? ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view == nullptr) {
        return kRefused;
    }
    write_out("held\r\n");
    wait_for_input_to_end();
    ::UnmapViewOfFile(view);
    ::CloseHandle(mapping);
    ::CloseHandle(held);
    return 0;
}

}  // namespace

std::wstring hexadecimal(unsigned long long value)
{
    constexpr std::wstring_view digits = L"0123456789ABCDEF";
    std::wstring text(16, L'0');
    for (std::size_t at = text.size(); at > 0; --at, value >>= 4) {
        text[at - 1] = digits[value & 0xF];
    }
    return text;
}

int hold_as_a_run(const wchar_t* folder_path)
{
    const HANDLE folder =
        ::CreateFileW(folder_path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    if (folder == INVALID_HANDLE_VALUE || ::GetFileInformationByHandle(folder, &information) == 0) {
        return kRefused;
    }
    ::CloseHandle(folder);
    const unsigned long long index =
        (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    const std::wstring name =
        L"Global\\TALVEK-RUN-" + hexadecimal(information.dwVolumeSerialNumber) + L"-" + hexadecimal(index);
    const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, name.c_str());
    if (mutex == nullptr || ::GetLastError() == ERROR_ALREADY_EXISTS) {
        return kRefused;
    }
    write_out("held\r\n");
    wait_for_input_to_end();
    ::CloseHandle(mutex);
    return 0;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 && argc != 4) {
        return kUsage;
    }
    const std::wstring_view mode = argv[1];
    if (mode == L"mapped") {
        return hold_mapped(argv[2]);
    }
    if (mode == L"no-delete") {
        return hold(argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, argc == 4 ? argv[3] : nullptr);
    }
    if (argc != 3) {
        return kUsage;
    }
    if (mode == L"exclusive") {
        return hold(argv[2], GENERIC_READ | GENERIC_WRITE, 0);
    }
    if (mode == L"writing") {
        return hold(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    }
    if (mode == L"showing") {
        return hold(argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    }
    if (mode == L"showing-deletable") {
        return hold(argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    }
    if (mode == L"run") {
        return hold_as_a_run(argv[2]);
    }
    if (mode == L"read-only") {
        return ::SetFileAttributesW(argv[2], FILE_ATTRIBUTE_READONLY) != 0 ? 0 : kRefused;
    }
    return kUsage;
}
