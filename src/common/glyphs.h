// What each byte of a display file is written as: its character on the PC
// text screen. The bytes from 0x20 up are code page 437's characters as the
// system's converter gives them; the control bytes (below 0x20, and DEL)
// are the PC font's own one-column pictures of them (0x01 a face, 0x03 a
// heart, DEL a house), which no terminal acts on. A form the converter
// gives that a terminal would act on is not believed: the replacement
// character stands in its place, as it does for a character the output's
// character set lacks. Nothing in a file can reach the terminal as a
// command.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Glyph {
    // Room for the longest form a character set gives one character, so
    // that a copy of the whole array is always safe.
    std::array<char, 16> bytes{};
    std::uint8_t size = 0;
};

struct GlyphTable {
    std::array<Glyph, 256> forms{};
};

enum class GlyphMarkup : std::uint8_t { none, html };

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
// What stands for a character when the output's set lacks even the
// replacement character.
inline constexpr std::string_view kPlainReplacement = "?";

// The UTF-8 forms of the 256 bytes as the PC shows them; `code_page` holds
// the converter's UTF-8 forms of code page 437 in byte order.
std::vector<std::string> pc_characters_in_utf8(const std::vector<std::string>& code_page);

// The table from `forms` (each byte's character in the output's character
// set, empty where the set lacks it) and the set's `replacement` character
// (empty when it lacks that too). With html, "<", ">" and "&" are character
// references.
// Text as a page holds it: "<", ">", "&" and the double quote written as
// character references (the quote too, so the text may stand in an
// attribute's value); every other byte as it is.
std::string html_escaped(std::string_view text);

GlyphTable make_glyph_table(const std::vector<std::string>& forms, std::string_view replacement,
                            GlyphMarkup markup);
