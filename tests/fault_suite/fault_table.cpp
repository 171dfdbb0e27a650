/*
 * Holds the faults as data and turns them into test cases, expected file contents and a Markdown
 * table. all_fault_cases crosses each fault point with the refusals of its named list, one case
 * per refusal, and adds the further cases as they stand. print_fault_table walks the same two
 * lists but gives a point a single row, its refusals grouped by message. A change to a row
 * therefore changes both what is tested and what the documentation must say.
 */
#include "fault_table.h"

#include <algorithm>
#include <map>

namespace fault_suite {

namespace {

// Spelled out for further_cases only; the cases made from fault points take their text from
// failure_message.
constexpr const char* kAccessError = "Path/File access error";
constexpr const char* kPermissionDenied = "Permission denied";
constexpr const char* kDeviceError = "Device I/O error";
constexpr const char* kDiskFull = "Disk full";

// Heading lines are counted from the top of the bulletin and total lines from its end, so a change
// in the bulletin's layout has to be followed here for Left::heading and Left::body.
constexpr std::size_t kHeadingLines = 5;
constexpr std::size_t kTotalLines = 3;

// The words go into the printed table, so changing one means updating docs/faults.md too.
// Stage::complete leaves the switch for the return at the end.
const char* stage_text(Stage stage)
{
    switch (stage) {
    case Stage::banner:
        return "banner";
    case Stage::scanning:
        return "waiting line";
    case Stage::creating:
        return "creating line";
    case Stage::complete:
        break;
    }
    return "farewell";
}

// `taken` matters only for Left::taken, where 10 gives "first 10 bytes"; other values ignore it.
std::string left_text(Left left, std::size_t taken)
{
    switch (left) {
    case Left::earlier:
        return "earlier one";
    case Left::empty:
        return "empty";
    case Left::whole:
        return "whole";
    case Left::heading:
        return "heading";
    case Left::body:
        return "all but the total";
    case Left::taken:
        break;
    }
    return "first " + std::to_string(taken) + " bytes";
}

// "ENOENT, EMFILE → File not found; ENOTDIR → Path not found", in the
// order the messages first appear.
std::string refusals_text(const std::vector<test_support::RefusalCase>& refusals)
{
    // A vector searched from the front, not a map, because a map would sort the messages and lose
    // the order in which they first appear.
    std::vector<std::pair<std::string, std::string>> groups;
    for (const test_support::RefusalCase& refusal : refusals) {
        const std::string message(failure_message(refusal.failure));
        auto group = groups.begin();
        while (group != groups.end() && group->second != message) {
            ++group;
        }
        if (group == groups.end()) {
            groups.emplace_back(refusal.error_name, message);
        } else {
            // Equal messages are joined even when they are not neighbours: A → X, B → Y, C → X
            // comes out as "A, C → X; B → Y".
            group->first += ", " + refusal.error_name;
        }
    }
    std::string text;
    for (const auto& [names, message] : groups) {
        text += (text.empty() ? "" : "; ") + names + " → " + message;
    }
    return text;
}

// Keeps the order and the repeats, since each entry is a report line of its own: "Device I/O
// error, then Disk full".
std::string messages_text(const std::vector<std::string>& messages)
{
    std::string text;
    for (const std::string& message : messages) {
        text += (text.empty() ? "" : ", then ") + message;
    }
    return text;
}

// The first `count` lines of `text`, CR LF each; all of it when it has
// fewer.
std::string first_lines(const std::string& text, std::size_t count)
{
    std::size_t end = 0;
    for (std::size_t line = 0; line < count; ++line) {
        const std::size_t at = text.find("\r\n", end);
        if (at == std::string::npos) {
            // Also hands back a last piece that has no CR LF.
            return text;
        }
        end = at + 2;
    }
    return text.substr(0, end);
}

// Counts CR LF pairs, so text after the last pair is not a line. This matches how first_lines
// steps, which lets expected_contents subtract from this count and pass the result on.
std::size_t line_count(const std::string& text)
{
    std::size_t count = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
        ++count;
    }
    return count;
}

}  // namespace

// The rows are in the order the cases are run and printed. Each `refusals` entry must be a key of
// the refusal table, and each rule must leave out errno, which all_fault_cases appends. With a
// path given, nth counts calls on that path: workfile.dat is closed after the scan, after the
// since-date (nth=2) and after the body (nth=3).
const std::vector<FaultPoint>& fault_points()
{
    using enum Stage;
    using enum Left;
    // The work file is `earlier` until its create succeeds, then `empty` until text reaches it. It
    // is already `whole` when the read at the log's end fails, though its write comes later in the
    // list, because the report's closing still flushes the buffered text. The bulletin stays
    // `earlier` up to and including a failed rename, and is `whole` only in the last two rows.
    static const std::vector<FaultPoint> points = {
        {"open talvek.cfg", "call=open,path=talvek.cfg", "open", banner, earlier, earlier},
        {"read talvek.cfg", "call=read,path=talvek.cfg", "read", banner, earlier, earlier},
        {"open the board folder to hold it", "call=open,path=.,nth=2", "hold", scanning, earlier, earlier},
        {"open the BBS log", "call=open,path=BBS.LOG", "open", scanning, earlier, earlier},
        {"create workfile.dat", "call=create,path=workfile.dat", "create", scanning, earlier, earlier},
        {"read the BBS log, first block", "call=read,path=BBS.LOG", "read", scanning, empty, earlier},
        {"read the BBS log, at its end", "call=read,path=BBS.LOG,nth=2", "read", scanning, whole, earlier},
        {"close the BBS log", "call=close,path=BBS.LOG", "close reader", scanning, whole, earlier},
        {"write out workfile.dat", "call=write,path=workfile.dat", "write", scanning, empty, earlier},
        {"seek to the end of workfile.dat", "call=lseek,path=workfile.dat", "seek", scanning, whole, earlier},
        {"close workfile.dat after the scan", "call=close,path=workfile.dat", "close writer", scanning, whole,
         earlier},
        {"close talvek.cfg", "call=close,path=talvek.cfg", "close reader", scanning, whole, earlier},
        {"open workfile.dat for the since-date", "call=open,path=workfile.dat", "open", creating, whole,
         earlier},
        {"open the bulletin as a create would", "call=create,path=DROPS.BBS", "create", creating, whole,
         earlier},
        {"create the new bulletin beside it", "call=create,path=.DROPS.BBS.new", "create", creating, whole,
         earlier},
        {"read workfile.dat for the since-date", "call=read,path=workfile.dat", "read", creating, whole,
         earlier},
        {"open workfile.dat again", "call=open,path=workfile.dat,nth=2", "open", creating, whole, earlier},
        {"close workfile.dat after the since-date", "call=close,path=workfile.dat,nth=2", "close reader",
         creating, whole, earlier},
        {"read workfile.dat for the body", "call=read,path=workfile.dat,nth=2", "read", creating, whole,
         earlier},
        {"read workfile.dat at its end", "call=read,path=workfile.dat,nth=3", "read", creating, whole,
         earlier},
        {"close workfile.dat after the body", "call=close,path=workfile.dat,nth=3", "close reader", creating,
         whole, earlier},
        {"write out the new bulletin", "call=write,path=DROPS.BBS", "write", creating, whole, earlier},
        {"seek to the end of the new bulletin", "call=lseek,path=DROPS.BBS", "seek", creating, whole,
         earlier},
        {"close the new bulletin", "call=close,path=.DROPS.BBS.new", "close writer", creating, whole,
         earlier},
        {"put the new bulletin in place", "call=rename,path=.DROPS.BBS.new", "replace", creating, whole,
         earlier},
        {"list workfile.dat for the delete", "call=opendir", "list", creating, whole, whole},
        {"remove workfile.dat", "call=unlink,path=workfile.dat", "remove", creating, whole, whole},
    };
    return points;
}

const std::vector<test_support::RefusalCase>& refusals_for(const std::string& list)
{
    // An unknown list name makes at() throw, so a misspelt entry in fault_points cannot quietly
    // leave its point without cases.
    return test_support::refusal_table().at(list);
}

// These rules carry their own errno, as they are not crossed with a refusal list, and a semicolon
// joins two faults in one run. `messages` must list every report line in the order printed,
// including those from the report's own closing.
const std::vector<FaultCase>& further_cases()
{
    using enum Stage;
    using enum Left;
    // In the first case 10 bytes reach the work file, which then holds "10:00 JOHN". The partly
    // written bulletins still leave `earlier`, because the new text goes to the file beside the
    // old one. In the last case the failed read is reported first, then one device error for each
    // file still open: talvek.cfg, BBS.LOG and workfile.dat, four lines in all.
    static const std::vector<FaultCase> cases = {
        {"write out workfile.dat, 10 bytes taken",
         "call=write,path=workfile.dat,errno=ENOSPC,taken=10",
         {kDiskFull},
         scanning,
         taken,
         earlier,
         10},
        {"write out the new bulletin, 100 bytes taken",
         "call=write,path=DROPS.BBS,errno=ENOSPC,taken=100",
         {kDiskFull},
         creating,
         whole,
         earlier},
        {"write out the new bulletin, 100 bytes taken, then a device fault",
         "call=write,path=DROPS.BBS,errno=EIO,taken=100",
         {kDeviceError},
         creating,
         whole,
         earlier},
        {"read the BBS log at its end; the report's flush of workfile.dat finds the disk full",
         "call=read,path=BBS.LOG,nth=2,errno=EIO;call=write,path=workfile.dat,errno=ENOSPC",
         {kDeviceError, kDiskFull},
         scanning,
         empty,
         earlier},
        {"read workfile.dat for the body; the report's close of workfile.dat fails",
         "call=read,path=workfile.dat,nth=2,errno=EACCES;call=close,path=workfile.dat,nth=3,errno=EIO",
         {kAccessError, kDeviceError},
         creating,
         whole,
         earlier},
        {"read workfile.dat at its end; the new bulletin is removed, not flushed, so that a fault in its "
         "seek never comes",
         "call=read,path=workfile.dat,nth=3,errno=EIO;call=lseek,path=DROPS.BBS,errno=EIO",
         {kDeviceError},
         creating,
         whole,
         earlier},
        {"read the BBS log at its end; every close fails from then on",
         "call=read,path=BBS.LOG,nth=2,errno=EAGAIN;call=close,lasting=1,errno=EIO",
         {kPermissionDenied, kDeviceError, kDeviceError, kDeviceError},
         scanning,
         whole,
         earlier},
    };
    return cases;
}

std::vector<FaultCase> all_fault_cases()
{
    std::vector<FaultCase> cases;
    for (const FaultPoint& point : fault_points()) {
        for (const test_support::RefusalCase& refusal : refusals_for(point.refusals)) {
            // One error name gives both the errno in the rule and, through its failure, the
            // message expected. `taken` is left at 0, so a point must not use Left::taken: it
            // would then expect an empty file.
            cases.push_back({point.operation,
                             point.rule + ",errno=" + refusal.error_name,
                             {std::string(failure_message(refusal.failure))},
                             point.stage,
                             point.work,
                             point.bulletin});
        }
    }
    const std::vector<FaultCase>& further = further_cases();
    cases.insert(cases.end(), further.begin(), further.end());
    return cases;
}

// Serves the work file and the bulletin alike; the caller passes the matching pair of old and
// complete contents. Only Left::earlier looks at `earlier`; the partial states are cut from
// `whole`.
std::string expected_contents(Left left, std::size_t taken, const std::string& earlier,
                              const std::string& whole)
{
    switch (left) {
    case Left::earlier:
        return earlier;
    case Left::empty:
        return "";
    case Left::whole:
        return whole;
    case Left::heading:
        return first_lines(whole, kHeadingLines);
    case Left::body:
        // The max keeps the unsigned subtraction from wrapping: 12 lines give 9, while 2 lines
        // give 3 - 3 = 0 and so an empty text.
        return first_lines(whole, std::max(line_count(whole), kTotalLines) - kTotalLines);
    case Left::taken:
        break;
    }
    // substr stops at the end of the text, so a `taken` beyond its length gives all of it.
    return whole.substr(0, taken);
}

// A test compares this output with the part of docs/faults.md between its markers, byte for byte,
// so a change in spacing or wording here needs the document updated as well.
void print_fault_table(std::ostream& out)
{
    out << "| Operation that fails | Rule | Refusal → report | Console ends after | Work file left | "
           "Bulletin left |\n"
        << "|---|---|---|---|---|---|\n";
    // Points have no byte count of their own, hence the 0 passed to left_text.
    for (const FaultPoint& point : fault_points()) {
        out << "| " << point.operation << " | `" << point.rule << "` | "
            << refusals_text(refusals_for(point.refusals)) << " | " << stage_text(point.stage) << " | "
            << left_text(point.work, 0) << " | " << left_text(point.bulletin, 0) << " |\n";
    }
    // These rows put the messages in report order where the rows above show refusals, with the
    // errno visible in the rule itself.
    for (const FaultCase& c : further_cases()) {
        out << "| " << c.operation << " | `" << c.rules << "` | " << messages_text(c.messages) << " | "
            << stage_text(c.stage) << " | " << left_text(c.work, c.taken) << " | "
            << left_text(c.bulletin, c.taken) << " |\n";
    }
}

}  // namespace fault_suite
