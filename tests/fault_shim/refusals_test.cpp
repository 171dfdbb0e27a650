// Every refusal the file system can give, injected into the real calls of
// the platform layer, and the failure number each service raises for it.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "common/open_files.h"
#include "fault_inject.h"
#include "support/refusal_table.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

using test_support::failure_number_of;
using test_support::read_file;
using test_support::write_file;

class Refusals : public ::testing::Test {
protected:
    OpenFiles files;
    // Written before a test sets its rules, so the fault meets the service under test and not this
    // preparation.
    void SetUp() override { write_file("in.txt", "line\r\n"); }
    void TearDown() override { talvek_fault_clear(); }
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

// The open has to succeed before the read is reached, so the rule for this operation names only
// the read.
void read_a_line(OpenFiles& files)
{
    read_line(open_reader(files, "in.txt"));
}

// The short text waits in the writer's buffer until the close. One operation therefore reaches the
// write, the seek and the close of out.txt, and serves three rows of the table.
void write_out_at_close(OpenFiles& files)
{
    TextFileWriter& writer = create_writer(files, "out.txt");
    write_text(writer, "text");
    close_writer(writer);
}

// Goes through to the close, so that there is a finished file to take the place of out.txt.
void replace_a_file(OpenFiles& files)
{
    TextFileWriter& writer = create_replacing_writer(files, "out.txt");
    write_text(writer, "text");
    close_writer(writer);
}

void hold_the_folder(OpenFiles& files)
{
    hold_against_other_runs(files);
}

void close_a_reader(OpenFiles& files)
{
    close_reader(open_reader(files, "in.txt"));
}

// The file is made anew each time, since a run that gets as far as removing it leaves nothing to
// match. The rules used with this operation name opendir and unlink, so they do not get in the way
// of writing it.
void delete_a_file(OpenFiles& files)
{
    write_file("old.tmp", "x");
    delete_file(files, "*.tmp");
}

// Each call of the refusal table, as the services make it here: the rule
// that picks the call out, and an operation that makes it.
struct Call {
    // Holds no errno: the test appends one for each refusal it tries.
    const char* rule;
    void (*operation)(OpenFiles&);
};

// The keys must cover every name in the refusal table, because the test looks them up with at(),
// which throws for a missing one.
const std::map<std::string, Call> kCalls = {
    {"open", {"call=open,path=in.txt", open_for_reading}},
    {"create", {"call=create,path=out.txt", create_for_writing}},
    {"read", {"call=read,path=in.txt", read_a_line}},
    {"write", {"call=write,path=out.txt", write_out_at_close}},
    {"close reader", {"call=close,path=in.txt", close_a_reader}},
    {"close writer", {"call=close,path=out.txt", write_out_at_close}},
    {"seek", {"call=lseek,path=out.txt", write_out_at_close}},
    {"hold", {"call=open,path=.", hold_the_folder}},
    {"replace", {"call=rename,path=out.txt", replace_a_file}},
    {"list", {"call=opendir", delete_a_file}},
    {"remove", {"call=unlink,path=old.tmp", delete_a_file}},
};

TEST_F(Refusals, EachRefusalGivesItsFailure)
{
    for (const auto& [name, refusals] : test_support::refusal_table()) {
        const Call& call = kCalls.at(name);
        for (const test_support::RefusalCase& refusal : refusals) {
            // For the open row and the error name EACCES this gives
            // "call=open,path=in.txt,errno=EACCES".
            const std::string rules = std::string(call.rule) + ",errno=" + refusal.error_name;
            SCOPED_TRACE(name + ": " + rules);
            talvek_fault_set(rules.c_str());
            // A fresh set for each case: a refused operation can leave its file open, and creating
            // the same name again in a shared set could then fail for being already open instead
            // of with the injected fault.
            OpenFiles case_files;
            EXPECT_EQ(failure_number_of([&] { call.operation(case_files); }), refusal.failure);
            // Cleared before case_files is destroyed at the end of the turn, so its clean-up meets
            // no fault.
            talvek_fault_clear();
        }
    }
}

TEST_F(Refusals, RefusedCloseReleasesTheFileFirst)
{
    // With no path and lasting=1, this one rule refuses both the reader's close and the writer's.
    talvek_fault_set("call=close,lasting=1,errno=EIO");
    TextLineReader& reader = open_reader(files, "in.txt");
    EXPECT_EQ(failure_number_of([&] { close_reader(reader); }), failure::device_io_error);
    EXPECT_FALSE(reader.open);
    TextFileWriter& writer = create_writer(files, "out.txt");
    write_text(writer, "kept");
    EXPECT_EQ(failure_number_of([&] { close_writer(writer); }), failure::device_io_error);
    EXPECT_FALSE(writer.open);
    // The text was written out before the close was refused, so the failure costs no data.
    EXPECT_BYTES_EQ("kept", read_file("out.txt"));
}

TEST_F(Refusals, RefusedWriteOutDropsItsBytesAndLeavesTheFileOpen)
{
    TextFileWriter& writer = create_writer(files, "out.txt");
    talvek_fault_set("call=write,path=out.txt,errno=EIO");
    // Fills the buffer exactly, which does not write it out yet. The "b" that follows needs room
    // and forces the write-out that fails.
    write_text(writer, std::string(kWriteBufferSize, 'a'));
    EXPECT_EQ(failure_number_of([&] { write_text(writer, "b"); }), failure::device_io_error);
    ASSERT_TRUE(writer.open);
    // The rule has fired once and is spent, so this byte reaches the file. Neither the full buffer
    // nor the "b" may turn up beside it.
    write_text(writer, "c");
    close_writer(writer);
    EXPECT_BYTES_EQ("c", read_file("out.txt"));
}

TEST_F(Refusals, WriteOutTakenInPartKeepsWhatWasTakenAndClosesAtOnce)
{
    TextFileWriter& writer = create_writer(files, "out.txt");
    // The first 100 bytes are taken and the write after them fails with ENOSPC. Unlike a write-out
    // refused whole, this closes the writer and takes it off the list of open ones.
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
    // 2 to the power 46 bytes is 64 TiB, more than an allocation can be expected to get. The 1 is
    // a std::size_t because shifting a 32-bit int that far is undefined.
    constexpr std::size_t kImpossibleBlock = std::size_t{1} << 46;
    EXPECT_EQ(failure_number_of([&] { open_reader(files, "in.txt", kImpossibleBlock); }),
              failure::out_of_memory);
    EXPECT_TRUE(open_readers(files).empty());
}

// The screen is a character device: its faults are those of a device. The
// console, written to, is the same screen; created while it is open, it is
// already open, as a file is.
TEST_F(Refusals, ScreenFaultsAtATerminal)
{
    struct ScreenCase {
        const char* device;
        const char* rules;
        // Zero stands for an operation that raises no failure.
        int number;
        bool created_twice = false;
    };
    // The rules name /dev/tty for both devices. ENOSPC gives a device error here, where the same
    // errno on a file gives disk_full.
    const ScreenCase cases[] = {
        {"SCRN:", "call=write,path=/dev/tty,errno=ENOMEDIUM", failure::device_timeout},
        {"SCRN:", "call=write,path=/dev/tty,errno=EMEDIUMTYPE", failure::device_io_error},
        {"SCRN:", "call=write,path=/dev/tty,errno=EIO", failure::device_io_error},
        {"SCRN:", "call=write,path=/dev/tty,errno=EACCES", failure::device_io_error},
        {"SCRN:", "call=write,path=/dev/tty,errno=ENOSPC", failure::device_io_error},
        {"SCRN:", "call=write,path=/dev/tty,errno=ENXIO", failure::device_unavailable},
        {"CONS:", "", 0},
        {"CONS:", "call=write,path=/dev/tty,errno=EIO", failure::device_io_error},
        {"SCRN:", "", failure::file_already_open, true},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.rules);
        int terminal = -1;
        // The child gets a new terminal as its controlling one, so /dev/tty opens there even when
        // the tests themselves run without a terminal.
        const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        // The child has its own copy of the shim's rules and of `files`, so no case affects the
        // next. It hands the failure number back as its exit status, which carries only 0 to 255,
        // and _exit keeps it from running the rest of the test program.
        if (child == 0) {
            talvek_fault_set(c.rules);
            ::_exit(failure_number_of([&] {
                TextFileWriter& screen = create_writer(files, c.device);
                if (c.created_twice) {
                    create_writer(files, c.device);
                }
                write_text(screen, "shown");
                close_writer(screen);
            }));
        }
        char buffer[256];
        // Reads until the child's side of the terminal is closed, which shows as an error or as
        // zero bytes. Doing this before waitpid keeps the child from blocking on output nobody
        // takes.
        while (::read(terminal, buffer, sizeof buffer) > 0) {
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(terminal);
        // A child ended by a signal gives -1, which matches no case.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.number);
    }
}

}  // namespace
