/*
 * Tests of the text writer and of deleting files, run against real files on disk. A writer is
 * created through a table of open files, takes bytes into a buffer, hands them to the disk when
 * the buffer overflows or at close, and then gives its name up. Reader, writer and delete calls
 * share that table, which is how a create or delete finds a file still in use. Failures are
 * compared by number, caught around the one call expected to raise them.
 */
#include "common/file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/line_reader.h"
#include "common/open_files.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

using test_support::failure_number_of;
using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;

// Google Test builds a new fixture for each test, so neither the table nor the folder carries
// over. Relative names in the tests land in the scratch folder, as the absolute path built from it
// in AlreadyOpenByFullFormOrIdentity relies on.
class FileWriter : public ::testing::Test {
protected:
    OpenFiles files;
    test_support::ScratchDirectory scratch;
};

// Shows what has reached the disk; bytes still pending in a writer are not in this figure.
std::uintmax_t size_on_disk(const std::string& path)
{
    return std::filesystem::file_size(path);
}

TEST(ColumnRule, ColumnAfterEachPieceInTurn)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::size_t column;
    };
    // Worked through: "AB", TAB, "C" goes 0, 2, 2, 3; "ABC\rDE" goes to 3, back to 0, then 2. The
    // 255 and 256 cases stand on both sides of what one byte can hold, so a count that wrapped
    // would show as 0. In the control byte case, the A and one of the three bytes after it make up
    // the 2.
    const Case cases[] = {
        {"TAB takes no column", {"AB", "\t", "C"}, 3},
        {"CR sets 0", {"ABC\r"}, 0},
        {"CR inside a piece", {"ABC\rDE"}, 2},
        {"LF leaves it", {"AB\n"}, 2},
        {"other control bytes leave it", {"A\x01\x1B\x7F"}, 2},
        {"bytes from 0x80 count", {"\x80\xFF"}, 2},
        {"255 printable bytes", {std::string(255, 'x')}, 255},
        {"256 printable bytes, counted in full", {std::string(256, 'x')}, 256},
        {"counted across pieces", {std::string(250, 'x'), std::string(10, 'y')}, 260},
        {"line end", {"ABC", "\r\n"}, 0},
        {"after a flush's worth of TABs",
         {std::string(kWriteBufferSize - 10, '\t'), std::string(20, 'x')},
         20},
        {"a CR in an earlier piece", {"AB\r" + std::string(kWriteBufferSize, '\t'), "CD"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t column = 0;
        for (const std::string& piece : c.pieces) {
            // The result is fed back as the next start, so a piece need not begin at column 0: 250
            // and then 10 gives 260.
            column = column_after(column, piece);
        }
        EXPECT_EQ(column, c.column);
    }
}

TEST_F(FileWriter, WritesBytesUnchangedAndNothingMore)
{
    // Longer than what is written below, so old bytes left at the end would show.
    write_file("out.txt", std::string(1000, 'o'));
    TextFileWriter& writer = create_writer(files, "out.txt");
    // The length is given because the text holds a zero byte, at which a plain C string would
    // stop.
    write_text(writer, std::string_view("A\tB\x80\x1A\x00Z", 7));
    write_spaces(writer, 3);
    end_line(writer);
    write_text(writer, "last");
    end_line(writer);
    close_writer(writer);
    // 18 bytes: 7 of text, 3 spaces, 2 for the line end, 4 for "last" and 2 more.
    EXPECT_BYTES_EQ(std::string("A\tB\x80\x1A\x00Z   \r\nlast\r\n", 18), read_file("out.txt"));
}

TEST_F(FileWriter, NothingWrittenLeavesAnEmptyFile)
{
    write_file("out.txt", "old content");
    close_writer(create_writer(files, "out.txt"));
    EXPECT_BYTES_EQ("", read_file("out.txt"));
    close_writer(create_writer(files, "new.txt"));
    EXPECT_BYTES_EQ("", read_file("new.txt"));
}

TEST_F(FileWriter, PendingOutputIsWrittenOutWhenFullAndAtClose)
{
    TextFileWriter& writer = create_writer(files, "out.txt");
    const std::string full(kWriteBufferSize, 'f');
    write_text(writer, full);
    // A buffer filled exactly is still pending; it takes one more write to push it out.
    EXPECT_EQ(size_on_disk("out.txt"), 0u);
    write_text(writer, "more");
    // The full buffer went out, while "more" waits for the close.
    EXPECT_EQ(size_on_disk("out.txt"), kWriteBufferSize);
    close_writer(writer);
    close_writer(writer);  // a closed writer: nothing
    EXPECT_BYTES_EQ(full + "more", read_file("out.txt"));
}

TEST_F(FileWriter, AlreadyOpenByFullFormOrIdentity)
{
    ::mkdir("sub", 0755);
    write_file("sub/work.dat", "line\r\n");
    // The hard link shares no part of its name with the open file, so it can be recognised by the
    // file's identity alone.
    ASSERT_EQ(::link("sub/work.dat", "hard.dat"), 0);
    ASSERT_EQ(::symlink("sub/work.dat", "soft.dat"), 0);
    TextLineReader& reader = open_reader(files, "sub/work.dat");
    const std::string absolute = scratch.path() + "/SUB/WORK.DAT";
    // c_str() keeps the list's elements of one type, const char*, without which it would not
    // compile.
    for (const std::string path : {"SUB\\WORK.DAT", "sub/Work.Dat", "./sub/../sub/work.dat",
                                   "C:sub\\work.dat", absolute.c_str(), "hard.dat", "soft.dat"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failure_number_of([&] { create_writer(files, path); }), failure::file_already_open);
    }
    close_reader(reader);
    // The refused creates must not have emptied the file being read.
    EXPECT_BYTES_EQ("line\r\n", read_file("sub/work.dat"));

    TextFileWriter& writer = create_writer(files, "out.txt");
    EXPECT_EQ(failure_number_of([&] { create_writer(files, "OUT.TXT"); }), failure::file_already_open);
    close_writer(writer);
    // Closing frees the name, so the create refused above now succeeds.
    close_writer(create_writer(files, "OUT.TXT"));
}

TEST_F(FileWriter, DeleteMatchesWildcardsCaseSensitively)
{
    ::mkdir("sub", 0755);
    ::mkdir("d.tmp", 0755);
    for (const char* name : {"a.tmp", "bb.tmp", "A.TMP", "c.txt", "cd.txt", "sub/e.tmp"}) {
        write_file(name, "x");
    }
    delete_file(files, "*.tmp");
    EXPECT_FALSE(file_exists("a.tmp"));
    EXPECT_FALSE(file_exists("bb.tmp"));
    EXPECT_TRUE(file_exists("A.TMP"));
    EXPECT_TRUE(file_exists("d.tmp"));  // a directory is not a file to delete
    EXPECT_TRUE(file_exists("sub/e.tmp"));

    // One question mark stands for one character: "c" matches, "cd" does not.
    delete_file(files, "?.txt");
    EXPECT_FALSE(file_exists("c.txt"));
    EXPECT_TRUE(file_exists("cd.txt"));

    delete_file(files, "sub\\e.tmp");
    EXPECT_FALSE(file_exists("sub/e.tmp"));
    delete_file(files, "A.TMP");
    EXPECT_FALSE(file_exists("A.TMP"));
    EXPECT_TRUE(file_exists("cd.txt"));
}

TEST_F(FileWriter, DeleteFailures)
{
    write_file("open.tmp", "x");
    ::mkdir("only_dirs", 0755);
    ::mkdir("only_dirs/x.tmp", 0755);
    TextLineReader& reader = open_reader(files, "open.tmp");
    struct Case {
        const char* path;
        std::uint16_t number;
    };
    // Unlike create, delete does not match an open file's name in another case, and a missing
    // folder gives file_not_found, not path_not_found. A pattern that matches nothing but a
    // directory counts as no match.
    const Case cases[] = {
        {"open.tmp", failure::file_already_open},
        {"OPEN.TMP", failure::file_not_found},  // names on disk are matched as they are
        {"*.tmp", failure::file_already_open},
        {"missing.tmp", failure::file_not_found},
        {"*.none", failure::file_not_found},
        {"nodir/*", failure::file_not_found},
        {"only_dirs/*", failure::file_not_found},
        {"a+b", failure::bad_file_name},
        {"D:x", failure::device_unavailable},
        {"", failure::bad_file_name_or_number},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(failure_number_of([&] { delete_file(files, c.path); }), c.number);
    }
    EXPECT_TRUE(file_exists("open.tmp"));
    close_reader(reader);
}

TEST_F(FileWriter, CreateFailures)
{
    ::mkdir("directory", 0755);
    struct Case {
        const char* path;
        std::uint16_t number;
    };
    const Case cases[] = {
        {"", failure::bad_file_name_or_number},
        {"nodir/out.txt", failure::path_not_found},
        {"directory", failure::path_file_access_error},
        {"out*.txt", failure::bad_file_name},
        {"KYBD:", failure::bad_file_mode},
        {"LPT1:", failure::device_unavailable},
        {"COM1:", failure::device_unavailable},
        {"PIPE:", failure::device_unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(failure_number_of([&] { create_writer(files, c.path); }), c.number);
    }
    // A failed create must not make the missing folder on its way.
    EXPECT_FALSE(file_exists("nodir"));
}

// /dev/full takes nothing: a real full disk.
TEST_F(FileWriter, FullDiskClosesTheFileAtOnce)
{
    TextFileWriter& writer = create_writer(files, "/dev/full");
    EXPECT_EQ(writer.full_name, "C:\\DEV\\FULL");
    // Fills the buffer without overflowing it, so no failure is due until the next byte.
    write_text(writer, std::string(kWriteBufferSize, 'x'));
    EXPECT_EQ(failure_number_of([&] { write_text(writer, "y"); }), failure::disk_full);
    EXPECT_FALSE(writer.open);
    // The failed flush also takes the writer out of the table, yet the writer object can still be
    // read and refuses further text.
    EXPECT_TRUE(open_writers(files).empty());
    EXPECT_EQ(failure_number_of([&] { write_text(writer, "z"); }), failure::bad_file_name_or_number);

    TextFileWriter& at_close = create_writer(files, "/dev/full");
    write_text(at_close, "short");
    // Five bytes never fill the buffer, so the close is the first to meet the full disk; it
    // reports that and still leaves the writer closed.
    EXPECT_EQ(failure_number_of([&] { close_writer(at_close); }), failure::disk_full);
    EXPECT_FALSE(at_close.open);
}

}  // namespace
