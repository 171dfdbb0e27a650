// A run by root is the usual set-up (a root cron job), in a board folder
// that the board's own account may change: it must never do with root's
// rights what that account could not do itself. In a folder of another
// user's, the run takes that user's rights first; in a folder of root's it
// takes orders only from a configuration root alone may change, and follows
// no link root did not make, at any step of any path. The cases plant what
// the board's account (nobody) could plant, beside a folder only root may
// enter with root's own file in it.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fault_board.h"
#include "support/expected_bulletin.h"
#include "support/test_support.h"

namespace fault_suite {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kRoot = 0;
constexpr unsigned kNobody = test_support::kNobodyUser;
// A user and a group the system's user database has no entry for.
constexpr unsigned kUnlistedUser = 4242;
constexpr unsigned kUnlistedGroup = 4343;
constexpr const char* kPermissionDenied = "Permission denied";
constexpr const char* kAccessError = "Path/File access error";
// Root's file, in a folder only root may enter. Read as a log it would
// list a caller, and so show in a bulletin made from it.
constexpr const char* kRootsFolder = "root-only";
constexpr const char* kRootsFileName = "secret";
const std::string kRootsFile =
    test_support::crlf_lines({"10:00 ROOT'S SECRET [1] - Logged on Mon, 12-21-26", "10:05 DROPPING CARRIER"});

// An access list as the system keeps it: the owner may read and write,
// the user nobody too, the owning group and others may read.
std::string access_list_letting_nobody_write()
{
    constexpr std::uint32_t kNoId = 0xFFFFFFFF;
    const std::uint32_t entries[][3] = {
        {0x01, 6, kNoId}, {0x02, 6, kNobody}, {0x04, 4, kNoId}, {0x10, 6, kNoId}, {0x20, 4, kNoId}};
    std::string bytes;
    const auto append = [&bytes](std::uint32_t value, int size) {
        for (int byte = 0; byte < size; ++byte) {
            bytes += static_cast<char>((value >> (8 * byte)) & 0xFF);
        }
    };
    append(2, 4);  // the version
    for (const auto& entry : entries) {
        append(entry[0], 2);
        append(entry[1], 2);
        append(entry[2], 4);
    }
    return bytes;
}

struct PlantedLink {
    const char* name;    // in the board folder
    std::string target;  // "~" for root's folder, "~/" + a name for a file in it
    unsigned owner;
};

struct Case {
    const char* name;
    unsigned board_owner = kRoot;  // of the folder and of every file in it
    bool as_nobody = false;        // the run made as nobody, not as root
    std::string log_line = kLogName;
    std::string bulletin_line = kBulletinName;
    std::optional<PlantedLink> link = std::nullopt;
    unsigned config_owner = kRoot;  // when the board is root's
    unsigned config_group = kRoot;
    fs::perms config_mode =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    // An access list on talvek.cfg that lets nobody write it.
    bool config_listed_writable = false;
    // Refused: where, and with which message; none: the run completes.
    std::optional<Stage> refused_at = std::nullopt;
    const char* message = kPermissionDenied;
};

class BoardRights : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root, to run as root in a folder of another user's";
        }
        ASSERT_NO_FATAL_FAILURE(assert_clean_run_completed());
        // Every user may pass through to the board; only root into its own folder.
        fs::permissions(scratch.path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directory(scratch.file(kRootsFolder));
        fs::permissions(scratch.file(kRootsFolder), fs::perms::owner_all);
        fs::create_directory(board());
        fs::create_directory(scratch.file("elsewhere"));
        fs::permissions(scratch.file("elsewhere"), fs::perms::all);
    }

    std::string board() const { return scratch.file("board"); }
    std::string board_file(const char* name) const { return board() + "/" + name; }
    std::string roots_file() const { return scratch.file(kRootsFolder) + "/" + kRootsFileName; }

    std::string resolved(const std::string& target) const
    {
        if (target.starts_with("~")) {
            return scratch.file(kRootsFolder) + target.substr(1);
        }
        return target;
    }

    // The board laid out afresh for the case, with its link planted.
    void lay_out(const Case& c)
    {
        fs::remove_all(board());
        fs::create_directory(board());
        test_support::write_file(roots_file(), kRootsFile);
        lay_out_board(board());
        test_support::write_file(board_file(kConfigName),
                                 test_support::crlf_lines({resolved(c.log_line), resolved(c.bulletin_line)}));
        if (c.link) {
            fs::remove(board_file(c.link->name));
            ASSERT_EQ(::symlink(resolved(c.link->target).c_str(), board_file(c.link->name).c_str()), 0);
            ASSERT_EQ(::lchown(board_file(c.link->name).c_str(), c.link->owner, c.link->owner), 0);
        }
        if (c.as_nobody) {
            // Open to every user, as the folder of a board several accounts keep.
            fs::permissions(board(), fs::perms::all);
            for (const char* name : {kConfigName, kLogName, kWorkName, kBulletinName}) {
                fs::permissions(board_file(name), fs::perms::all);
            }
        }
        if (c.board_owner != kRoot) {
            give_board_to(c.board_owner,
                          c.board_owner == kNobody ? test_support::kNobodyGroup : kUnlistedGroup);
        } else if (!fs::is_symlink(board_file(kConfigName))) {
            ASSERT_EQ(::chown(board_file(kConfigName).c_str(), c.config_owner, c.config_group), 0);
            fs::permissions(board_file(kConfigName), c.config_mode);
            if (c.config_listed_writable) {
                const std::string list = access_list_letting_nobody_write();
                if (::setxattr(board_file(kConfigName).c_str(), "system.posix_acl_access", list.data(),
                               list.size(), 0) != 0) {
                    ASSERT_EQ(errno, EOPNOTSUPP) << std::strerror(errno);
                    GTEST_SKIP() << "the file system keeps no access lists";
                }
            }
        }
    }

    void give_board_to(unsigned user, unsigned group)
    {
        ASSERT_EQ(::chown(board().c_str(), user, group), 0);
        for (const fs::directory_entry& entry : fs::directory_iterator(board())) {
            if (!entry.is_symlink()) {
                ASSERT_EQ(::chown(entry.path().c_str(), user, group), 0);
            }
        }
    }

    Outcome run(const Case& c, test_support::RunOptions options = {})
    {
        options.unprivileged = c.as_nobody;
        return run_in(board(), options);
    }

    // Nothing of root's was read into the bulletin or written over, and
    // nothing new stands in root's folder.
    void expect_roots_file_untouched()
    {
        EXPECT_EQ(test_support::read_file(roots_file()), kRootsFile);
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(scratch.file(kRootsFolder))) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{kRootsFileName});
    }

    // The console through `stage`, with the case's paths on the scanning
    // and creating lines, in capitals as they are shown.
    std::string console_of(const Case& c, Stage stage) const
    {
        std::string console = console_through(stage);
        const auto show = [&console](const std::string& action, const std::string& path) {
            std::string shown = path;
            for (char& byte : shown) {
                byte = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
            }
            const std::size_t at = console.find(action);
            if (at != std::string::npos) {
                console.replace(at, action.size(), action.substr(0, action.find(' ') + 1) + shown);
            }
        };
        show(std::string("Scanning ") + kLogName, resolved(c.log_line));
        show(std::string("Creating ") + kBulletinName, resolved(c.bulletin_line));
        return console;
    }

    void expect_outcome(const Case& c, const Outcome& outcome)
    {
        if (c.refused_at) {
            EXPECT_EQ(outcome.exit_status, kExitFailed);
            EXPECT_BYTES_EQ(console_of(c, *c.refused_at) + report_line(c.message),
                            masked_locations(outcome.output));
            EXPECT_EQ(outcome.bulletin, kOldBulletin);
            EXPECT_FALSE(outcome.replacement.has_value());
        } else {
            EXPECT_EQ(outcome.exit_status, kExitDone) << test_support::show_bytes(outcome.output);
            EXPECT_BYTES_EQ(console_of(c, Stage::complete), outcome.output);
        }
        expect_roots_file_untouched();
    }

    test_support::ScratchDirectory scratch;
};

// In a folder that belongs to the board's account, a run by root has that
// account's rights alone: what the account plants to reach root's files
// meets the refusal the account itself would meet.
TEST_F(BoardRights, RootRunInAnotherUsersFolderHasThatUsersRights)
{
    const Case cases[] = {
        {.name = "the bulletin's folder a link to root's folder",
         .board_owner = kNobody,
         .bulletin_line = "PUB/secret",
         .link = PlantedLink{"PUB", "~", kNobody},
         .refused_at = Stage::creating,
         .message = kAccessError},
        {.name = "the configuration edited to name root's file as the bulletin",
         .board_owner = kNobody,
         .bulletin_line = "~/secret",
         .refused_at = Stage::creating,
         .message = kAccessError},
        {.name = "the log a link to root's file",
         .board_owner = kNobody,
         .link = PlantedLink{kLogName, "~/secret", kNobody},
         .refused_at = Stage::scanning,
         .message = kAccessError},
        {.name = "the configuration edited to name root's file as the log",
         .board_owner = kNobody,
         .log_line = "~/secret",
         .refused_at = Stage::scanning,
         .message = kAccessError},
        {.name = "nothing planted", .board_owner = kNobody},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(lay_out(c));
        expect_outcome(c, run(c));
    }
}

// The drop report read by root in the board's folder reads with the
// board's rights too: a log linked to root's file shows nothing of it.
TEST_F(BoardRights, DropReportInAnotherUsersFolderHasThatUsersRights)
{
    const Case c{.name = "", .board_owner = kNobody, .link = PlantedLink{kLogName, "~/secret", kNobody}};
    ASSERT_NO_FATAL_FAILURE(lay_out(c));
    test_support::RunOptions options;
    options.arguments = {"--report"};
    const Outcome outcome = run(c, options);
    EXPECT_EQ(outcome.exit_status, kExitFailed);
    EXPECT_NE(outcome.output.find(kAccessError), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("ROOT'S SECRET"), std::string::npos) << outcome.output;
    expect_roots_file_untouched();
}

// Every file the run writes belongs to the board: a bulletin made new, where
// there was none, is the folder owner's and in the folder's group, also for
// a user the system's user database does not list.
TEST_F(BoardRights, FilesWrittenBelongToTheBoard)
{
    for (const unsigned owner : {kNobody, kUnlistedUser}) {
        SCOPED_TRACE(owner);
        const Case c{.name = "", .board_owner = owner};
        ASSERT_NO_FATAL_FAILURE(lay_out(c));
        fs::remove(board_file(kBulletinName));
        const Outcome outcome = run(c);
        EXPECT_EQ(outcome.exit_status, kExitDone) << test_support::show_bytes(outcome.output);
        EXPECT_EQ(outcome.bulletin, clean_run().bulletin);
        struct stat status {};
        ASSERT_EQ(::stat(board_file(kBulletinName).c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, owner);
        EXPECT_EQ(status.st_gid, owner == kNobody ? test_support::kNobodyGroup : kUnlistedGroup);
    }
}

// A folder given to the board by its owner alone keeps the group it had,
// root's or another the board is not in: a run by root there takes the
// owner's own group instead, so that a file that group may read is read no
// more than the board could read it. Where the user database has no entry
// for the owner, nothing tells the board's group in place of root's, and
// the run is refused before it opens anything.
TEST_F(BoardRights, FolderInAGroupNotTheBoardsGivesTheRunNoneOfIt)
{
    fs::permissions(scratch.file(kRootsFolder),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    for (const unsigned group : {kRoot, kUnlistedGroup}) {
        SCOPED_TRACE(group);
        const Case linked{.name = "the log a link to a file the folder's group may read",
                          .board_owner = kNobody,
                          .link = PlantedLink{kLogName, "~/secret", kNobody},
                          .refused_at = Stage::scanning,
                          .message = kAccessError};
        ASSERT_NO_FATAL_FAILURE(lay_out(linked));
        ASSERT_EQ(::chown(scratch.file(kRootsFolder).c_str(), kRoot, group), 0);
        ASSERT_EQ(::chown(roots_file().c_str(), kRoot, group), 0);
        fs::permissions(roots_file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        ASSERT_NO_FATAL_FAILURE(give_board_to(kNobody, group));
        expect_outcome(linked, run(linked));
    }

    const Case plain{.name = "nothing planted", .board_owner = kNobody};
    ASSERT_NO_FATAL_FAILURE(lay_out(plain));
    ASSERT_NO_FATAL_FAILURE(give_board_to(kNobody, kRoot));
    fs::remove(board_file(kBulletinName));
    expect_outcome(plain, run(plain));
    struct stat status {};
    ASSERT_EQ(::stat(board_file(kBulletinName).c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, test_support::kNobodyGroup);

    const Case unlisted{.name = "an owner the user database does not list", .board_owner = kUnlistedUser};
    ASSERT_NO_FATAL_FAILURE(lay_out(unlisted));
    ASSERT_NO_FATAL_FAILURE(give_board_to(kUnlistedUser, kRoot));
    const Outcome outcome = run(unlisted);
    EXPECT_EQ(outcome.exit_status, kExitFailed);
    EXPECT_BYTES_EQ(report_line(kPermissionDenied), masked_locations(outcome.output));
    EXPECT_EQ(outcome.work, kOldWork);
    EXPECT_EQ(outcome.bulletin, kOldBulletin);
}

// A user the system's user database lists in a group besides its own
// (and root's), with both groups; none where it lists no such user.
struct ListedUser {
    uid_t user;
    gid_t own_group;
    gid_t other_group;
};

std::optional<ListedUser> user_in_another_group()
{
    std::optional<ListedUser> found;
    ::setpwent();
    while (const struct passwd* entry = ::getpwent()) {
        std::vector<gid_t> groups(256);
        int count = static_cast<int>(groups.size());
        if (entry->pw_uid == 0 || ::getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count) < 0) {
            continue;
        }
        groups.resize(static_cast<std::size_t>(count));
        for (const gid_t group : groups) {
            if (group != entry->pw_gid && group != 0 && !found) {
                found = ListedUser{entry->pw_uid, entry->pw_gid, group};
            }
        }
        if (found) {
            break;
        }
    }
    ::endpwent();
    return found;
}

// The board's user has every group the user database lists it in: a log
// that one of those groups alone may read is read by the root run too.
TEST_F(BoardRights, RootRunHasTheGroupsTheUserDatabaseListsTheBoardsUserIn)
{
    const std::optional<ListedUser> listed = user_in_another_group();
    if (!listed) {
        GTEST_SKIP() << "the user database lists no user in a group besides its own";
    }
    const Case c{.name = "", .board_owner = listed->user};
    ASSERT_NO_FATAL_FAILURE(lay_out(c));
    ASSERT_NO_FATAL_FAILURE(give_board_to(listed->user, listed->own_group));
    ASSERT_EQ(::chown(board_file(kLogName).c_str(), kRoot, listed->other_group), 0);
    fs::permissions(board_file(kLogName),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    expect_outcome(c, run(c));

    // A folder in that other group: the run takes it for its own, and a
    // bulletin made new is in it.
    ASSERT_NO_FATAL_FAILURE(lay_out(c));
    ASSERT_NO_FATAL_FAILURE(give_board_to(listed->user, listed->other_group));
    fs::remove(board_file(kBulletinName));
    expect_outcome(c, run(c));
    struct stat status {};
    ASSERT_EQ(::stat(board_file(kBulletinName).c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, listed->other_group);
}

// An old bulletin of another user's (root's, from an earlier run) in a group
// the board's user is in: the new one is the board's user's, and keeps
// that group, so that whoever read it through its group still can.
TEST_F(BoardRights, NewBulletinKeepsTheOldOnesGroupWhereItCannotKeepItsOwner)
{
    const std::optional<ListedUser> listed = user_in_another_group();
    if (!listed) {
        GTEST_SKIP() << "the user database lists no user in a group besides its own";
    }
    const Case c{.name = "", .board_owner = listed->user};
    ASSERT_NO_FATAL_FAILURE(lay_out(c));
    ASSERT_NO_FATAL_FAILURE(give_board_to(listed->user, listed->own_group));
    ASSERT_EQ(::chown(board_file(kBulletinName).c_str(), kRoot, listed->other_group), 0);
    fs::permissions(board_file(kBulletinName), fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::group_write);
    expect_outcome(c, run(c));
    struct stat status {};
    ASSERT_EQ(::stat(board_file(kBulletinName).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, listed->user);
    EXPECT_EQ(status.st_gid, listed->other_group);
    EXPECT_EQ(status.st_mode & 07777, 0660U);
}

// Root that may not take the board's rights (its rights to change users
// taken away) refuses the run with 70 before it opens anything: no banner,
// the work file and the bulletin as they were.
TEST_F(BoardRights, RunThatCannotTakeTheBoardsRightsIsRefusedBeforeAnything)
{
    const Case c{.name = "", .board_owner = kNobody};
    ASSERT_NO_FATAL_FAILURE(lay_out(c));
    test_support::RunOptions options;
    options.without_changing_users = true;
    const Outcome outcome = run(c, options);
    EXPECT_EQ(outcome.exit_status, kExitFailed);
    EXPECT_BYTES_EQ(report_line(kPermissionDenied), masked_locations(outcome.output));
    EXPECT_EQ(outcome.work, kOldWork);
    EXPECT_EQ(outcome.bulletin, kOldBulletin);
    EXPECT_FALSE(outcome.replacement.has_value());
}

// In a folder of root's, a run by root takes its orders only from a
// configuration that root alone may change, and follows a link on any path
// (a folder's included) only where root made it.
TEST_F(BoardRights, RootRunInRootsFolderTrustsOnlyRoot)
{
    const fs::perms all_may_write = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read | fs::perms::others_write;
    const fs::perms group_may_write =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write;
    const Case cases[] = {
        {.name = "a configuration of another user's", .config_owner = kNobody, .refused_at = Stage::banner},
        {.name = "a configuration every user may write",
         .config_mode = all_may_write,
         .refused_at = Stage::banner},
        {.name = "a configuration another user's group may write",
         .config_group = test_support::kNobodyGroup,
         .config_mode = group_may_write,
         .refused_at = Stage::banner},
        {.name = "a configuration root's group may write", .config_mode = group_may_write},
        {.name = "the configuration another user's link to a file of root's",
         .link = PlantedLink{kConfigName, "~/secret", kNobody},
         .refused_at = Stage::banner},
        {.name = "the bulletin's folder another user's link to root's folder",
         .bulletin_line = "PUB/secret",
         .link = PlantedLink{"PUB", "~", kNobody},
         .refused_at = Stage::creating},
        {.name = "the log another user's link to root's file",
         .link = PlantedLink{kLogName, "~/secret", kNobody},
         .refused_at = Stage::scanning},
        {.name = "the log's folder another user's link to root's folder",
         .log_line = "LOGS/secret",
         .link = PlantedLink{"LOGS", "~", kNobody},
         .refused_at = Stage::scanning},
        // Followed, to a file that reads as a log: the bulletin never
        // replaces one (a link that is not followed is refused with 70).
        {.name = "the bulletin's folder root's own link to root's folder",
         .bulletin_line = "PUB/secret",
         .link = PlantedLink{"PUB", "~", kRoot},
         .refused_at = Stage::creating,
         .message = kAccessError},
        // Last: a file system that keeps no access lists skips it alone.
        {.name = "a configuration whose access list lets another user write",
         .config_listed_writable = true,
         .refused_at = Stage::banner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(lay_out(c));
        if (IsSkipped()) {
            return;
        }
        const Outcome outcome = run(c);
        expect_outcome(c, outcome);
        if (c.refused_at == Stage::banner) {
            EXPECT_EQ(outcome.work, kOldWork);
        }
    }
}

// A run by any other user follows a link on a folder's step of a path only
// where that user or root made it.
TEST_F(BoardRights, OtherUsersRunFollowsOnlyItsOwnAndRootsFolderLinks)
{
    const std::string elsewhere = scratch.file("elsewhere");
    const Case cases[] = {
        {.name = "made by a third user",
         .as_nobody = true,
         .bulletin_line = "PUB/DROPS.BBS",
         .link = PlantedLink{"PUB", elsewhere, kUnlistedUser},
         .refused_at = Stage::creating},
        {.name = "made by the running user",
         .as_nobody = true,
         .bulletin_line = "PUB/DROPS.BBS",
         .link = PlantedLink{"PUB", elsewhere, kNobody}},
        {.name = "made by root",
         .as_nobody = true,
         .bulletin_line = "PUB/DROPS.BBS",
         .link = PlantedLink{"PUB", elsewhere, kRoot}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(elsewhere + "/" + kBulletinName);
        ASSERT_NO_FATAL_FAILURE(lay_out(c));
        const Outcome outcome = run(c);
        EXPECT_EQ(outcome.exit_status, c.refused_at ? kExitFailed : kExitDone)
            << test_support::show_bytes(outcome.output);
        if (c.refused_at) {
            EXPECT_BYTES_EQ(console_of(c, *c.refused_at) + report_line(c.message),
                            masked_locations(outcome.output));
            EXPECT_FALSE(test_support::file_exists(elsewhere + "/" + kBulletinName));
        } else {
            EXPECT_EQ(test_support::read_file(elsewhere + "/" + kBulletinName), *clean_run().bulletin);
        }
    }
}

}  // namespace
}  // namespace fault_suite
