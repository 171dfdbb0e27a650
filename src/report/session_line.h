// Where a line names its caller and when, as the bulletin reads it: the
// name from the seventh byte to the first "[" at or after it (none for a
// sysop's local session, "[WC1000]"), the time in the first 5 bytes, the
// date in the last 8, a day's name before it. Named once for the bulletin
// and the drop report, which must agree on every name.
#pragma once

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

// Caller text copied from the log (the name, the time, the date) is made
// inert: the board sends the bulletin to every caller, so a byte below 0x20
// or DEL that one caller put into a name (ESC starting a sequence that
// recolours, moves the cursor or remaps keys; BEL; an LF that is data) must
// not act on another caller's terminal. Each is written as "?", which takes
// one column on every terminal. Display codes ("@") stand as they are: how
// the board escapes them is not known.
inline constexpr char kInertByte = '?';

inline void append_inert(std::string& text, std::string_view caller_text)
{
    for (const char byte : caller_text) {
        text.push_back(acts_on_a_terminal(static_cast<unsigned char>(byte)) ? kInertByte : byte);
    }
}
