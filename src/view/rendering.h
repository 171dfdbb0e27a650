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
    int shown_colour = -1;        // the colour in force in the output, -1 for none
    std::size_t column = 0;       // columns used on the current row
    bool screen_written = false;  // the page's current screen holds something
    bool pause_line_open = false; // a pause marker ended the row; a line end right after it is its own
    std::vector<char> output;
    std::size_t output_used = 0;
};

enum class AfterToken : std::uint8_t { go_on, wait_for_key };

// A rendering in `form`, its output begun (the page's head, the starting
// colour). `utf8` holds the converter's forms of the 256 code page 437
// bytes; `title` names the file on a page.
Rendering start_rendering(ViewForm form, bool waits_at_pause, const std::vector<std::string>& utf8,
                          std::string_view title);

// Writes one token; `bytes` are the input bytes it took. wait_for_key
// when a pause prompt was written: the caller hands on the output, waits
// for a key and then calls wipe_pause_prompt.
AfterToken render_token(Rendering& rendering, const Token& token, std::string_view bytes);
void wipe_pause_prompt(Rendering& rendering);

// Ends the output: the last row ended, the colours put back, the page closed.
void finish_rendering(Rendering& rendering);

std::string_view pending_output(const Rendering& rendering);
void clear_pending_output(Rendering& rendering);
