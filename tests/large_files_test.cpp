// A board's log grows for years: files past 2 GiB are opened, read and
// told apart by their identity as any other, also by a 32-bit program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "common/open_files.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

using test_support::failure_number_of;

constexpr std::uintmax_t kPast2GiB = (std::uintmax_t{1} << 31) + 1;

TEST(LargeFiles, LogPast2GiBIsReadAndKnownUnderAnotherName)
{
    test_support::ScratchDirectory scratch;
    OpenFiles files;
    test_support::write_file("BIG.LOG", "first\r\n");
    // Sparse: it takes no room on the disk.
    std::filesystem::resize_file("BIG.LOG", kPast2GiB);
    ASSERT_EQ(::link("BIG.LOG", "SAME.LOG"), 0);

    TextLineReader& reader = open_reader(files, "BIG.LOG");
    EXPECT_EQ(read_line(reader), "first");
    EXPECT_FALSE(at_end(reader));
    // The other name is the open log itself: it must not be emptied.
    EXPECT_EQ(failure_number_of([&] { create_writer(files, "SAME.LOG"); }), failure::file_already_open);
    close_reader(reader);
    EXPECT_EQ(std::filesystem::file_size("SAME.LOG"), kPast2GiB);
}

}  // namespace
