/*
 * Scans small made-up logs and compares the work file byte for byte with the pairs expected: for
 * each drop line, the session line last seen and then the drop line itself. The table of cases and
 * the test of an earlier work file write a log into the fixture's scratch directory, call scan_log
 * with the fixture's table of open files and read the work file back. The test of line lengths
 * stays in memory and goes through copy_drop_pairs. The last test makes the scan fail and checks
 * what is left of an earlier work file.
 */
#include "report/scan_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/open_files.h"
#include "common/run_failure.h"
#include "support/drop_pairs.h"
#include "support/markers.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

using test_support::all_but_last;
using test_support::file_exists;
using test_support::first_bytes;
using test_support::kDropText;
using test_support::kSessionText;
using test_support::lower_cased;
using test_support::with_bytes_at;
using test_support::without_byte_at;

// A byte inside the drop marker, away from both its ends.
constexpr std::size_t kMiddle = kDropMarker.size() / 2;

using test_support::read_file;
using test_support::write_file;

constexpr const char* kLog = "bbs.log";

// GoogleTest makes this anew for each test, so no test meets the files of another; the cases
// looped over inside one test do share it.
class ScanLogTest : public ::testing::Test {
protected:
    OpenFiles files;
    test_support::ScratchDirectory scratch;
};

// Each line differs from the others in its name or time, so a pair made of the wrong session or
// the wrong drop cannot compare equal.
const std::string kJohn = "10:00 JOHN SMITH [1" + kSessionText + "Logged on Mon, 12-21-26\r\n";
const std::string kAnn = "10:30 ANN LEE [2" + kSessionText + "Logged on Mon, 12-21-26\r\n";
const std::string kDrop = "10:05 " + kDropText + "\r\n";
const std::string kSecondDrop = "10:40 " + kDropText + "\r\n";

TEST_F(ScanLogTest, WorkFileHoldsSessionAndDropPairs)
{
    // Such a line is taken as a session before it is taken as a drop: it replaces JOHN's line
    // first, and so comes out as both halves of its own pair.
    const std::string both = "10:20 ANN [2" + kSessionText + kDropText + " Mon, 12-21-26\r\n";
    struct Case {
        std::string name;
        std::string log;
        std::string work;
    };
    // The remembered session starts out empty, so a drop ahead of any session is preceded by a
    // bare line end. A drop leaves the session in place, so two drops after JOHN write JOHN's line
    // twice. A last line that lacks its line end is still written with one.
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
        {"lower-case drop marker",
         kJohn + "10:05 " + lower_cased(kDropText) + "\r\n" + "10:05 " + kDropText.substr(0, 1) +
             lower_cased(kDropText.substr(1)) + "\r\n",
         ""},
        {"session marker but for its last byte",
         kJohn + "10:30 ANN [2" + all_but_last(kSessionMarker) + "Logged on\r\n" + kDrop, kJohn + kDrop},
        {"session marker without its second byte",
         kJohn + "10:30 ANN [2" + without_byte_at(kSessionMarker, 1) + "Logged on\r\n" + kDrop,
         kJohn + kDrop},
        {"session marker alone", kSessionText + "\r\n" + kDrop, kSessionText + "\r\n" + kDrop},
        {"drop marker alone, at the start and at the end", kDropText + "\r\nx" + kDropText + "\r\n",
         "\r\n" + kDropText + "\r\n\r\nx" + kDropText + "\r\n"},
        {"near misses of the drop marker",
         all_but_last(kDropMarker) + "\r\n" + kDropText.substr(1) + "\r\n" +
             with_bytes_at(kDropMarker, kMiddle, kDropText.substr(kMiddle, 1)) + "\r\n" +
             without_byte_at(kDropMarker, kMiddle) + "\r\n" +
             with_bytes_at(kDropMarker, kDropMarker.size() - 1, " ") + "\r\n",
         ""},
        {"drop marker behind a partial one", first_bytes(kDropMarker, kMiddle + 1) + kDropText + "R\r\n",
         "\r\n" + first_bytes(kDropMarker, kMiddle + 1) + kDropText + "R\r\n"},
        {"lines written exactly as read", kJohn + "10:05\t" + kDropText + " \xCD\r\n",
         kJohn + "10:05\t" + kDropText + " \xCD\r\n"},
        {"last line without line end", kJohn + "10:05 " + kDropText, kJohn + kDrop},
    };
    // The cases share one directory, so each scan after the first finds the work file of the case
    // before. The lower-case markers, for one, expect an empty file right after a case that left a
    // pair in it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(kLog, c.log);
        scan_log(files, {kLog, "DROPS.BBS"});
        EXPECT_BYTES_EQ(c.work, read_file(kWorkFileName));
    }
}

TEST(DropPairs, EveryLengthOfBothLinesIsCopiedWhole)
{
    // Session lines from the empty one (none read yet) and the bare marker
    // up to 70 bytes, drop lines from the bare marker up to 70, each pair
    // in turn: every length the copy of a pair treats apart and its edges.
    const auto drop_of = [](std::size_t size) {
        // The size counts the marker but not the line end, and must not be below the marker's
        // size, or the unsigned subtraction wraps. The filler letter follows from the size: 70
        // leaves 18 when divided by 26, so that line is filled with S.
        return std::string(size - kDropMarker.size(), static_cast<char>('A' + size % 26)) + kDropText +
               "\r\n";
    };
    std::string log;
    std::string expected;
    // These drops have to come ahead of the first session line: a remembered session is replaced
    // but not cleared, so an empty first half cannot be had later in the log.
    for (std::size_t drop_size = kDropMarker.size(); drop_size <= 70; ++drop_size) {
        log += drop_of(drop_size);
        expected += "\r\n" + drop_of(drop_size);
    }
    // The filler is in small letters here and in capitals in the drop lines, so bytes taken from
    // the wrong line of a pair show.
    for (std::size_t session_size = kSessionMarker.size(); session_size <= 70; ++session_size) {
        const std::string session =
            std::string(session_size - kSessionMarker.size(), static_cast<char>('a' + session_size % 26)) +
            kSessionText + "\r\n";
        for (std::size_t drop_size = kDropMarker.size(); drop_size <= 70; ++drop_size) {
            log += session + drop_of(drop_size);
            expected += session + drop_of(drop_size);
        }
    }
    // Both ways of scanning are held against the same expected text, and so against each other.
    for (const auto way : {test_support::ScanWay::line_by_line, test_support::ScanWay::in_bulk}) {
        const test_support::DropPairs pairs = test_support::copy_drop_pairs(log, kReadBlockSize, way);
        EXPECT_EQ(pairs.failure, 0);
        EXPECT_BYTES_EQ(expected, pairs.work);
    }
}

TEST_F(ScanLogTest, EarlierWorkFileIsEmptied)
{
    // Two pairs are laid down and one shorter pair is expected, so a file overwritten without
    // being emptied would show its old tail.
    write_file(kWorkFileName, kJohn + kDrop + kJohn + kDrop);
    write_file(kLog, kAnn + kSecondDrop);
    scan_log(files, {kLog, "DROPS.BBS"});
    EXPECT_BYTES_EQ(kAnn + kSecondDrop, read_file(kWorkFileName));
}

TEST_F(ScanLogTest, LogOpenedBeforeWorkFileIsCreated)
{
    const std::string earlier = kJohn + kDrop;
    // work_file_left serves twice: it says whether a work file is laid down before the scan, and
    // whether one must be there after it.
    struct Case {
        std::string name;
        std::string log_path;
        bool work_file_left;
        std::uint16_t failure;
    };
    // The last two rows tell the order of the opens. With no work file the log's open fails as not
    // found, which it could not do had the work file been created first; with one left, the log
    // opens and the work file is then refused as already open.
    const std::vector<Case> cases = {
        {"missing log, no work file", kLog, false, failure::file_not_found},
        {"missing log, earlier work file", kLog, true, failure::file_not_found},
        {"log in a missing directory", "nodir/bbs.log", true, failure::path_not_found},
        {"log is the work file, none left", kWorkFileName, false, failure::file_not_found},
        {"log is the work file, one left", kWorkFileName, true, failure::file_already_open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory and a table of open files for each case keep whatever a failed scan leaves
        // behind from reaching the next one.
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
