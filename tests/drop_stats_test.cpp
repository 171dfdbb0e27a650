// The drop report's figures from small logs whose figures are known: the
// caller each drop goes to, the drops with no caller, repeats and bursts at
// their edges, and every warning on and off at its threshold. Each log is
// read both ways (the byte rules line by line, and in bulk) at several
// block sizes, which must agree.
#include "report/drop_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_reader.h"
#include "common/log_bytes.h"
#include "reference/reference_paths.h"
#include "report/session_line.h"
#include "report/session_parts.h"
#include "support/byte_files.h"
#include "support/drop_figures.h"
#include "support/markers.h"
#include "support/run_failures.h"
#include "support/user_lines.h"

namespace {

using namespace std::string_literals;
using test_support::kDropText;
using test_support::kSessionText;
using test_support::lower_cased;
using test_support::session_name;
using test_support::with_byte_replaced;
using test_support::with_bytes_at;

// "HH:MM NAME [2400 baud] - Logged on Thu, 12-17-26", as the board logs a
// session; `name` stands from the seventh byte.
std::string session(std::string_view time, std::string_view name, std::string_view date = "Thu, 12-17-26")
{
    // Nothing is put between the name and the bracket, so a caller's name keeps the space it is
    // passed with: "ANN " is counted as the four bytes "ANN ". The time must fill five bytes for
    // the name to start in its place, which is why a one-digit hour is passed as "7:00 ".
    return std::string(time) + " " + std::string(name) + "[2400 baud, node 1]" + std::string(kSessionMarker) +
           "Logged on " + std::string(date) + "\r\n";
}

// The default time lies in another hour than most of the session times used here, so a tally that
// took the hour from the drop line would put drops in the wrong hour.
std::string drop(std::string_view time = "14:40")
{
    return std::string(time) + " " + std::string(kDropMarker) + "\r\n";
}

// Zero times gives an empty log.
std::string repeated(std::string_view lines, std::size_t times)
{
    std::string log;
    for (std::size_t i = 0; i < times; ++i) {
        log += lines;
    }
    return log;
}

// "HH:00" for the i-th of sessions spread over the day, an hour apart.
std::string hour_of_day(std::size_t i)
{
    // The hours wrap after a day while the date stays the same, so session 24 stands at 00:00
    // again. Of 400 sessions, hours 0 to 15 get 17 each and hours 16 to 23 get 16.
    const std::size_t hour = i % 24;
    // The first digit is made a string so that the rest is appended to it and not added as
    // numbers; i = 27 gives hour 3 and "03:00".
    return std::string(1, static_cast<char>('0' + hour / 10)) + static_cast<char>('0' + hour % 10) + ":00";
}

// n sessions of distinct callers an hour apart, the first `dropped` of
// them dropping, on `date`.
std::string sessions_of_many(std::size_t n, std::size_t dropped, std::string_view date = "Thu, 12-17-26",
                             std::string_view prefix = "C")
{
    std::string log;
    for (std::size_t i = 0; i < n; ++i) {
        // The prefix keeps two such groups apart when their logs are joined: with one prefix, C0
        // of the first group and C0 of the second would be one caller with two sessions.
        log += session(hour_of_day(i), std::string(prefix) + std::to_string(i) + " ", date);
        // The drop line comes straight after its session line, because a drop goes to the last
        // session line before it.
        if (i < dropped) {
            log += drop();
        }
    }
    return log;
}

// n sessions of one caller an hour apart, the first `dropped` dropping.
std::string callers_sessions(std::string_view name, std::size_t n, std::size_t dropped, std::string_view date)
{
    std::string log;
    for (std::size_t i = 0; i < n; ++i) {
        // An hour between sessions spreads the drops over the clock hours of the one date, so that
        // a caller who drops often does not also make a burst.
        log += session(hour_of_day(i), name, date) + (i < dropped ? drop() : "");
    }
    return log;
}

// n sessions of distinct callers at `time` on days of their own, the first
// `dropped` dropping.
std::string hour_sessions(std::string_view time, std::size_t n, std::size_t dropped)
{
    std::string log;
    for (std::size_t i = 0; i < n; ++i) {
        // Days count up from 10 to stay two digits wide; 20 sessions run from day 10 to day 29. A
        // date of its own for each session keeps many drops in the same clock hour from being a
        // burst, so the hour's rate can be tested alone.
        const std::string day = std::to_string(10 + i);
        log += session(time, "H" + std::to_string(i) + " ", "Thu, 11-" + day + "-26") +
               (i < dropped ? drop() : "");
    }
    return log;
}

// Blocks of 7 bytes end just after the first byte of a name ("10:00 A"), so markers, brackets and
// dates are met across block edges or in later blocks.
constexpr std::size_t kBlockSizes[] = {kReadBlockSize, 7, 64};

// Both ways fill the same kind of figures from a fresh reader, so a caller can hold them to the
// same expected numbers.
DropFigures figures_of(std::string_view log, std::size_t block_size, bool in_bulk)
{
    BytesReader reader(log, block_size);
    DropFigures figures;
    if (in_bulk) {
        tally_log_in_bulk(reader, figures);
    } else {
        tally_log_line_by_line(reader, figures);
    }
    close_reader(reader);
    return figures;
}

// The keys keep the order the findings give them in, and tests compare the whole list, so a
// warning too many fails as surely as one missing.
std::vector<std::string_view> warning_keys(const DropFigures& figures)
{
    std::vector<std::string_view> keys;
    for (const Warning& warning : find_drop_findings(figures).warnings) {
        keys.push_back(warning.key);
    }
    return keys;
}

// name (as shown) -> {sessions, drops, dropped sessions}
std::map<std::string, std::vector<std::uint64_t>> callers_of(const DropFigures& figures)
{
    // Keyed by name, the callers compare without regard to the order the tally keeps them in.
    std::map<std::string, std::vector<std::uint64_t>> callers;
    for (const CallerFigures& caller : figures.callers) {
        callers[std::string(caller_name(figures, caller))] = {caller.tally.sessions, caller.tally.drops,
                                                              caller.tally.dropped_sessions};
    }
    return callers;
}

// In every case the drops split without remainder: those without a session, of a sysop, without a
// name, and those of the callers add up to `drops`. The sysop case has 2 drops, one of the sysop
// and one of ANN.
struct Case {
    const char* what;
    std::string log;
    std::uint64_t sessions;
    std::uint64_t drops;
    // Sessions with at least one drop; a second drop after the same session line raises `drops`
    // but not this.
    std::uint64_t dropped_sessions;
    std::uint64_t without_session;
    std::uint64_t of_sysop;
    // Drops whose session line has no "[" from the seventh byte on. The empty name, with "[" right
    // at the seventh byte, is a name and is not counted here.
    std::uint64_t without_name;
    // Callers who never dropped are listed too, with zeros; sessions of a sysop and sessions
    // without a name add no entry.
    std::map<std::string, std::vector<std::uint64_t>> callers;
};

// The order of the numbers in each entry is the order of the fields in Case, since the entries are
// plain aggregates: moving a field there changes what every entry here says.
std::vector<Case> cases()
{
    // The last case, traced: the session marker holding a NUL still counts, the drop marker broken
    // by LF does not, as LF does not end a line but is part of it, the one holding a NUL does, and
    // so does the plain drop. The drop after the end mark 0x1A is never read, which leaves 2 drops
    // in 1 dropped session.
    return {
        {"empty log", "", 0, 0, 0, 0, 0, 0, {}},
        {"drops before any session line",
         drop() + drop() + session("10:00", "ANN "),
         1,
         2,
         0,
         2,
         0,
         0,
         {{"ANN ", {1, 0, 0}}}},
        {"two drops after one session line: two drops, one dropped session",
         session("10:00", "ANN ") + drop() + drop(),
         1,
         2,
         1,
         0,
         0,
         0,
         {{"ANN ", {1, 2, 1}}}},
        {"a line with both markers is its own session and drop",
         "10:00 ANN [2400" + kSessionText + kDropText + " Sat, 12-19-26\r\n",
         1,
         1,
         1,
         0,
         0,
         0,
         {{"ANN ", {1, 1, 1}}}},
        {"a sysop's local session names no caller",
         session("10:00", "SYSOP [WC1000] ") + drop() + session("11:00", "ANN ") + drop(),
         2,
         2,
         2,
         0,
         1,
         0,
         {{"ANN ", {1, 1, 1}}}},
        {"[WC1000] before the seventh byte still names no caller",
         "[WC1000] ANN [x" + kSessionText + "on\r\n" + drop(),
         1,
         1,
         1,
         0,
         1,
         0,
         {}},
        {"no [ from the seventh byte: no name",
         "10:0[ ANN - x" + kSessionText + "on\r\n" + drop(),
         1,
         1,
         1,
         0,
         0,
         1,
         {}},
        {"a [ at the seventh byte: the empty name",
         "10:00 [x" + kSessionText + "on\r\n" + drop(),
         1,
         1,
         1,
         0,
         0,
         0,
         {{"", {1, 1, 1}}}},
        {"names are their bytes: case, spaces, control and high bytes",
         session("10:00", "ann ") + drop() + session("10:01", "ANN ") + session("10:02", "ANN  ") +
             session("10:03", "\x1b[") + drop() + session("10:04", "\x8e\x99 ") + drop(),
         5,
         3,
         3,
         0,
         0,
         0,
         {{"ann ", {1, 1, 1}},
          {"ANN ", {1, 0, 0}},
          {"ANN  ", {1, 0, 0}},
          {"\x1b", {1, 1, 1}},
          {"\x8e\x99 ", {1, 1, 1}}}},
        {"names alike in their first and last eight bytes are two callers",
         session("10:00", "ABCDEFGHxIJKLMNOP") + drop() + session("10:01", "ABCDEFGHyIJKLMNOP") +
             session("10:02", "ABCDEFGHxIJKLMNOP"),
         3,
         1,
         1,
         0,
         0,
         0,
         {{"ABCDEFGHxIJKLMNOP", {2, 1, 1}}, {"ABCDEFGHyIJKLMNOP", {1, 0, 0}}}},
        {"a lower-case drop marker is no drop",
         session("10:00", "ANN ") + "10:01 " + lower_cased(kDropMarker) + "\r\n",
         1,
         0,
         0,
         0,
         0,
         0,
         {{"ANN ", {1, 0, 0}}}},
        {"the byte rules decide the lines: NUL dropped, LF data, end mark",
         "10:00 ANN [x" + with_bytes_at(kSessionMarker, kSessionMarker.size() - 1, "\0"s) + "on\r\n10:01 " +
             with_byte_replaced(kDropMarker, kDropMarker.size() / 2, '\n') + "\r\n10:02 " +
             with_bytes_at(kDropMarker, kDropMarker.size() - 2, "\0"s) + "\r\n" + drop() + "\x1a" + drop(),
         1,
         2,
         1,
         0,
         0,
         0,
         {{"ANN ", {1, 2, 1}}}},
    };
}

// Each log is read six times, two ways at three block sizes, against one set of numbers; the trace
// names the reading that went wrong.
TEST(DropStats, SmallLogsGiveTheirKnownFigures)
{
    for (const Case& c : cases()) {
        for (const bool in_bulk : {false, true}) {
            for (const std::size_t block_size : kBlockSizes) {
                SCOPED_TRACE(std::string(c.what) + (in_bulk ? ", in bulk" : ", line by line") +
                             ", blocks of " + std::to_string(block_size));
                const DropFigures figures = figures_of(c.log, block_size, in_bulk);
                EXPECT_EQ(figures.log.sessions, c.sessions);
                EXPECT_EQ(figures.log.drops, c.drops);
                EXPECT_EQ(figures.log.dropped_sessions, c.dropped_sessions);
                EXPECT_EQ(figures.drops_without_session, c.without_session);
                EXPECT_EQ(figures.drops_of_sysop, c.of_sysop);
                EXPECT_EQ(figures.drops_without_name, c.without_name);
                // Comparing the whole map also catches a caller that should not be there, such as
                // a sysop or a name cut wrongly.
                EXPECT_EQ(callers_of(figures), c.callers);
            }
        }
    }
}

TEST(DropStats, TheNameIsTheBulletinsAtEveryPlaceOfItsBrackets)
{
    // "[" and "[WC1000]" at every offset of lines of every length around
    // a word, and a line of brackets alone.
    std::vector<std::string> lines;
    // The lengths carry the inserted text to both sides of the seventh byte, where a "[" begins to
    // end the name. That makes 378 places, and with five texts in three forms 5670 lines.
    for (std::size_t length = 0; length <= 26; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            // The skip marker lacking one of its brackets is there as a near miss: it must not be
            // taken for the whole marker, though its "[" may still end a name.
            for (const std::string_view inserted : {"[", "[WC1000]", "[WC1000", "[[", "WC1000]"}) {
                std::string line(length, 'n');
                line.insert(at, inserted);
                lines.push_back(line);
                // A later "[" gives the line an end of name even where the inserted text has none
                // or stands too early.
                lines.push_back(line + "[x]");
                // A "[" as the first byte is too early to end a name, and it moves the rest of the
                // line on by one.
                lines.push_back("[" + line);
            }
        }
    }
    // Here the first "[" that counts is the seventh byte itself, so the name is empty while six
    // brackets before it are passed over.
    lines.push_back(std::string(40, '['));
    for (const std::string& line : lines) {
        EXPECT_EQ(session_name(line), name_bytes(line)) << line;
    }
}

// The "["s of a line as the bulk way hands them over when it has seen them:
// none, or one at or after the seventh byte; none handed over otherwise.
std::optional<BracketsSeen> brackets_as_seen(std::string_view line)
{
    const std::size_t first = line.find('[');
    if (first == std::string_view::npos) {
        return BracketsSeen{true, kNoNameEnd};
    }
    // Exactly one bracket, and not before the name's start: in "12:00 JOE BLOGGS [2400 baud, node
    // 1]" it is at offset 17, and that offset is the end of the name.
    if (first >= kNameStart && line.find('[', first + 1) == std::string_view::npos) {
        return BracketsSeen{true, first};
    }
    // With a bracket too early, or with two or more, there is nothing to hand over, and the test
    // then checks only the reading that looks for the brackets itself.
    return std::nullopt;
}

// What a session line is counted by, read in one look, is what the rules
// read one by one: for the usual line, for it with each byte put in its
// place that means something to a part, cut to every length from either
// end, and with day markers, dates, times and the skip marker of every
// shape near the usual. Also with the brackets as the bulk way sees them.
TEST(SessionParts, OneLookReadsWhatTheRulesReadOneByOne)
{
    // 62 bytes: the bracket at 17, the session marker's text from 36, the date from 49 to the end.
    // The insert offsets further down are places in this line.
    const std::string usual = "12:00 JOE BLOGGS [2400 baud, node 1] - Logged on Mon, 12-21-26";
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < usual.size(); ++at) {
        for (const char byte :
             {'[', ']', ',', '-', ' ', ':', '0', '1', '3', '9', '/', 'S', 'M', 'u', 'n', 'W'}) {
            lines.push_back(with_byte_replaced(usual, at, byte));
        }
    }
    // The cuts include the empty line and lines too short for a time, a name or a date, where a
    // reading of several bytes at once must not run past the end. Length 5 gives "12:00" from the
    // front and "21-26" from the back.
    for (std::size_t length = 0; length <= usual.size(); ++length) {
        lines.push_back(usual.substr(0, length));
        lines.push_back(usual.substr(usual.size() - length));
    }
    const std::string head = "12:00 ANN [2400] - Logged on ";
    // Near misses of the day marker in case and punctuation, two markers in one line, and none.
    for (const std::string_view day : {"Sun,", "Sat,", "sun,", "Sun.", "Sun;", "Mon,Tue,", "Tue, Mon,", ""}) {
        for (const std::string_view date :
             {" 12-21-26", " 01-01-00", " 00-21-26", " 13-21-26", " 12-31-99", " 12-21-2x", " 1x-21-26",
              " 12/21/26", " 12-21-26 ", "12-21-26", " Sun, 12-21-26", ""}) {
            lines.push_back(head + std::string(day) + std::string(date));
        }
    }
    // A time shorter than five bytes moves the whole line: with "0" the bracket stands at 13
    // instead of 17.
    for (const std::string_view time : {"00:00", "23:59", "24:00", "9:00 ", "ab:cd", "0", "12;00"}) {
        lines.push_back(std::string(time) + usual.substr(5));
    }
    for (const std::string_view inserted : {"[WC1000]", "[WC1000", "[WC1001]", "WC1000]", "["}) {
        // The start of the line, the bytes around the name's start, just before the line's own
        // bracket, just after its closing one, inside "Logged", and the end.
        for (const std::size_t at : {0u, 5u, 6u, 7u, 17u, 36u, 40u, 62u}) {
            std::string line = usual;
            line.insert(std::min<std::size_t>(at, line.size()), inserted);
            lines.push_back(line);
            // The usual line has a bracket of its own, so there is always one to find. Which one
            // goes depends on the place: text inserted after offset 17 stays whole, and the line
            // loses the "[" that ended its name.
            line.erase(line.find('['), 1);
            lines.push_back(line);
        }
    }
    lines.push_back("12:00 SYSOP [WC1000] - Logged on Mon, 12-21-26");
    lines.push_back(std::string(70, '['));
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const SessionParts rules = session_parts_one_by_one(line);
        // The rule-by-rule reading is the measure; any part that differs, on any line, fails here
        // with the line in the trace.
        EXPECT_EQ(session_parts(line), rules);
        // The reading that is handed the brackets must come to the same parts, or the bulk tally
        // would count a session differently from the tally line by line.
        if (const std::optional<BracketsSeen> seen = brackets_as_seen(line)) {
            EXPECT_EQ(session_parts(line, *seen), rules);
        }
    }
    // The parts themselves, for the usual line and a sysop's.
    const SessionParts parts = session_parts(usual);
    // Agreement alone would also hold if both readings were wrong alike, so the values are pinned
    // here for two lines.
    EXPECT_EQ(parts.name_end, usual.find('['));
    EXPECT_FALSE(parts.skip_marked);
    EXPECT_EQ(parts.hour, 12u);
    // Weekdays count from Sunday as 0, so Monday is 1 and Saturday, below, 6.
    EXPECT_EQ(parts.weekday, 1u);
    // Months are numbered through the years, year * 12 + month - 1: 12-26 is 26 * 12 + 11 = 323,
    // and the month after it is 324.
    EXPECT_EQ(parts.month, 26u * 12 + 11);
    const SessionParts sysop = session_parts("12:00 SYSOP [WC1000] - Logged on Sat, 01-02-03");
    // The line does have a "[" past the seventh byte, but the skip marker wins: no name is given.
    EXPECT_EQ(sysop.name_end, kNoNameEnd);
    EXPECT_TRUE(sysop.skip_marked);
    EXPECT_EQ(sysop.weekday, 6u);
}

// The report shows a name as the bulletin lists it, control bytes and
// display codes made inert alike.
TEST(DropStats, TheShownNameIsTheBulletinsListedName)
{
    for (const std::string name : {"@CLS@", "@PAUSE@", "@0C@", "a@b@c@", "joe@home", "@", "EV\x1bIL@\x7F@"}) {
        const std::string line = "10:00 " + name + " [1] - Mon, 12-21-26";
        const test_support::UserLineOutput bulletin =
            test_support::write_user_lines(line + "\r\n", kReadBlockSize, test_support::BodyWay::in_bulk);
        // The bulletin's line begins with 13 spaces before the name. The space after it is the one
        // before "[", which belongs to the name's bytes.
        const std::string listed = std::string(13, ' ') + shown_name(name) + " ";
        EXPECT_TRUE(bulletin.bulletin.starts_with(listed)) << name << ": " << bulletin.bulletin;
        // First and last "@" being the same place, or both absent, means at most one is left, so
        // no pair of them can enclose a code.
        EXPECT_EQ(shown_name(name).find('@'), shown_name(name).rfind('@')) << name;
    }
}

TEST(DropStats, HoursWeekdaysAndMonthsComeFromTheSessionLine)
{
    // The drop line's own time is not the session's: the drop counts at the
    // hour the session line gives, as the bulletin lists it.
    const std::string log = session("23:59", "ANN ", "Sat, 02-28-26") + drop("00:10") +
                            session("00:00", "BOB ", "Sun, 03-01-26") +
                            session("24:00", "CY ", "Mon, 13-01-26") + drop() +
                            session("7:00 ", "DI ", "no date here");
    // Four sessions, two drops. ANN's drop counts at hour 23 although its line says 00:10; CY's
    // counts at the unknown hour, since 24:00 is no hour of the day. DI has neither a readable
    // hour nor a date.
    const DropFigures figures = figures_of(log, kReadBlockSize, false);
    EXPECT_EQ(figures.hours[23].sessions, 1u);
    EXPECT_EQ(figures.hours[23].drops, 1u);
    EXPECT_EQ(figures.hours[0].sessions, 1u);
    EXPECT_EQ(figures.hours[0].drops, 0u);
    EXPECT_EQ(figures.hour_unknown.sessions, 2u);
    EXPECT_EQ(figures.hour_unknown.drops, 1u);
    EXPECT_EQ(figures.weekdays[6].drops, 1u);
    EXPECT_EQ(figures.weekdays[0].sessions, 1u);
    EXPECT_EQ(figures.weekdays[1].sessions, 1u);
    EXPECT_EQ(figures.weekday_unknown.sessions, 1u);
    // Month 13 opens no month: CY's session goes to the unknown month together with DI's, while
    // its weekday still counts as Monday.
    ASSERT_EQ(figures.month_order.size(), 2u);
    EXPECT_EQ(month_text(figures.month_order[0]), "02-26");
    EXPECT_EQ(month_text(figures.month_order[1]), "03-26");
    EXPECT_EQ(figures.month_unknown.sessions, 2u);
    EXPECT_EQ(figures.first_date.text(), "Sat, 02-28-26");
    // The impossible month does not keep a date from being a date: it is shown as logged and is
    // among the three dated sessions.
    EXPECT_EQ(figures.last_date.text(), "Mon, 13-01-26");
    EXPECT_EQ(figures.dated_sessions, 3u);
}

TEST(DropStats, RepeatsAreDropsOnTheNextSessionOfTheSameCaller)
{
    // `repeats` is for the whole log, `longest_run` for the caller "ANN " alone. A run of n
    // dropped sessions holds n - 1 repeats, so four in a row give 3 and 4.
    struct RepeatCase {
        const char* what;
        std::string log;
        std::uint64_t repeats;
        std::uint64_t longest_run;
    };
    // The same line is used again for each of ANN's sessions, so what follows what is decided by
    // the order in the log, not by the time.
    const std::string ann = session("10:00", "ANN ");
    const std::string bob = session("10:05", "BOB ");
    const std::vector<RepeatCase> repeat_cases = {
        {"one dropped session", ann + drop(), 0, 1},
        {"two in a row", ann + drop() + ann + drop(), 1, 2},
        {"another caller between still in a row", ann + drop() + bob + ann + drop(), 1, 2},
        {"a session of theirs that held between", ann + drop() + ann + ann + drop(), 0, 1},
        {"a session dropping twice is one dropped session", ann + drop() + drop() + ann + drop(), 1, 2},
        {"four in a row", repeated(ann + drop(), 4), 3, 4},
        {"names differ by a space", ann + drop() + session("10:00", "ANN  ") + drop(), 0, 1},
    };
    for (const RepeatCase& c : repeat_cases) {
        SCOPED_TRACE(c.what);
        const DropFigures figures = figures_of(c.log, kReadBlockSize, false);
        EXPECT_EQ(figures.repeats, c.repeats);
        const auto ann_figures =
            std::find_if(figures.callers.begin(), figures.callers.end(),
                         [&](const CallerFigures& f) { return caller_name(figures, f) == "ANN "; });
        // The search may find nothing, and the next line reads through the iterator, so the test
        // has to stop here in that case.
        ASSERT_NE(ann_figures, figures.callers.end());
        EXPECT_EQ(ann_figures->longest_run, c.longest_run);
    }
}

TEST(DropStats, BurstsAreClockHoursOfOneDateWithEnoughDrops)
{
    // `worst` is the number of drops in the largest burst, and 0 where there is none to look at.
    struct BurstCase {
        const char* what;
        std::string log;
        std::uint64_t bursts;
        std::uint64_t worst;
    };
    const std::string at_14 = session("14:00", "ANN ") + drop();
    // Another caller in the last minute of the same hour: the drop completes the burst, since
    // drops are counted by hour and not by caller. The one at 15:00, a minute later, does not.
    const std::string at_1459 = session("14:59", "BOB ") + drop();
    const std::string at_15 = session("15:00", "CY ") + drop();
    // The hour is 14 again and only the date differs, so this shows that the date is part of what
    // makes a burst.
    const std::string next_day = session("14:10", "DI ", "Fri, 12-18-26") + drop();
    const std::vector<BurstCase> burst_cases = {
        {"one short of a burst", repeated(at_14, kBurstDrops - 1), 0, 0},
        {"just a burst", repeated(at_14, kBurstDrops - 1) + at_1459, 1, kBurstDrops},
        {"the next hour is not the same hour", repeated(at_14, kBurstDrops - 1) + at_15, 0, 0},
        {"the same hour of the next day is not the same hour", repeated(at_14, kBurstDrops - 1) + next_day, 0,
         0},
        {"two bursts, the larger first", repeated(at_14, kBurstDrops) + repeated(at_15, kBurstDrops + 2), 2,
         kBurstDrops + 2},
        {"sessions without drops between do not part a burst",
         repeated(at_14 + session("14:30", "EVE "), kBurstDrops), 1, kBurstDrops},
    };
    for (const BurstCase& c : burst_cases) {
        SCOPED_TRACE(c.what);
        const DropFigures figures = figures_of(c.log, kReadBlockSize, false);
        EXPECT_EQ(figures.bursts, c.bursts);
        // All bursts are counted, but at most kShownBursts of them are kept in detail.
        EXPECT_EQ(figures.worst_burst_count, std::min<std::uint64_t>(c.bursts, kShownBursts));
        if (c.bursts > 0) {
            // The list is led by the largest burst, not the earliest: with two, the one at 15:00
            // comes first because it has two drops more.
            EXPECT_EQ(figures.worst_bursts[0].drops, c.worst);
        }
        // However many bursts there are, they make one warning.
        const bool warned = std::ranges::count(warning_keys(figures), std::string_view("bursts")) == 1;
        EXPECT_EQ(warned, c.bursts > 0);
    }
}

TEST(DropStats, EachWarningComesAtItsThresholdAndNotBefore)
{
    struct WarningCase {
        const char* what;
        std::string log;
        std::vector<std::string_view> keys;
    };
    // A usual rate of 1 in 20 over the months before; the month or hour or
    // caller at issue holds just enough or one too few.
    const std::string usual = sessions_of_many(400, 20, "Thu, 11-17-26", "U");
    // The hour cases add to an hour already in use: with 20 sessions and a least of 5 drops, 03:00
    // has 17 usual sessions with 1 drop. Two more drops make 3 in 37, about 8%, and no warning;
    // ten more make 11 in 37, about 30%, which is why that case drops twice the least number.
    const std::size_t least = kFarAboveLeastSessions;
    // 20 sessions of which 5 drop: 25%, 3.5 times the usual and more than
    // ten points above it (the log's rate is then 25 in 420).
    const std::vector<WarningCase> warning_cases = {
        {"no drop in the quiet log's threshold of sessions",
         sessions_of_many(kQuietLogSessions, 0),
         {"no_drops"}},
        {"one session fewer", sessions_of_many(kQuietLogSessions - 1, 0), {}},
        {"one drop in them", sessions_of_many(kQuietLogSessions, 1), {}},
        {"a month far above the usual rate",
         usual + sessions_of_many(least, kFarAboveLeastDropped, "Fri, 12-18-26"),
         {"month_rate"}},
        {"one dropped session too few for it",
         usual + sessions_of_many(least, kFarAboveLeastDropped - 1, "Fri, 12-18-26"),
         {}},
        {"one session too few for it",
         usual + sessions_of_many(least - 1, kFarAboveLeastDropped, "Fri, 12-18-26"),
         {}},
        {"a caller far above the usual rate",
         usual + callers_sessions("ANN ", least, kFarAboveLeastDropped, "Thu, 11-17-26"),
         {"caller_rate"}},
        {"a caller one dropped session short of it",
         usual + callers_sessions("ANN ", least, kFarAboveLeastDropped - 1, "Thu, 11-17-26"),
         {}},
        {"a caller one session short of it",
         usual + callers_sessions("ANN ", least - 1, kFarAboveLeastDropped, "Thu, 11-17-26"),
         {}},
        {"an hour not far enough above the usual rate", usual + hour_sessions("03:00", least, 2), {}},
        {"a drop with no session line before it", drop() + sessions_of_many(3, 0), {"drops_without_session"}},
        {"an hour far above the usual rate",
         usual + hour_sessions("03:00", least, 2 * kFarAboveLeastDropped),
         {"hour_rate"}},
        {"five drops in one hour", repeated(session("10:00", "ANN ") + drop(), kBurstDrops), {"bursts"}},
    };
    for (const WarningCase& c : warning_cases) {
        SCOPED_TRACE(c.what);
        // Comparing the full list also shows that a case raises no second warning, for instance
        // that a caller's many drops do not set off the month's or the hour's.
        EXPECT_EQ(warning_keys(figures_of(c.log, kReadBlockSize, false)), c.keys);
    }
}

TEST(DropStats, ALinePastTheLimitFailsAsInARun)
{
    // One byte over the limit, after a good session line: what was counted before the long line
    // does not save the reading, which fails as a whole.
    const std::string log = session("10:00", "ANN ") + std::string(kMaxLineLength + 1, 'x') + "\r\n";
    for (const bool in_bulk : {false, true}) {
        // The figures are discarded because only the failure's number matters, and it must be the
        // same both ways.
        EXPECT_EQ(test_support::failure_number_of([&] { (void)figures_of(log, kReadBlockSize, in_bulk); }),
                  5u);
    }
}

}  // namespace
