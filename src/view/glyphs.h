// What each byte of a display file is written as: its code page 437
// character in UTF-8, as the system's converter gives it. A control byte
// (below 0x20, and DEL) is written in caret notation, "^[" for ESC as
// `cat -v` shows it, readable in any font; so is anything the converter
// would turn into a control character. Nothing in a file can reach the
// terminal as a command.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Glyph {
    // Room for the longest form, "&amp;", so that a copy of the whole array
    // is always safe.
    std::array<char, 8> bytes{};
    std::uint8_t size = 0;
    std::uint8_t columns = 1;  // two for caret notation
};

struct GlyphTable {
    std::array<Glyph, 256> forms{};
    // The byte is its own form, one column wide: runs of such bytes are
    // copied as they stand.
    std::array<bool, 256> verbatim{};
};

enum class GlyphMarkup : std::uint8_t { none, html };

// The table for the terminal (none) or for a web page (html: "<", ">" and
// "&" as character references). `utf8` holds the converter's 256 forms in
// byte order.
GlyphTable make_glyph_table(const std::vector<std::string>& utf8, GlyphMarkup markup);
