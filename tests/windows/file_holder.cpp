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
//   file_holder poll PATH SIGN   opens and reads PATH again and again, as
//                                callers shown the bulletin do, until the
//                                file SIGN appears; then writes how often it
//                                opened PATH, found it missing, was refused,
//                                and read it partly written (not ending
//                                with "@PAUSE@" and a line end)
//   file_holder attributes PATH [LETTERS]
//                                writes which of read-only, hidden, system
//                                and archive PATH has, as the letters RHSA
//                                ("-" for none); with LETTERS, first gives it
//                                those
//   file_holder short-name PATH  writes the short name the system made for
//                                PATH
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

// How long the poller pauses between its reads, a caller's moment.
constexpr DWORD kPollPauseMilliseconds = 2;
// A bound on the polling, should the sign never come.
constexpr int kMostPolls = 100'000;

bool is_whole_bulletin(const std::string& bytes)
{
    constexpr std::string_view kLastLine = "@PAUSE@\r\n";
    return bytes.size() >= kLastLine.size() && bytes.ends_with(kLastLine);
}

int poll(const wchar_t* path, const wchar_t* sign)
{
    write_out("held\r\n");
    int opens = 0;
    int missing = 0;
    int refused = 0;
    int partial = 0;
    for (int polls = 0; polls < kMostPolls && ::GetFileAttributesW(sign) == INVALID_FILE_ATTRIBUTES;
         ++polls) {
        const HANDLE file =
            ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            ++(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? missing : refused);
            continue;
        }
        ++opens;
        std::string bytes;
        char block[4096];
        DWORD count = 0;
        while (::ReadFile(file, block, sizeof block, &count, nullptr) != 0 && count > 0) {
            bytes.append(block, count);
        }
        ::CloseHandle(file);
        partial += is_whole_bulletin(bytes) ? 0 : 1;
        ::Sleep(kPollPauseMilliseconds);
    }
    write_out("opens " + std::to_string(opens) + " missing " + std::to_string(missing) + " refused " +
              std::to_string(refused) + " partial " + std::to_string(partial) + "\r\n");
    return 0;
}

struct AttributeLetter {
    char letter;
    DWORD attribute;
};
constexpr AttributeLetter kAttributeLetters[] = {{'R', FILE_ATTRIBUTE_READONLY},
                                                 {'H', FILE_ATTRIBUTE_HIDDEN},
                                                 {'S', FILE_ATTRIBUTE_SYSTEM},
                                                 {'A', FILE_ATTRIBUTE_ARCHIVE}};

int attributes(const wchar_t* path, const wchar_t* letters)
{
    if (letters != nullptr) {
        DWORD given = 0;
        for (const AttributeLetter& each : kAttributeLetters) {
            given |=
                std::wstring_view(letters).find(static_cast<wchar_t>(each.letter)) != std::wstring_view::npos
                    ? each.attribute
                    : 0;
        }
        if (::SetFileAttributesW(path, given != 0 ? given : FILE_ATTRIBUTE_NORMAL) == 0) {
            return kRefused;
        }
    }
    const DWORD found = ::GetFileAttributesW(path);
    if (found == INVALID_FILE_ATTRIBUTES) {
        return kRefused;
    }
    std::string shown;
    for (const AttributeLetter& each : kAttributeLetters) {
        shown += (found & each.attribute) != 0 ? std::string(1, each.letter) : "";
    }
    write_out((shown.empty() ? "-" : shown) + "\r\n");
    return 0;
}

int short_name(const wchar_t* path)
{
    wchar_t name[MAX_PATH];
    const DWORD length = ::GetShortPathNameW(path, name, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return kRefused;
    }
    write_out(std::string(name, name + length) + "\r\n");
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
    if (mode == L"poll" && argc == 4) {
        return poll(argv[2], argv[3]);
    }
    if (mode == L"attributes") {
        return attributes(argv[2], argc == 4 ? argv[3] : nullptr);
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
    if (mode == L"short-name") {
        return short_name(argv[2]);
    }
    if (mode == L"run") {
        return hold_as_a_run(argv[2]);
    }
    if (mode == L"read-only") {
        return ::SetFileAttributesW(argv[2], FILE_ATTRIBUTE_READONLY) != 0 ? 0 : kRefused;
    }
    return kUsage;
}
