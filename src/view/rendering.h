// A display file turned into what its viewer writes, token by token: the
// characters in UTF-8, each line wrapped at the caller's 80 columns, and the
// display codes as the chosen form shows them. It writes into an output
// block that the caller hands on and empties; it does no input or output
// of its own, so a pause is handed back to the caller to wait for the key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "view/display_codes.h"
#include "view/glyphs.h"

enum class ViewForm : std::uint8_t {
    plain_text,        // the characters alone; codes leave no trace but a line start
    terminal_colours,  // the characters with ANSI colours and screen clearing
    web_page,
};

inline constexpr std::size_t kScreenColumns = 80;
inline constexpr std::size_t kTabColumns = 8;
inline constexpr std::uint8_t kStartColour = 0x07;  // light grey on black
// Where a pause stands when nobody waits at it: a line of its own.
inline constexpr std::string_view kPauseMarker = "-- pause --";

struct Rendering {
    ViewForm form = ViewForm::plain_text;
    bool waits_at_pause = false;  // a person at the terminal presses the key
    GlyphTable glyphs{};
    std::uint8_t colour = kStartColour;
    int shown_colour = -1;         // the colour in force in the output, -1 for none
    std::size_t column = 0;        // columns used on the current row
    bool screen_written = false;   // the page's current screen holds something
    bool pause_line_open = false;  // a pause marker ended the row; a line end right after it is its own
    std::vector<char> output;
    std::size_t output_used = 0;
};

// A rendering in `form`, its output begun (the page's head, the starting
// colour). `utf8` holds the converter's forms of the 256 code page 437
// bytes; `title` names the file on a page.
Rendering start_rendering(ViewForm form, bool waits_at_pause, const std::vector<std::string>& utf8,
                          std::string_view title);

// Why render_bytes stopped.
enum class RenderStop : std::uint8_t {
    need_more,     // the rest of `unread` cannot be decided without more bytes
    end_of_file,   // the file's end mark, or the end of `unread` when it is final
    wait_for_key,  // a pause prompt was written
    output_full,   // the pending output has reached the limit given
};

struct Rendered {
    std::size_t taken = 0;  // bytes of `unread` rendered
    RenderStop stop = RenderStop::need_more;
};

// Renders the tokens at the start of `unread` (`final`: no bytes follow
// them) until one of the stops above. After wait_for_key the caller hands
// on the output, waits for a key and then calls wipe_pause_prompt.
Rendered render_bytes(Rendering& rendering, std::string_view unread, bool final, std::size_t output_limit);
void wipe_pause_prompt(Rendering& rendering);

// Ends the output: the last row ended, the colours put back, the page closed.
void finish_rendering(Rendering& rendering);

std::string_view pending_output(const Rendering& rendering);
void clear_pending_output(Rendering& rendering);
