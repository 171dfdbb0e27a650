// The Windows side through its table of Win32 calls, answered as a real
// Windows answers where wine cannot (a reparse point, a rename refused
// because a reader holds the old file, a rename by handle that Windows 10
// does over a file a reader holds and older systems refuse), and watched where only the order of
// the calls shows what a reader or a crash would meet: the new bulletin put
// in place by one rename, after it is on the disk. Then what wine shows as
// Windows does: a second name made with a hard link, short names, letter
// case and attributes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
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
    DWORD watched_access = 0;    // what the watched handle was opened for
    DWORD added_attributes = 0;  // answered for the watched handle
    DWORD links = 0;             // answered for the watched handle, 0: as it is
    int refused_moves = 0;       // renames answered with move_error, one each
    DWORD move_error = 0;
    bool renames_as_windows_10 = false;  // else a rename by handle is the system's own
    int refused_renames = 0;             // renames by handle answered with rename_error, one each
    DWORD rename_error = 0;
    std::wstring renamed_to;  // the name the last rename by handle was given
    int renames = 0;
    DWORD flush_error = 0;  // 0: the flush is the system's
    bool no_full_path_once_flushed = false;
    bool flushed = false;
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
            answers.watched_access = access;
        }
        return handle;
    };
    calls.FlushFileBuffers = [](HANDLE file) {
        answers.log.push_back(file == answers.watched_handle ? "flush watched" : "flush another");
        answers.flushed = true;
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
    // Windows 10 1709 and later renames by handle over a file a reader holds
    // with delete sharing, which wine 8 cannot: done here by the rename by
    // handle wine has, while nothing holds the old file.
    calls.SetFileInformationByHandle = [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                          DWORD size) {
        ++answers.renames;
        const auto* const record = static_cast<const std::byte*>(information);
        DWORD flags = 0;
        DWORD length = 0;
        std::memcpy(&flags, record, sizeof flags);
        std::memcpy(&length, record + offsetof(FILE_RENAME_INFO, FileNameLength), sizeof length);
        answers.renamed_to.assign(length / sizeof(wchar_t), L'\0');
        std::memcpy(answers.renamed_to.data(), record + offsetof(FILE_RENAME_INFO, FileName), length);
        answers.log.push_back(
            std::string("rename ") + (file == answers.watched_handle ? "watched" : "another") + " " +
            std::to_string(kind) + " " + hex(flags) + " " + narrow(last_part_of(answers.renamed_to.c_str())));
        if (answers.refused_renames > 0) {
            --answers.refused_renames;
            ::SetLastError(answers.rename_error);
            return FALSE;
        }
        if (!answers.renames_as_windows_10) {
            return kSystemWin32Calls.SetFileInformationByHandle(file, kind, information, size);
        }
        constexpr int kFileRenameInfoEx = 22;
        if (kind != kFileRenameInfoEx || flags != 3) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Only a handle opened for deleting may be renamed.
        if (file == answers.watched_handle && (answers.watched_access & DELETE) == 0) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return kSystemWin32Calls.SetFileInformationByHandle(file, FileRenameInfo, information, size);
    };
    calls.GetFullPathNameW = [](LPCWSTR name, DWORD size, LPWSTR full, LPWSTR* last_part) {
        if (answers.no_full_path_once_flushed && answers.flushed) {
            ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return DWORD{0};
        }
        return kSystemWin32Calls.GetFullPathNameW(name, size, full, last_part);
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
    void TearDown() override { test_support::close_every_open_file(files); }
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
// replaces it: by its open handle, to the system's name of the old file,
// where the system renames that way, else closed and by name; nothing else
// is made, moved or set.
TEST_F(Win32Calls, TheNewBulletinTakesTheOldOnesPlaceByOneRenameOnceOnTheDisk)
{
    struct Way {
        const char* what;
        bool as_windows_10;
        DWORD rename_error;
        bool no_full_path;  // the system makes no full path of the old bulletin's name
        std::vector<std::string> log;
    };
    const Way ways[] = {
        {"Windows 10",
         true,
         0,
         false,
         {"create .DROPS.BBS.new", "flush watched", "attributes .DROPS.BBS.new 2022",
          "rename watched 22 3 DROPS.BBS",  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS | _POSIX_SEMANTICS
          "flush watched", "close watched"}},
        {"an older system",
         false,
         ERROR_INVALID_PARAMETER,
         false,
         {"create .DROPS.BBS.new", "flush watched", "attributes .DROPS.BBS.new 2022",
          "rename watched 22 3 DROPS.BBS", "close watched",
          "move .DROPS.BBS.new DROPS.BBS 9"}},  // MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
        {"no full path",
         true,
         0,
         true,
         {"create .DROPS.BBS.new", "flush watched", "attributes .DROPS.BBS.new 2022", "close watched",
          "move .DROPS.BBS.new DROPS.BBS 9"}},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        answers = Answers{};
        write_file("DROPS.BBS", kOldBulletin);
        ASSERT_NE(::SetFileAttributesW(L"DROPS.BBS", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), 0);
        answers.found_attributes =
            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY;
        answers.watched = std::wstring(kReplacement.begin(), kReplacement.end());
        answers.renames_as_windows_10 = way.as_windows_10;
        answers.refused_renames = way.rename_error != 0 ? 1 : 0;
        answers.rename_error = way.rename_error;
        answers.no_full_path_once_flushed = way.no_full_path;
        write_bulletin(files, "DROPS.BBS");
        EXPECT_EQ(answers.log, way.log);
        if (!way.no_full_path) {
            EXPECT_EQ(answers.renamed_to, L"\\??\\" + std::filesystem::absolute("DROPS.BBS").wstring());
        }
        EXPECT_BYTES_EQ(std::string(kNewBulletin), read_file("DROPS.BBS"));
        EXPECT_EQ(names_here(), std::set<std::string>{"DROPS.BBS"});
        ASSERT_NE(::SetFileAttributesW(L"DROPS.BBS", FILE_ATTRIBUTE_NORMAL), 0);
    }
}

// A rename refused while a reader holds the old bulletin is tried again for
// about a second: a reader that lets go in time lets it through, one that
// holds on is "Permission denied". Windows refuses to rename by name over a
// file open anywhere, even with delete sharing, as a node showing the
// bulletin to a caller holds it; Windows 10 renames by handle over it, and
// refuses only where the old file is held without delete sharing. A system
// that cannot rename by handle (XP has no such call, older systems and wine
// know no such class, FAT and network volumes no such rename) is renamed by
// name instead. A flush, an attribute or a rename that fails for any other
// reason is its own failure at once. Either way the old bulletin is whole
// and nothing is left beside it.
struct RefusedReplace {
    const char* what;
    int refused_renames;  // none: done as Windows 10 does
    DWORD rename_error;
    int refused_moves;
    DWORD move_error;
    DWORD flush_error;
    DWORD attributes_error;
    std::uint16_t failure;  // 0: the run goes on
    int renames;
    int moves;
    int sleeps;
};

TEST_F(Win32Calls, ARefusedReplaceIsTriedForAboutASecondAndLeavesNothingBehind)
{
    constexpr int kForever = 1000;
    constexpr DWORD kOld = ERROR_INVALID_PARAMETER;
    const RefusedReplace cases[] = {
        {"reader lets go", 1, kOld, 3, ERROR_ACCESS_DENIED, 0, 0, 0, 1, 4, 3},
        {"reader holds on", 1, kOld, kForever, ERROR_ACCESS_DENIED, 0, 0, failure::permission_denied, 1, 20,
         19},
        {"sharing violation", 1, kOld, kForever, ERROR_SHARING_VIOLATION, 0, 0, failure::permission_denied, 1,
         20, 19},
        {"write-protected", 1, kOld, kForever, ERROR_WRITE_PROTECT, 0, 0, failure::permission_denied, 1, 1,
         0},
        {"disk full at the flush", 0, 0, 0, 0, ERROR_DISK_FULL, 0, failure::disk_full, 0, 0, 0},
        {"attributes refused", 0, 0, 0, 0, 0, ERROR_ACCESS_DENIED, failure::path_file_access_error, 0, 0, 0},
        {"Windows 10, a caller shown it", 0, 0, kForever, ERROR_ACCESS_DENIED, 0, 0, 0, 1, 0, 0},
        {"Windows 10, held, let go", 3, ERROR_SHARING_VIOLATION, 0, 0, 0, 0, 0, 4, 0, 3},
        {"Windows 10, held", kForever, ERROR_SHARING_VIOLATION, 0, 0, 0, 0, failure::permission_denied, 20, 0,
         19},
        {"Windows 10, held, denied", kForever, ERROR_ACCESS_DENIED, 0, 0, 0, 0, failure::permission_denied,
         20, 0, 19},
        {"Windows 10, write-protected", kForever, ERROR_WRITE_PROTECT, 0, 0, 0, 0, failure::permission_denied,
         1, 0, 0},
        {"Windows XP, a caller shown it", 1, ERROR_CALL_NOT_IMPLEMENTED, kForever, ERROR_ACCESS_DENIED, 0, 0,
         failure::permission_denied, 1, 20, 19},
        {"Windows XP, reader lets go", 1, ERROR_CALL_NOT_IMPLEMENTED, 3, ERROR_ACCESS_DENIED, 0, 0, 0, 1, 4,
         3},
        {"FAT volume", 1, ERROR_NOT_SUPPORTED, 0, 0, 0, 0, 0, 1, 1, 0},
        {"network share", 1, ERROR_INVALID_FUNCTION, 0, 0, 0, 0, 0, 1, 1, 0},
        {"network share, unknown level", 1, ERROR_INVALID_LEVEL, 0, 0, 0, 0, 0, 1, 1, 0},
    };
    for (const RefusedReplace& c : cases) {
        SCOPED_TRACE(c.what);
        answers = Answers{};
        answers.renames_as_windows_10 = true;
        answers.refused_renames = c.refused_renames;
        answers.rename_error = c.rename_error;
        answers.refused_moves = c.refused_moves;
        answers.move_error = c.move_error;
        answers.flush_error = c.flush_error;
        answers.attributes_error = c.attributes_error;
        write_file("DROPS.BBS", kOldBulletin);
        const std::optional<RunFailure> failure =
            test_support::failure_raised_by([&] { write_bulletin(files, "DROPS.BBS"); });
        EXPECT_EQ(failure ? failure->number : 0, c.failure);
        // A reader that holds on is named as the cause, with what to do.
        if (failure && c.sleeps == 19) {
            EXPECT_NE(failure->reason.fix.find("another program, holds it"), std::string::npos)
                << failure->reason.fix;
        }
        EXPECT_EQ(answers.renames, c.renames);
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
    // Renamed by handle as Windows 10 renames, and as wine's own system does.
    for (const bool as_windows_10 : {true, false}) {
        SCOPED_TRACE(as_windows_10 ? "Windows 10" : "the system's own");
        for (const NameCase& c : cases) {
            const std::filesystem::path made(c.made);
            SCOPED_TRACE(made.string());
            answers = Answers{};
            answers.renames_as_windows_10 = as_windows_10;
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
            EXPECT_EQ(answers.renamed_to, L"\\??\\" + std::filesystem::absolute(made).wstring());
            EXPECT_EQ(names_here(), std::set<std::string>{made.string()});
            EXPECT_BYTES_EQ(std::string(kNewBulletin), read_file(made.string()));
            EXPECT_EQ(::GetFileAttributesW(c.made) & kept, before);
            ASSERT_NE(::SetFileAttributesW(c.made, FILE_ATTRIBUTE_NORMAL), 0);
            std::filesystem::remove(made);
        }
    }
}

}  // namespace
