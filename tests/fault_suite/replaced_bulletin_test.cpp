// What the new bulletin takes over from the old one, where a link in a
// subfolder leads it, and what a failure in the middle of a long one
// leaves: each a behaviour that no other test would miss if it went.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fault_board.h"
#include "support/test_support.h"

namespace fault_suite {
namespace {

namespace fs = std::filesystem;

struct stat status_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// A root run replaces the board user's bulletin with one that is still the
// board user's, with its mode, so that the board user's own run can replace
// it after.
TEST(ReplacedBulletin, OwnerAndModeCarriedSoTheBoardsUserCanReplaceIt)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run as root and then as the board's user";
    }
    ASSERT_NO_FATAL_FAILURE(assert_clean_run_completed());
    test_support::ScratchDirectory scratch;
    lay_out_board(scratch.path());
    // Root's folder, which the board's user may write in.
    fs::permissions(scratch.path(), fs::perms::all);
    const std::string bulletin = scratch.file(kBulletinName);
    ASSERT_EQ(::chown(bulletin.c_str(), test_support::kNobodyUser, test_support::kNobodyGroup), 0);
    ASSERT_EQ(::chmod(bulletin.c_str(), 0640), 0);

    const Outcome by_root = run_in(scratch.path());
    EXPECT_EQ(by_root.exit_status, kExitDone);
    EXPECT_EQ(by_root.bulletin, clean_run().bulletin);
    EXPECT_EQ(status_of(bulletin).st_uid, test_support::kNobodyUser);
    EXPECT_EQ(status_of(bulletin).st_gid, test_support::kNobodyGroup);
    EXPECT_EQ(status_of(bulletin).st_mode & 07777, 0640U);

    test_support::write_file(bulletin, kOldBulletin);
    test_support::RunOptions as_board_user;
    as_board_user.unprivileged = true;
    const Outcome by_board_user = run_in(scratch.path(), as_board_user);
    EXPECT_EQ(by_board_user.exit_status, kExitDone) << test_support::show_bytes(by_board_user.output);
    EXPECT_EQ(by_board_user.bulletin, clean_run().bulletin);
}

// A relative link in a subfolder leads from the link's own folder, not from
// the board's: OUT/DROPS.BBS -> real.bbs is OUT/real.bbs, and a real.bbs
// beside talvek.cfg is not touched.
TEST(ReplacedBulletin, RelativeLinkInASubfolderLeadsFromItsOwnFolder)
{
    ASSERT_NO_FATAL_FAILURE(assert_clean_run_completed());
    test_support::ScratchDirectory scratch;
    lay_out_board(scratch.path());
    fs::create_directory(scratch.file("OUT"));
    test_support::write_file(scratch.file("OUT/real.bbs"), kOldBulletin);
    test_support::write_file(scratch.file("real.bbs"), "the board folder's own\r\n");
    fs::create_symlink("real.bbs", scratch.file("OUT/DROPS.BBS"));
    test_support::write_file(scratch.file(kConfigName), std::string(kLogName) + "\r\nOUT/DROPS.BBS\r\n");

    const Outcome outcome = run_in(scratch.path());
    EXPECT_EQ(outcome.exit_status, kExitDone) << test_support::show_bytes(outcome.output);
    EXPECT_EQ(test_support::read_file(scratch.file("OUT/real.bbs")), *clean_run().bulletin);
    EXPECT_EQ(test_support::read_file(scratch.file("real.bbs")), "the board folder's own\r\n");
    EXPECT_TRUE(fs::is_symlink(scratch.file("OUT/DROPS.BBS")));
    EXPECT_FALSE(test_support::file_exists(scratch.file("OUT/.real.bbs.new")));
}

// A bulletin longer than the write buffer is handed to the disk in parts
// before its close; a flush that fails on the way, by a full disk or
// another fault, leaves the old bulletin and no new one beside it.
TEST(ReplacedBulletin, FailureOnALongBulletinRemovesItsNewFile)
{
    std::string log;
    for (int drop = 0; drop < 3000; ++drop) {
        log += "10:00 JOHN SMITH [1] - Logged on Mon, 12-21-26\r\n10:05 DROPPING CARRIER\r\n";
    }
    struct Case {
        const char* name;
        const char* rule;
    };
    const Case cases[] = {
        {"the first flush, the disk full", "call=write,path=.DROPS.BBS.new,errno=ENOSPC"},
        {"the second flush, part of it taken", "call=write,path=.DROPS.BBS.new,nth=2,errno=ENOSPC,taken=100"},
        {"the second flush, a device fault", "call=write,path=.DROPS.BBS.new,nth=2,errno=EIO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDirectory scratch;
        lay_out_board(scratch.path());
        test_support::write_file(scratch.file(kLogName), log);
        test_support::RunOptions options;
        options.environment = test_support::fault_environment(c.rule);
        const Outcome outcome = run_in(scratch.path(), options);
        EXPECT_EQ(outcome.exit_status, kExitFailed);
        EXPECT_EQ(outcome.bulletin, kOldBulletin);
        EXPECT_FALSE(outcome.replacement.has_value()) << "the new bulletin was left";
        ASSERT_TRUE(outcome.work.has_value());
        EXPECT_GT(outcome.work->size(), 2 * std::size_t{65536}) << "the bulletin would fit the write buffer";
    }
}

}  // namespace
}  // namespace fault_suite
