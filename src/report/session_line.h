// Where a line names its caller and when, as the bulletin reads it: the
// name from the seventh byte to the first "[" at or after it (none for a
// sysop's local session, "[WC1000]"), the time in the first 5 bytes, the
// date in the last 8, a day's name before it. Named once for the bulletin
// and the drop report, which must agree on every name.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/text_bytes.h"

inline constexpr std::size_t kNameStart = 6;  // the seventh byte
inline constexpr char kNameEnd = '[';
inline constexpr std::string_view kSkipMarker = "[WC1000]";
inline constexpr std::size_t kTimeLength = 5;
inline constexpr std::size_t kDateLength = 8;
// The since-date: the day's name, a comma, a space and the date.
inline constexpr std::size_t kSinceDateLength = 13;
// In the order they are tested; Sunday first.
inline constexpr std::string_view kDayMarkers[] = {"Sun,", "Mon,", "Tue,", "Wed,", "Thu,", "Fri,", "Sat,"};
// Every day marker: the day's name, then this.
inline constexpr char kDayMarkerEnd = ',';
inline constexpr std::size_t kDayNameLength = 3;

// The bytes of a line that name its caller: from the seventh up to the
// first "[" at or after it. None when the line gives no user line: no such
// "[", or it holds "[WC1000]".
inline std::optional<std::string_view> name_bytes(std::string_view line)
{
    if (line.size() <= kNameStart) {
        return std::nullopt;
    }
    const std::size_t end = line.find(kNameEnd, kNameStart);
    if (end == std::string_view::npos || line.find(kSkipMarker) != std::string_view::npos) {
        return std::nullopt;
    }
    return line.substr(kNameStart, end - kNameStart);
}

// Caller text copied from the log (the name, the time, the date, the
// since-date) is made inert: the board sends the bulletin to every caller,
// so a byte below 0x20 or DEL that one caller put into a name (ESC starting
// a sequence that recolours, moves the cursor or remaps keys; BEL; an LF
// that is data) must not act on another caller's terminal. Each is written
// as "?", which takes one column on every terminal.
inline constexpr char kInertByte = '?';

// Nor may a caller's text give the board a display code: a caller logged
// on as "@CLS@" or "@PAUSE@" would clear or hold every other caller's
// screen. Every code begins and ends in "@" and holds no space and no line
// end, so within each piece of caller text every "@" but the last is
// written as "?" (one column, as the "@" took), and a single "@", as in
// "joe@home", stands as it is. No code forms across pieces either: each
// stands between a space or a line end on either side (" " name, then the
// fill, or " DROPPED CARRIER at: " when the name needs none, or the line
// end when it is broken; " at: " time " ON " date line end; "SINCE: "
// since-date line end), also where a line shorter than the date or the
// since-date gives the whole line, which is then a piece of its own.
inline void leave_one_code_mark(char* piece, std::size_t size)
{
    const std::size_t last = std::string_view(piece, size).rfind(kCodeMark);
    if (last != std::string_view::npos) {
        std::replace(piece, piece + last, kCodeMark, kInertByte);
    }
}

inline void append_inert(std::string& text, std::string_view caller_text)
{
    const std::size_t start = text.size();
    for (const char byte : caller_text) {
        text.push_back(acts_on_a_terminal(static_cast<unsigned char>(byte)) ? kInertByte : byte);
    }
    leave_one_code_mark(text.data() + start, caller_text.size());
}
