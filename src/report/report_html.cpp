/*
 * Builds the drop report as one HTML string, appended to `page` from top to bottom. report_html
 * starts it with the page head and hands it to one writer for each part, so the order of the calls
 * is the order on the page, and write_summary has to come first because it finishes the head. Text
 * from the log goes through from_log on its way in. The hour, weekday and month tables collect
 * pointers into DropFigures, and chart and write_table show the same columns as bars and as rows.
 */
#include "report/report_html.h"

#include <algorithm>
#include <vector>

#include "common/glyphs.h"
#include "report/board_name.h"
#include "report/report_text.h"
#include "report/session_line.h"

namespace {

// Stops inside the open head element, so that write_summary can add a title with the board's name.
// The policy's 'unsafe-inline' for styles is what lets the style element of kPageStyle take effect
// under default-src 'none'.
constexpr std::string_view kPageHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="generator" content="talvek --report --html">
)";

// Closes the head and opens the body at its end: the title has to be written before this text and
// anything visible after it.
constexpr std::string_view kPageStyle = R"(<style>
body { font-family: "DejaVu Sans", Verdana, sans-serif; margin: 24px; color: #202020; background: #FAFAF7; }
h1 { font-size: 22px; margin: 0 0 8px 0; }
h2 { font-size: 17px; margin: 28px 0 8px 0; border-bottom: 1px solid #C8C8C0; }
table { border-collapse: collapse; font-size: 14px; }
th, td { padding: 2px 10px; text-align: right; }
th { background: #E8E8E0; }
td.name, th.name { text-align: left; white-space: pre; }
tr:nth-child(even) td { background: #F0F0EA; }
ul.warnings li { margin: 4px 0; color: #8A1C00; }
p.summary { margin: 4px 0; }
svg { display: block; margin: 8px 0; }
div.figures { display: flex; gap: 32px; align-items: flex-start; flex-wrap: wrap; }
svg text { font-size: 11px; fill: #404040; }
rect.sessions { fill: #4A7AB0; }
rect.drops { fill: #C0502A; }
</style>
</head>
<body>
)";

constexpr std::string_view kPageEnd = "</body>\n</html>\n";

// The log's bytes on the page: UTF-8 by `characters`, escaped.
std::string from_log(std::string_view bytes, const GlyphTable& characters)
{
    // log_text runs first because it reads single log bytes; escaping before it would put the
    // program's own markup bytes through the log's character table.
    return html_escaped(log_text(bytes, characters));
}

// `text` goes in as it stands, so a caller passes log text already through from_log. Without a
// class the attribute is left out.
std::string cell(std::string_view text, std::string_view css_class = {})
{
    return css_class.empty() ? "<td>" + std::string(text) + "</td>"
                             : "<td class=\"" + std::string(css_class) + "\">" + std::string(text) + "</td>";
}

// The first title gets the class "name", which aligns it left like the name cells below it; the
// titles are written without escaping.
std::string header_row(const std::vector<std::string_view>& titles)
{
    std::string row = "<tr>";
    for (std::size_t at = 0; at < titles.size(); ++at) {
        row += at == 0 ? "<th class=\"name\">" : "<th>";
        row += titles[at];
        row += "</th>";
    }
    return row + "</tr>\n";
}

// Title, style, then h1: kPageStyle ends the head and starts the body, so moving either line
// across it would put the title in the body or the heading in the head.
void write_summary(std::string& page, const DropFigures& figures, const GlyphTable& characters)
{
    const std::string board = from_log(shown_name(built_in_board_name()), characters);
    page += "<title>TALVEK drop report for " + board + "</title>\n";
    page += std::string(kPageStyle);
    page += "<h1>TALVEK drop report for " + board + "</h1>\n";
    // The first and last dates are read only when some session was dated; with none the line says
    // so instead.
    if (figures.dated_sessions > 0) {
        page += "<p class=\"summary\">Period: " + from_log(figures.first_date.text(), characters) + " to " +
                from_log(figures.last_date.text(), characters) + "</p>\n";
    } else {
        page += "<p class=\"summary\">Period: no session line is dated</p>\n";
    }
    const DropTally& log = figures.log;
    page += "<p class=\"summary\">Sessions: <b>" + grouped(log.sessions) + "</b>, drops: <b>" +
            grouped(log.drops) + "</b>, sessions that dropped: <b>" + grouped(log.dropped_sessions) +
            "</b> (" + percent_text(rate_permille(log)) + "), callers: " + grouped(figures.callers.size()) +
            "</p>\n";
    page += "<p class=\"summary\">" + html_escaped(drops_without_caller_text(figures)) + "</p>\n";
}

void write_warnings(std::string& page, const DropFindings& findings, const GlyphTable& characters)
{
    page += "<h2>Warnings</h2>\n";
    if (findings.warnings.empty()) {
        page += "<p>None.</p>\n";
        return;
    }
    page += "<ul class=\"warnings\">\n";
    for (const Warning& warning : findings.warnings) {
        // The key becomes the item's id as it is, while the words around the name are escaped
        // without the character table, which is for the log's bytes alone.
        page += "<li id=\"" + std::string(warning.key) + "\">" + html_escaped(warning.before) +
                from_log(warning.name, characters) + html_escaped(warning.after) + "</li>\n";
    }
    page += "</ul>\n";
}

// `index` is a place in figures.callers, as the lists in DropFindings hold them. The four cells
// follow the titles that write_caller_table gives header_row, so the two change together.
std::string caller_row(const DropFigures& figures, std::size_t index, const GlyphTable& characters)
{
    const CallerFigures& caller = figures.callers[index];
    return "<tr>" + cell(from_log(shown_name(caller_name(figures, caller)), characters), "name") +
           cell(grouped(caller.tally.sessions)) + cell(grouped(caller.tally.drops)) +
           cell(percent_text(rate_permille(caller.tally))) + "</tr>\n";
}

// Shows the first kShownCallers of the list in the order given, then counts the rest. The
// subtraction for "more" is done only when the list is longer, since unsigned sizes would wrap
// round otherwise.
void write_caller_table(std::string& page, const DropFigures& figures,
                        const std::vector<std::size_t>& callers, const GlyphTable& characters)
{
    if (callers.empty()) {
        page += "<p>None.</p>\n";
        return;
    }
    page += "<table>\n" + header_row({"Caller", "Sessions", "Drops", "Rate"});
    for (std::size_t at = 0; at < std::min(callers.size(), kShownCallers); ++at) {
        page += caller_row(figures, callers[at], characters);
    }
    page += "</table>\n";
    if (callers.size() > kShownCallers) {
        page += "<p>and " + grouped(callers.size() - kShownCallers) + " more</p>\n";
    }
}

void write_callers(std::string& page, const DropFigures& figures, const DropFindings& findings,
                   const GlyphTable& characters)
{
    page += "<h2>The callers with the most drops</h2>\n";
    write_caller_table(page, figures, findings.most_drops, characters);
    page += "<h2>Callers whose every session dropped: " + grouped(findings.every_session_dropped.size()) +
            "</h2>\n";
    write_caller_table(page, figures, findings.every_session_dropped, characters);
    page += "<h2>" + html_escaped(repeats_title(figures)) + "</h2>\n";
    // With no repeaters the section is its title alone, with no empty table under it.
    if (findings.repeaters.empty()) {
        return;
    }
    page += "<table>\n" + header_row({"Caller", "In a row", "First on"});
    for (std::size_t at = 0; at < std::min(findings.repeaters.size(), kShownCallers); ++at) {
        const CallerFigures& caller = figures.callers[findings.repeaters[at]];
        page += "<tr>" + cell(from_log(shown_name(caller_name(figures, caller)), characters), "name") +
                cell(grouped(caller.longest_run)) +
                cell(from_log(caller.longest_run_start.date_text(), characters) + " " +
                     from_log(caller.longest_run_start.time_text(), characters)) +
                "</tr>\n";
    }
    page += "</table>\n";
}

void write_bursts(std::string& page, const DropFigures& figures, const GlyphTable& characters)
{
    page += "<h2>" + html_escaped(bursts_title(figures)) + "</h2>\n";
    if (figures.worst_burst_count == 0) {
        return;
    }
    page += "<table>\n" + header_row({"Date", "Hour", "Drops"});
    // worst_burst_count, not the size of worst_bursts, says how many entries are filled.
    for (std::size_t at = 0; at < figures.worst_burst_count; ++at) {
        const Burst& burst = figures.worst_bursts[at];
        page += "<tr>" + cell(from_log(burst.date_text(), characters), "name") + cell(hour_text(burst.hour)) +
                cell(grouped(burst.drops)) + "</tr>\n";
    }
    page += "</table>\n";
}

// One column of a chart and one row of its table. The tally is borrowed from DropFigures, which
// has to outlive the column; the label is owned, as it is made on the spot.
struct Column {
    std::string label;
    const DropTally* tally;
};

// Sizes in the SVG's own units. Bars stand on the line at kChartHeight, with the labels in the
// kLabelHeight below it, and the left margin holds the chart's title and its largest figure.
constexpr std::size_t kChartHeight = 120;
constexpr std::size_t kLabelHeight = 16;
constexpr std::size_t kLeftMargin = 60;
constexpr std::size_t kLeastBarPitch = 10;
constexpr std::size_t kMostBarPitch = 28;
constexpr std::size_t kChartWidth = 760;

// One bar chart of a figure of each column, scaled to the largest; each bar
// carries its figure as a title.
std::string chart(std::string_view title, std::string_view css_class, const std::vector<Column>& columns,
                  std::uint64_t DropTally::*figure)
{
    std::uint64_t most = 0;
    for (const Column& column : columns) {
        most = std::max(most, column.tally->*figure);
    }
    // The columns share the width right of the margin, within the two pitch limits: 40 columns get
    // 700 / 40 = 17 each, 7 columns are held to 28, and 100 columns are raised to 10, which makes
    // the chart 1060 wide, past kChartWidth. Counting no columns as one avoids a division by zero.
    const std::size_t pitch =
        std::clamp((kChartWidth - kLeftMargin) / std::max<std::size_t>(columns.size(), 1), kLeastBarPitch,
                   kMostBarPitch);
    const std::size_t width = kLeftMargin + pitch * columns.size();
    const std::size_t height = kChartHeight + kLabelHeight;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart " + std::string(css_class) +
                      "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
                      "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) + "\">\n";
    svg += "<text x=\"0\" y=\"12\">" + std::string(title) + "</text>\n";
    svg += "<text x=\"0\" y=\"28\">" + grouped(most) + "</text>\n";
    for (std::size_t at = 0; at < columns.size(); ++at) {
        const std::uint64_t value = columns[at].tally->*figure;
        // Rounded to the nearest unit, with the tallest bar 100 high so that 20 stay free above
        // it: 3 against a largest of 8 gives (300 + 4) / 8 = 38. When the largest is 0 there is
        // nothing to divide by and the bars are flat.
        const std::size_t bar_height =
            most == 0 ? 0 : static_cast<std::size_t>((value * (kChartHeight - 20) + most / 2) / most);
        const std::size_t x = kLeftMargin + at * pitch;
        // SVG counts y downwards, so the top of a bar 38 high is at 120 - 38 = 82. One unit is
        // left free on each side, two between neighbours.
        svg += "<rect class=\"" + std::string(css_class) + "\" x=\"" + std::to_string(x + 1) + "\" y=\"" +
               std::to_string(kChartHeight - bar_height) + "\" width=\"" + std::to_string(pitch - 2) +
               "\" height=\"" + std::to_string(bar_height) + "\"><title>" + columns[at].label + ": " +
               grouped(value) + "</title></rect>\n";
        // Labels would run into each other on narrow columns, so from 32 columns on only each
        // sixth is labelled: 0, 6, 12 and so on. The bar's title still names the others.
        if (columns.size() <= 31 || at % 6 == 0) {
            svg += "<text x=\"" + std::to_string(x + 1) + "\" y=\"" + std::to_string(height - 3) + "\">" +
                   columns[at].label + "</text>\n";
        }
    }
    return svg + "</svg>\n";
}

// Each chart is scaled to its own largest figure, so a sessions bar and a drops bar of the same
// height don't stand for the same number. The pointer to member picks the figure that chart reads.
void write_table(std::string& page, std::string_view title, std::string_view first,
                 const std::vector<Column>& columns)
{
    page += "<h2>" + std::string(title) + "</h2>\n<div class=\"figures\">\n<div>\n";
    page += chart("Sessions", "sessions", columns, &DropTally::sessions);
    page += chart("Drops", "drops", columns, &DropTally::drops);
    page += "</div>\n<table>\n" + header_row({first, "Sessions", "Drops", "Rate"});
    for (const Column& column : columns) {
        page += "<tr>" + cell(column.label, "name") + cell(grouped(column.tally->sessions)) +
                cell(grouped(column.tally->drops)) + cell(percent_text(rate_permille(*column.tally))) +
                "</tr>\n";
    }
    page += "</table>\n</div>\n";
}

// Labels are the program's own text, which is why no character table is needed here. The columns
// point into `figures` itself, not into copies.
void write_tables(std::string& page, const DropFigures& figures)
{
    std::vector<Column> hours;
    for (std::size_t hour = 0; hour < kHours; ++hour) {
        hours.push_back({hour_text(hour).substr(0, 2), &figures.hours[hour]});
    }
    write_table(page, "By hour of the session line", "Hour", hours);
    std::vector<Column> weekdays;
    for (std::size_t day = 0; day < kWeekdays; ++day) {
        weekdays.push_back({std::string(kDayMarkers[day].substr(0, 3)), &figures.weekdays[day]});
    }
    write_table(page, "By weekday", "Weekday", weekdays);
    std::vector<Column> months;
    // month_order holds indices into figures.months, and walking it keeps the log's order and
    // leaves out months it doesn't list.
    for (const std::uint16_t month : figures.month_order) {
        months.push_back({month_text(month), &figures.months[month]});
    }
    write_table(page, "By month (MM-YY, in the order the log first gives them)", "Month", months);
}

}  // namespace

std::string report_html(const DropFigures& figures, const DropFindings& findings,
                        const GlyphTable& characters)
{
    std::string page(kPageHead);
    write_summary(page, figures, characters);
    write_warnings(page, findings, characters);
    write_callers(page, figures, findings, characters);
    write_bursts(page, figures, characters);
    write_tables(page, figures);
    return page + std::string(kPageEnd);
}
