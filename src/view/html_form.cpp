#include "view/html_form.h"

#include <algorithm>
#include <array>

#include "common/glyphs.h"
#include "common/text_bytes.h"

namespace {

// The index is the PC's colour number: bit 0 blue, bit 1 green, bit 2 red, bit 3 bright, so 4 is
// AA0000. Entry 6 departs from the pattern: it is brown, not dark yellow.
constexpr std::array<std::string_view, 16> kPcPalette = {
    "000000", "0000AA", "00AA00", "00AAAA", "AA0000", "AA00AA", "AA5500", "AAAAAA",
    "555555", "5555FF", "55FF55", "55FFFF", "FF5555", "FF55FF", "FFFF55", "FFFFFF",
};
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// A screen is 80 columns (or as many as the file's record asks for) by 25
// rows of 19-pixel lines; the page around it
// is grey, so that the screen's black edge shows. A row is as tall as the
// font's characters reach, from the top of the highest to the bottom of the
// lowest: box lines and blocks join the rows above and below, and no row's
// background covers the foot of an underscore or a descender above it.
constexpr std::string_view kPageHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="generator" content="talvek-view">
)";

constexpr std::string_view kPageStyle = R"(<style>
body { background: #303030; margin: 16px; }
pre.screen {
  font-family: "DejaVu Sans Mono", "Liberation Mono", Consolas, "Lucida Console", monospace;
  font-size: 16px; line-height: 19px; min-height: 475px;
  margin: 0 0 16px 0; padding: 0; border: 4px solid #808080;
  background: #000000; color: #AAAAAA; white-space: pre; overflow: hidden;
}
.pause { display: block; background: #808080; color: #000000; text-align: center; }
.blink { animation: blink 0.53s step-end infinite; }
@keyframes blink { 50% { color: transparent; } }
@media (prefers-reduced-motion: reduce) { .blink { animation: none; } }
)";

constexpr std::string_view kPageBodyStart = "</style>\n</head>\n<body>\n";

// The title as a page holds it; a byte a terminal would act on (a tab
// shown in a window's title bar) stands as "?".
std::string escaped_title(std::string_view title)
{
    std::string shown(title);
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return acts_on_a_terminal(static_cast<unsigned char>(c)); },
        '?');
    return html_escaped(shown);
}

std::string palette_rules()
{
    std::string rules;
    for (std::size_t colour = 0; colour < kPcPalette.size(); ++colour) {
        const std::string digit(1, kHexDigits[colour]);
        const std::string value(kPcPalette[colour]);
        rules += ".f" + digit + " { color: #" + value + "; } .b" + digit + " { background: #" + value +
                 "; } pre.s" + digit + " { background: #" + value + "; }\n";
    }
    return rules;
}

}  // namespace

std::string html_page_start(std::string_view title, std::size_t columns)
{
    return std::string(kPageHead) + "<title>" + escaped_title(title) + "</title>\n" +
           std::string(kPageStyle) + "pre.screen { width: " + std::to_string(columns) + "ch; }\n" +
           palette_rules() + std::string(kPageBodyStart);
}

std::string html_colour_span(std::uint8_t colour, BlinkBit blink_bit)
{
    const bool blinks = blink_bit == BlinkBit::blinks && (colour & kBlinkBit) != 0;
    return std::string("<span class=\"f") + kHexDigits[colour & 0x0F] + " b" +
           kHexDigits[shown_background(colour, blink_bit) >> 4] + (blinks ? " blink" : "") + "\">";
}

std::string html_screen_start(std::uint8_t clear_colour, BlinkBit blink_bit)
{
    return std::string("<pre class=\"screen s") + kHexDigits[shown_background(clear_colour, blink_bit) >> 4] +
           "\">\n";
}
