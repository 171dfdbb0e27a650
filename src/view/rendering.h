// A display file turned into what its viewer writes, token by token: the
// file draws on a model of the PC screen (pc_screen.h), and each row is
// handed to the output once it is done with: when it scrolls off the top,
// when the screen is cleared, at a pause and at the end. It writes into an
// output block that the caller hands on and empties; it does no input or
// output of its own, so a pause is handed back to the caller to wait for
// the key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/glyphs.h"
#include "view/display_codes.h"
#include "view/pc_screen.h"

enum class ViewForm : std::uint8_t {
    plain_text,        // the characters alone; codes leave no trace but a line start
    terminal_colours,  // the characters with ANSI colours, each line starting with its own
    web_page,
};

// Where a pause stands when nobody waits at it: a line of its own.
inline constexpr std::string_view kPauseMarker = "-- pause --";
// The narrowest output the pause prompt fits on.
inline constexpr std::size_t kNarrowestOutput = 30;

struct RenderChoices {
    ViewForm form = ViewForm::plain_text;
    bool waits_at_pause = false;   // a person at the terminal presses the key
    bool controls_screen = false;  // the terminal itself is cleared (not a pager, not a file)
    std::size_t width =
        kScreenColumns;  // the output's columns: longer rows are broken there (at most `columns`)
    WrapRule wrap = WrapRule::pc;
    BlinkBit blink_bit = BlinkBit::blinks;  // bright_background for a file in iCE colours
    std::size_t columns = kScreenColumns;   // the screen's, as the file's record states them
};

struct Rendering {
    RenderChoices choices{};
    GlyphTable glyphs{};
    PcScreen screen{};
    // The rows at the top of the screen already handed on whole, and the
    // columns of the next one handed on before a pause.
    std::size_t handed_rows = 0;
    std::size_t handed_columns = 0;
    std::size_t output_column = 0;  // columns on the output's current line
    int shown_colour = -1;          // the colour in force in the output, -1 for none
    bool screen_open = false;       // page: the current screen's box is written
    bool pause_line_open = false;   // a pause marker stands for its row; a line end right after it is its own
    bool prompt_below = false;      // the prompt did not fit and went to the next line
    std::size_t prompt_column = 0;  // where the output was when the prompt began
    std::size_t broken_rows = 0;    // rows broken to fit the output's width
    bool in_music = false;          // ANSI music's notes go on, drawing nothing
    // What sets each colour in the output: an ANSI sequence, or on the page
    // the end of the span in force and a span of the colour.
    std::array<std::string, 256> colour_changes{};
    std::vector<char> output;
    std::size_t output_used = 0;
};

// A rendering in `choices`' form, its output begun (the page's head).
// `forms` holds each byte's character in the output's character set and
// `replacement` the set's replacement character (glyphs.h); `title` names
// the file on a page.
Rendering start_rendering(const RenderChoices& choices, const std::vector<std::string>& forms,
                          std::string_view replacement, std::string_view title);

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

// Ends the output: the rows of the screen handed on, the colours put back,
// the page closed.
void finish_rendering(Rendering& rendering);

std::string_view pending_output(const Rendering& rendering);
void clear_pending_output(Rendering& rendering);
