#include "common/open_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/run_failure.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

// A run opens the work file three times and closes it between; a long-lived
// process opens without end. Either way the table holds only as many
// records as were open at once.
TEST(OpenFileTable, ClosedRecordIsTakenByTheNextOpen)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file("IN.TXT", "first\r\nsecond\r\n");
    OpenFiles files;
    TextLineReader& kept = open_reader(files, "IN.TXT");
    TextLineReader& closed = open_reader(files, "IN.TXT");
    TextFileWriter& writer = create_writer(files, "OUT.TXT");
    close_reader(closed);
    close_writer(writer);

    TextLineReader& again = open_reader(files, "IN.TXT");
    TextFileWriter& writer_again = create_writer(files, "OUT2.TXT");
    EXPECT_EQ(&again, &closed);
    EXPECT_EQ(&writer_again, &writer);
    EXPECT_EQ(files.readers.size(), 2u);
    EXPECT_EQ(files.writers.size(), 1u);
    // Each record starts afresh and serves its new file alone.
    EXPECT_EQ(read_line(kept), "first");
    EXPECT_EQ(read_line(again), "first");
    write_text(writer_again, "new");
    close_writer(writer_again);
    EXPECT_BYTES_EQ("new", test_support::read_file("OUT2.TXT"));
    EXPECT_BYTES_EQ("", test_support::read_file("OUT.TXT"));
}

// Stage code holds its records by reference while further files open.
TEST(OpenFileTable, RecordsStayWhereTheyAreWhileTheTableGrows)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file("IN.TXT", "line\r\n");
    OpenFiles files;
    TextLineReader& first = open_reader(files, "IN.TXT");
    std::vector<TextLineReader*> others;
    for (int i = 0; i < 100; ++i) {
        others.push_back(&open_reader(files, "IN.TXT"));
    }
    EXPECT_EQ(&first, &files.readers.front());
    EXPECT_EQ(read_line(first), "line");
    EXPECT_EQ(open_readers(files).size(), 101u);
}

// A second name of a file open in the program (a hard link) is the same
// file: creating it would empty the open one, so it is refused as open.
TEST(OpenFileTable, AFileOpenUnderAnotherNameIsAlreadyOpen)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file("IN.TXT", "kept\r\n");
    std::error_code error;
    std::filesystem::create_hard_link("IN.TXT", "OTHER.TXT", error);
    ASSERT_FALSE(error) << error.message();
    OpenFiles files;
    TextLineReader& reader = open_reader(files, "IN.TXT");
    EXPECT_EQ(test_support::failure_number_of([&] { create_writer(files, "OTHER.TXT"); }),
              failure::file_already_open);
    close_reader(reader);
    EXPECT_BYTES_EQ("kept\r\n", test_support::read_file("IN.TXT"));
}

}  // namespace
