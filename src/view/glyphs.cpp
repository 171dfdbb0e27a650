/*
 * Builds a 256-entry table that gives each byte its written form, its width in columns and whether
 * it can be copied unchanged. For each byte the form is chosen in a fixed order: an HTML reference
 * if asked for, caret notation for a control byte, then the converter's text, which is replaced by
 * U+FFFD if it fails the checks. The work is done once per table, and no state is kept between
 * calls.
 */
#include "view/glyphs.h"

#include <string_view>

#include "common/text_bytes.h"

namespace {

constexpr unsigned char kDelete = 0x7F;
constexpr char kCaret = '^';
constexpr char kCaretOffset = 0x40;  // "^@" for NUL, "^A" for 0x01, ...
constexpr char kDeleteCaret = '?';
constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr unsigned char kC1Lead = 0xC2;  // U+0080 to U+00BF start with it
constexpr unsigned char kC1Last = 0x9F;
constexpr std::size_t kLongestUtf8Character = 4;

// U+FFFD comes out as the bytes EF BF BD.
std::string utf8_of(char32_t code_point)
{
    // The one character used here lies in the three-byte range.
    return {static_cast<char>(0xE0 | (code_point >> 12)),
            static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
            static_cast<char>(0x80 | (code_point & 0x3F))};
}

std::string caret_notation(std::size_t byte)
{
    // ESC is 0x1B + 0x40 = 0x5B, "[". DEL would land at 0xBF, outside ASCII, hence its own "?".
    return {kCaret,
            byte == kDelete ? kDeleteCaret : static_cast<char>(static_cast<char>(byte) + kCaretOffset)};
}

bool is_control(std::size_t byte)
{
    return byte < kFirstPrintable || byte == kDelete;
}

bool holds_control(std::string_view form)
{
    for (std::size_t i = 0; i < form.size(); ++i) {
        const auto byte = static_cast<unsigned char>(form[i]);
        if (byte < kFirstPrintable || byte == kDelete) {
            return true;
        }
        // C2 80 to C2 9F encode the controls U+0080 to U+009F; C2 A0 and above are characters and
        // pass.
        if (byte == kC1Lead && i + 1 < form.size() && static_cast<unsigned char>(form[i + 1]) <= kC1Last) {
            return true;
        }
    }
    return false;
}

std::string_view html_reference(std::size_t byte)
{
    switch (byte) {
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        return "&amp;";
    default:
        return {};
    }
}

std::string form_of(const std::vector<std::string>& utf8, std::size_t byte, GlyphMarkup markup)
{
    if (markup == GlyphMarkup::html && !html_reference(byte).empty()) {
        return std::string(html_reference(byte));
    }
    if (is_control(byte)) {
        return caret_notation(byte);
    }
    // A converter that gives nothing, more than one character's bytes, or a
    // control for a byte that is a character in code page 437 is not
    // believed.
    const std::string converted = byte < utf8.size() ? utf8[byte] : std::string();
    // The size limit also keeps the form within Glyph's eight bytes. A `utf8` with fewer than 256
    // entries ends here too, as an empty form.
    if (converted.empty() || converted.size() > kLongestUtf8Character || holds_control(converted)) {
        return utf8_of(kReplacementCharacter);
    }
    return converted;
}

}  // namespace

GlyphTable make_glyph_table(const std::vector<std::string>& utf8, GlyphMarkup markup)
{
    GlyphTable table;
    for (std::size_t byte = 0; byte < table.forms.size(); ++byte) {
        const std::string form = form_of(utf8, byte, markup);
        Glyph& glyph = table.forms[byte];
        form.copy(glyph.bytes.data(), glyph.bytes.size());
        glyph.size = static_cast<std::uint8_t>(form.size());
        glyph.columns = is_control(byte) ? 2 : 1;
        // "<" is verbatim for the terminal but not for HTML, where its form is "&lt;".
        table.verbatim[byte] = form.size() == 1 && static_cast<unsigned char>(form[0]) == byte;
    }
    return table;
}
