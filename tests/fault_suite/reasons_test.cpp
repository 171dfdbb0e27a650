// The line on standard error that says why a run failed: for every failure
// a run can meet, made real or injected, the report on standard output
// stays the old system's line and standard error holds one line naming the
// file, the step, the system's own reason and the fix where it is known.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "fault_board.h"
#include "support/test_support.h"

namespace fault_suite {
namespace {

namespace fs = std::filesystem;

// "DIR" in a case's text stands for the board folder of the run.
constexpr std::string_view kFolderMark = "DIR";

std::string with_folder(std::string text, const std::string& folder)
{
    // The search goes on behind the folder just put in, not at its start. A folder whose own path
    // holds "DIR" would otherwise be found again and replaced inside itself without end.
    for (std::size_t at = text.find(kFolderMark); at != std::string::npos;
         at = text.find(kFolderMark, at + folder.size())) {
        text.replace(at, kFolderMark.size(), folder);
    }
    return text;
}

// What is laid out beside the usual board before the run.
enum class Plant { nothing, no_config, log_folder, long_line, log_pipe, log_as_bulletin, linked_work_file };

// One run and what it must say. The rows of the table fill the fields by position, so a field
// added or moved here must be added or moved in each row too. The config is written to the file
// byte for byte and does not pass through with_folder, so the mark has no meaning there; in the
// file and fragment texts it has.
struct ReasonCase {
    // Names the case in the trace of a failed check; nothing is compared with it.
    const char* what;
    Plant plant;
    std::string config;  // talvek.cfg's bytes; empty: the board's own
    std::string rules;   // TALVEK_FAULTS; empty: none
    // The bare text of the report on standard output; report_line makes the full line of it before
    // the comparison.
    std::string message;
    std::string file;  // how the line names the file; empty: it names none
    // Text that must stand somewhere in the line on standard error. It may break off in the middle
    // of a sentence, as "(run talvek in the board's folder" does, which leaves the rest of the
    // line unchecked.
    std::string fragment;
};

// Stands before the table because the rows copy it: objects of one source file are initialized in
// the order they are defined. As emptiness means the board's own file, a talvek.cfg of no bytes
// cannot be asked for through the config field; it would need a Plant of its own.
const std::string kDefaultConfig;

// The expected texts hold the bytes as the line shows them. For the name with two trailing spaces
// the file text has three before the bracket, two of the name and one that parts it from the path.
// A tab or LF in a name is expected as the four characters \x09 or \x0A, hence the doubled
// backslash. The rows do not depend on one another, as each is run in a folder of its own.
const ReasonCase kCases[] = {
    {"no talvek.cfg in the folder", Plant::no_config, kDefaultConfig, "", "File not found",
     "talvek.cfg (DIR/talvek.cfg)", "No such file or directory (run talvek in the board's folder"},
    {"talvek.cfg with LF line ends", Plant::nothing, "BBS.LOG\nDROPS.BBS\n", "", "Input past end of file",
     "talvek.cfg (DIR/talvek.cfg)",
     "its lines end in LF alone, so it is read as one line: convert it with "
     "unix2dos talvek.cfg, or sed -i 's/\\r*$/\\r/' talvek.cfg"},
    {"talvek.cfg of one line", Plant::nothing, "BBS.LOG\r\n", "", "Input past end of file",
     "talvek.cfg (DIR/talvek.cfg)", "holds one line; it needs two"},
    {"log name in another letter case", Plant::nothing, "bbs.log\r\nDROPS.BBS\r\n", "", "File not found",
     "bbs.log (DIR/bbs.log)", "No such file or directory (a file named BBS.LOG is in its folder"},
    {"log name with trailing spaces", Plant::nothing, "BBS.LOG  \r\nDROPS.BBS\r\n", "", "File not found",
     "BBS.LOG   (DIR/BBS.LOG  )", "(the name ends in 2 spaces, and a file named BBS.LOG is in its folder)"},
    {"log in a folder that is not there", Plant::nothing, "LOGS/BBS.LOG\r\nDROPS.BBS\r\n", "",
     "Path not found", "LOGS/BBS.LOG (DIR/LOGS/BBS.LOG)",
     "cannot be opened for reading: No such file or directory (the folder DIR/LOGS is not there)"},
    {"bulletin in a folder that is not there", Plant::nothing, "BBS.LOG\r\nNEW/BBS/DROPS.BBS\r\n", "",
     "Path not found", "NEW/BBS/DROPS.BBS (DIR/NEW/BBS/DROPS.BBS)",
     "cannot be created: No such file or directory (the folder DIR/NEW is not there)"},
    {"empty log name", Plant::nothing, "\r\nDROPS.BBS\r\n", "", "Bad file name or number", "",
     "a name of a file to open is empty: talvek.cfg names the log on its first line"},
    {"wildcard in the log name", Plant::nothing, "BBS*.LOG\r\nDROPS.BBS\r\n", "", "Bad file name", "BBS*.LOG",
     "holds \"*\", which no file name may hold"},
    {"long name part", Plant::nothing, "WILDCATBBS.LOG\r\nDROPS.BBS\r\n", "", "Bad file name",
     "WILDCATBBS.LOG", "has more than eight characters before its \".\""},
    {"tab in the log name", Plant::nothing, "BBS.LOG\t\r\nDROPS.BBS\r\n", "", "Bad file name", "BBS.LOG\\x09",
     "holds a control byte"},
    {"talvek.cfg with an LF line end before a CR one", Plant::nothing, "BBS.LOG\nOLD.LOG\r\nDROPS.BBS\r\n",
     "", "Bad file name", "BBS.LOG\\x0AOLD.LOG",
     "holds an LF, which no file name may hold: talvek.cfg's lines end in LF alone, where only a CR ends "
     "one"},
    {"the pipe device as log", Plant::nothing, "PIPE:\r\nDROPS.BBS\r\n", "", "Device unavailable",
     "PIPE:", "names a device this system does not have"},
    {"a drive the machine lacks", Plant::nothing, "D:BBS.LOG\r\nDROPS.BBS\r\n", "", "Device unavailable",
     "D:BBS.LOG", "the current folder of its drive cannot be found"},
    {"the keyboard as bulletin", Plant::nothing, "BBS.LOG\r\nKYBD:\r\n", "", "Bad file mode",
     "KYBD:", "is the keyboard, which can only be read"},
    {"the bulletin naming the log", Plant::nothing, "BBS.LOG\r\nbbs.log\r\n", "", "File already open",
     "bbs.log (DIR/bbs.log)", "is a file this run reads or already writes, which it never empties"},
    {"a folder as the log", Plant::log_folder, kDefaultConfig, "", "Path/File access error",
     "BBS.LOG (DIR/BBS.LOG)", "cannot be opened for reading: Is a directory"},
    {"a line too long", Plant::long_line, kDefaultConfig, "", "Illegal function call",
     "BBS.LOG (DIR/BBS.LOG)", "holds a line longer than 32766 bytes"},
    {"the log unreadable", Plant::nothing, kDefaultConfig, "call=read,path=BBS.LOG,errno=EIO",
     "Device I/O error", "BBS.LOG (DIR/BBS.LOG)", "cannot be read: Input/output error"},
    {"the log held by another program", Plant::nothing, kDefaultConfig, "call=open,path=BBS.LOG,errno=EBUSY",
     "Permission denied", "BBS.LOG (DIR/BBS.LOG)", "cannot be opened for reading: Device or resource busy"},
    {"no medium", Plant::nothing, kDefaultConfig, "call=read,path=BBS.LOG,errno=ENOMEDIUM", "Disk not ready",
     "BBS.LOG (DIR/BBS.LOG)", "cannot be read: No medium found"},
    {"a medium of no known format", Plant::nothing, kDefaultConfig,
     "call=read,path=BBS.LOG,errno=EMEDIUMTYPE", "Disk-media error", "BBS.LOG (DIR/BBS.LOG)",
     "cannot be read: Wrong medium type"},
    {"a disk full under the work file", Plant::nothing, kDefaultConfig,
     "call=write,path=workfile.dat,errno=ENOSPC", "Disk full", "workfile.dat (DIR/workfile.dat)",
     "cannot be written in full: No space left on device"},
    {"no handle left for the work file", Plant::nothing, kDefaultConfig,
     "call=create,path=workfile.dat,errno=EMFILE", "Too many files", "workfile.dat (DIR/workfile.dat)",
     "cannot be created: Too many open files"},
    {"the work file's end out of reach", Plant::nothing, kDefaultConfig,
     "call=lseek,path=workfile.dat,errno=EIO", "Bad record number", "workfile.dat (DIR/workfile.dat)",
     "cannot be closed at its end: Input/output error"},
    {"the folder held by another run", Plant::nothing, kDefaultConfig, "call=open,path=.,nth=2,errno=EAGAIN",
     "Permission denied", "", "the board's folder is held by another run of talvek: Resource temporarily"},
    {"the old bulletin not replaceable", Plant::nothing, kDefaultConfig,
     "call=rename,path=.DROPS.BBS.new,errno=EPERM", "Path/File access error", "DROPS.BBS (DIR/DROPS.BBS)",
     "the old file cannot be replaced by the new one: Operation not permitted"},
    {"a named pipe nobody writes to as the log", Plant::log_pipe, kDefaultConfig, "",
     "Path/File access error", "BBS.LOG (DIR/BBS.LOG)",
     "is a named pipe that no program writes to, or a socket"},
    {"a board's log at the bulletin's path", Plant::log_as_bulletin, kDefaultConfig, "",
     "Path/File access error", "DROPS.BBS (DIR/DROPS.BBS)",
     "holds a board's log (a session or a drop line), which a bulletin never replaces: check talvek.cfg"},
    {"a work file that is another file's second name", Plant::linked_work_file, kDefaultConfig, "",
     "Permission denied", "workfile.dat (DIR/workfile.dat)", "has a second name (a hard link)"},
    {"the work file gone before its delete", Plant::nothing, kDefaultConfig,
     "call=unlink,path=workfile.dat,errno=ENOENT", "File not found", "workfile.dat (DIR/workfile.dat)",
     "cannot be deleted: No such file or directory"},
    {"the work file not deletable", Plant::nothing, kDefaultConfig,
     "call=unlink,path=workfile.dat,errno=EACCES", "Path/File access error",
     "workfile.dat (DIR/workfile.dat)", "cannot be deleted: Permission denied"},
};

// The usual board comes first and the case's changes go over it, so a row needs to state only what
// differs. It returns void because ASSERT_EQ can be used only in a function that does.
void lay_out(const std::string& folder, const ReasonCase& c)
{
    lay_out_board(folder);
    if (!c.config.empty()) {
        test_support::write_file(folder + "/" + kConfigName, c.config);
    }
    // Each Plant has its own branch and there is no default, so a compiler that warns about
    // unhandled enumerators points here when one is added.
    switch (c.plant) {
    case Plant::nothing:
        break;
    case Plant::no_config:
        fs::remove(folder + "/" + kConfigName);
        break;
    case Plant::log_folder:
        // The board's log has to go first, since a directory cannot be made where a regular file
        // already has the name.
        fs::remove(folder + "/" + kLogName);
        fs::create_directory(folder + "/" + kLogName);
        break;
    case Plant::long_line:
        // The good lines of the usual log come first, then one of 40000 bytes, well past the 32766
        // the expected message names. It ends in CR LF, so its length alone is what is refused.
        test_support::write_file(folder + "/" + kLogName, kLog + std::string(40000, 'X') + "\r\n");
        break;
    case Plant::log_pipe:
        // mkfifo fails with EEXIST when the name is taken, so the regular log is removed before
        // the pipe is made. Nothing in the test opens the pipe for writing, which is the state the
        // case is about.
        fs::remove(folder + "/" + kLogName);
        ASSERT_EQ(::mkfifo((folder + "/" + kLogName).c_str(), 0600), 0);
        break;
    case Plant::log_as_bulletin:
        // The log keeps its place too; the same bytes now also stand where the bulletin goes.
        test_support::write_file(folder + "/" + kBulletinName, kLog);
        break;
    case Plant::linked_work_file:
        // link does not replace an existing name, so the board's work file is removed first. The
        // other file must be written before the link, which then gives that one file two names and
        // a link count of two.
        fs::remove(folder + "/" + kWorkName);
        test_support::write_file(folder + "/other.txt", kOldWork);
        ASSERT_EQ(::link((folder + "/other.txt").c_str(), (folder + "/" + kWorkName).c_str()), 0);
        break;
    }
}

// Lays the case out and runs it in the same folder. Standard error is captured apart from standard
// output, since the test checks that the reason stands in the one and not in the other.
Outcome run_case(const std::string& folder, const ReasonCase& c)
{
    lay_out(folder, c);
    test_support::RunOptions options;
    options.capture_errors = true;
    // Only a case with rules gets the fault environment; the others meet their failure through the
    // files and names alone.
    if (!c.rules.empty()) {
        options.environment = test_support::fault_environment(c.rules);
    }
    return run_in(folder, options);
}

TEST(Reasons, EveryFailureNamesItsFileAndTheSystemsReasonOnStandardError)
{
    for (const ReasonCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so that a planted folder, pipe or link cannot reach the next
        // one. It has to outlive the checks below, which put its path into the expected texts.
        test_support::ScratchDirectory scratch;
        const Outcome outcome = run_case(scratch.path(), c);
        EXPECT_EQ(outcome.exit_status, kExitFailed);
        // Standard output ends in the report line and holds nothing else new.
        const std::string shown = masked_locations(outcome.output);
        // Only the end is compared, because how much the run shows before it fails depends on the
        // step the case fails at.
        EXPECT_TRUE(shown.ends_with(report_line(c.message))) << test_support::show_bytes(shown);
        EXPECT_EQ(shown.find("talvek:"), std::string::npos) << test_support::show_bytes(shown);
        // One line, naming the file first.
        const std::string& line = outcome.errors;
        // Together with the next check this proves a single whole line: there is one line feed,
        // and it is the last byte.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << test_support::show_bytes(line);
        EXPECT_TRUE(line.ends_with("\n")) << test_support::show_bytes(line);
        // For the case without talvek.cfg in a folder "/tmp/b" the line must start with "talvek:
        // talvek.cfg (/tmp/b/talvek.cfg): ". Where no file is named, only the program's name is
        // asked for at the start, and the fragment check has to tell the rest.
        const std::string named =
            c.file.empty() ? "talvek: " : "talvek: " + with_folder(c.file, scratch.path()) + ": ";
        EXPECT_TRUE(line.starts_with(named)) << test_support::show_bytes(line);
        EXPECT_NE(line.find(with_folder(c.fragment, scratch.path())), std::string::npos)
            << test_support::show_bytes(line);
    }
}

// A complete run says nothing on standard error; a log of LF line ends,
// which the board never writes, gets one warning and still its bulletin.
TEST(Reasons, OnlyALogOfLfLineEndsIsWarnedOfInACompleteRun)
{
    struct Case {
        const char* what;
        std::string log;
        bool warned;
    };
    // The rows set apart what calls for the warning: an LF beside CR LF ends does not, nor does a
    // log with no line end, but LF ends with no CR in the whole log do.
    const Case cases[] = {
        {"the board's log", kLog, false},
        {"an LF inside a CR LF line", "10:00 A\nB [1] - Logged on\r\n10:05 DROPPING CARRIER\r\n", false},
        {"LF line ends", "10:00 A [1] - Logged on\n10:05 DROPPING CARRIER\n", true},
        {"no line end at all", "10:00 A [1] - Logged on", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::ScratchDirectory scratch;
        lay_out_board(scratch.path());
        // Has to follow lay_out_board, which writes the usual log under the same name.
        test_support::write_file(scratch.file(kLogName), c.log);
        test_support::RunOptions options;
        options.capture_errors = true;
        const Outcome outcome = run_in(scratch.path(), options);
        EXPECT_EQ(outcome.exit_status, kExitDone) << test_support::show_bytes(outcome.output);
        EXPECT_TRUE(outcome.bulletin.has_value());
        const std::string warning =
            "talvek: BBS.LOG (" + scratch.file(kLogName) +
            "): warning: its lines end in LF alone, not in the board's CR LF, so it is "
            "read as one line and its drops are not listed; convert it back with "
            "unix2dos BBS.LOG, or sed -i 's/\\r*$/\\r/' BBS.LOG\n";
        // The whole of standard error is compared, so the unwarned cases must leave it empty and
        // the warned one may hold nothing beyond the one line.
        EXPECT_BYTES_EQ(c.warned ? warning : "", outcome.errors);
    }
}

// A large log of LF line ends is one line too long: after the warning, the
// failure's own line says the same of it.
TEST(Reasons, ALargeLogOfLfLineEndsIsWarnedOfThenFailsSayingWhy)
{
    test_support::ScratchDirectory scratch;
    lay_out_board(scratch.path());
    std::string log;
    // Each round adds 68 bytes, 45 and 23. After 588 rounds the log has 39984, still not over
    // 40000, so one more brings it to 40052. Without a CR all of that counts as one line, longer
    // than the 32766 allowed.
    while (log.size() <= 40000) {
        log += "10:00 A CALLER [1] - Logged on Mon, 12-21-26\n10:05 DROPPING CARRIER\n";
    }
    test_support::write_file(scratch.file(kLogName), log);
    test_support::RunOptions options;
    options.capture_errors = true;
    const Outcome outcome = run_in(scratch.path(), options);
    EXPECT_EQ(outcome.exit_status, kExitFailed);
    EXPECT_TRUE(masked_locations(outcome.output).ends_with(report_line("Illegal function call")));
    const std::string named = "talvek: BBS.LOG (" + scratch.file(kLogName) + "): ";
    // Both lines are compared whole and in order, the warning before the failure. They name the
    // log alike at the start, but the commands in the warning give the bare name and those in the
    // failure the full path.
    EXPECT_BYTES_EQ(named +
                        "warning: its lines end in LF alone, not in the board's CR LF, so it is read as one "
                        "line and its drops are not listed; convert it back with unix2dos BBS.LOG, or sed -i "
                        "'s/\\r*$/\\r/' BBS.LOG\n" +
                        named +
                        "holds a line longer than 32766 bytes, which no line of the board may be: its "
                        "lines end in LF alone, which is no line end here: convert it with unix2dos " +
                        scratch.file(kLogName) + ", or sed -i 's/\\r*$/\\r/' " + scratch.file(kLogName) +
                        "\n",
                    outcome.errors);
}

}  // namespace
}  // namespace fault_suite
