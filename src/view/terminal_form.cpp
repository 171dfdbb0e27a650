/*
 * Builds the terminal form's colour and cursor sequences as strings and writes nothing itself. No
 * state is kept between calls: a colour sequence opens with 0, which ends an earlier blink, and
 * then sets both colours anew.
 */
#include "view/terminal_form.h"

#include <array>

namespace {

// The PC lists its colours blue, green, red in the order of its colour
// bits; ANSI counts red, green, blue.
constexpr std::array<int, 8> kAnsiOfPcColour = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kForeground = 30;
constexpr int kBrightForeground = 90;
constexpr int kBackground = 40;
constexpr int kBrightBackground = 100;
constexpr int kBright = 8;
constexpr std::string_view kBlink = ";5";

// From 8 up a colour takes the bright base, and its low three bits pick the entry: 14 gives 90 + 3
// = 93.
int ansi_code(int pc_colour, int normal, int bright)
{
    const int base = pc_colour >= kBright ? bright : normal;
    return base + kAnsiOfPcColour[static_cast<std::size_t>(pc_colour % kBright)];
}

}  // namespace

std::string terminal_colour_sequence(std::uint8_t colour, BlinkBit blink_bit)
{
    const bool blinks = blink_bit == BlinkBit::blinks && (colour & kBlinkBit) != 0;
    const int foreground = ansi_code(colour & 0x0F, kForeground, kBrightForeground);
    const int background =
        ansi_code(shown_background(colour, blink_bit) >> 4, kBackground, kBrightBackground);
    return "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background) +
           std::string(blinks ? kBlink : "") + "m";
}

std::string prompt_wipe(std::size_t size)
{
    return std::string(size, '\b') + std::string(size, ' ') + std::string(size, '\b');
}

std::string cursor_up_to_column(std::size_t column)
{
    std::string moves = "\x1b[A\r";
    // Terminals read a count of 0 as 1, so column 0 must send no move right.
    if (column > 0) {
        moves += "\x1b[" + std::to_string(column) + "C";
    }
    return moves;
}
