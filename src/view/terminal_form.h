// What the terminal form sends besides the characters: the ANSI colour and
// screen-clearing sequences, the pause prompt and the cursor's way back to
// where the prompt began.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "view/pc_screen.h"

inline constexpr std::string_view kResetColourSequence = "\x1b[0m";
inline constexpr std::string_view kPausePrompt = "Press any key to continue";

// The sequence that sets a colour of the PC text screen (background in the
// high four bits, 8 to F the bright ones) in the terminal's 16 colours; the
// high bit shows as `blink_bit` says.
std::string terminal_colour_sequence(std::uint8_t colour, BlinkBit blink_bit);

// Takes back a prompt of `size` columns just written: the cursor steps
// back over it, blanks it and returns to where the prompt began.
std::string prompt_wipe(std::size_t size);

// From the start of the line below, back to `column` of the line above.
std::string cursor_up_to_column(std::size_t column);
