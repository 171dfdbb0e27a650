/*
 * Runs the log scan on small logs and compares the work file it leaves byte for byte. The scan
 * remembers the latest line holding "] - " as the session, and for each line holding "DROPPING
 * CARRIER" it writes the session and then that line. The fixture tests go through scan_log and
 * real files, while the DropPairs test feeds both copying ways from memory. The last two tests
 * hold the work file to being emptied, but only after the log is open.
 */
#include "report/scan_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/open_files.h"
#include "common/run_failure.h"
#include "support/drop_pairs.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;

constexpr const char* kLog = "bbs.log";

class ScanLogTest : public ::testing::Test {
protected:
    OpenFiles files;
    test_support::ScratchDirectory scratch;
};

const std::string kJohn = "10:00 JOHN SMITH [1] - Logged on Mon, 12-21-26\r\n";
const std::string kAnn = "10:30 ANN LEE [2] - Logged on Mon, 12-21-26\r\n";
const std::string kDrop = "10:05 DROPPING CARRIER\r\n";
const std::string kSecondDrop = "10:40 DROPPING CARRIER\r\n";

TEST_F(ScanLogTest, WorkFileHoldsSessionAndDropPairs)
{
    // The line becomes the remembered session first and is then written as the drop, so it comes
    // out twice. Looking for the drop first would give kJohn + both instead.
    const std::string both = "10:20 ANN [2] - DROPPING CARRIER Mon, 12-21-26\r\n";
    struct Case {
        std::string name;
        std::string log;
        std::string work;
    };
    // Before any session the remembered line is empty but still written, so a drop at the start of
    // a log gets "\r\n" in front and the work file stays in pairs. A last line without a line end
    // is written with one.
    const std::vector<Case> cases = {
        {"empty log", "", ""},
        {"no drops", kJohn + "10:01 Read message 4\r\n" + kAnn, ""},
        {"one session, one drop, activity passed over",
         "09:59 Modem reset\r\n" + kJohn + "10:02 Files\r\n" + kDrop, kJohn + kDrop},
        {"drop before any session", kDrop + kJohn, "\r\n" + kDrop},
        {"both markers in one line", kJohn + both, both + both},
        {"two drops after one session", kJohn + kDrop + kSecondDrop, kJohn + kDrop + kJohn + kSecondDrop},
        {"later session replaces the remembered one", kJohn + kAnn + kDrop, kAnn + kDrop},
        {"a drop does not clear the session", kJohn + kDrop + "10:06 Reset\r\n" + kSecondDrop,
         kJohn + kDrop + kJohn + kSecondDrop},
        {"session after the last drop never written", kJohn + kDrop + kAnn, kJohn + kDrop},
        {"lower-case drop marker", kJohn + "10:05 dropping carrier\r\n" + "10:05 Dropping Carrier\r\n", ""},
        {"\"] -\" not followed by a space", kJohn + "10:30 ANN [2] -Logged on\r\n" + kDrop, kJohn + kDrop},
        {"\"]- \" without the first space", kJohn + "10:30 ANN [2]- Logged on\r\n" + kDrop, kJohn + kDrop},
        {"session marker alone", "] - \r\n" + kDrop, "] - \r\n" + kDrop},
        {"drop marker alone, at the start and at the end", "DROPPING CARRIER\r\nxDROPPING CARRIER\r\n",
         "\r\nDROPPING CARRIER\r\n\r\nxDROPPING CARRIER\r\n"},
        {"near misses of the drop marker",
         "DROPPING CARRIE\r\nROPPING CARRIER\r\nDROPPING  CARRIER\r\nDROPPINGCARRIER\r\nDROPPING CARRIE "
         "R\r\n",
         ""},
        {"drop marker behind a partial one", "DROPPING DROPPING CARRIERR\r\n",
         "\r\nDROPPING DROPPING CARRIERR\r\n"},
        {"lines written exactly as read", kJohn + "10:05\tDROPPING CARRIER \xCD\r\n",
         kJohn + "10:05\tDROPPING CARRIER \xCD\r\n"},
        {"last line without line end", kJohn + "10:05 DROPPING CARRIER", kJohn + kDrop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(kLog, c.log);
        scan_log(files, {kLog, "DROPS.BBS"});
        EXPECT_BYTES_EQ(c.work, read_file(kWorkFileName));
    }
}

// One log holds 55 pairs with the empty session and 67 times 55 with a session line, 3,740 in all.
TEST(DropPairs, EveryLengthOfBothLinesIsCopiedWhole)
{
    // Session lines from the empty one (none read yet) and the bare marker
    // up to 70 bytes, drop lines from the bare marker up to 70, each pair
    // in turn: every length the copy of a pair treats apart and its edges.
    const auto drop_of = [](std::size_t size) {
        // The marker is 16 bytes, so a smaller size would wrap in the subtraction; the line end is
        // not counted. The filler letter changes with the size (17 gives one 'R', 18 gives two
        // 'S'), so bytes left over from a line of neighbouring length are seen.
        return std::string(size - 16, static_cast<char>('A' + size % 26)) + "DROPPING CARRIER\r\n";
    };
    std::string log;
    std::string expected;
    // These pairs come first, as the session cannot be empty again once a session line has been
    // read.
    for (std::size_t drop_size = 16; drop_size <= 70; ++drop_size) {
        log += drop_of(drop_size);
        expected += "\r\n" + drop_of(drop_size);
    }
    for (std::size_t session_size = 4; session_size <= 70; ++session_size) {
        const std::string session =
            std::string(session_size - 4, static_cast<char>('a' + session_size % 26)) + "] - \r\n";
        for (std::size_t drop_size = 16; drop_size <= 70; ++drop_size) {
            log += session + drop_of(drop_size);
            expected += session + drop_of(drop_size);
        }
    }
    for (const auto way : {test_support::ScanWay::line_by_line, test_support::ScanWay::in_bulk}) {
        const test_support::DropPairs pairs = test_support::copy_drop_pairs(log, kReadBlockSize, way);
        EXPECT_EQ(pairs.failure, 0);
        EXPECT_BYTES_EQ(expected, pairs.work);
    }
}

TEST_F(ScanLogTest, EarlierWorkFileIsEmptied)
{
    // Two pairs stand here and the scan writes one, so a file not emptied would keep old bytes at
    // its end.
    write_file(kWorkFileName, kJohn + kDrop + kJohn + kDrop);
    write_file(kLog, kAnn + kSecondDrop);
    scan_log(files, {kLog, "DROPS.BBS"});
    EXPECT_BYTES_EQ(kAnn + kSecondDrop, read_file(kWorkFileName));
}

// When the log names the work file, the failure shows the order. With none left the log is not
// found, though it would be if the work file had been created first. With one left the log opens,
// and creating the work file is then refused with the old bytes kept.
TEST_F(ScanLogTest, LogOpenedBeforeWorkFileIsCreated)
{
    const std::string earlier = kJohn + kDrop;
    struct Case {
        std::string name;
        std::string log_path;
        bool work_file_left;
        std::uint16_t failure;
    };
    const std::vector<Case> cases = {
        {"missing log, no work file", kLog, false, failure::file_not_found},
        {"missing log, earlier work file", kLog, true, failure::file_not_found},
        {"log in a missing directory", "nodir/bbs.log", true, failure::path_not_found},
        {"log is the work file, none left", kWorkFileName, false, failure::file_not_found},
        {"log is the work file, one left", kWorkFileName, true, failure::file_already_open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth case needs a folder without a work file, although the two before it put one
        // there.
        test_support::ScratchDirectory fresh;
        if (c.work_file_left) {
            write_file(kWorkFileName, earlier);
        }
        OpenFiles case_files;
        EXPECT_EQ(test_support::failure_number_of([&] {
                      scan_log(case_files, {c.log_path, "DROPS.BBS"});
                  }),
                  c.failure);
        ASSERT_EQ(file_exists(kWorkFileName), c.work_file_left);
        if (c.work_file_left) {
            EXPECT_BYTES_EQ(earlier, read_file(kWorkFileName));
        }
    }
}

}  // namespace
