// The Windows side through its table of Win32 calls, answered as a real
// Windows answers where wine cannot (a reparse point, a rename refused
// because a reader holds the old file), and watched where only the order of
// the calls shows what a reader or a crash would meet: the new bulletin put
// in place by one rename, after it is on the disk. Then what wine shows as
// Windows does: a second name made with a hard link, short names, letter
// case and attributes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "common/run_failure.h"
#include "platform/platform.h"
#include "support/run_failures.h"
#include "support/system_calls.h"
#include "support/test_support.h"

namespace {

using platform::kSystemWin32Calls;
using test_support::ChangedSystemCalls;
using test_support::failure_number_of;
using test_support::read_file;
using test_support::write_file;

constexpr std::string_view kOldBulletin = "@CLS@\r\nthe old bulletin\r\n@PAUSE@\r\n";
constexpr std::string_view kNewBulletin = "@CLS@\r\nthe new bulletin\r\n@PAUSE@\r\n";
constexpr std::string_view kReplacement = ".DROPS.BBS.new";

// The state of the answering calls: they are plain function pointers, so
// what a test sets for them lives here, set afresh by each test.
struct Answers {
    std::wstring watched;  // the last part of the name whose handle is watched
    HANDLE watched_handle = INVALID_HANDLE_VALUE;
    DWORD added_attributes = 0;  // answered for the watched handle
    DWORD links = 0;             // answered for the watched handle, 0: as it is
    int refused_moves = 0;       // renames answered with move_error, one each
    DWORD move_error = 0;
    DWORD flush_error = 0;       // 0: the flush is the system's
    DWORD attributes_error = 0;  // 0: the attributes are set by the system
    DWORD found_attributes = 0;  // added to what the folder's search answers
    DWORD write_error = 0;       // answered for a write to the watched handle
    int moves = 0;
    int sleeps = 0;
    DWORD slept_milliseconds = 0;
    std::vector<std::string> log;
};
Answers answers;

std::wstring last_part_of(LPCWSTR name)
{
    const std::wstring_view text = name;
    const std::size_t separator = text.find_last_of(L"\\/");
    return std::wstring(separator == std::wstring_view::npos ? text : text.substr(separator + 1));
}

std::string narrow(const std::wstring& wide)
{
    return std::string(wide.begin(), wide.end());
}

std::string hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(value));
    return text;
}

// Every call a replace makes that a reader or a crash could tell apart,
// logged by name, and the watched name's handle noted.
void watch_the_calls(platform::Win32Calls& calls)
{
    calls.CreateFileW = [](LPCWSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                           DWORD disposition, DWORD flags, HANDLE like) {
        const HANDLE handle =
            kSystemWin32Calls.CreateFileW(name, access, sharing, security, disposition, flags, like);
        if (disposition != OPEN_EXISTING) {
            answers.log.push_back("create " + narrow(last_part_of(name)));
        }
        if (handle != INVALID_HANDLE_VALUE && last_part_of(name) == answers.watched) {
            answers.watched_handle = handle;
        }
        return handle;
    };
    calls.FlushFileBuffers = [](HANDLE file) {
        answers.log.push_back(file == answers.watched_handle ? "flush watched" : "flush another");
        if (answers.flush_error != 0) {
            ::SetLastError(answers.flush_error);
            return FALSE;
        }
        return kSystemWin32Calls.FlushFileBuffers(file);
    };
    calls.CloseHandle = [](HANDLE handle) {
        if (handle == answers.watched_handle) {
            answers.log.push_back("close watched");
            answers.watched_handle = INVALID_HANDLE_VALUE;
        }
        return kSystemWin32Calls.CloseHandle(handle);
    };
    calls.SetFileAttributesW = [](LPCWSTR name, DWORD attributes) {
        answers.log.push_back("attributes " + narrow(last_part_of(name)) + " " + hex(attributes));
        if (answers.attributes_error != 0) {
            ::SetLastError(answers.attributes_error);
            return FALSE;
        }
        return kSystemWin32Calls.SetFileAttributesW(name, attributes);
    };
    calls.MoveFileExW = [](LPCWSTR from, LPCWSTR to, DWORD flags) {
        ++answers.moves;
        answers.log.push_back("move " + narrow(last_part_of(from)) + " " + narrow(last_part_of(to)) + " " +
                              hex(flags));
        if (answers.refused_moves > 0) {
            --answers.refused_moves;
            ::SetLastError(answers.move_error);
            return FALSE;
        }
        return kSystemWin32Calls.MoveFileExW(from, to, flags);
    };
    calls.GetFileInformationByHandle = [](HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
        const BOOL done = kSystemWin32Calls.GetFileInformationByHandle(file, information);
        if (done != 0 && file == answers.watched_handle) {
            information->dwFileAttributes |= answers.added_attributes;
            if (answers.links != 0) {
                information->nNumberOfLinks = answers.links;
            }
        }
        return done;
    };
    calls.WriteFile = [](HANDLE file, LPCVOID bytes, DWORD size, LPDWORD count, LPOVERLAPPED where) {
        if (file == answers.watched_handle && answers.write_error != 0) {
            *count = 0;
            ::SetLastError(answers.write_error);
            return FALSE;
        }
        return kSystemWin32Calls.WriteFile(file, bytes, size, count, where);
    };
    calls.FindFirstFileW = [](LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
        const HANDLE search = kSystemWin32Calls.FindFirstFileW(pattern, found);
        if (search != INVALID_HANDLE_VALUE) {
            found->dwFileAttributes |= answers.found_attributes;
        }
        return search;
    };
    // A wait is counted, never waited: the count is what the test checks.
    calls.Sleep = [](DWORD milliseconds) {
        ++answers.sleeps;
        answers.slept_milliseconds += milliseconds;
    };
}

class Win32Calls : public testing::Test {
protected:
    void SetUp() override
    {
        answers = Answers{};
        watch_the_calls(changed.calls);
    }
    void TearDown() override
    {
        for (TextFileWriter* writer : open_writers(files)) {
            test_support::failure_raised_by([&] { close_writer(*writer); });
        }
        for (TextLineReader* reader : open_readers(files)) {
            test_support::failure_raised_by([&] { close_reader(*reader); });
        }
    }
    test_support::ScratchDirectory scratch;
    ChangedSystemCalls changed;
    OpenFiles files;
};

// The names in the scratch folder, as the folder holds them.
std::set<std::string> names_here()
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void write_bulletin(OpenFiles& files, std::string_view path)
{
    TextFileWriter& writer = create_replacing_writer(files, path);
    write_text(writer, kNewBulletin);
    close_writer(writer);
}

// The new bulletin is written under its own name, is on the disk, takes the
// old one's attributes (not-indexed as Windows keeps it and wine does not;
// never read-only or temporary) and then its place by one rename that
// replaces it; nothing else is made, moved or set.
TEST_F(Win32Calls, TheNewBulletinTakesTheOldOnesPlaceByOneRenameOnceOnTheDisk)
{
    write_file("DROPS.BBS", kOldBulletin);
    ASSERT_NE(::SetFileAttributesW(L"DROPS.BBS", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), 0);
    answers.found_attributes =
        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY;
    answers.watched = std::wstring(kReplacement.begin(), kReplacement.end());
    write_bulletin(files, "DROPS.BBS");
    const std::vector<std::string> expected = {
        "create .DROPS.BBS.new",           "flush watched", "close watched", "attributes .DROPS.BBS.new 2022",
        "move .DROPS.BBS.new DROPS.BBS 9",  // MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
    };
    EXPECT_EQ(answers.log, expected);
    EXPECT_BYTES_EQ(std::string(kNewBulletin), read_file("DROPS.BBS"));
    EXPECT_EQ(names_here(), std::set<std::string>{"DROPS.BBS"});
}

// A rename refused while a reader holds the old bulletin (Windows refuses
// to replace a file open anywhere) is tried again for about a second: a
// reader that lets go in time lets it through, one that holds on is
// "Permission denied". A flush, an attribute or a rename that fails for any
// other reason is its own failure at once. Either way the old bulletin is
// whole and nothing is left beside it.
struct RefusedReplace {
    const char* what;
    int refused_moves;
    DWORD move_error;
    DWORD flush_error;
    DWORD attributes_error;
    std::uint16_t failure;  // 0: the run goes on
    int moves;
    int sleeps;
};

TEST_F(Win32Calls, ARefusedReplaceIsTriedForAboutASecondAndLeavesNothingBehind)
{
    constexpr int kForever = 1000;
    const RefusedReplace cases[] = {
        {"reader lets go", 3, ERROR_ACCESS_DENIED, 0, 0, 0, 4, 3},
        {"reader holds on", kForever, ERROR_ACCESS_DENIED, 0, 0, failure::permission_denied, 20, 19},
        {"sharing violation", kForever, ERROR_SHARING_VIOLATION, 0, 0, failure::permission_denied, 20, 19},
        {"write-protected", kForever, ERROR_WRITE_PROTECT, 0, 0, failure::permission_denied, 1, 0},
        {"disk full at the flush", 0, 0, ERROR_DISK_FULL, 0, failure::disk_full, 0, 0},
        {"attributes refused", 0, 0, 0, ERROR_ACCESS_DENIED, failure::path_file_access_error, 0, 0},
    };
    for (const RefusedReplace& c : cases) {
        SCOPED_TRACE(c.what);
        answers = Answers{};
        answers.refused_moves = c.refused_moves;
        answers.move_error = c.move_error;
        answers.flush_error = c.flush_error;
        answers.attributes_error = c.attributes_error;
        write_file("DROPS.BBS", kOldBulletin);
        const std::optional<RunFailure> failure =
            test_support::failure_raised_by([&] { write_bulletin(files, "DROPS.BBS"); });
        EXPECT_EQ(failure ? failure->number : 0, c.failure);
        // A reader that holds on is named as the cause, with what to do.
        if (failure && c.moves == 20) {
            EXPECT_NE(failure->reason.fix.find("another program, holds it"), std::string::npos)
                << failure->reason.fix;
        }
        EXPECT_EQ(answers.moves, c.moves);
        EXPECT_EQ(answers.sleeps, c.sleeps);
        if (c.sleeps == 19) {
            EXPECT_EQ(answers.slept_milliseconds, 950u);
        }
        EXPECT_BYTES_EQ(std::string(c.failure == 0 ? kNewBulletin : kOldBulletin), read_file("DROPS.BBS"));
        EXPECT_EQ(names_here(), std::set<std::string>{"DROPS.BBS"});
    }
}

// A reparse point (a symbolic link, a junction) where the program writes or
// reads its own files, or in the old bulletin's place, as real Windows
// reports it and wine does not; and a file with a second name, as both
// report it, where the program would write. Each is "Permission denied"
// before anything is written, and every file is as it was.
struct AnsweredFile {
    const char* what;
    const wchar_t* watched;
    DWORD added_attributes;
    DWORD links;
    void (*operation)(OpenFiles& files);
};

TEST_F(Win32Calls, ReparsePointsAndSecondNamesAreRefusedBeforeAnythingIsWritten)
{
    const auto create_work_file = [](OpenFiles& open_files) {
        TextFileWriter& writer = create_writer(open_files, "WORKFILE.DAT");
        write_text(writer, "overwritten\r\n");
        close_writer(writer);
    };
    const auto read_work_file = [](OpenFiles& open_files) {
        (void)open_own_reader(open_files, "WORKFILE.DAT");
    };
    const auto replace_bulletin = [](OpenFiles& open_files) { write_bulletin(open_files, "DROPS.BBS"); };
    const AnsweredFile cases[] = {
        {"work file a reparse point", L"WORKFILE.DAT", FILE_ATTRIBUTE_REPARSE_POINT, 0, create_work_file},
        {"work file read through a reparse point", L"WORKFILE.DAT", FILE_ATTRIBUTE_REPARSE_POINT, 0,
         read_work_file},
        {"old bulletin a reparse point", L"DROPS.BBS", FILE_ATTRIBUTE_REPARSE_POINT, 0, replace_bulletin},
        {"work file with a second name", L"WORKFILE.DAT", 0, 2, create_work_file},
        {"new bulletin given a second name once made", L".DROPS.BBS.new", 0, 2, replace_bulletin},
    };
    for (const AnsweredFile& c : cases) {
        SCOPED_TRACE(c.what);
        answers = Answers{};
        answers.watched = c.watched;
        answers.added_attributes = c.added_attributes;
        answers.links = c.links;
        write_file("WORKFILE.DAT", "pair\r\n");
        write_file("DROPS.BBS", kOldBulletin);
        EXPECT_EQ(failure_number_of([&] { c.operation(files); }), failure::permission_denied);
        EXPECT_BYTES_EQ("pair\r\n", read_file("WORKFILE.DAT"));
        EXPECT_BYTES_EQ(std::string(kOldBulletin), read_file("DROPS.BBS"));
        EXPECT_EQ(names_here(), (std::set<std::string>{"DROPS.BBS", "WORKFILE.DAT"}));
        EXPECT_EQ(answers.moves, 0);
    }
}

// Real second names, which wine makes and counts as Windows does: a work
// file that is another name of a file of the board's is refused; a new
// bulletin left at its name that is another name of one loses that name
// alone, as a killed run's does, and the new one is made afresh. Either
// way the board's file keeps every byte.
TEST_F(Win32Calls, AFileWithASecondNameIsNeverWritten)
{
    struct Linked {
        const char* name;
        void (*operation)(OpenFiles& open_files);
        std::uint16_t failure;
        std::string_view bulletin;
    };
    const Linked cases[] = {
        {"WORKFILE.DAT", [](OpenFiles& open_files) { (void)create_writer(open_files, "WORKFILE.DAT"); },
         failure::permission_denied, kOldBulletin},
        {".DROPS.BBS.new", [](OpenFiles& open_files) { write_bulletin(open_files, "DROPS.BBS"); }, 0,
         kNewBulletin},
    };
    for (const Linked& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("BOARD.CFG", "the board's own\r\n");
        write_file("DROPS.BBS", kOldBulletin);
        const std::filesystem::path name(c.name);
        ASSERT_NE(::CreateHardLinkW(name.wstring().c_str(), L"BOARD.CFG", nullptr), 0) << ::GetLastError();
        EXPECT_EQ(failure_number_of([&] { c.operation(files); }), c.failure);
        EXPECT_BYTES_EQ("the board's own\r\n", read_file("BOARD.CFG"));
        EXPECT_BYTES_EQ(std::string(c.bulletin), read_file("DROPS.BBS"));
        EXPECT_EQ(test_support::file_exists(c.name), c.failure != 0);
        std::filesystem::remove(name);
    }
}

// A bulletin with a second name (a hard link the sysop made, to show it on
// two boards) gets the new bytes in place, so that both names show them,
// with its name and attributes as they were; a write refused part of the
// way is its failure, and no new file is left beside it.
TEST_F(Win32Calls, ABulletinWithASecondNameIsWrittenInPlace)
{
    for (const DWORD write_error : {DWORD{0}, DWORD{ERROR_DISK_FULL}}) {
        SCOPED_TRACE(write_error);
        answers = Answers{};
        write_file("DROPS.BBS", kOldBulletin);
        ASSERT_NE(::SetFileAttributesW(L"DROPS.BBS", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), 0);
        ASSERT_NE(::CreateHardLinkW(L"SECOND.BBS", L"DROPS.BBS", nullptr), 0) << ::GetLastError();
        const DWORD before = ::GetFileAttributesW(L"DROPS.BBS");
        answers.watched = L"DROPS.BBS";
        answers.write_error = write_error;
        EXPECT_EQ(failure_number_of([&] { write_bulletin(files, "DROPS.BBS"); }),
                  write_error == 0 ? 0 : failure::disk_full);
        EXPECT_EQ(names_here(), (std::set<std::string>{"DROPS.BBS", "SECOND.BBS"}));
        EXPECT_EQ(answers.moves, 0);
        if (write_error == 0) {
            EXPECT_BYTES_EQ(std::string(kNewBulletin), read_file("DROPS.BBS"));
            EXPECT_BYTES_EQ(std::string(kNewBulletin), read_file("SECOND.BBS"));
            EXPECT_EQ(::GetFileAttributesW(L"DROPS.BBS"), before);
        }
        ASSERT_NE(::SetFileAttributesW(L"DROPS.BBS", FILE_ATTRIBUTE_NORMAL), 0);
        std::filesystem::remove("SECOND.BBS");
    }
}

// The new bulletin takes the name the folder gives the old one, whatever
// spelling reached it (its short name, another letter case), and its
// hidden, system, archive and not-indexed attributes; a read-only old
// bulletin is refused before anything is written.
struct NameCase {
    const wchar_t* made;
    const char* spelled;  // nullptr: the short name the system made
    DWORD attributes;
};

TEST_F(Win32Calls, TheNewBulletinKeepsTheFoldersNameAndTheAttributes)
{
    const NameCase cases[] = {
        {L"DropCarrierList", nullptr, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
        {L"DROPS.BBS", "drops.bbs", FILE_ATTRIBUTE_ARCHIVE},
        {L"Drops.Bbs", "DROPS.BBS", FILE_ATTRIBUTE_HIDDEN},
        {L"DROPS.BBS", "DROPS.BBS", FILE_ATTRIBUTE_SYSTEM},
        {L"DROPS.BBS", "DROPS.BBS", FILE_ATTRIBUTE_NORMAL},
    };
    for (const NameCase& c : cases) {
        const std::filesystem::path made(c.made);
        SCOPED_TRACE(made.string());
        write_file(made.string(), kOldBulletin);
        ASSERT_NE(::SetFileAttributesW(c.made, c.attributes), 0);
        const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
        const DWORD before = ::GetFileAttributesW(c.made) & kept;
        ASSERT_EQ(before & c.attributes & kept, c.attributes & kept);
        std::string spelled = c.spelled != nullptr ? c.spelled : "";
        if (c.spelled == nullptr) {
            wchar_t short_name[MAX_PATH];
            ASSERT_NE(::GetShortPathNameW(c.made, short_name, MAX_PATH), 0u);
            spelled = std::filesystem::path(short_name).string();
            ASSERT_NE(spelled, made.string());
        }
        write_bulletin(files, spelled);
        EXPECT_EQ(names_here(), std::set<std::string>{made.string()});
        EXPECT_BYTES_EQ(std::string(kNewBulletin), read_file(made.string()));
        EXPECT_EQ(::GetFileAttributesW(c.made) & kept, before);
        ASSERT_NE(::SetFileAttributesW(c.made, FILE_ATTRIBUTE_NORMAL), 0);
        std::filesystem::remove(made);
    }
}

}  // namespace
