#include "common/glyphs.h"

#include "common/text_bytes.h"

namespace {

constexpr unsigned char kC1Lead = 0xC2;  // U+0080 to U+00BF start with it
constexpr unsigned char kC1Last = 0x9F;
constexpr std::size_t kLongestUtf8Character = 4;

// The PC font's pictures of the control bytes 0x00 to 0x1F; NUL is blank.
constexpr std::array<char32_t, kFirstPrintable> kControlPictures = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char32_t kDeletePicture = 0x2302;

// The pictures lie below U+10000: one to three bytes.
std::string utf8_of(char32_t code_point)
{
    if (code_point < 0x80) {
        return std::string(1, static_cast<char>(code_point));
    }
    if (code_point < 0x800) {
        return {static_cast<char>(0xC0 | (code_point >> 6)), static_cast<char>(0x80 | (code_point & 0x3F))};
    }
    return {static_cast<char>(0xE0 | (code_point >> 12)),
            static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
            static_cast<char>(0x80 | (code_point & 0x3F))};
}

// A form a terminal would act on: a C0 control or DEL in any character
// set, and a C1 control in UTF-8.
bool holds_control(std::string_view form, bool utf8)
{
    for (std::size_t i = 0; i < form.size(); ++i) {
        const auto byte = static_cast<unsigned char>(form[i]);
        if (acts_on_a_terminal(byte)) {
            return true;
        }
        if (utf8 && byte == kC1Lead && i + 1 < form.size() &&
            static_cast<unsigned char>(form[i + 1]) <= kC1Last) {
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

}  // namespace

std::string html_escaped(std::string_view text)
{
    std::string escaped;
    for (const char byte : text) {
        const std::string_view reference =
            byte == '"' ? std::string_view("&quot;") : html_reference(static_cast<unsigned char>(byte));
        if (reference.empty()) {
            escaped += byte;
        } else {
            escaped += reference;
        }
    }
    return escaped;
}

std::vector<std::string> pc_characters_in_utf8(const std::vector<std::string>& code_page)
{
    std::vector<std::string> characters(256);
    for (std::size_t byte = 0; byte < characters.size(); ++byte) {
        if (byte < kFirstPrintable) {
            characters[byte] = utf8_of(kControlPictures[byte]);
            continue;
        }
        if (byte == kDelete) {
            characters[byte] = utf8_of(kDeletePicture);
            continue;
        }
        // A converter that gives nothing, more than one character's bytes,
        // or a control for a byte that is a character in code page 437 is
        // not believed.
        const std::string converted = byte < code_page.size() ? code_page[byte] : std::string();
        const bool believed = !converted.empty() && converted.size() <= kLongestUtf8Character &&
                              !holds_control(converted, true);
        characters[byte] = believed ? converted : std::string(kReplacementCharacter);
    }
    return characters;
}

GlyphTable make_glyph_table(const std::vector<std::string>& forms, std::string_view replacement,
                            GlyphMarkup markup)
{
    GlyphTable table;
    const auto usable = [](std::string_view form) {
        return !form.empty() && form.size() < sizeof(Glyph::bytes) && !holds_control(form, false);
    };
    const std::string_view stand_in = usable(replacement) ? replacement : kPlainReplacement;
    for (std::size_t byte = 0; byte < table.forms.size(); ++byte) {
        std::string_view form = byte < forms.size() ? std::string_view(forms[byte]) : std::string_view();
        if (markup == GlyphMarkup::html && !html_reference(byte).empty()) {
            form = html_reference(byte);
        }
        if (!usable(form)) {
            form = stand_in;
        }
        Glyph& glyph = table.forms[byte];
        form.copy(glyph.bytes.data(), glyph.bytes.size());
        glyph.size = static_cast<std::uint8_t>(form.size());
    }
    return table;
}
