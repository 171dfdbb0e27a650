// The PC's text screen as a display file draws on it: 80 columns by 25
// rows of cells, each a character and its colour, and the cursor; a file
// drawn for a wider or narrower screen says so in its SAUCE record. The
// screen knows nothing of output: whoever draws on it hands a row on before
// scroll_up takes it away at the top.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "view/display_codes.h"

inline constexpr std::size_t kScreenColumns = 80;
// The widest screen a record may ask for; a wider one is not believed.
inline constexpr std::size_t kWidestScreen = 255;
inline constexpr std::size_t kScreenRows = 25;
inline constexpr std::size_t kTabColumns = 8;
inline constexpr std::uint8_t kStartColour = 0x07;  // light grey on black
inline constexpr std::uint8_t kBlank = ' ';
// The high bit of a colour: the background's bright one.
inline constexpr std::uint8_t kBlinkBit = 0x80;

// What that bit shows as: the PC's text mode makes the character blink over
// the background without it; iCE colours, which art tools set the screen
// to, give the bright background and no blink.
enum class BlinkBit : std::uint8_t { blinks, bright_background };

// The background a colour shows, in the high four bits of the result.
constexpr std::uint8_t shown_background(std::uint8_t colour, BlinkBit blink_bit)
{
    return blink_bit == BlinkBit::blinks ? static_cast<std::uint8_t>(colour & 0x70)
                                         : static_cast<std::uint8_t>(colour & 0xF0);
}

struct Cell {
    std::uint8_t byte = kBlank;
    std::uint8_t colour = kStartColour;  // background in the high four bits
};

struct ScreenRow {
    std::array<Cell, kWidestScreen> cells{};
    // Columns from the left that the file wrote or cleared since the screen
    // was cleared: what there is to show of the row.
    std::size_t extent = 0;
};

// Where the cursor goes after a character in the last column.
enum class WrapRule : std::uint8_t {
    pc,        // to the next row at once, so a line of 80 columns and its line end leave an empty row
    terminal,  // nowhere until the next character, as terminal programs do: no empty row
};

struct PcScreen {
    std::array<ScreenRow, kScreenRows> ring{};  // row r of the screen is ring[(top + r) % kScreenRows]
    std::size_t top = 0;
    std::size_t row = 0;  // the cursor
    std::size_t column = 0;
    bool wrap_pending = false;  // terminal rule: the last column was written
    std::size_t saved_row = 0;
    std::size_t saved_column = 0;
    std::uint8_t colour = kStartColour;
    std::uint8_t clear_colour = kStartColour;  // what the screen was last cleared in
    WrapRule wrap = WrapRule::pc;
    std::size_t columns = kScreenColumns;  // 1 to kWidestScreen
};

ScreenRow& screen_row(PcScreen& screen, std::size_t row);
const ScreenRow& screen_row(const PcScreen& screen, std::size_t row);

// The colour that characters and clears take from now on: a board code
// and an ANSI colour sequence both set it here, and nothing else does.
void use_colour(PcScreen& screen, std::uint8_t colour);
// Every cell blank in the current colour, which becomes the clear colour;
// the cursor at the top left.
void clear_screen_cells(PcScreen& screen);
// The top row goes; a blank row in the clear colour comes in at the bottom.
void scroll_up(PcScreen& screen);
// Blanks the columns [from, to) of `row` in the current colour.
void erase_cells(PcScreen& screen, std::size_t row, std::size_t from, std::size_t to);

// A CR alone: the cursor to the first column of its row. A backspace: one
// column to the left, none from the first; neither writes anything.
void return_to_row_start(PcScreen& screen);
void back_one_column(PcScreen& screen);

// The cursor moves, clear screen and line, and colours of an ANSI
// sequence. A clear of the whole screen is the caller's (it starts a new
// screen), as is a cursor that has to wrap.
void apply_ansi(PcScreen& screen, const Token& token);
bool clears_whole_screen(const Token& token);
