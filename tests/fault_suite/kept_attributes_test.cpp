// What last night's bulletin carried besides its bytes stays with the new
// one: its access list and other extended attributes, and every other name
// a hard link gave it. A bulletin the board's account could read before the
// run stays readable to it after.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "fault_board.h"
#include "support/test_support.h"

namespace fault_suite {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAccessList = "system.posix_acl_access";
constexpr const char* kOtherName = "ALSO.BBS";

// An access list in the form the system keeps it: the owner may read and
// write, the user nobody may read, the owning group and others nothing.
std::string access_list_letting_nobody_read()
{
    constexpr std::uint32_t kVersion = 2;
    constexpr std::uint32_t kNoId = 0xFFFFFFFF;
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    const Entry entries[] = {
        {0x01, 6, kNoId},                      // the owner
        {0x02, 4, test_support::kNobodyUser},  // the user nobody
        {0x04, 0, kNoId},                      // the owning group
        {0x10, 4, kNoId},                      // the mask
        {0x20, 0, kNoId},                      // others
    };
    std::string bytes;
    const auto append = [&bytes](std::uint32_t value, int size) {
        for (int byte = 0; byte < size; ++byte) {
            bytes += static_cast<char>((value >> (8 * byte)) & 0xFF);
        }
    };
    append(kVersion, 4);
    for (const Entry& entry : entries) {
        append(entry.tag, 2);
        append(entry.permissions, 2);
        append(entry.id, 4);
    }
    return bytes;
}

std::optional<std::string> attribute(const std::string& path, const char* name)
{
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    if (size < 0) {
        return std::nullopt;
    }
    return std::string(value, static_cast<std::size_t>(size));
}

bool set_attribute(const std::string& path, const char* name, const std::string& value)
{
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

struct stat status_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// The board folder and every file in it made the user nobody's, for a run
// as that user.
void give_board_to_nobody(const std::string& directory)
{
    ASSERT_EQ(::chown(directory.c_str(), test_support::kNobodyUser, test_support::kNobodyGroup), 0);
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), test_support::kNobodyUser, test_support::kNobodyGroup), 0);
    }
}

class KeptAttributes : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root, to give the board to another user";
        }
        ASSERT_NO_FATAL_FAILURE(assert_clean_run_completed());
        lay_out_board(scratch.path());
        const std::string probe = scratch.file("probe");
        test_support::write_file(probe, "");
        if (!set_attribute(probe, "user.probe", "1")) {
            GTEST_SKIP() << "the file system of " << scratch.path() << " keeps no extended attributes";
        }
        fs::remove(probe);
    }

    std::string bulletin() const { return scratch.file(kBulletinName); }
    test_support::ScratchDirectory scratch;
};

// Each attribute, set on last night's bulletin, is on the new one with the
// same value, in a run as root and in a run as the board's own user; the
// access list keeps the mode's group bits, its mask, as they were.
TEST_F(KeptAttributes, AccessListAndExtendedAttributesAreCopied)
{
    struct Case {
        const char* name;
        const char* attribute;
        std::string value;
    };
    const Case cases[] = {
        {"an access list letting nobody read", kAccessList, access_list_letting_nobody_read()},
        {"an extended attribute of the user's, a NUL in it", "user.board.shown-by",
         std::string("node 2\0and 3", 12)},
    };
    for (const bool as_board_user : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (as_board_user ? ", run as the board's user" : ", run as root"));
            lay_out_board(scratch.path());
            ASSERT_EQ(::chmod(bulletin().c_str(), 0640), 0);
            ASSERT_TRUE(set_attribute(bulletin(), c.attribute, c.value)) << std::strerror(errno);
            test_support::RunOptions options;
            if (as_board_user) {
                ASSERT_NO_FATAL_FAILURE(give_board_to_nobody(scratch.path()));
                options.unprivileged = true;
            }
            const ino_t old_inode = status_of(bulletin()).st_ino;
            const Outcome outcome = run_in(scratch.path(), options);
            EXPECT_EQ(outcome.exit_status, kExitDone) << test_support::show_bytes(outcome.output);
            EXPECT_EQ(outcome.bulletin, clean_run().bulletin);
            EXPECT_NE(status_of(bulletin()).st_ino, old_inode) << "replaced whole, not written in place";
            EXPECT_EQ(attribute(bulletin(), c.attribute), c.value);
            EXPECT_EQ(status_of(bulletin()).st_mode & 07777, 0640U);
            EXPECT_FALSE(outcome.replacement.has_value());
        }
    }
}

// An attribute the running user may not give the new bulletin: the run is
// refused before the old one is touched, and no new one is left.
TEST_F(KeptAttributes, AttributeTheFileSystemRefusesToCopyRefusesTheBulletin)
{
    ASSERT_TRUE(set_attribute(bulletin(), "security.board", "root's own")) << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(give_board_to_nobody(scratch.path()));
    test_support::RunOptions options;
    options.unprivileged = true;
    const Outcome outcome = run_in(scratch.path(), options);
    EXPECT_EQ(outcome.exit_status, kExitFailed);
    EXPECT_BYTES_EQ(console_through(Stage::creating) + report_line("Path/File access error"),
                    masked_locations(outcome.output));
    EXPECT_EQ(outcome.bulletin, kOldBulletin);
    EXPECT_EQ(attribute(bulletin(), "security.board"), "root's own");
    EXPECT_FALSE(outcome.replacement.has_value());
    EXPECT_EQ(outcome.work, kWork);
}

// A bulletin with a second name is written in place, so that both names
// show the new list: an old one longer than the new and than the write
// buffer is cut to the new bytes, and nothing is left beside it.
TEST_F(KeptAttributes, BulletinWithTwoNamesKeepsBothWithTheNewList)
{
    test_support::write_file(bulletin(), std::string(200'000, 'x') + "\r\n");
    ASSERT_EQ(::link(bulletin().c_str(), scratch.file(kOtherName).c_str()), 0);
    const ino_t inode = status_of(bulletin()).st_ino;
    const Outcome outcome = run_in(scratch.path());
    EXPECT_EQ(outcome.exit_status, kExitDone) << test_support::show_bytes(outcome.output);
    EXPECT_BYTES_EQ(*clean_run().bulletin, *outcome.bulletin);
    EXPECT_BYTES_EQ(*clean_run().bulletin, test_support::read_file(scratch.file(kOtherName)));
    EXPECT_EQ(status_of(bulletin()).st_ino, inode);
    EXPECT_EQ(status_of(bulletin()).st_nlink, 2U);
    EXPECT_FALSE(outcome.replacement.has_value());
    EXPECT_EQ(outcome.work, std::nullopt);
}

// A write into the old file refused part of the way (the disk full): the
// run fails with 61, both names still name the one file, and the new file
// it was copied from is removed.
TEST_F(KeptAttributes, BulletinWithTwoNamesRefusedWhileWrittenInPlace)
{
    ASSERT_EQ(::link(bulletin().c_str(), scratch.file(kOtherName).c_str()), 0);
    test_support::RunOptions options;
    // The first write is the new file's, the second the copy into the old.
    options.environment = test_support::fault_environment("call=write,path=DROPS.BBS,nth=2,errno=ENOSPC");
    const Outcome outcome = run_in(scratch.path(), options);
    EXPECT_EQ(outcome.exit_status, kExitFailed);
    EXPECT_BYTES_EQ(console_through(Stage::creating) + report_line("Disk full"),
                    masked_locations(outcome.output));
    EXPECT_EQ(status_of(bulletin()).st_ino, status_of(scratch.file(kOtherName)).st_ino);
    EXPECT_FALSE(outcome.replacement.has_value());
    EXPECT_EQ(outcome.work, kWork);
}

}  // namespace
}  // namespace fault_suite
