// The web page form: one self-contained page (no scripts, nothing fetched)
// that shows each screen of a display file as an 80-column PC text screen.
// Its policy forbids every fetch and every script, so even a fault in the
// escaping below could not make the page load or run anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "view/pc_screen.h"

// The page up to its first screen, titled with `title` (the file's name,
// escaped here), its screens `columns` wide.
std::string html_page_start(std::string_view title, std::size_t columns);

// A screen, painted in the colour it was cleared in. The line end after
// the opening is dropped by the page's reader, so the first row starts on
// the screen's first line.
std::string html_screen_start(std::uint8_t clear_colour, BlinkBit blink_bit);
inline constexpr std::string_view kHtmlScreenEnd = "</pre>\n";
inline constexpr std::string_view kHtmlPageEnd = "</body>\n</html>\n";
inline constexpr std::string_view kHtmlSpanEnd = "</span>";
inline constexpr std::string_view kHtmlPauseBar = "<span class=\"pause\">-- pause --</span>";

// The span that gives the text in it a colour of the PC text screen
// (background in the high four bits, the high bit shown as `blink_bit`
// says).
std::string html_colour_span(std::uint8_t colour, BlinkBit blink_bit);
