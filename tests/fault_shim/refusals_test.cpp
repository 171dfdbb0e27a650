// Every refusal the file system can give, injected into the real calls of
// the platform layer, and the failure number each service raises for it.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "fault_inject.h"
#include "common/open_files.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

using test_support::failure_number_of;
using test_support::read_file;
using test_support::write_file;

class Refusals : public ::testing::Test {
protected:
    OpenFiles files;
    void SetUp() override { write_file("in.txt", "line\r\n"); }
    void TearDown() override
    {
        talvek_fault_clear();
    }
    test_support::ScratchDirectory scratch;
};

void open_for_reading(OpenFiles& files)
{
    open_reader(files, "in.txt");
}

void create_for_writing(OpenFiles& files)
{
    create_writer(files, "out.txt");
}

void read_a_line(OpenFiles& files)
{
    read_line(open_reader(files, "in.txt"));
}

void write_out_at_close(OpenFiles& files)
{
    TextFileWriter& writer = create_writer(files, "out.txt");
    write_text(writer, "text");
    close_writer(writer);
}

void close_a_reader(OpenFiles& files)
{
    close_reader(open_reader(files, "in.txt"));
}

void delete_a_file(OpenFiles& files)
{
    write_file("old.tmp", "x");
    delete_file(files, "*.tmp");
}

struct Case {
    const char* rules;
    void (*operation)(OpenFiles&);
    std::uint16_t number;
};

const Case kCases[] = {
    {"call=open,path=in.txt,errno=EACCES", open_for_reading, failure::path_file_access_error},
    {"call=open,path=in.txt,errno=EPERM", open_for_reading, failure::path_file_access_error},
    {"call=open,path=in.txt,errno=EISDIR", open_for_reading, failure::path_file_access_error},
    {"call=open,path=in.txt,errno=ETXTBSY", open_for_reading, failure::permission_denied},
    {"call=open,path=in.txt,errno=EBUSY", open_for_reading, failure::permission_denied},
    {"call=open,path=in.txt,errno=EAGAIN", open_for_reading, failure::permission_denied},
    {"call=open,path=in.txt,errno=EMFILE", open_for_reading, failure::file_not_found},
    {"call=open,path=in.txt,errno=ENFILE", open_for_reading, failure::file_not_found},
    {"call=open,path=in.txt,errno=ENOENT", open_for_reading, failure::file_not_found},
    {"call=open,path=in.txt,errno=ENAMETOOLONG", open_for_reading, failure::file_not_found},
    {"call=open,path=in.txt,errno=ENOTDIR", open_for_reading, failure::path_not_found},
    {"call=open,path=in.txt,errno=EROFS", open_for_reading, failure::permission_denied},
    {"call=open,path=in.txt,errno=ENOMEDIUM", open_for_reading, failure::disk_not_ready},
    {"call=open,path=in.txt,errno=EMEDIUMTYPE", open_for_reading, failure::disk_media_error},
    {"call=open,path=in.txt,errno=ENXIO", open_for_reading, failure::device_unavailable},
    {"call=open,path=in.txt,errno=ENODEV", open_for_reading, failure::device_unavailable},
    {"call=open,path=in.txt,errno=EIO", open_for_reading, failure::device_io_error},

    {"call=create,path=out.txt,errno=EACCES", create_for_writing, failure::path_file_access_error},
    {"call=create,path=out.txt,errno=EPERM", create_for_writing, failure::path_file_access_error},
    {"call=create,path=out.txt,errno=ETXTBSY", create_for_writing, failure::permission_denied},
    {"call=create,path=out.txt,errno=EAGAIN", create_for_writing, failure::permission_denied},
    {"call=create,path=out.txt,errno=EMFILE", create_for_writing, failure::too_many_files},
    {"call=create,path=out.txt,errno=ENFILE", create_for_writing, failure::too_many_files},
    {"call=create,path=out.txt,errno=ENOSPC", create_for_writing, failure::too_many_files},
    {"call=create,path=out.txt,errno=EDQUOT", create_for_writing, failure::too_many_files},
    {"call=create,path=out.txt,errno=ENOENT", create_for_writing, failure::file_not_found},
    {"call=create,path=out.txt,errno=ENOTDIR", create_for_writing, failure::path_not_found},
    {"call=create,path=out.txt,errno=EROFS", create_for_writing, failure::permission_denied},
    {"call=create,path=out.txt,errno=ENOMEDIUM", create_for_writing, failure::disk_not_ready},
    {"call=create,path=out.txt,errno=EMEDIUMTYPE", create_for_writing, failure::disk_media_error},
    {"call=create,path=out.txt,errno=ENXIO", create_for_writing, failure::device_unavailable},
    {"call=create,path=out.txt,errno=EIO", create_for_writing, failure::device_io_error},

    {"call=read,path=in.txt,errno=EIO", read_a_line, failure::device_io_error},
    {"call=read,path=in.txt,errno=EACCES", read_a_line, failure::path_file_access_error},
    {"call=read,path=in.txt,errno=EISDIR", read_a_line, failure::path_file_access_error},
    {"call=read,path=in.txt,errno=EAGAIN", read_a_line, failure::permission_denied},
    {"call=read,path=in.txt,errno=ENOMEDIUM", read_a_line, failure::disk_not_ready},
    {"call=read,path=in.txt,errno=EMEDIUMTYPE", read_a_line, failure::disk_media_error},
    {"call=read,path=in.txt,errno=ENXIO", read_a_line, failure::device_unavailable},

    {"call=write,path=out.txt,errno=ENOSPC", write_out_at_close, failure::disk_full},
    {"call=write,path=out.txt,errno=EDQUOT", write_out_at_close, failure::disk_full},
    {"call=write,path=out.txt,errno=EFBIG", write_out_at_close, failure::disk_full},
    {"call=write,path=out.txt,errno=EIO", write_out_at_close, failure::device_io_error},
    {"call=write,path=out.txt,errno=EACCES", write_out_at_close, failure::path_file_access_error},
    {"call=write,path=out.txt,errno=EAGAIN", write_out_at_close, failure::permission_denied},
    {"call=write,path=out.txt,errno=EROFS", write_out_at_close, failure::permission_denied},
    {"call=write,path=out.txt,errno=ENOMEDIUM", write_out_at_close, failure::disk_not_ready},
    {"call=write,path=out.txt,errno=ENXIO", write_out_at_close, failure::device_unavailable},
    {"call=lseek,path=out.txt,errno=EIO", write_out_at_close, failure::bad_record_number},
    {"call=lseek,path=out.txt,errno=EINVAL", write_out_at_close, failure::bad_record_number},
    {"call=close,path=out.txt,errno=EIO", write_out_at_close, failure::device_io_error},
    {"call=close,path=out.txt,errno=ENOSPC", write_out_at_close, failure::disk_full},
    {"call=close,path=out.txt,errno=EDQUOT", write_out_at_close, failure::disk_full},
    {"call=close,path=out.txt,errno=EACCES", write_out_at_close, failure::path_file_access_error},

    {"call=close,path=in.txt,errno=EIO", close_a_reader, failure::device_io_error},
    {"call=close,path=in.txt,errno=EACCES", close_a_reader, failure::path_file_access_error},
    {"call=close,path=in.txt,errno=EAGAIN", close_a_reader, failure::permission_denied},

    {"call=unlink,path=old.tmp,errno=EACCES", delete_a_file, failure::path_file_access_error},
    {"call=unlink,path=old.tmp,errno=EPERM", delete_a_file, failure::path_file_access_error},
    {"call=unlink,path=old.tmp,errno=ENOENT", delete_a_file, failure::file_not_found},
    {"call=unlink,path=old.tmp,errno=EBUSY", delete_a_file, failure::file_not_found},
    {"call=unlink,path=old.tmp,errno=EROFS", delete_a_file, failure::permission_denied},
    {"call=unlink,path=old.tmp,errno=EIO", delete_a_file, failure::device_io_error},
    {"call=opendir,errno=ENOENT", delete_a_file, failure::file_not_found},
    {"call=opendir,errno=EACCES", delete_a_file, failure::file_not_found},
    {"call=opendir,errno=EMFILE", delete_a_file, failure::file_not_found},
    {"call=opendir,errno=EIO", delete_a_file, failure::device_io_error},
};

TEST_F(Refusals, EachRefusalGivesItsFailure)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.rules);
        talvek_fault_set(c.rules);
        OpenFiles case_files;
        EXPECT_EQ(failure_number_of([&] { c.operation(case_files); }), c.number);
        talvek_fault_clear();
    }
}

TEST_F(Refusals, RefusedCloseReleasesTheFileFirst)
{
    talvek_fault_set("call=close,lasting=1,errno=EIO");
    TextLineReader& reader = open_reader(files, "in.txt");
    EXPECT_EQ(failure_number_of([&] { close_reader(reader); }), failure::device_io_error);
    EXPECT_FALSE(reader.open);
    TextFileWriter& writer = create_writer(files, "out.txt");
    write_text(writer, "kept");
    EXPECT_EQ(failure_number_of([&] { close_writer(writer); }), failure::device_io_error);
    EXPECT_FALSE(writer.open);
    EXPECT_BYTES_EQ("kept", read_file("out.txt"));
}

TEST_F(Refusals, RefusedWriteOutDropsItsBytesAndLeavesTheFileOpen)
{
    TextFileWriter& writer = create_writer(files, "out.txt");
    talvek_fault_set("call=write,path=out.txt,errno=EIO");
    write_text(writer, std::string(kWriteBufferSize, 'a'));
    EXPECT_EQ(failure_number_of([&] { write_text(writer, "b"); }), failure::device_io_error);
    ASSERT_TRUE(writer.open);
    write_text(writer, "c");
    close_writer(writer);
    EXPECT_BYTES_EQ("c", read_file("out.txt"));
}

TEST_F(Refusals, WriteOutTakenInPartKeepsWhatWasTakenAndClosesAtOnce)
{
    TextFileWriter& writer = create_writer(files, "out.txt");
    talvek_fault_set("call=write,path=out.txt,errno=ENOSPC,taken=100");
    write_text(writer, std::string(kWriteBufferSize, 'a'));
    EXPECT_EQ(failure_number_of([&] { write_text(writer, "b"); }), failure::disk_full);
    EXPECT_FALSE(writer.open);
    EXPECT_TRUE(open_writers(files).empty());
    EXPECT_BYTES_EQ(std::string(100, 'a'), read_file("out.txt"));
}

TEST_F(Refusals, NoMemoryForTheBlockGives7AndLeavesNothingOpen)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer ends the process on a failed allocation instead of throwing; "
                    "this runs in the ordinary build";
#endif
    constexpr std::size_t kImpossibleBlock = std::size_t{1} << 46;
    EXPECT_EQ(failure_number_of([&] { open_reader(files, "in.txt", kImpossibleBlock); }), failure::out_of_memory);
    EXPECT_TRUE(open_readers(files).empty());
}

// The screen is a character device: its faults are those of a device.
TEST_F(Refusals, ScreenFaultsAtATerminal)
{
    struct ScreenCase {
        const char* rules;
        int number;
    };
    const ScreenCase cases[] = {
        {"call=write,path=/dev/tty,errno=ENOMEDIUM", failure::device_timeout},
        {"call=write,path=/dev/tty,errno=EIO", failure::device_io_error},
        {"call=write,path=/dev/tty,errno=EACCES", failure::device_io_error},
        {"call=write,path=/dev/tty,errno=ENOSPC", failure::device_io_error},
        {"call=write,path=/dev/tty,errno=ENXIO", failure::device_unavailable},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.rules);
        int terminal = -1;
        const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            talvek_fault_set(c.rules);
            ::_exit(failure_number_of([&] {
                TextFileWriter& screen = create_writer(files, "SCRN:");
                write_text(screen, "shown");
                close_writer(screen);
            }));
        }
        char buffer[256];
        while (::read(terminal, buffer, sizeof buffer) > 0) {
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(terminal);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.number);
    }
}

}  // namespace
