// Taking the board owner's rights, and judging a file a run by root takes
// orders from, through the table of system calls: each step answered as a
// system would, refusals included, without the test process itself ever
// changing its user.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/system_calls.h"

namespace {

using platform::kSystemPosixCalls;
using test_support::ChangedSystemCalls;

// A user and a group the system's user database has no entry for, so that
// the groups taken are the folder's alone.
constexpr uid_t kBoardUser = 4242;
constexpr gid_t kBoardGroup = 4343;

// What the fakes below answer and what they saw, kept at file scope as
// the table's entries are plain functions.
struct Answers {
    uid_t running_user = 0;
    uid_t folder_owner = kBoardUser;
    std::string refused_call = {};  // "setgroups", "setgid" or "setuid": refused with EPERM
    bool keeps_saved_root = false;
    std::string calls = {};  // the calls that changed the process, in order
    gid_t first_group = 0;
    std::size_t group_count = 0;
};
Answers answers;

int answer_set(const char* call)
{
    answers.calls += std::string(answers.calls.empty() ? "" : " ") + call;
    if (answers.refused_call == call) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

void answer_as_a_system_would(platform::PosixCalls& calls)
{
    calls.geteuid = [] { return answers.running_user; };
    calls.stat = [](const char* path, struct stat* status) {
        const int result = kSystemPosixCalls.stat(path, status);
        status->st_uid = answers.folder_owner;
        status->st_gid = kBoardGroup;
        return result;
    };
    calls.setgroups = [](size_t count, const gid_t* groups) {
        answers.group_count = count;
        answers.first_group = count > 0 ? groups[0] : 0;
        return answer_set("setgroups");
    };
    calls.setgid = [](gid_t) { return answer_set("setgid"); };
    calls.setuid = [](uid_t) { return answer_set("setuid"); };
    calls.getresuid = [](uid_t* real, uid_t* effective, uid_t* saved) {
        *real = *effective = kBoardUser;
        *saved = answers.keeps_saved_root ? 0 : kBoardUser;
        return 0;
    };
    calls.getresgid = [](gid_t* real, gid_t* effective, gid_t* saved) {
        *real = *effective = *saved = kBoardGroup;
        return 0;
    };
}

// The groups before the user, the user last; a refused step ends it there
// with the system's code; rights that stay root's somewhere are refused
// too; nothing is taken where there is nothing to take.
TEST(BoardOwnersRights, TakenGroupsFirstUserLastAndEveryRefusalTold)
{
    struct Case {
        const char* name;
        Answers given;
        int expected;
        const char* calls;
    };
    const Case cases[] = {
        {"taken", {}, 0, "setgroups setgid setuid"},
        {"groups refused", {.refused_call = "setgroups"}, EPERM, "setgroups"},
        {"group refused", {.refused_call = "setgid"}, EPERM, "setgroups setgid"},
        {"user refused", {.refused_call = "setuid"}, EPERM, "setgroups setgid setuid"},
        {"root kept as the saved user", {.keeps_saved_root = true}, EPERM, "setgroups setgid setuid"},
        {"a run by another user", {.running_user = kBoardUser}, 0, ""},
        {"a folder of root's", {.folder_owner = 0}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangedSystemCalls changed;
        answers = c.given;
        answer_as_a_system_would(changed.calls);
        EXPECT_EQ(platform::take_board_owners_rights(), c.expected);
        EXPECT_EQ(answers.calls, c.calls);
        if (!answers.calls.empty()) {
            // The folder's group first, and no group of root's: the user has
            // no entry to add any from.
            EXPECT_EQ(answers.first_group, kBoardGroup);
            EXPECT_EQ(answers.group_count, 1U);
        }
    }
}

struct FileAnswer {
    uid_t running_user;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::string access_list = {};  // empty: the file has none
};
FileAnswer file_answer;

// An access list as the system keeps it: the owner, `named` (a tag of a
// named user, 0x02, or group, 0x08, with its permissions and id), the
// owning group, the mask and others.
struct AccessEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};

std::string access_list(AccessEntry named, std::uint16_t mask)
{
    constexpr std::uint32_t kNoId = 0xFFFFFFFF;
    const AccessEntry entries[] = {
        {0x01, 6, kNoId}, named, {0x04, 4, kNoId}, {0x10, mask, kNoId}, {0x20, 4, kNoId}};
    std::string bytes;
    const auto append = [&bytes](std::uint32_t value, int size) {
        for (int byte = 0; byte < size; ++byte) {
            bytes += static_cast<char>((value >> (8 * byte)) & 0xFF);
        }
    };
    append(2, 4);  // the version
    for (const AccessEntry& entry : entries) {
        append(entry.tag, 2);
        append(entry.permissions, 2);
        append(entry.id, 4);
    }
    return bytes;
}

TEST(BoardOwnersRights, ConfigurationRootMayNotTrust)
{
    struct Case {
        const char* name;
        FileAnswer file;
        bool unsafe;
    };
    const Case cases[] = {
        {"root's, only root may write", {0, 0, 0, 0644}, false},
        {"root's, root's group may write", {0, 0, 0, 0664}, false},
        {"another user's", {0, kBoardUser, 0, 0644}, true},
        {"root's, every user may write", {0, 0, 0, 0646}, true},
        {"root's, another group may write", {0, 0, kBoardGroup, 0664}, true},
        {"another user's, read by that user's run", {kBoardUser, kBoardUser, kBoardGroup, 0666}, false},
        // A file with an access list shows its mask in the group bits.
        {"root's, its list lets another user write",
         {0, 0, 0, 0664, access_list({0x02, 6, kBoardUser}, 6)},
         true},
        {"root's, its list lets another group write",
         {0, 0, 0, 0664, access_list({0x08, 6, kBoardGroup}, 6)},
         true},
        {"root's, its list lets another user read",
         {0, 0, 0, 0664, access_list({0x02, 4, kBoardUser}, 6)},
         false},
        {"root's, its list lets root's group write", {0, 0, 0, 0664, access_list({0x08, 6, 0}, 6)}, false},
        {"root's, its mask keeps another user from writing",
         {0, 0, 0, 0644, access_list({0x02, 6, kBoardUser}, 4)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangedSystemCalls changed;
        file_answer = c.file;
        changed.calls.geteuid = [] { return file_answer.running_user; };
        changed.calls.fstat = [](int, struct stat* status) {
            *status = {};
            status->st_uid = file_answer.owner;
            status->st_gid = file_answer.group;
            status->st_mode = S_IFREG | file_answer.mode;
            return 0;
        };
        changed.calls.fgetxattr = [](int, const char* name, void* value, size_t size) -> ssize_t {
            const std::string& list = file_answer.access_list;
            if (list.empty() || std::string_view(name) != "system.posix_acl_access") {
                errno = ENODATA;
                return -1;
            }
            if (size > 0) {
                std::memcpy(value, list.data(), std::min(size, list.size()));
            }
            return static_cast<ssize_t>(list.size());
        };
        EXPECT_EQ(platform::unsafe_for_root(platform::File{}), c.unsafe);
    }
}

}  // namespace
