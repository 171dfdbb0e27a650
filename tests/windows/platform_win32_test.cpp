// The Windows side of the platform, under the program's own services: the
// system's error codes call by call, sharing between opens, letter case,
// drives and the OEM code page of names.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/file_names.h"
#include "common/file_writer.h"
#include "common/line_reader.h"
#include "common/run_failure.h"
#include "platform/platform.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

using platform::Call;
using platform::Refusal;
using test_support::failure_number_of;

// A file left open would keep the scratch folder from being removed.
class WindowsPlatform : public testing::Test {
protected:
    void TearDown() override { test_support::close_every_open_file(files); }
    test_support::ScratchDirectory scratch;
    OpenFiles files;
};

struct ErrorCase {
    DWORD error_code;
    Call call;
    Refusal refusal;
};

// The rows that decide the failure kinds of the table: each code at the
// call where its meaning depends on the call, and the device faults.
TEST(WindowsErrorCodes, MapOntoRefusalsCallByCall)
{
    const ErrorCase cases[] = {
        {ERROR_FILE_NOT_FOUND, Call::open_read, Refusal::no_such_file},
        {ERROR_PATH_NOT_FOUND, Call::open_read, Refusal::no_such_directory},
        {ERROR_PATH_NOT_FOUND, Call::create, Refusal::no_such_directory},
        {ERROR_INVALID_DRIVE, Call::create, Refusal::no_such_directory},
        {ERROR_ACCESS_DENIED, Call::create, Refusal::access_refused},
        {ERROR_SHARING_VIOLATION, Call::open_read, Refusal::sharing_violation},
        {ERROR_LOCK_VIOLATION, Call::read, Refusal::sharing_violation},
        {ERROR_TOO_MANY_OPEN_FILES, Call::open_read, Refusal::no_handle_left},
        {ERROR_DISK_FULL, Call::create, Refusal::directory_full},
        {ERROR_CANNOT_MAKE, Call::create, Refusal::directory_full},
        {ERROR_DISK_FULL, Call::write, Refusal::partial_write},
        {ERROR_HANDLE_DISK_FULL, Call::close, Refusal::partial_write},
        {ERROR_WRITE_PROTECT, Call::write, Refusal::write_protected},
        {ERROR_NOT_READY, Call::open_read, Refusal::not_ready},
        {ERROR_NOT_DOS_DISK, Call::read, Refusal::unknown_medium},
        {ERROR_BAD_UNIT, Call::write, Refusal::unit_missing},
        {ERROR_OUT_OF_PAPER, Call::write, Refusal::out_of_paper},
        {ERROR_WRITE_FAULT, Call::write, Refusal::write_fault},
        {ERROR_CRC, Call::read, Refusal::device_fault},
        {ERROR_GEN_FAILURE, Call::close, Refusal::device_fault},
        {ERROR_FILE_NOT_FOUND, Call::read, Refusal::device_fault},
        {ERROR_PATH_NOT_FOUND, Call::list, Refusal::no_such_directory},
        {ERROR_FILE_NOT_FOUND, Call::remove, Refusal::no_such_file},
        // Held, locked or mapped by another program: never a device's
        // failure.
        {ERROR_USER_MAPPED_FILE, Call::create, Refusal::sharing_violation},
        {ERROR_USER_MAPPED_FILE, Call::write, Refusal::sharing_violation},
        {ERROR_DRIVE_LOCKED, Call::open_read, Refusal::sharing_violation},
        {ERROR_LOCK_FAILED, Call::create, Refusal::sharing_violation},
        {ERROR_BUSY, Call::remove, Refusal::sharing_violation},
        {ERROR_NETWORK_ACCESS_DENIED, Call::create, Refusal::access_refused},
        {ERROR_DELETE_PENDING, Call::open_read, Refusal::access_refused},
        {ERROR_NOT_ENOUGH_MEMORY, Call::create, Refusal::no_handle_left},
        {1295, Call::create, Refusal::directory_full},  // disk quota exceeded
        {1295, Call::close, Refusal::partial_write},
        {ERROR_FILE_TOO_LARGE, Call::write, Refusal::partial_write},
        {ERROR_BAD_PATHNAME, Call::open_read, Refusal::no_such_directory},
        {ERROR_BAD_NETPATH, Call::list, Refusal::no_such_directory},
        {ERROR_INVALID_NAME, Call::list, Refusal::no_such_directory},
        {ERROR_INVALID_NAME, Call::remove, Refusal::no_such_file},
        {ERROR_PATH_NOT_FOUND, Call::remove, Refusal::no_such_file},
        {ERROR_DEVICE_NOT_CONNECTED, Call::read, Refusal::unit_missing},
        {ERROR_WRONG_DISK, Call::read, Refusal::unknown_medium},
        {ERROR_NETNAME_DELETED, Call::read, Refusal::device_fault},
        {ERROR_FILE_NOT_FOUND, Call::write, Refusal::device_fault},
        {0xDEAD, Call::open_read, Refusal::device_fault},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.error_code) + " at call " + std::to_string(static_cast<int>(c.call)));
        EXPECT_EQ(platform::refusal_for_system_error(static_cast<int>(c.error_code), c.call), c.refusal);
    }
}

// Another program's open, as the board's would be.
HANDLE held_elsewhere(const wchar_t* name, DWORD access, DWORD sharing)
{
    return ::CreateFileW(name, access, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(WindowsPlatform, AFileReadSharesReadingAndWriting)
{
    test_support::write_file("BBS.LOG", "one\r\n");
    const HANDLE board = held_elsewhere(L"BBS.LOG", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(board, INVALID_HANDLE_VALUE);
    TextLineReader& reader = open_reader(files, "bbs.log");
    EXPECT_BYTES_EQ("one", read_line(reader));
    EXPECT_TRUE(at_end(reader));
    // The board may still write while the run reads.
    DWORD written = 0;
    EXPECT_NE(::WriteFile(board, "x", 1, &written, nullptr), 0);
    ::CloseHandle(board);
}

// The board rotates its log when it will: renamed away (and a new one
// begun at once under the old name) or deleted while a run reads it. A
// deleted file keeps its name on Windows until its last reader lets go.
TEST_F(WindowsPlatform, TheBoardMayRenameOrDeleteTheLogWhileARunReadsIt)
{
    for (const bool renamed : {true, false}) {
        SCOPED_TRACE(renamed ? "renamed" : "deleted");
        test_support::write_file("BBS.LOG", "one\r\ntwo\r\n");
        TextLineReader& reader = open_reader(files, "BBS.LOG");
        EXPECT_BYTES_EQ("one", read_line(reader));
        EXPECT_NE(renamed ? ::MoveFileExW(L"BBS.LOG", L"BBS.OLD", MOVEFILE_REPLACE_EXISTING)
                          : ::DeleteFileW(L"BBS.LOG"),
                  0)
            << ::GetLastError();
        if (renamed) {
            test_support::write_file("BBS.LOG", "new\r\n");
        }
        EXPECT_BYTES_EQ("two", read_line(reader));
        EXPECT_TRUE(at_end(reader));
        close_reader(reader);
        EXPECT_EQ(renamed, std::filesystem::exists("BBS.LOG"));
        if (renamed) {
            EXPECT_BYTES_EQ("one\r\ntwo\r\n", test_support::read_file("BBS.OLD"));
            EXPECT_BYTES_EQ("new\r\n", test_support::read_file("BBS.LOG"));
            std::filesystem::remove("BBS.LOG");
        }
    }
}

TEST_F(WindowsPlatform, AFileWrittenSharesReadingOnly)
{
    TextFileWriter& writer = create_writer(files, "DROPS.BBS");
    const HANDLE shown = held_elsewhere(L"DROPS.BBS", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_NE(shown, INVALID_HANDLE_VALUE);
    ::CloseHandle(shown);
    EXPECT_EQ(platform::create_for_writing(platform::system_name("drops.bbs")).refusal,
              Refusal::sharing_violation);
    close_writer(writer);
}

// Another run reading the work file keeps it whole: the create is refused
// before anything is emptied, and a file another run writes cannot be read.
TEST_F(WindowsPlatform, ARunsFilesAreHeldAgainstAnotherRun)
{
    test_support::write_file("WORKFILE.DAT", "pair\r\n");
    const platform::Opened reading = platform::open_for_reading(platform::system_name("WORKFILE.DAT"));
    ASSERT_EQ(reading.refusal, Refusal::none);
    EXPECT_EQ(platform::create_for_writing(platform::system_name("workfile.dat")).refusal,
              Refusal::sharing_violation);
    EXPECT_EQ(platform::close_file(reading.file), Refusal::none);
    EXPECT_BYTES_EQ("pair\r\n", test_support::read_file("WORKFILE.DAT"));

    const platform::Opened writing = platform::create_for_writing(platform::system_name("WORKFILE.DAT"));
    ASSERT_EQ(writing.refusal, Refusal::none);
    EXPECT_EQ(platform::open_for_reading(platform::system_name("workfile.dat")).refusal,
              Refusal::sharing_violation);
    EXPECT_EQ(platform::close_file(writing.file), Refusal::none);
    EXPECT_BYTES_EQ("", test_support::read_file("WORKFILE.DAT"));
}

TEST_F(WindowsPlatform, AFileHeldWithoutSharingIsPermissionDenied)
{
    test_support::write_file("DROPS.BBS", "old\r\n");
    const HANDLE held = held_elsewhere(L"DROPS.BBS", GENERIC_READ, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(failure_number_of([&] { create_writer(files, "DROPS.BBS"); }), failure::permission_denied);
    EXPECT_EQ(failure_number_of([&] { open_reader(files, "DROPS.BBS"); }), failure::permission_denied);
    ::CloseHandle(held);
    EXPECT_BYTES_EQ("old\r\n", test_support::read_file("DROPS.BBS"));
}

TEST_F(WindowsPlatform, LetterCaseNeverMakesTwoFiles)
{
    test_support::write_file("workfile.dat", "pair\r\n");
    TextLineReader& reader = open_reader(files, "WORKFILE.DAT");
    EXPECT_BYTES_EQ("pair", read_line(reader));
    EXPECT_EQ(failure_number_of([&] { create_writer(files, "WorkFile.Dat"); }), failure::file_already_open);
    EXPECT_TRUE(platform::same_file(platform::identity_of(platform::system_name("workfile.dat")),
                                    platform::identity_of(platform::system_name("WORKFILE.DAT"))));
    close_reader(reader);
    delete_file(files, "WORKFILE.DAT");
    EXPECT_FALSE(test_support::file_exists("workfile.dat"));
}

TEST_F(WindowsPlatform, ReadOnlyFileIsAnAccessError)
{
    test_support::write_file("READONLY.BBS", "old\r\n");
    ASSERT_NE(::SetFileAttributesW(L"READONLY.BBS", FILE_ATTRIBUTE_READONLY), 0);
    const HANDLE writable = held_elsewhere(L"READONLY.BBS", GENERIC_WRITE, FILE_SHARE_READ);
    if (writable != INVALID_HANDLE_VALUE) {
        ::CloseHandle(writable);
        ::SetFileAttributesW(L"READONLY.BBS", FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "the read-only attribute does not stop this user (wine run as root)";
    }
    EXPECT_EQ(failure_number_of([&] { create_writer(files, "READONLY.BBS"); }),
              failure::path_file_access_error);
    EXPECT_BYTES_EQ("old\r\n", test_support::read_file("READONLY.BBS"));
    ::SetFileAttributesW(L"READONLY.BBS", FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsPlatform, RefusalsOfOpensGiveTheirKinds)
{
    std::filesystem::create_directory("folder");
    EXPECT_EQ(failure_number_of([&] { open_reader(files, "folder"); }), failure::path_file_access_error);
    EXPECT_EQ(failure_number_of([&] { create_writer(files, "folder"); }), failure::path_file_access_error);
    EXPECT_EQ(failure_number_of([&] { open_reader(files, "nofile.txt"); }), failure::file_not_found);
    EXPECT_EQ(failure_number_of([&] { open_reader(files, "nodir\\x.txt"); }), failure::path_not_found);
    EXPECT_EQ(failure_number_of([&] { create_writer(files, "nodir\\x.txt"); }), failure::path_not_found);
    EXPECT_EQ(failure_number_of([&] { delete_file(files, "nofile.txt"); }), failure::file_not_found);
}

// A drive letter the machine does not have, from the end of the alphabet.
char missing_drive()
{
    for (char letter = 'Y'; letter > 'C'; --letter) {
        const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
        if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) {
            return letter;
        }
    }
    return '\0';
}

TEST_F(WindowsPlatform, EveryDriveLetterIsTheSystems)
{
    const platform::DriveFolder here = platform::current_folder("");
    ASSERT_EQ(here.refusal, Refusal::none);
    const std::string full = upper_cased(std::string{here.drive, ':'} + here.path);
    EXPECT_BYTES_EQ(full + "\\DROPS.BBS", resolve_file_name("drops.bbs", {}).full_name);
    EXPECT_BYTES_EQ(full + "\\DROPS.BBS",
                    resolve_file_name(std::string{here.drive} + ":drops.bbs", {}).full_name);
    EXPECT_BYTES_EQ(std::string{here.drive} + ":\\BBS\\X", resolve_file_name("\\bbs\\x", {}).full_name);
    EXPECT_EQ(platform::current_folder("c:").drive, 'C');

    const char missing = missing_drive();
    ASSERT_NE(missing, '\0');
    EXPECT_EQ(failure_number_of([&] { resolve_file_name(std::string{missing} + ":x", {}); }),
              failure::device_unavailable);
    EXPECT_EQ(failure_number_of([&] { open_reader(files, std::string{missing} + ":\\x"); }),
              failure::path_not_found);
}

// The console the test runs in, as standard input and output, for the key
// prompt; the handles the test had are put back after. Wine makes a console
// only of a terminal: the wine runs start this test in one.
class TestConsole {
public:
    TestConsole()
    {
        input_ = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        output_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
        ::SetStdHandle(STD_INPUT_HANDLE, input_);
        ::SetStdHandle(STD_OUTPUT_HANDLE, output_);
    }
    ~TestConsole()
    {
        ::SetStdHandle(STD_INPUT_HANDLE, saved_input_);
        ::SetStdHandle(STD_OUTPUT_HANDLE, saved_output_);
        ::CloseHandle(input_);
        ::CloseHandle(output_);
    }
    TestConsole(const TestConsole&) = delete;
    TestConsole& operator=(const TestConsole&) = delete;
    bool ready() const
    {
        DWORD mode = 0;
        return ::GetConsoleMode(input_, &mode) != 0 && ::GetConsoleMode(output_, &mode) != 0;
    }
    HANDLE input() const { return input_; }

private:
    HANDLE saved_input_ = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE saved_output_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE input_ = INVALID_HANDLE_VALUE;
    HANDLE output_ = INVALID_HANDLE_VALUE;
};

struct Key {
    WORD virtual_key;
    wchar_t character;
    bool down = true;
};

INPUT_RECORD record_of(const Key& key)
{
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = key.down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = key.virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = key.character;
    return record;
}

// Writes the keys once the prompt's wait has begun: its sign is the
// console's processed input turned off, after the pause and the discarding
// of what was typed before. Gives up after about ten seconds.
bool write_keys_once_waiting(HANDLE input, const std::vector<Key>& keys)
{
    constexpr int kLooks = 1000;
    constexpr DWORD kLookMilliseconds = 10;
    for (int look = 0; look < kLooks; ++look) {
        DWORD mode = 0;
        if (::GetConsoleMode(input, &mode) != 0 && (mode & ENABLE_PROCESSED_INPUT) == 0) {
            std::vector<INPUT_RECORD> records;
            for (const Key& key : keys) {
                records.push_back(record_of(key));
            }
            DWORD written = 0;
            return ::WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()),
                                        &written) != 0 &&
                   written == records.size();
        }
        ::Sleep(kLookMilliseconds);
    }
    return false;
}

struct KeyCase {
    const char* what;
    std::vector<Key> keys;
    platform::KeyPress answer;
};

// The system's reason, as a failure's line on standard error tells it: the
// system's own words, one line, no full stop, each code its own.
TEST(WindowsErrorText, OneLineOfTheSystemsOwnWords)
{
    std::set<std::string> seen;
    const DWORD codes[] = {ERROR_FILE_NOT_FOUND,    ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                           ERROR_SHARING_VIOLATION, ERROR_DISK_FULL,      ERROR_NOT_READY,
                           ERROR_WRITE_PROTECT};
    for (const DWORD code : codes) {
        SCOPED_TRACE(code);
        const std::string text = platform::system_error_text(static_cast<int>(code));
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_FALSE(text.ends_with('.') || text.ends_with(' ')) << text;
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

// A word of a command the sysop is told to type at the command prompt:
// quoted where a space or a character the prompt treats apart stands in it.
TEST(WindowsCommandWord, QuotedAsTheCommandPromptTakesIt)
{
    EXPECT_EQ(platform::command_word("C:\\BBS\\TALVEK.EXE"), "C:\\BBS\\TALVEK.EXE");
    EXPECT_EQ(platform::command_word("The Night Owl BBS"), "\"The Night Owl BBS\"");
    EXPECT_EQ(platform::command_word("A & B"), "\"A & B\"");
    EXPECT_EQ(platform::command_word("say \"hi\""), "\"say \\\"hi\\\"\"");
    EXPECT_EQ(platform::command_word(""), "\"\"");
}

// Modifier and lock keys alone never answer the prompt: the wait goes on to
// the key that does, and takes every record before it.
TEST(WindowsKeyPrompt, ModifierAndLockKeysAloneDoNotAnswer)
{
    using platform::KeyPress;
    const KeyCase cases[] = {
        {"Shift, then a", {{VK_SHIFT, 0}, {VK_SHIFT, 0, false}, {'A', L'a'}}, KeyPress::other},
        {"Alt-Tab away and back, then Enter",
         {{VK_MENU, 0}, {VK_MENU, 0, false}, {VK_RETURN, L'\r'}},
         KeyPress::other},
        {"every modifier and lock, then Escape",
         {{VK_CONTROL, 0},
          {VK_LSHIFT, 0},
          {VK_RMENU, 0},
          {VK_LWIN, 0},
          {VK_CAPITAL, 0},
          {VK_NUMLOCK, 0},
          {VK_SCROLL, 0},
          {VK_ESCAPE, L'\x1b'}},
         KeyPress::other},
        {"a key let go is no key, then F1", {{'X', L'x', false}, {VK_F1, 0}}, KeyPress::other},
        {"Ctrl, then Ctrl-C", {{VK_CONTROL, 0}, {'C', L'\x03'}}, KeyPress::interrupt},
        {"Shift, then Ctrl-Break", {{VK_SHIFT, 0}, {VK_CANCEL, 0}}, KeyPress::interrupt},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TestConsole console;
        if (!console.ready()) {
            GTEST_SKIP() << "no console here; the wine runs run this test in a terminal";
        }
        bool written = false;
        std::thread keyboard([&] { written = write_keys_once_waiting(console.input(), c.keys); });
        const KeyPress answer = platform::wait_for_key();
        keyboard.join();
        ASSERT_TRUE(written);
        EXPECT_EQ(answer, c.answer);
        DWORD left = 1;
        EXPECT_NE(::GetNumberOfConsoleInputEvents(console.input(), &left), 0);
        EXPECT_EQ(left, 0u);
    }
}

// A share of another machine has a full form of its own, never one on the
// current drive, so the same-file test cannot take it for a local file;
// the 129-byte limit is counted on that form.
TEST_F(WindowsPlatform, AShareOfAnotherMachineHasAFullFormOfItsOwn)
{
    const platform::DriveFolder here = platform::current_folder("");
    ASSERT_EQ(here.refusal, Refusal::none);
    EXPECT_BYTES_EQ("\\\\SERVER\\SHARE\\X.LOG", resolve_file_name("\\\\server\\share\\x.log", {}).full_name);
    EXPECT_BYTES_EQ("\\\\SRV\\SHR\\B", resolve_file_name("//srv/shr/a/../b", {}).full_name);
    EXPECT_BYTES_EQ(std::string{here.drive} + ":\\SERVER\\SHARE\\X.LOG",
                    resolve_file_name("\\server\\share\\x.log", {}).full_name);
    EXPECT_EQ(failure_number_of([&] { resolve_file_name("\\\\server", {}); }), failure::bad_file_name);
    EXPECT_EQ(failure_number_of([&] { resolve_file_name("\\\\s\\" + std::string(126, 'x'), {}); }),
              failure::bad_file_name);
    EXPECT_EQ(failure_number_of([&] { open_reader(files, "\\\\NOSERVER\\SHARE\\X.LOG"); }),
              failure::path_not_found);
}

// Each program's application manifest, as Windows reads it: resource 1 of
// type RT_MANIFEST, and the only one.
struct ManifestFound {
    int count = 0;
    std::string text;
};

BOOL CALLBACK count_manifest(HMODULE, LPCWSTR, LPWSTR, LONG_PTR found)
{
    ++reinterpret_cast<ManifestFound*>(found)->count;
    return TRUE;
}

ManifestFound manifest_of(const std::string& program)
{
    ManifestFound found;
    const HMODULE module = ::LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        return found;
    }
    ::EnumResourceNamesW(module, MAKEINTRESOURCEW(24), count_manifest, reinterpret_cast<LONG_PTR>(&found));
    const HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    const HGLOBAL loaded = resource != nullptr ? ::LoadResource(module, resource) : nullptr;
    const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (bytes != nullptr) {
        found.text.assign(static_cast<const char*>(bytes), ::SizeofResource(module, resource));
    }
    ::FreeLibrary(module);
    return found;
}

// The element names of the text in document order, "/name" for an end tag
// and for an empty element's end; empty when a tag is cut off.
std::vector<std::string> tags_of(std::string_view text)
{
    std::vector<std::string> tags;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::size_t end = text.find('>', at);
        if (end == std::string_view::npos) {
            return {};
        }
        const std::string_view tag = text.substr(at + 1, end - at - 1);
        at = end + 1;
        if (tag.starts_with('?')) {
            continue;
        }
        const std::size_t name_end = tag.find_first_of(" \t\r\n/", 1);
        const std::string name(tag.substr(0, name_end));
        tags.push_back(name);
        if (tag.ends_with('/')) {
            tags.push_back("/" + name);
        }
    }
    return tags;
}

// Every element closed in the order it was opened.
bool nests(const std::vector<std::string>& tags)
{
    std::vector<std::string> open;
    for (const std::string& tag : tags) {
        if (!tag.starts_with('/')) {
            open.push_back(tag);
        } else if (open.empty() || "/" + open.back() != tag) {
            return false;
        } else {
            open.pop_back();
        }
    }
    return open.empty() && !tags.empty();
}

// The structure Windows XP SP3 loads and Vista and later act on, since no
// XP is at hand to start the programs on: UTF-8 without a byte order mark,
// a declaration, the asm.v1 assembly with the program's identity (a
// four-part version, this build's processor) and asInvoker in the asm.v3
// trust section, and nothing else.
TEST(WindowsManifest, EachProgramAsksToRunAsItsInvoker)
{
    const std::vector<std::string> expected_tags = {"assembly",
                                                    "assemblyIdentity",
                                                    "/assemblyIdentity",
                                                    "trustInfo",
                                                    "security",
                                                    "requestedPrivileges",
                                                    "requestedExecutionLevel",
                                                    "/requestedExecutionLevel",
                                                    "/requestedPrivileges",
                                                    "/security",
                                                    "/trustInfo",
                                                    "/assembly"};
    std::string_view programs = TALVEK_PROGRAMS_ON_TARGET;
    while (!programs.empty()) {
        const std::string program(programs.substr(0, programs.find('|')));
        programs.remove_prefix(std::min(programs.size(), program.size() + 1));
        SCOPED_TRACE(program);
        const ManifestFound found = manifest_of(program);
        EXPECT_EQ(found.count, 1);
        const std::string& text = found.text;
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char byte) {
            return static_cast<unsigned char>(byte) < 0x80 && (byte >= ' ' || byte == '\n' || byte == '\r');
        }));
        EXPECT_TRUE(nests(tags_of(text)));
        EXPECT_EQ(tags_of(text), expected_tags);
        for (const std::string_view part : {
                 std::string_view(
                     "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"),
                 std::string_view("type=\"win32\""),
                 std::string_view("version=\"1.0.0.0\""),
                 std::string_view("processorArchitecture=\"" TALVEK_MANIFEST_ARCHITECTURE "\""),
                 std::string_view("<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">"),
                 std::string_view("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
             }) {
            EXPECT_NE(text.find(part), std::string::npos) << part;
        }
    }
}

// A drive without its medium, or a network drive gone, is a refusal for
// the run to report: the system's own dialogs are off.
TEST(WindowsRun, AnUnattendedRunNeverWaitsOnASystemDialog)
{
    platform::prepare_unattended_run(1);
    const UINT mode = ::SetErrorMode(0);
    (void)::SetErrorMode(mode);  // put back as the run set it
    EXPECT_EQ(mode & (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX),
              static_cast<UINT>(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
}

// The ports are the machine's own; one it does not have is a unit missing.
TEST(WindowsPorts, APortTheMachineLacksIsAMissingUnit)
{
    EXPECT_EQ(platform::open_port("COM8", true).refusal, Refusal::unit_missing);
    EXPECT_EQ(platform::open_port("LPT8", true).refusal, Refusal::unit_missing);
}

// Names are bytes of the OEM code page (437 here): 0x81 is "ü".
TEST_F(WindowsPlatform, NamesAreInTheOemCodePage)
{
    ASSERT_EQ(::GetOEMCP(), 437u);
    TextFileWriter& writer = create_writer(files, "M\x81LLER.BBS");
    write_text(writer, "x");
    close_writer(writer);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(L"M\u00fcLLER.BBS")));
    std::vector<platform::Match> matches;
    EXPECT_EQ(platform::list_matching(platform::system_name("M*.BBS"), matches), Refusal::none);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_BYTES_EQ("M\x81LLER.BBS", matches[0].name);
    delete_file(files, "m\x81ller.bbs");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(L"M\u00fcLLER.BBS")));
}

// Names the system would take for its own devices, or would shorten as
// text where POSIX walks the folders: each gives what Linux gives for the
// same folder, a file by that name being one that is not there (and cannot
// be made).
struct ShapeCase {
    std::string name;
    std::uint16_t reading;
    std::uint16_t creating;
};

TEST_F(WindowsPlatform, NamesTheSystemWouldTakeOtherwiseAreRefusedAsOnLinux)
{
    std::filesystem::create_directory("LOGS");
    test_support::write_file("WILDCAT.LOG", "a\r\n");
    const std::uint16_t not_found = failure::file_not_found;
    const std::uint16_t no_path = failure::path_not_found;
    const std::uint16_t access = failure::path_file_access_error;
    const ShapeCase cases[] = {
        {"NUL.LOG", not_found, access},
        {"nul", not_found, access},
        {"CON", not_found, access},
        {"CON.LOG", not_found, access},
        {"AUX.TXT", not_found, access},
        {"PRN", not_found, access},
        {"COM1.LOG", not_found, access},
        {"LPT1.BBS", not_found, access},
        {"lpt9", not_found, access},
        {"COM\xFD", not_found, access},  // "COM" and a superscript two
        {"CONOUT$", not_found, access},
        {"LOGS\\NUL.TXT", not_found, access},
        {".\\LOGS\\..\\Aux", not_found, access},
        {"NODIR\\NUL", no_path, no_path},
        {"NUL\\DROPS.BBS", no_path, no_path},
        {"LOGS\\CON\\X.LOG", no_path, no_path},
        {"NODIR\\..\\WILDCAT.LOG", no_path, no_path},
        {"WILDCAT.LOG\\..\\WILDCAT.LOG", no_path, no_path},
        {"WILDCAT.LOG\\.\\X", no_path, no_path},
        {"WILDCAT.LOG\\", no_path, access},
        {"DROPS.BBS\\", no_path, access},
        {"LOGS\\", access, access},
        {"NODIR\\DROPS.BBS\\", no_path, no_path},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_number_of([&] { open_reader(files, c.name); }), c.reading);
        EXPECT_EQ(failure_number_of([&] { create_writer(files, c.name); }), c.creating);
        EXPECT_FALSE(platform::identity_of(platform::system_name(c.name)).known && c.reading != access);
        EXPECT_EQ(failure_number_of([&] { delete_file(files, c.name); }), not_found);
    }
    // Nothing was made, and what was there is as it was.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);
    EXPECT_TRUE(std::filesystem::is_empty("LOGS"));
    EXPECT_BYTES_EQ("a\r\n", test_support::read_file("WILDCAT.LOG"));
    // A folder climbed out of that is there is passed through.
    TextLineReader& reader = open_reader(files, "LOGS\\..\\WILDCAT.LOG");
    EXPECT_BYTES_EQ("a", read_line(reader));
    close_reader(reader);
}

// A board folder whose name the OEM code page cannot write, beside a
// neighbour that differs only where the code page would make do with a
// near letter: every open, create, identity, listing and delete reaches
// the folder the run is in, and the neighbour keeps its files.
struct FolderCase {
    const wchar_t* folder;
    const wchar_t* neighbour;      // nullptr: none
    std::string_view full_folder;  // the folder's part of the full form
};

TEST_F(WindowsPlatform, ANameTheCodePageCannotWriteIsKeptWhole)
{
    ASSERT_EQ(::GetOEMCP(), 437u);
    const FolderCase cases[] = {
        {L"Jo\u00e3o", L"Joao", "JO?O"},
        {L"S\u00f8ren", L"Soren", "S?REN"},
        {L"\u0141\u00f3d\u017a", L"Lodz",
         "?\xA2"
         "D?"},
        {L"\u20acuro", L"Euro", "?URO"},
        {L"\u65e5\u672c", nullptr, "??"},
    };
    namespace fs = std::filesystem;
    const fs::path top = fs::current_path();
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.full_folder);
        const fs::path folder = top / c.folder;
        fs::create_directory(folder);
        if (c.neighbour != nullptr) {
            fs::create_directory(top / c.neighbour);
            test_support::write_file((top / c.neighbour / L"WORKFILE.DAT").string(), "neighbour\r\n");
        }
        fs::current_path(folder);
        test_support::write_file("WORKFILE.DAT", "pair\r\n");

        EXPECT_BYTES_EQ(upper_cased(top.string()).substr(2) + "\\" + std::string(c.full_folder) + "\\X.LOG",
                        resolve_file_name("x.log", {}).full_name.substr(2));
        TextLineReader& reader = open_reader(files, "workfile.dat");
        EXPECT_BYTES_EQ("pair", read_line(reader));
        EXPECT_EQ(failure_number_of([&] { create_writer(files, ".\\WORKFILE.DAT"); }),
                  failure::file_already_open);
        close_reader(reader);
        TextFileWriter& writer = create_writer(files, "DROPS.BBS");
        write_text(writer, "bulletin");
        close_writer(writer);
        delete_file(files, "WORK*.DAT");

        // Read back by the wide name, from inside the folder.
        EXPECT_BYTES_EQ("bulletin", test_support::read_file("DROPS.BBS"));
        EXPECT_FALSE(fs::exists(folder / L"WORKFILE.DAT"));
        if (c.neighbour != nullptr) {
            EXPECT_BYTES_EQ("neighbour\r\n",
                            test_support::read_file((top / c.neighbour / L"WORKFILE.DAT").string()));
            EXPECT_FALSE(fs::exists(top / c.neighbour / L"DROPS.BBS"));
        }
        fs::current_path(top);
    }
}

}  // namespace
