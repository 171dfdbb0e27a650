// What tells the lines of a log apart: the bytes the reader's byte rules
// treat apart, and the two markers the scan looks for. Named once for the
// reader, the scan's line-by-line way and its bulk way.
#pragma once

#include <string_view>

#include "common/text_bytes.h"

// A line that holds it is a session line.
inline constexpr std::string_view kSessionMarker = "] - ";
// A line that holds it is a drop line.
inline constexpr std::string_view kDropMarker = "DROPPING CARRIER";
// The rarest pair of bytes in the drop marker, which the scan's bulk way
// looks for first; it stands in the marker after its first byte.
inline constexpr std::string_view kDropMarkerKey = "PP";
static_assert(kDropMarker.find(kDropMarkerKey) != std::string_view::npos &&
              kDropMarker.find(kDropMarkerKey) > 0);

// The bytes with a rule of their own: CR and LF, which end lines or are
// data by where they stand; NUL, which is dropped; the end mark. Every
// other byte reaches a line as it stands.
constexpr bool is_ruled_byte(unsigned char byte)
{
    return byte == kCR || byte == kLF || byte == kNUL || byte == kEndOfFileMark;
}
