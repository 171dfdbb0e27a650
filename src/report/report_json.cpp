/*
 * Builds the drop report as JSON text by joining strings. The helpers return a finished value or a
 * run of fields without braces, and report_json sets these under their names, so commas are placed
 * partly by the helpers and partly by the caller. Text from the log is turned into UTF-8 and then
 * escaped, while figures are written as bare numbers. Nothing in DropFigures or DropFindings is
 * changed; callers are reached by their index in figures.callers.
 */
#include "report/report_json.h"

#include <algorithm>

#include "report/board_name.h"
#include "report/report_text.h"
#include "report/session_line.h"

namespace {

constexpr int kFormatVersion = 1;

// The inside of a JSON string: the quote and the backslash escaped, and any
// control character (none reaches here from the log, which comes inert).
std::string escaped(std::string_view utf8)
{
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string text;
    for (const char byte : utf8) {
        // Where char is signed, a byte from 0x80 up would be negative, count as a control
        // character and index kHex out of range. As unsigned it passes on unchanged, as part of a
        // UTF-8 character.
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += byte;
        } else if (code < kFirstPrintable) {
            text += "\\u00";
            text += kHex[code >> 4];
            text += kHex[code & 0x0F];
        } else {
            text += byte;
        }
    }
    return text;
}

// A JSON string of the log's bytes, in UTF-8 by `characters`.
std::string quoted(std::string_view bytes, const GlyphTable& characters)
{
    // Conversion comes before escaping, so the backslashes that escaping adds never go through the
    // character table.
    return "\"" + escaped(log_text(bytes, characters)) + "\"";
}

// A JSON string of the program's own ASCII text.
std::string quoted(std::string_view ascii)
{
    // Has no character table, so it suits only text that is valid UTF-8 already; bytes of the log
    // need the overload above.
    return "\"" + escaped(ascii) + "\"";
}

// Plain digits, without the grouping the other reports use, since a JSON number allows no
// separators.
std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

// The rate as a number of percent with one decimal: 8.1.
std::string rate(const DropTally& tally)
{
    // Built from whole numbers, so no floating-point rounding or locale can alter it: 81 gives
    // 8.1, 5 gives 0.5 and 1000 gives 100.0.
    const std::uint64_t permille = rate_permille(tally);
    return std::to_string(permille / 10) + "." + std::to_string(permille % 10);
}

// Gives fields without braces or a comma at either end, so that they can stand inside a caller, an
// hour or the report's top level alike.
std::string tally_fields(const DropTally& tally)
{
    return "\"sessions\": " + number(tally.sessions) + ", \"drops\": " + number(tally.drops) +
           ", \"dropped_sessions\": " + number(tally.dropped_sessions) + ", \"rate_percent\": " + rate(tally);
}

std::string when(const SessionTime& time, const GlyphTable& characters)
{
    return "{\"date\": " + quoted(time.date_text(), characters) +
           ", \"time\": " + quoted(time.time_text(), characters) + "}";
}

// Items joined by commas, one a line, indented.
std::string list(const std::vector<std::string>& items, std::string_view indent)
{
    if (items.empty()) {
        return "[]";
    }
    std::string text = "[\n";
    for (std::size_t at = 0; at < items.size(); ++at) {
        // The last item gets no comma, which JSON would reject before the bracket.
        text += std::string(indent) + "  " + items[at] + (at + 1 < items.size() ? ",\n" : "\n");
    }
    return text + std::string(indent) + "]";
}

std::string caller_object(const DropFigures& figures, const CallerFigures& caller,
                          const GlyphTable& characters)
{
    std::string text = "{\"name\": " + quoted(shown_name(caller_name(figures, caller)), characters) + ", " +
                       tally_fields(caller.tally) + ", \"repeats\": " + number(caller.repeats) +
                       ", \"longest_run\": " + number(caller.longest_run);
    // The start of the longest run is read only when there is a run; for other callers the field
    // is absent, not null.
    if (caller.longest_run > 0) {
        text += ", \"longest_run_start\": " + when(caller.longest_run_start, characters);
    }
    return text + "}";
}

// Every caller, most drops first; among equal drops by the bytes of the name.
std::vector<std::string> caller_objects(const DropFigures& figures, const GlyphTable& characters)
{
    // The figures are const, so a list of indices is sorted in place of the callers.
    std::vector<std::size_t> order(figures.callers.size());
    for (std::size_t at = 0; at < order.size(); ++at) {
        order[at] = at;
    }
    // std::sort keeps no order among equals, so the name settles ties and callers with equal drops
    // come out in a steady order. The bytes compared are those of caller_name, before shown_name.
    std::sort(order.begin(), order.end(), [&](std::size_t one, std::size_t other) {
        const CallerFigures& a = figures.callers[one];
        const CallerFigures& b = figures.callers[other];
        if (a.tally.drops != b.tally.drops) {
            return a.tally.drops > b.tally.drops;
        }
        return caller_name(figures, a) < caller_name(figures, b);
    });
    std::vector<std::string> objects;
    for (const std::size_t caller : order) {
        objects.push_back(caller_object(figures, figures.callers[caller], characters));
    }
    return objects;
}

// Keeps the order of `callers` and gives names only; the figures of the same callers are in the
// "callers" list.
std::vector<std::string> names_of(const DropFigures& figures, const std::vector<std::size_t>& callers,
                                  const GlyphTable& characters)
{
    std::vector<std::string> names;
    for (const std::size_t caller : callers) {
        names.push_back(quoted(shown_name(caller_name(figures, figures.callers[caller])), characters));
    }
    return names;
}

// "count" and "drops" are the totals for the bursts, while "largest" holds just the first
// worst_burst_count entries. The list is indented by four, as it sits one level deeper than the
// others.
std::string bursts_object(const DropFigures& figures, const GlyphTable& characters)
{
    std::vector<std::string> largest;
    for (std::size_t at = 0; at < figures.worst_burst_count; ++at) {
        const Burst& burst = figures.worst_bursts[at];
        largest.push_back("{\"date\": " + quoted(burst.date_text(), characters) +
                          ", \"hour\": " + number(burst.hour) + ", \"drops\": " + number(burst.drops) + "}");
    }
    return "{\"least_drops\": " + number(kBurstDrops) + ", \"count\": " + number(figures.bursts) +
           ", \"drops\": " + number(figures.burst_drops) + ", \"largest\": " + list(largest, "    ") + "}";
}

// The text ends with a comma and a line end, so another field has to follow it.
std::string tables(const DropFigures& figures)
{
    std::vector<std::string> hours;
    for (std::size_t hour = 0; hour < kHours; ++hour) {
        hours.push_back("{\"hour\": " + number(hour) + ", " + tally_fields(figures.hours[hour]) + "}");
    }
    std::vector<std::string> weekdays;
    for (std::size_t day = 0; day < kWeekdays; ++day) {
        weekdays.push_back("{\"weekday\": " + quoted(kDayMarkers[day].substr(0, 3)) + ", " +
                           tally_fields(figures.weekdays[day]) + "}");
    }
    std::vector<std::string> months;
    for (const std::uint16_t month : figures.month_order) {
        months.push_back("{\"month\": " + quoted(month_text(month)) + ", " +
                         tally_fields(figures.months[month]) + "}");
    }
    // The tallies for an unknown hour, weekday or month have fields of their own, so the lists
    // hold only entries with a real label.
    return "  \"hours\": " + list(hours, "  ") + ",\n  \"hour_unknown\": {" +
           tally_fields(figures.hour_unknown) + "},\n  \"weekdays\": " + list(weekdays, "  ") +
           ",\n  \"weekday_unknown\": {" + tally_fields(figures.weekday_unknown) +
           "},\n  \"months\": " + list(months, "  ") + ",\n  \"month_unknown\": {" +
           tally_fields(figures.month_unknown) + "},\n";
}

std::string warnings(const DropFindings& findings, const GlyphTable& characters)
{
    std::vector<std::string> objects;
    for (const Warning& warning : findings.warnings) {
        // The name goes through the table; the program's own words are ASCII.
        const std::string text = "\"" + escaped(warning.before) +
                                 escaped(log_text(warning.name, characters)) + escaped(warning.after) + "\"";
        objects.push_back("{\"key\": " + quoted(warning.key) + ", \"text\": " + text + "}");
    }
    return list(objects, "  ");
}

}  // namespace

// Each field ends with a comma except the last, "callers_count"; a new field goes in before it.
std::string report_json(const DropFigures& figures, const DropFindings& findings,
                        const GlyphTable& characters)
{
    std::string text = "{\n";
    text += "  \"format\": \"talvek drop report\",\n  \"version\": " + std::to_string(kFormatVersion) + ",\n";
    text += "  \"board\": " + quoted(shown_name(built_in_board_name()), characters) + ",\n";
    if (figures.dated_sessions > 0) {
        text += "  \"period\": {\"first\": " + quoted(figures.first_date.text(), characters) +
                ", \"last\": " + quoted(figures.last_date.text(), characters) + "},\n";
    } else {
        // The name stays in the report with null as its value, so a script can look it up whether
        // or not a session was dated.
        text += "  \"period\": null,\n";
    }
    text += "  \"dated_sessions\": " + number(figures.dated_sessions) + ",\n";
    text += "  " + tally_fields(figures.log) + ",\n";
    text += "  \"drops_without_caller\": {\"no_session_line\": " + number(figures.drops_without_session) +
            ", \"sysop\": " + number(figures.drops_of_sysop) +
            ", \"no_name\": " + number(figures.drops_without_name) + "},\n";
    text += "  \"warnings\": " + warnings(findings, characters) + ",\n";
    // Not cut at kShownCallers, unlike the lists in the text and web reports.
    text += "  \"callers\": " + list(caller_objects(figures, characters), "  ") + ",\n";
    text += "  \"every_session_dropped\": " +
            list(names_of(figures, findings.every_session_dropped, characters), "  ") + ",\n";
    text += "  \"repeats\": " + number(figures.repeats) + ",\n";
    text += "  \"bursts\": " + bursts_object(figures, characters) + ",\n";
    text += tables(figures);
    text += "  \"callers_count\": " + number(figures.callers.size()) + "\n";
    return text + "}\n";
}
