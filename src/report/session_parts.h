// What the drop report counts a session line by: where its name ends,
// whether it is a sysop's local session, its hour, its weekday and its
// month, by the positions the bulletin reads (session_line.h). Read in one
// look for a line of the usual shape, which nearly every session line of a
// log is, and name by name, marker by marker, for any other; both readings
// give the same parts for every line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t kHours = 24;
inline constexpr std::size_t kWeekdays = 7;
// Months as the dates give them: two-digit years, twelve months each.
inline constexpr std::size_t kMonths = 100 * 12;

inline constexpr std::uint8_t kUnknown = 0xFF;
inline constexpr std::size_t kNoNameEnd = std::string_view::npos;

struct SessionParts {
    // Where the caller's name ends, as name_bytes finds it: the first "["
    // at or after the seventh byte; kNoNameEnd when the line gives no user
    // line (no such "[", or "[WC1000]" in it).
    std::size_t name_end = kNoNameEnd;
    bool skip_marked = false;         // the line holds "[WC1000]"
    std::uint8_t hour = kUnknown;     // of "HH:" in its first bytes, 00 to 23
    std::uint8_t weekday = kUnknown;  // of its last day marker, 0 Sunday; none: the line is undated
    std::uint16_t month = kMonths;    // of "MM-DD-YY" in its last 8 bytes: year times twelve plus month

    bool operator==(const SessionParts&) const = default;
};

// What the bulk way saw of a session line's "["s, as it looked for the
// line: nothing (they are to be looked for), or that the line holds none,
// or only one, at or after its seventh byte, and where.
struct BracketsSeen {
    bool seen = false;
    std::size_t only = kNoNameEnd;  // from the line's start; kNoNameEnd: there is none
};

// The parts of `line`, in one look where it has the usual shape; its "["s
// as `brackets` saw them, when it saw them.
SessionParts session_parts(std::string_view line, BracketsSeen brackets = {});

// The same parts read as the rules say them, one search for each: the
// form of every unusual line, and the yardstick of the one look.
SessionParts session_parts_one_by_one(std::string_view line);
