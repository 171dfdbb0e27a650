#include <gtest/gtest.h>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "common/open_files.h"
#include "support/test_support.h"

namespace {

// Records stay in the table for the whole run, so a closed one must not
// keep its buffers: a process that opens many files would otherwise hold
// every block it ever read.
TEST(OpenFileTable, ClosedRecordsGiveTheirBuffersBack)
{
    test_support::ScratchDirectory scratch;
    test_support::write_file(scratch.file("IN.TXT"), "line\r\n");
    TextLineReader& reader = open_reader("IN.TXT");
    EXPECT_BYTES_EQ("line", read_line(reader));
    TextFileWriter& writer = create_writer("OUT.TXT");
    write_text(writer, "text");

    close_reader(reader);
    close_writer(writer);

    EXPECT_EQ(reader.block.capacity(), 0u);
    EXPECT_EQ(reader.line.capacity(), std::string().capacity());
    EXPECT_EQ(writer.pending.capacity(), std::string().capacity());
    EXPECT_FALSE(is_open_in_program(reader.full_name, reader.identity));
}

}  // namespace
