// The markers as the scan's tests build their lines: from the one place
// that names them (common/log_bytes.h), whole or changed the way a case
// needs, so that a change of marker changes every case with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/log_bytes.h"

namespace test_support {

inline const std::string kSessionText{kSessionMarker};
inline const std::string kDropText{kDropMarker};

// Where the drop marker's key stands in the marker.
inline constexpr std::size_t kKeyAt = kDropMarker.find(kDropMarkerKey);

// The first `count` bytes of `marker`.
inline std::string first_bytes(std::string_view marker, std::size_t count)
{
    return std::string(marker.substr(0, count));
}

// `marker` but for its last byte.
inline std::string all_but_last(std::string_view marker)
{
    return first_bytes(marker, marker.size() - 1);
}

// `marker` with `bytes` put in before its byte at `at`.
inline std::string with_bytes_at(std::string_view marker, std::size_t at, std::string_view bytes)
{
    return std::string(marker.substr(0, at)) + std::string(bytes) + std::string(marker.substr(at));
}

// `marker` without its byte at `at`.
inline std::string without_byte_at(std::string_view marker, std::size_t at)
{
    return std::string(marker.substr(0, at)) + std::string(marker.substr(at + 1));
}

// `marker` with its byte at `at` replaced by `byte`.
inline std::string with_byte_replaced(std::string_view marker, std::size_t at, char byte)
{
    std::string changed(marker);
    changed[at] = byte;
    return changed;
}

// `text` with its capitals made small letters.
inline std::string lower_cased(std::string_view text)
{
    std::string lower(text);
    for (char& byte : lower) {
        if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<char>(byte - 'A' + 'a');
        }
    }
    return lower;
}

// `marker` with `between` put in after each of its bytes.
inline std::string with_bytes_after_each(std::string_view marker, std::string_view between)
{
    std::string changed;
    for (const char byte : marker) {
        changed += byte;
        changed += between;
    }
    return changed;
}

}  // namespace test_support
