/*
 * Builds the drop report as plain text in fixed columns, and defines log_text, which the web and
 * JSON reports use as well. report_text passes one string through the section writers, each adding
 * to its end, so their order is the order of the report. Widths are counted on the log's bytes,
 * one column each, and wrapped and name_column turn those bytes into UTF-8 only after measuring
 * them. A table's header and its rows repeat the same widths in separate places and have to be
 * changed together.
 */
#include "report/report_text.h"

#include <algorithm>

#include "report/board_name.h"
#include "report/session_line.h"

namespace {

constexpr std::size_t kNameColumns = 30;
constexpr std::size_t kBarColumns = 20;
constexpr char kBarByte = '#';
constexpr std::string_view kIndent = "  ";

// `text` at the right of `width` columns.
std::string right(std::string_view text, std::size_t width)
{
    // Text wider than the column is kept whole and pushes the rest of the line to the right; the
    // test also stops the unsigned subtraction from wrapping.
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + std::string(text);
}

// `text` at the left of `width` columns, with one space after it at least.
std::string left(std::string_view text, std::size_t width)
{
    // Text that fills the width or passes it still gets one space, so it can't run into the next
    // column: "Date" in 11 columns gets seven.
    return std::string(text) + std::string(width > text.size() ? width - text.size() : 1, ' ');
}

// A caller's name in its column: padded by its bytes, each of which takes
// one column on the screen whatever its form.
std::string name_column(std::string_view shown, const GlyphTable& characters)
{
    // The padding comes from `shown`, not from the converted text, whose characters may take
    // several bytes: a name of 28 bytes gets two spaces, one of 30 or more gets one.
    return log_text(shown, characters) +
           std::string(kNameColumns > shown.size() ? kNameColumns - shown.size() : 1, ' ');
}

// A bar of up to kBarColumns for `value` against the largest, `most`; any
// value above nothing shows at least one column.
std::string bar(std::uint64_t value, std::uint64_t most)
{
    // `value` is at most `most`, so the bar never passes kBarColumns and the blanks below can't
    // wrap. Rounded to the nearest column: 3 of 8 gives (60 + 4) / 8 = 8, while 1 of 1000 comes to
    // 0 and is raised to 1.
    if (value == 0 || most == 0) {
        return std::string(kBarColumns, ' ');
    }
    // At most kBarColumns, so it fits a size on a 32-bit machine too.
    const auto columns =
        static_cast<std::size_t>(std::max<std::uint64_t>(1, (value * kBarColumns + most / 2) / most));
    return std::string(columns, kBarByte) + std::string(kBarColumns - columns, ' ');
}

constexpr std::size_t kLineColumns = 79;
constexpr std::string_view kGoOnIndent = "    ";

// `bytes` (the program's words and the log's bytes, one column each) in
// lines of at most kLineColumns, broken at spaces, each line after the
// first indented further; a word longer than a line stands alone on one.
// Each line is then written as `characters` gives its bytes.
std::string wrapped(std::string_view bytes, std::string_view indent, const GlyphTable& characters)
{
    std::string text;
    std::string line(indent);
    // Tells whether the line has a word after its indent. Without it a word too long for a line
    // would first push out a line holding only the indent.
    bool has_word = false;
    // Ends only by the return at the last word, so empty `bytes` still give one line, the indent
    // alone. Two spaces in a row make an empty word between them, which keeps both spaces inside a
    // line.
    for (std::size_t start = 0;;) {
        const std::size_t space = bytes.find(' ', start);
        const std::string_view word =
            bytes.substr(start, space == std::string_view::npos ? space : space - start);
        // The 1 is the space before the word: after 70 columns a word of 8 fits exactly, 70 + 1 +
        // 8 = 79, and one of 9 starts the next line.
        if (has_word && line.size() + 1 + word.size() > kLineColumns) {
            // The line end is added after the conversion, because log_text would treat it as a
            // byte of the log.
            text += log_text(line, characters) + "\n";
            line = std::string(indent) + std::string(kGoOnIndent);
            has_word = false;
        }
        if (has_word) {
            line += ' ';
        }
        line += word;
        has_word = true;
        if (space == std::string_view::npos) {
            return text + log_text(line, characters) + "\n";
        }
        start = space + 1;
    }
}

// Opens with an empty line, which is what parts the sections, so the writers leave none at their
// end.
void heading(std::string& text, std::string_view title)
{
    text += "\n";
    text += title;
    text += "\n";
}

void write_summary(std::string& text, const DropFigures& figures, const GlyphTable& characters)
{
    text += "TALVEK drop report for " + log_text(shown_name(built_in_board_name()), characters) + "\n";
    if (figures.dated_sessions > 0) {
        text += "Period: " + log_text(figures.first_date.text(), characters) + " to " +
                log_text(figures.last_date.text(), characters) + "\n";
    } else {
        text += "Period: no session line is dated\n";
    }
    const DropTally& log = figures.log;
    text += "Sessions: " + grouped(log.sessions) + "   Drops: " + grouped(log.drops) +
            "   Sessions that dropped: " + grouped(log.dropped_sessions) + " (" +
            percent_text(rate_permille(log)) + ")\n";
    // wrapped ends its text with a line end, so none is added here.
    text += wrapped(drops_without_caller_text(figures), "", characters);
    text += "Callers: " + grouped(figures.callers.size()) + "\n";
}

void write_warnings(std::string& text, const DropFindings& findings, const GlyphTable& characters)
{
    if (findings.warnings.empty()) {
        heading(text, "Warnings: none");
        return;
    }
    heading(text, "Warnings");
    for (const Warning& warning : findings.warnings) {
        // Joined before wrapping, so that a line can break anywhere in the warning, a space in the
        // name included. Later lines start at column 6, the indent of two and four more.
        text += wrapped("! " + warning.before + warning.name + warning.after, kIndent, characters);
    }
}

// The widths 30, 10, 10 and 8 are those of caller_header.
std::string caller_row(const DropFigures& figures, std::size_t index, const GlyphTable& characters)
{
    const CallerFigures& caller = figures.callers[index];
    return std::string(kIndent) + name_column(shown_name(caller_name(figures, caller)), characters) +
           right(grouped(caller.tally.sessions), 10) + right(grouped(caller.tally.drops), 10) +
           right(percent_text(rate_permille(caller.tally)), 8) + "\n";
}

std::string caller_header()
{
    return std::string(kIndent) + left("Caller", kNameColumns) + right("Sessions", 10) + right("Drops", 10) +
           right("Rate", 8) + "\n";
}

void write_callers(std::string& text, const DropFigures& figures, const DropFindings& findings,
                   const GlyphTable& characters)
{
    if (findings.most_drops.empty()) {
        heading(text, "Callers with the most drops: no caller dropped");
    } else {
        heading(text, "The " + grouped(findings.most_drops.size()) + " callers with the most drops");
        text += caller_header();
        // Shown in full, as the heading gives the size of this very list; the next list is cut at
        // kShownCallers and its rest counted.
        for (const std::size_t caller : findings.most_drops) {
            text += caller_row(figures, caller, characters);
        }
    }
    const std::size_t every = findings.every_session_dropped.size();
    heading(text, "Callers whose every session dropped: " + grouped(every));
    if (every == 0) {
        return;
    }
    text += caller_header();
    for (std::size_t at = 0; at < std::min(every, kShownCallers); ++at) {
        text += caller_row(figures, findings.every_session_dropped[at], characters);
    }
    if (every > kShownCallers) {
        text += std::string(kIndent) + "and " + grouped(every - kShownCallers) + " more\n";
    }
}

void write_repeats(std::string& text, const DropFigures& figures, const DropFindings& findings,
                   const GlyphTable& characters)
{
    heading(text, repeats_title(figures));
    if (findings.repeaters.empty()) {
        return;
    }
    // The three spaces before "First on" match the three that each row puts before its date.
    text += std::string(kIndent) + left("Caller", kNameColumns) + right("In a row", 10) + "   First on\n";
    for (std::size_t at = 0; at < std::min(findings.repeaters.size(), kShownCallers); ++at) {
        const CallerFigures& caller = figures.callers[findings.repeaters[at]];
        text += std::string(kIndent) + name_column(shown_name(caller_name(figures, caller)), characters) +
                right(grouped(caller.longest_run), 10) + "   " +
                log_text(caller.longest_run_start.date_text(), characters) + " " +
                log_text(caller.longest_run_start.time_text(), characters) + "\n";
    }
    if (findings.repeaters.size() > kShownCallers) {
        text += std::string(kIndent) + "and " + grouped(findings.repeaters.size() - kShownCallers) +
                " more callers\n";
    }
}

void write_bursts(std::string& text, const DropFigures& figures, const GlyphTable& characters)
{
    heading(text, bursts_title(figures));
    if (figures.worst_burst_count == 0) {
        return;
    }
    text += std::string(kIndent) + left("Date", 11) + left("Hour", 14) + right("Drops", 8) + "\n";
    // Only the first worst_burst_count entries are filled; the widths 11, 14 and 8 repeat those of
    // the header above.
    for (std::size_t at = 0; at < figures.worst_burst_count; ++at) {
        const Burst& burst = figures.worst_bursts[at];
        text += std::string(kIndent) + left(log_text(burst.date_text(), characters), 11) +
                left(hour_text(burst.hour), 14) + right(grouped(burst.drops), 8) + "\n";
    }
}

// The tally points into DropFigures, which has to outlive the row.
struct Row {
    std::string label;
    const DropTally* tally;
};

void write_table(std::string& text, std::string_view title, const std::vector<Row>& rows, bool bars)
{
    heading(text, title);
    // The largest figures are needed before the first bar can be drawn, hence a pass of its own
    // over the rows. Sessions and drops are scaled apart, so their bars can't be compared with
    // each other.
    std::uint64_t most_sessions = 0;
    std::uint64_t most_drops = 0;
    for (const Row& row : rows) {
        most_sessions = std::max(most_sessions, row.tally->sessions);
        most_drops = std::max(most_drops, row.tally->drops);
    }
    // The blank of kBarColumns + 1 stands over a bar and the space before it. With bars a row
    // takes 2 + 7 + 10 + 21 + 10 + 21 + 8 = 79 columns, just kLineColumns, so widening one column
    // means narrowing another.
    text += std::string(kIndent) + left("", 7) + right("Sessions", 10) +
            (bars ? left("", kBarColumns + 1) : "") + right("Drops", 10) +
            (bars ? left("", kBarColumns + 1) : "") + right("Rate", 8) + "\n";
    for (const Row& row : rows) {
        const DropTally& tally = *row.tally;
        std::string line = std::string(kIndent) + left(row.label, 7) + right(grouped(tally.sessions), 10);
        if (bars) {
            line += " " + bar(tally.sessions, most_sessions);
        }
        line += right(grouped(tally.drops), 10);
        if (bars) {
            line += " " + bar(tally.drops, most_drops);
        }
        line += right(percent_text(rate_permille(tally)), 8);
        text += line + "\n";
    }
}

void write_tables(std::string& text, const DropFigures& figures)
{
    std::vector<Row> hours;
    for (std::size_t hour = 0; hour < kHours; ++hour) {
        hours.push_back({hour_text(hour).substr(0, 2), &figures.hours[hour]});
    }
    write_table(text, "By hour of the session line", hours, true);
    std::vector<Row> weekdays;
    for (std::size_t day = 0; day < kWeekdays; ++day) {
        weekdays.push_back({std::string(kDayMarkers[day].substr(0, 3)), &figures.weekdays[day]});
    }
    write_table(text, "By weekday", weekdays, true);
    std::vector<Row> months;
    // Each entry is an index into figures.months. This table alone has no bars.
    for (const std::uint16_t month : figures.month_order) {
        months.push_back({month_text(month), &figures.months[month]});
    }
    write_table(text, "By month (MM-YY, in the order the log first gives them)", months, false);
}

}  // namespace

// Meant to run once on bytes of the log: run again on its own result, it would take each byte of a
// UTF-8 character for a character of its own.
std::string log_text(std::string_view bytes, const GlyphTable& characters)
{
    std::string text;
    for (const char log_byte : bytes) {
        // Inert, as the bulletin shows it: a control byte is "?".
        const auto byte = static_cast<unsigned char>(log_byte);
        // The cast above keeps the index from going negative for bytes from 0x80 up where char is
        // signed. A form may be several bytes long, so its own size is used.
        const Glyph& glyph = characters.forms[acts_on_a_terminal(byte) ? kInertByte : byte];
        text.append(glyph.bytes.data(), glyph.size);
    }
    return text;
}

std::string report_text(const DropFigures& figures, const DropFindings& findings,
                        const GlyphTable& characters)
{
    std::string text;
    write_summary(text, figures, characters);
    write_warnings(text, findings, characters);
    write_callers(text, figures, findings, characters);
    write_repeats(text, figures, findings, characters);
    write_bursts(text, figures, characters);
    write_tables(text, figures);
    return text;
}
