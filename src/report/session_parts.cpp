#include "report/session_parts.h"

#include <algorithm>
#include <array>
#include <optional>

#include "common/text_bytes.h"
#include "report/session_line.h"

namespace {

bool is_digit(char byte)
{
    return byte >= '0' && byte <= '9';
}

unsigned two_digits(std::string_view text, std::size_t at)
{
    return static_cast<unsigned>(text[at] - '0') * 10 + static_cast<unsigned>(text[at + 1] - '0');
}

// The hour of "HH:" at the line's start, 00 to 23; kUnknown for any other
// first bytes.
std::uint8_t hour_of(std::string_view line)
{
    if (line.size() < 3 || !is_digit(line[0]) || !is_digit(line[1]) || line[2] != ':') {
        return kUnknown;
    }
    const unsigned hour = two_digits(line, 0);
    return hour < kHours ? static_cast<std::uint8_t>(hour) : kUnknown;
}

// The month of a date "MM-DD-YY" in the last 8 bytes, as an index into the
// months; kMonths when the bytes are no such date.
std::uint16_t month_of(std::string_view line)
{
    if (line.size() < kDateLength) {
        return kMonths;
    }
    const std::string_view date = line.substr(line.size() - kDateLength);
    for (const std::size_t at : {0u, 1u, 3u, 4u, 6u, 7u}) {
        if (!is_digit(date[at])) {
            return kMonths;
        }
    }
    if (date[2] != '-' || date[5] != '-') {
        return kMonths;
    }
    const unsigned month = two_digits(date, 0);
    if (month < 1 || month > 12) {
        return kMonths;
    }
    return static_cast<std::uint16_t>(two_digits(date, 6) * 12 + (month - 1));
}

// The same, the eight bytes tested as one word: a digit's high half is 3
// and its low half stays below 16 with 6 added (no byte carries into the
// next, none passing 0x15), and the dashes stand where they must.
//   "12-21-26": the word 0x36322D31322D3231, its bytes' high halves
//   3 3 2 3 3 2 3 3 from the first, so the six digits and two dashes pass.
std::uint16_t month_in_one_word(std::string_view line)
{
    if (line.size() < kDateLength) {
        return kMonths;
    }
    static_assert(kDateLength == sizeof(std::uint64_t));
    constexpr std::uint64_t kDashBytes = 0x0000FF0000FF0000ull;  // the third and the sixth
    constexpr std::uint64_t kDashes = 0x00002D00002D0000ull;
    constexpr std::uint64_t kDigitBytes = ~kDashBytes;
    const std::uint64_t date = word_at(line.data() + line.size() - kDateLength);
    const bool digits =
        (date & 0xF0F0F0F0F0F0F0F0ull & kDigitBytes) == (0x3030303030303030ull & kDigitBytes) &&
        (((date & 0x0F0F0F0F0F0F0F0Full) + 0x0606060606060606ull) & 0x1010101010101010ull & kDigitBytes) == 0;
    if (!digits || (date & kDashBytes) != kDashes) {
        return kMonths;
    }
    const auto digit = [date](unsigned byte) { return static_cast<unsigned>((date >> (8 * byte)) & 0x0F); };
    const unsigned month = digit(0) * 10 + digit(1);
    if (month < 1 || month > 12) {
        return kMonths;
    }
    return static_cast<std::uint16_t>((digit(6) * 10 + digit(7)) * 12 + (month - 1));
}

// ---------------------------------------------------------------- the weekday

// The weekday of the last day marker in the line, the one the date follows.
std::uint8_t last_day_marker(std::string_view line)
{
    for (std::size_t comma = line.rfind(kDayMarkerEnd);
         comma != std::string_view::npos && comma >= kDayNameLength;
         comma = line.rfind(kDayMarkerEnd, comma - 1)) {
        const std::string_view marker = line.substr(comma - kDayNameLength, kDayNameLength + 1);
        const auto* const day = std::find(std::begin(kDayMarkers), std::end(kDayMarkers), marker);
        if (day != std::end(kDayMarkers)) {
            return static_cast<std::uint8_t>(day - std::begin(kDayMarkers));
        }
    }
    return kUnknown;
}

constexpr auto kDayWords = [] {
    static_assert(kDayMarkers[0].size() == sizeof(std::uint32_t));
    std::array<std::uint32_t, kWeekdays> words{};
    for (std::size_t day = 0; day < kWeekdays; ++day) {
        words[day] = bytes_as_word<std::uint32_t>(kDayMarkers[day].data());
    }
    return words;
}();

// The weekday of a dated line of the usual shape, a day marker right
// before ", MM-DD-YY" in its last 13 bytes; kUnknown when the line has
// another shape. No later marker can then stand in the line: one would
// begin at a byte after the marker's first, and each of those is a small
// letter, the comma, a digit or a "-", none of which begins a day's name,
// or the byte before the date, which the date's digits follow where a
// day's small letters would. Every day is compared and the match chosen,
// not searched for: the day changes from line to line, so a search would
// end where the processor guessed wrong on nearly every line.
std::uint8_t weekday_before_date(std::string_view line, std::uint16_t month)
{
    if (month >= kMonths || line.size() < kSinceDateLength) {
        return kUnknown;
    }
    const std::uint32_t word = bytes_as_word<std::uint32_t>(line.data() + line.size() - kSinceDateLength);
    std::uint8_t day = kUnknown;
    for (std::size_t each = 0; each < kWeekdays; ++each) {
        day = word == kDayWords[each] ? static_cast<std::uint8_t>(each) : day;
    }
    return day;
}

// ---------------------------------------------------------------- the brackets

// "[WC1000]" as word_at reads it.
static_assert(kSkipMarker.size() == sizeof(std::uint64_t));
constexpr std::uint64_t kSkipWord = bytes_as_word<std::uint64_t>(kSkipMarker.data());

struct Brackets {
    std::size_t name_end = kNoNameEnd;
    bool skip_marked = false;
    bool known = false;  // false: the line is left to the reading one by one
};

// The brackets of a line whose only "[" stands at `only`, at or after its
// seventh byte (kNoNameEnd: it holds none): the name ends there, unless
// that "[" begins "[WC1000]".
Brackets brackets_at(std::string_view line, std::size_t only)
{
    const bool skip_marked = only != kNoNameEnd && only + kSkipMarker.size() <= line.size() &&
                             word_at(line.data() + only) == kSkipWord;
    return {skip_marked ? kNoNameEnd : only, skip_marked, true};
}

// The brackets of a line that holds one "[", at or after its seventh byte,
// or none, as nearly every session line does: a search for the first and
// one for a second.
Brackets brackets_in_one_look(std::string_view line)
{
    const std::size_t first = line.find(kNameEnd);
    if (first == std::string_view::npos) {
        return brackets_at(line, kNoNameEnd);
    }
    if (first < kNameStart || line.find(kNameEnd, first + 1) != std::string_view::npos) {
        return {};
    }
    return brackets_at(line, first);
}

}  // namespace

SessionParts session_parts(std::string_view line, BracketsSeen seen)
{
    const Brackets brackets = seen.seen ? brackets_at(line, seen.only) : brackets_in_one_look(line);
    if (!brackets.known) {
        return session_parts_one_by_one(line);
    }
    SessionParts parts;
    parts.name_end = brackets.name_end;
    parts.skip_marked = brackets.skip_marked;
    parts.hour = hour_of(line);
    parts.month = month_in_one_word(line);
    parts.weekday = weekday_before_date(line, parts.month);
    if (parts.weekday == kUnknown) {
        parts.weekday = last_day_marker(line);
    }
    return parts;
}

SessionParts session_parts_one_by_one(std::string_view line)
{
    SessionParts parts;
    parts.skip_marked = line.find(kSkipMarker) != std::string_view::npos;
    if (const std::optional<std::string_view> name = name_bytes(line)) {
        parts.name_end = kNameStart + name->size();
    }
    parts.hour = hour_of(line);
    parts.month = month_of(line);
    parts.weekday = last_day_marker(line);
    return parts;
}
