// The built talvek, run in a fresh directory per case with standard input
// from /dev/null and standard output to a pipe: what it prints, its exit
// status, the bulletin it writes and the work file it leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_writer.h"
#include "report/board_name.h"
#include "support/expected_bulletin.h"
#include "support/pty_session.h"
#include "support/report_lines.h"
#include "support/test_support.h"

namespace {

using test_support::broken_user_line;
using test_support::bulletin_heading;
using test_support::bulletin_total;
using test_support::crlf_lines;
using test_support::file_exists;
using test_support::filled_user_line;
using test_support::read_file;
using test_support::replacement_of;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::ScratchDirectory;
using test_support::spaces;
using test_support::write_file;

constexpr const char* kWorkFile = "workfile.dat";
constexpr int kDone = 0;
constexpr int kFailed = 1;

const std::vector<std::string> kBanner = {
    spaces(30) + "TALVEK Version 1.00",
    spaces(30) + "For WILDCAT! BBS V3.00",
    spaces(24) + "Copyright (C) 2026 Tessaly Software",
    spaces(31) + "All Rights Reserved",
    " " + std::string(78, '_'),
    " ",
    " ",
};

std::vector<std::string> operator+(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The console up to and including the waiting line.
std::vector<std::string> through_scan(const std::string& shown_log)
{
    return kBanner + std::vector<std::string>{spaces(26) + "Scanning " + shown_log, " ",
                                              spaces(26) + "Please wait......"};
}

// The console up to and including the creating line.
std::vector<std::string> through_create(const std::string& shown_log, const std::string& shown_bulletin)
{
    return through_scan(shown_log) +
           std::vector<std::string>{" ", " ", spaces(26) + "Creating " + shown_bulletin};
}

// The seventeen lines of a complete run.
std::vector<std::string> complete_run(const std::string& shown_log, const std::string& shown_bulletin)
{
    return through_create(shown_log, shown_bulletin) +
           std::vector<std::string>{" ", " ", spaces(24) + "Thank you for using Tessaly Software!", " "};
}

using test_support::masked_locations;
using test_support::report_line;

const std::string kEmptyBulletin = bulletin_heading("") + bulletin_total("0");

const std::string kJohn = "10:00 JOHN SMITH [1] - Logged on Mon, 12-21-26";
const std::string kJohnDrop = "10:05 DROPPING CARRIER";
const std::string kSysop = "11:10 SYSOP [WC1000] - Local logon Mon, 12-21-26";
const std::string kSysopDrop = "11:20 DROPPING CARRIER";
const std::string kMary = "12:00 MARY-ELIZABETH JOHNSON [2] - Logged on Tue, 12-22-26";
const std::string kMaryDrop = "12:30 DROPPING CARRIER";

// A short evening on the board: three drops, one of them the sysop's own.
const std::string kSampleLog =
    crlf_lines({"09:58 Modem reset", kJohn, "10:02 Read message 12", kJohnDrop, kSysop, kSysopDrop,
                "11:45 Waiting for call", kMary, "12:10 Downloaded TALK.ZIP", kMaryDrop,
                "12:40 PAT LEE [3] - Logged on Tue, 12-22-26"});
const std::string kSampleWork = crlf_lines({kJohn, kJohnDrop, kSysop, kSysopDrop, kMary, kMaryDrop});
const std::string kSampleBulletin =
    bulletin_heading("Mon, 12-21-26") + filled_user_line(" JOHN SMITH ", 7, "10:00", "12-21-26") +
    broken_user_line(" MARY-ELIZABETH JOHNSON ", "12:00", "12-22-26") + bulletin_total("2");

const std::string kConfig = "bbs.log\r\nDROPS.BBS\r\n";
const std::string kOldWork = "left from an earlier run\r\n";

struct RunCase {
    std::string name;
    std::optional<std::string> config;  // talvek.cfg; none: no such file
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> directories;
    std::vector<std::string> lines;  // the console lines before any report
    std::string failure;             // the report's message; empty for a complete run
    std::optional<std::string> work_file;
    std::string bulletin_path;
    std::optional<std::string> bulletin;
};

void prepare(const RunCase& c)
{
    for (const std::string& directory : c.directories) {
        std::filesystem::create_directory(directory);
    }
    if (c.config) {
        write_file("talvek.cfg", *c.config);
    }
    for (const auto& [path, bytes] : c.files) {
        write_file(path, bytes);
    }
}

void expect_outcome(const RunCase& c, const RunResult& result)
{
    const std::string expected_output =
        crlf_lines(c.lines) + (c.failure.empty() ? "" : report_line(c.failure));
    EXPECT_BYTES_EQ(expected_output, masked_locations(result.output));
    EXPECT_EQ(result.exit_status, c.failure.empty() ? kDone : kFailed);
    if (c.work_file) {
        ASSERT_TRUE(file_exists(kWorkFile));
        EXPECT_BYTES_EQ(*c.work_file, read_file(kWorkFile));
    } else {
        EXPECT_FALSE(file_exists(kWorkFile));
    }
    if (!c.bulletin_path.empty()) {
        EXPECT_FALSE(file_exists(replacement_of(c.bulletin_path))) << "the new bulletin was left unfinished";
        if (c.bulletin) {
            ASSERT_TRUE(file_exists(c.bulletin_path));
            EXPECT_BYTES_EQ(*c.bulletin, read_file(c.bulletin_path));
        } else {
            EXPECT_FALSE(file_exists(c.bulletin_path));
        }
    }
}

void run_cases(const std::vector<RunCase>& cases, const RunOptions& options = {})
{
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        prepare(c);
        expect_outcome(c, test_support::run_talvek(scratch.path(), options));
    }
}

TEST(CompleteRun, ShowsSeventeenLinesWritesBulletinAndDeletesWorkFile)
{
    const std::string john_alone = bulletin_heading("Mon, 12-21-26") +
                                   filled_user_line(" JOHN SMITH ", 7, "10:00", "12-21-26") +
                                   bulletin_total("1");
    const std::string john_log = crlf_lines({kJohn, kJohnDrop});
    run_cases({
        {"sample evening",
         kConfig,
         {{"bbs.log", kSampleLog}},
         {},
         complete_run("BBS.LOG", "DROPS.BBS"),
         "",
         std::nullopt,
         "DROPS.BBS",
         kSampleBulletin},
        {"empty log",
         kConfig,
         {{"bbs.log", ""}},
         {},
         complete_run("BBS.LOG", "DROPS.BBS"),
         "",
         std::nullopt,
         "DROPS.BBS",
         kEmptyBulletin},
        {"earlier work file and bulletin are replaced",
         kConfig,
         {{"bbs.log", john_log}, {kWorkFile, kOldWork}, {"DROPS.BBS", kSampleBulletin + kSampleBulletin}},
         {},
         complete_run("BBS.LOG", "DROPS.BBS"),
         "",
         std::nullopt,
         "DROPS.BBS",
         john_alone},
        {"lower-case paths shown in capitals, opened as written",
         "logs/caf\x82.log\r\nlogs/drops.bbs\r\n",
         {{"logs/caf\x82.log", kSampleLog}},
         {"logs"},
         complete_run("LOGS/CAF\x82.LOG", "LOGS/DROPS.BBS"),
         "",
         std::nullopt,
         "logs/drops.bbs",
         kSampleBulletin},
        {"both separators and the drive",
         "C:.\\logs\\bbs.log\r\nlogs/./../logs/drops.bbs\r\n",
         {{"logs/bbs.log", kSampleLog}},
         {"logs"},
         complete_run("C:.\\LOGS\\BBS.LOG", "LOGS/./../LOGS/DROPS.BBS"),
         "",
         std::nullopt,
         "logs/drops.bbs",
         kSampleBulletin},
        {"second configuration line without line end",
         "bbs.log\r\nDROPS.BBS",
         {{"bbs.log", kSampleLog}},
         {},
         complete_run("BBS.LOG", "DROPS.BBS"),
         "",
         std::nullopt,
         "DROPS.BBS",
         kSampleBulletin},
        {"log names the configuration file",
         "talvek.cfg\r\nDROPS.BBS\r\n",
         {},
         {},
         complete_run("TALVEK.CFG", "DROPS.BBS"),
         "",
         std::nullopt,
         "DROPS.BBS",
         kEmptyBulletin},
    });
}

TEST(CompleteRun, ArgumentsChangeNothing)
{
    ScratchDirectory scratch;
    write_file("talvek.cfg", kConfig);
    write_file("bbs.log", kSampleLog);
    RunOptions options;
    options.arguments = {"--help", "-v", "bbs.log", "/?"};
    const RunResult result = test_support::run_talvek(scratch.path(), options);
    EXPECT_BYTES_EQ(crlf_lines(complete_run("BBS.LOG", "DROPS.BBS")), result.output);
    EXPECT_EQ(result.exit_status, kDone);
    EXPECT_BYTES_EQ(kSampleBulletin, read_file("DROPS.BBS"));
    EXPECT_FALSE(file_exists(kWorkFile));
}

// A board with every file a run touches, each holding what an earlier run
// left, so that a run that should touch nothing can be seen to.
std::vector<std::pair<std::string, std::string>> lay_out_earlier_board()
{
    const std::vector<std::pair<std::string, std::string>> files = {{"talvek.cfg", kConfig},
                                                                    {"bbs.log", kSampleLog},
                                                                    {kWorkFile, kOldWork},
                                                                    {"DROPS.BBS", kSampleBulletin}};
    for (const auto& [path, bytes] : files) {
        write_file(path, bytes);
    }
    return files;
}

void expect_board_unchanged(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) {
        ++entries;
    }
    EXPECT_EQ(entries, files.size());
    for (const auto& [path, bytes] : files) {
        EXPECT_BYTES_EQ(bytes, read_file(path)) << path;
    }
}

struct LoneOptionCase {
    std::string option;
    std::vector<std::string> expected_parts;  // in this order, the last ending the text
};

const std::vector<LoneOptionCase> kLoneOptions = {
    {"--help",
     {"Usage: talvek\n", "--report", "       talvek --help | --version\n", "talvek.cfg", "workfile.dat",
      "run by root", "takes that user's rights", "symbolic link", "root's own rights", "Exit status: 0",
      "1 when the run failed", "man talvek", ".\n"}},
    {"--version",
     {"TALVEK Version 1.00, for WILDCAT! BBS V3.00\nBoard name: " +
      std::string(TALVEK_CONFIGURED_BOARD_NAME_UTF8) + "\n"}},
};

// The text is the parts in this order with anything between them, from its
// first byte to its last.
void expect_parts_in_order(const std::string& text, const std::vector<std::string>& parts)
{
    EXPECT_TRUE(text.starts_with(parts.front())) << text;
    std::size_t from = 0;
    for (const std::string& part : parts) {
        const std::size_t at = text.find(part, from);
        ASSERT_NE(at, std::string::npos) << "missing \"" << part << "\" in:\n" << text;
        from = at + part.size();
    }
    EXPECT_EQ(from, text.size()) << text;
}

// --help and --version alone answer and end: no banner, no work file, no
// bulletin, status 0.
TEST(LoneOption, AnswersAndTouchesNoFile)
{
    for (const LoneOptionCase& c : kLoneOptions) {
        SCOPED_TRACE(c.option);
        ScratchDirectory scratch;
        const auto files = lay_out_earlier_board();
        RunOptions options;
        options.arguments = {c.option};
        const RunResult result = test_support::run_talvek(scratch.path(), options);
        EXPECT_EQ(result.exit_status, kDone);
        expect_parts_in_order(result.output, c.expected_parts);
        expect_board_unchanged(files);
    }
}

TEST(FailedRun, ConfigurationFaults)
{
    run_cases({
        {"missing configuration: no work file made",
         std::nullopt,
         {{"bbs.log", kSampleLog}},
         {},
         kBanner,
         "File not found",
         std::nullopt,
         "DROPS.BBS",
         std::nullopt},
        {"missing configuration: earlier work file untouched",
         std::nullopt,
         {{kWorkFile, kOldWork}},
         {},
         kBanner,
         "File not found",
         kOldWork,
         "",
         std::nullopt},
        {"one line",
         "bbs.log\r\n",
         {{"bbs.log", kSampleLog}},
         {},
         kBanner,
         "Input past end of file",
         std::nullopt,
         "",
         std::nullopt},
        {"LF line ends make one line",
         "bbs.log\nDROPS.BBS\n",
         {{"bbs.log", kSampleLog}},
         {},
         kBanner,
         "Input past end of file",
         std::nullopt,
         "",
         std::nullopt},
        {"end mark after the first line",
         "bbs.log\r\n\x1A"
         "DROPS.BBS\r\n",
         {{"bbs.log", kSampleLog}},
         {},
         kBanner,
         "Input past end of file",
         std::nullopt,
         "",
         std::nullopt},
    });
}

TEST(FailedRun, LogFaults)
{
    run_cases({
        {"missing log: earlier work file untouched",
         kConfig,
         {{kWorkFile, kOldWork}},
         {},
         through_scan("BBS.LOG"),
         "File not found",
         kOldWork,
         "DROPS.BBS",
         std::nullopt},
        {"log in a missing directory",
         "nodir/bbs.log\r\nDROPS.BBS\r\n",
         {},
         {},
         through_scan("NODIR/BBS.LOG"),
         "Path not found",
         std::nullopt,
         "DROPS.BBS",
         std::nullopt},
        {"empty log path",
         "\r\nDROPS.BBS\r\n",
         {},
         {},
         through_scan(""),
         "Bad file name or number",
         std::nullopt,
         "DROPS.BBS",
         std::nullopt},
        {"wildcard in the log path",
         "*.log\r\nDROPS.BBS\r\n",
         {{"bbs.log", kSampleLog}},
         {},
         through_scan("*.LOG"),
         "Bad file name",
         std::nullopt,
         "DROPS.BBS",
         std::nullopt},
        {"trailing space kept in the log path",
         "bbs.log \r\nDROPS.BBS\r\n",
         {{"bbs.log", kSampleLog}},
         {},
         through_scan("BBS.LOG "),
         "File not found",
         std::nullopt,
         "DROPS.BBS",
         std::nullopt},
        {"log names the work file, none left",
         "WORKFILE.DAT\r\nDROPS.BBS\r\n",
         {},
         {},
         through_scan("WORKFILE.DAT"),
         "File not found",
         std::nullopt,
         "DROPS.BBS",
         std::nullopt},
        // The file system's names are case-sensitive: this log is another
        // file, which does not exist, and the leftover stays as it was.
        {"log names the work file in capitals, lower-case one left",
         "WORKFILE.DAT\r\nDROPS.BBS\r\n",
         {{kWorkFile, kOldWork}},
         {},
         through_scan("WORKFILE.DAT"),
         "File not found",
         kOldWork,
         "DROPS.BBS",
         std::nullopt},
        {"log names the work file, one left",
         ".\\workfile.dat\r\nDROPS.BBS\r\n",
         {{kWorkFile, kOldWork}},
         {},
         through_scan(".\\WORKFILE.DAT"),
         "File already open",
         kOldWork,
         "DROPS.BBS",
         std::nullopt},
        // To the program the two spellings are one file.
        {"log named in capitals beside the work file",
         "WORKFILE.DAT\r\nDROPS.BBS\r\n",
         {{kWorkFile, kOldWork}, {"WORKFILE.DAT", kSampleLog}},
         {},
         through_scan("WORKFILE.DAT"),
         "File already open",
         kOldWork,
         "DROPS.BBS",
         std::nullopt},
    });
}

TEST(FailedRun, BulletinFaults)
{
    run_cases({
        {"bulletin names the work file in capitals",
         "bbs.log\r\nWORKFILE.DAT\r\n",
         {{"bbs.log", kSampleLog}},
         {},
         through_create("BBS.LOG", "WORKFILE.DAT"),
         "File already open",
         kSampleWork,
         "WORKFILE.DAT",
         std::nullopt},
        {"bulletin names the work file through the directory",
         "bbs.log\r\nC:./Logs/../workfile.dat\r\n",
         {{"bbs.log", kSampleLog}},
         {"Logs"},
         through_create("BBS.LOG", "C:./LOGS/../WORKFILE.DAT"),
         "File already open",
         kSampleWork,
         "",
         std::nullopt},
        {"bulletin in a missing directory",
         "bbs.log\r\nnodir/DROPS.BBS\r\n",
         {{"bbs.log", kSampleLog}},
         {},
         through_create("BBS.LOG", "NODIR/DROPS.BBS"),
         "Path not found",
         kSampleWork,
         "",
         std::nullopt},
        {"wildcard in the bulletin path",
         "bbs.log\r\nDROPS.*\r\n",
         {{"bbs.log", kSampleLog}},
         {},
         through_create("BBS.LOG", "DROPS.*"),
         "Bad file name",
         kSampleWork,
         "",
         std::nullopt},
        {"bulletin name breaks the dot rules",
         "bbs.log\r\nDROPS.BBS.OLD\r\n",
         {{"bbs.log", kSampleLog}},
         {},
         through_create("BBS.LOG", "DROPS.BBS.OLD"),
         "Bad file name",
         kSampleWork,
         "DROPS.BBS.OLD",
         std::nullopt},
        // A file opened by its path is a file to the program, whatever
        // lies behind it: /dev/full is a full disk.
        {"bulletin on /dev/full",
         "bbs.log\r\n/dev/full\r\n",
         {{"bbs.log", kSampleLog}},
         {},
         through_create("BBS.LOG", "/DEV/FULL"),
         "Disk full",
         kSampleWork,
         "",
         std::nullopt},
    });
}

// A caller who logs on with ESC, BEL and an LF in the name (an LF alone is
// data to the board's line rules): the bulletin every caller is shown
// carries none of them, each a "?" in its place, and keeps its layout.
TEST(CompleteRun, CallerTextIsInertInTheBulletin)
{
    const std::string hostile = "10:00 EVIL\x1b\x07\nX [1] - Logged on Mon, 12-21-26";
    const std::string log = crlf_lines({hostile, kJohnDrop});
    run_cases({{"",
                kConfig,
                {{"bbs.log", log}},
                {},
                complete_run("BBS.LOG", "DROPS.BBS"),
                "",
                std::nullopt,
                "DROPS.BBS",
                bulletin_heading("Mon, 12-21-26") + filled_user_line(" EVIL???X ", 9, "10:00", "12-21-26") +
                    bulletin_total("1")}});
}

TEST(FailedRun, FullDiskKeepsWhatFitted)
{
    // The limit falls inside the work file in the first case and inside the
    // bulletin, after the work file fitted whole, in the second.
    struct Case {
        std::string name;
        std::uint64_t limit;
        RunCase run;
    };
    const std::uint64_t inside_work_file = kSampleWork.size() - 10;
    const std::uint64_t inside_bulletin = kSampleWork.size() + 5;
    const std::vector<Case> cases = {
        {"work file",
         inside_work_file,
         {"",
          kConfig,
          {{"bbs.log", kSampleLog}},
          {},
          through_scan("BBS.LOG"),
          "Disk full",
          kSampleWork.substr(0, inside_work_file),
          "DROPS.BBS",
          std::nullopt}},
        // The bulletin is replaced whole or not at all: last night's stays,
        // and a first bulletin is not there at all.
        {"bulletin",
         inside_bulletin,
         {"",
          kConfig,
          {{"bbs.log", kSampleLog}, {"DROPS.BBS", kOldWork}},
          {},
          through_create("BBS.LOG", "DROPS.BBS"),
          "Disk full",
          kSampleWork,
          "DROPS.BBS",
          kOldWork}},
        {"first bulletin",
         inside_bulletin,
         {"",
          kConfig,
          {{"bbs.log", kSampleLog}},
          {},
          through_create("BBS.LOG", "DROPS.BBS"),
          "Disk full",
          kSampleWork,
          "DROPS.BBS",
          std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        prepare(c.run);
        RunOptions options;
        options.file_size_limit = c.limit;
        expect_outcome(c.run, test_support::run_talvek(scratch.path(), options));
    }
}

TEST(FailedRun, ReadOnlyBulletinIsRefusedAndKept)
{
    ScratchDirectory scratch;
    // The run is made as an unprivileged user, for whom the directory must
    // be open and the bulletin's permission bits hold.
    std::filesystem::permissions(scratch.path(), std::filesystem::perms::all);
    const RunCase c = {"",
                       kConfig,
                       {{"bbs.log", kSampleLog}, {"DROPS.BBS", kOldWork}},
                       {},
                       through_create("BBS.LOG", "DROPS.BBS"),
                       "Path/File access error",
                       kSampleWork,
                       "DROPS.BBS",
                       kOldWork};
    prepare(c);
    ASSERT_EQ(::chmod("DROPS.BBS", 0444), 0);
    RunOptions options;
    options.unprivileged = true;
    expect_outcome(c, test_support::run_talvek(scratch.path(), options));
}

std::string in_capitals(std::string text)
{
    for (char& byte : text) {
        if (byte >= 'a' && byte <= 'z') {
            byte = static_cast<char>(byte - 'a' + 'A');
        }
    }
    return text;
}

// A bulletin path that names the log or talvek.cfg, in any spelling with
// the same full form or through a link, is refused with 55 when the
// bulletin is created: the log, the configuration and the work file stay as
// they were.
TEST(FailedRun, BulletinNamingTheLogOrConfigurationIsRefused)
{
    struct NamingCase {
        std::string name;
        std::string bulletin_line;  // line 2 of talvek.cfg
        std::string shown;          // as the creating line shows it
        std::string link;           // a link made to `linked` under this name, when not empty
        std::string linked;
        std::string replaced;  // the file the bulletin would replace
    };
    const std::string log = crlf_lines({kJohn, kJohnDrop});
    ScratchDirectory scratch;
    const std::string absolute_log = scratch.path() + "/bbs.log";
    const std::vector<NamingCase> cases = {
        {"the log as written", "bbs.log", "BBS.LOG", "", "", "bbs.log"},
        {"the log in capitals", "BBS.LOG", "BBS.LOG", "", "", "bbs.log"},
        {"the log from the current folder", ".\\bbs.log", ".\\BBS.LOG", "", "", "bbs.log"},
        {"the log by its absolute path", absolute_log, in_capitals(absolute_log), "", "", "bbs.log"},
        {"the log on drive C", "C:bbs.log", "C:BBS.LOG", "", "", "bbs.log"},
        {"a link to the log", "link.bbs", "LINK.BBS", "link.bbs", "bbs.log", "bbs.log"},
        {"the configuration file", "talvek.cfg", "TALVEK.CFG", "", "", "talvek.cfg"},
        {"the configuration file in capitals", "C:.\\TALVEK.CFG", "C:.\\TALVEK.CFG", "", "", "talvek.cfg"},
        {"a link to the configuration file", "cfg.lnk", "CFG.LNK", "cfg.lnk", "talvek.cfg", "talvek.cfg"},
    };
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string config = "bbs.log\r\n" + c.bulletin_line + "\r\n";
        const RunCase run = {c.name,
                             config,
                             {{"bbs.log", log}, {kWorkFile, kOldWork}},
                             {},
                             through_create("BBS.LOG", c.shown),
                             "File already open",
                             log,
                             c.replaced,
                             c.replaced == "bbs.log" ? log : config};
        prepare(run);
        if (!c.link.empty()) {
            std::filesystem::create_symlink(c.linked, c.link);
        }
        expect_outcome(run, test_support::run_talvek(scratch.path()));
        std::filesystem::remove(kWorkFile);
        if (!c.link.empty()) {
            std::filesystem::remove(c.link);
        }
    }
}

// A file held by another run of the program, as that run holds it: the
// test opens it and locks it whole.
class HeldByAnotherRun {
public:
    HeldByAnotherRun(const std::string& path, bool writing)
        : descriptor_(::open(path.c_str(), writing ? O_WRONLY : O_RDONLY))
    {
        locked_ = descriptor_ >= 0 && ::flock(descriptor_, writing ? LOCK_EX : LOCK_SH) == 0;
    }
    ~HeldByAnotherRun()
    {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    HeldByAnotherRun(const HeldByAnotherRun&) = delete;
    HeldByAnotherRun& operator=(const HeldByAnotherRun&) = delete;
    bool locked() const { return locked_; }

private:
    int descriptor_;
    bool locked_ = false;
};

// A work file or bulletin that another run holds is refused with 70, the
// sharing violation, and keeps what it holds.
TEST(FailedRun, FileHeldByAnotherRunIsRefusedAndKept)
{
    struct HeldCase {
        RunCase run;
        std::string held;
        bool writing;
    };
    const std::vector<std::pair<std::string, std::string>> board = {
        {"bbs.log", kSampleLog}, {kWorkFile, kOldWork}, {"DROPS.BBS", kOldWork}};
    const std::vector<HeldCase> cases = {
        {{"work file being written",
          kConfig,
          board,
          {},
          through_scan("BBS.LOG"),
          "Permission denied",
          kOldWork,
          "DROPS.BBS",
          kOldWork},
         kWorkFile,
         true},
        {{"work file being read",
          kConfig,
          board,
          {},
          through_scan("BBS.LOG"),
          "Permission denied",
          kOldWork,
          "DROPS.BBS",
          kOldWork},
         kWorkFile,
         false},
        {{"bulletin being written",
          kConfig,
          board,
          {},
          through_create("BBS.LOG", "DROPS.BBS"),
          "Permission denied",
          kSampleWork,
          "DROPS.BBS",
          kOldWork},
         "DROPS.BBS",
         true},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.run.name);
        ScratchDirectory scratch;
        prepare(c.run);
        const HeldByAnotherRun held(c.held, c.writing);
        ASSERT_TRUE(held.locked());
        expect_outcome(c.run, test_support::run_talvek(scratch.path()));
    }
}

// Two runs in one board folder at once. The first reads its log from a
// named pipe that the test fills slowly, so it is held in the middle of its
// scan with part of its work file flushed; the second then meets the
// work file held, fails with 70 without emptying it, and the first ends
// exactly as if alone.
TEST(FailedRun, SecondRunAtOnceIsRefusedAndTheFirstCompletes)
{
    ScratchDirectory scratch;
    constexpr std::size_t kPairsBeforeTheSecondRun = 1200;  // well over one flush of the work file
    constexpr std::size_t kPairsAfter = 300;
    const std::string pair = crlf_lines({kJohn, kJohnDrop});
    write_file("talvek.cfg", kConfig);
    const int log = test_support::make_fed_pipe("bbs.log");
    ASSERT_GE(log, 0);

    const test_support::BackgroundRun first = test_support::start_talvek(scratch.path(), "first.txt");
    const auto old_pipe_handler = ::signal(SIGPIPE, SIG_IGN);
    std::string part;
    for (std::size_t i = 0; i < kPairsBeforeTheSecondRun; ++i) {
        part += pair;
    }
    EXPECT_TRUE(test_support::write_all(log, part));
    ASSERT_TRUE(test_support::wait_for_size(kWorkFile, kWriteBufferSize));
    const std::string written_out = read_file(kWorkFile);

    // Refused at once; were the work file not held, the second run would
    // read the pipe too and wait for more, and be killed.
    const test_support::BackgroundRun second = test_support::start_talvek(scratch.path(), "second.txt");
    EXPECT_EQ(test_support::wait_for(second, 20), kFailed);
    EXPECT_BYTES_EQ(crlf_lines(through_scan("BBS.LOG")) + report_line("Permission denied"),
                    masked_locations(read_file("second.txt")));
    EXPECT_TRUE(read_file(kWorkFile).starts_with(written_out));

    part.clear();
    for (std::size_t i = 0; i < kPairsAfter; ++i) {
        part += pair;
    }
    EXPECT_TRUE(test_support::write_all(log, part));
    ::close(log);
    ::signal(SIGPIPE, old_pipe_handler);
    EXPECT_EQ(test_support::wait_for(first), kDone);

    std::string body;
    for (std::size_t i = 0; i < kPairsBeforeTheSecondRun + kPairsAfter; ++i) {
        body += filled_user_line(" JOHN SMITH ", 7, "10:00", "12-21-26");
    }
    EXPECT_BYTES_EQ(crlf_lines(complete_run("BBS.LOG", "DROPS.BBS")), read_file("first.txt"));
    EXPECT_EQ(read_file("DROPS.BBS"),
              bulletin_heading("Mon, 12-21-26") + body +
                  bulletin_total(std::to_string(kPairsBeforeTheSecondRun + kPairsAfter)));
    EXPECT_FALSE(file_exists(kWorkFile));
}

// A session line that ends in LF (LF, NUL, CR LF in the log) goes into the
// work file as LF, CR LF: read back, the CR behind the LF is data, so those
// work-file lines run together into one line too long to read. The failure
// comes while the bulletin is open, after its heading and first user line:
// last night's bulletin stays as it was.
RunCase failure_while_bulletin_is_open()
{
    const std::string both_markers = "10:10 ANN [3] - DROPPING CARRIER Mon, 12-21-26";
    const std::size_t pairs = 1000;
    std::string log = crlf_lines({kJohn, kJohnDrop});
    std::string work = log;
    for (std::size_t i = 0; i < pairs; ++i) {
        log += both_markers + "\n" + std::string(1, '\0') + "\r\n";
        work += both_markers + "\n\r\n" + both_markers + "\n\r\n";
    }
    return {"",
            kConfig,
            {{"bbs.log", log}, {"DROPS.BBS", kOldWork}},
            {},
            through_create("BBS.LOG", "DROPS.BBS"),
            "Illegal function call",
            work,
            "DROPS.BBS",
            kOldWork};
}

TEST(FailedRun, FailureWhileBulletinIsOpenKeepsTheOldBulletin)
{
    run_cases({failure_while_bulletin_is_open()});
}

// Started with standard input and output closed, as a detached job may be:
// the files the run opens must not take their places, or console lines and
// the report would be written into the bulletin.
TEST(FailedRun, ClosedStandardStreamsWriteNothingIntoTheFiles)
{
    ScratchDirectory scratch;
    RunCase c = failure_while_bulletin_is_open();
    prepare(c);
    test_support::PtySession session = test_support::start_in_pty(
        {"/bin/sh", "-c", "exec 0<&- 1>&-; exec \"$0\"", test_support::talvek_binary()}, scratch.path());
    EXPECT_EQ(test_support::finish(session), kFailed);
    EXPECT_BYTES_EQ(*c.bulletin, read_file(c.bulletin_path));
    EXPECT_BYTES_EQ(*c.work_file, read_file(kWorkFile));
}

// At a pseudo-terminal, as a person at the console sees a run. The terminal
// may add a CR to each line end, so the screen is compared without CRs.
class AtTheConsole : public ::testing::Test {
protected:
    static constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
    static constexpr std::string_view kPrompt = "Hit any key to return to system";
    static constexpr std::chrono::milliseconds kPastThePause{600};

    static std::string lf_lines(const std::vector<std::string>& lines)
    {
        return test_support::lines_ending_in(lines, "\n");
    }

    static std::string seen(const test_support::PtySession& session)
    {
        std::string screen = session.screen;
        std::erase(screen, '\r');
        return masked_locations(screen);
    }

    ScratchDirectory scratch;
};

TEST_F(AtTheConsole, CompleteRunClearsTheScreenAndEndsWithoutPrompt)
{
    write_file("talvek.cfg", kConfig);
    write_file("bbs.log", kSampleLog);
    test_support::PtySession session = test_support::start_talvek_in_pty(scratch.path());
    EXPECT_EQ(test_support::finish(session), kDone);
    EXPECT_BYTES_EQ(std::string(kClearScreen) + lf_lines(complete_run("BBS.LOG", "DROPS.BBS")),
                    seen(session));
    EXPECT_TRUE(test_support::same_modes(session.initial, session.final_modes));
    EXPECT_BYTES_EQ(kSampleBulletin, read_file("DROPS.BBS"));
}

TEST_F(AtTheConsole, FailedRunShowsReportThenWaitsForKey)
{
    write_file("talvek.cfg", kConfig);
    test_support::PtySession session = test_support::start_talvek_in_pty(scratch.path());
    ASSERT_TRUE(test_support::wait_for_screen(session, kPrompt)) << test_support::show_bytes(session.screen);
    ASSERT_TRUE(test_support::still_running_after(session, kPastThePause));
    test_support::type(session, "k");
    EXPECT_EQ(test_support::finish(session), kFailed);
    const std::string expected = std::string(kClearScreen) + lf_lines(through_scan("BBS.LOG")) +
                                 "\nFile not found in module TALVEK   at address XXXX:XXXX\n" +
                                 "talvek: bbs.log (" + scratch.file("bbs.log") +
                                 "): cannot be opened for reading: No such file or directory\n\n" +
                                 std::string(kPrompt) + "\n";
    EXPECT_BYTES_EQ(expected, seen(session));
    EXPECT_TRUE(test_support::same_modes(session.initial, session.final_modes));
}

// Standard output redirected to a file: the file gets the lines, the
// terminal only the clearing.
TEST_F(AtTheConsole, RedirectedRunStillClearsTheScreenAndShowsNothingElse)
{
    write_file("talvek.cfg", kConfig);
    write_file("bbs.log", kSampleLog);
    test_support::PtySession session = test_support::start_in_pty(
        {"/bin/sh", "-c", "\"$0\" > out.txt", test_support::talvek_binary()}, scratch.path());
    EXPECT_EQ(test_support::finish(session), kDone);
    EXPECT_BYTES_EQ(kClearScreen, session.screen);
    EXPECT_BYTES_EQ(crlf_lines(complete_run("BBS.LOG", "DROPS.BBS")), read_file("out.txt"));
}

// At the console too: the screen is not cleared, and gets the text alone.
TEST_F(AtTheConsole, LoneOptionLeavesTheScreenUncleared)
{
    for (const LoneOptionCase& c : kLoneOptions) {
        SCOPED_TRACE(c.option);
        const auto files = lay_out_earlier_board();
        test_support::PtySession session =
            test_support::start_in_pty({test_support::talvek_binary(), c.option}, scratch.path());
        EXPECT_EQ(test_support::finish(session), kDone);
        expect_parts_in_order(seen(session), c.expected_parts);
        expect_board_unchanged(files);
    }
}

}  // namespace
