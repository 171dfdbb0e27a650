#include "view/pc_screen.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kBrightBit = 0x08;
// ANSI counts its colours red, green, blue; the PC's colour bits are
// blue, green, red.
constexpr std::array<std::uint8_t, 8> kPcOfAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// An empty parameter is present with the value 0; `absent` stands in only for an index past the
// count.
std::uint16_t parameter(const Token& token, std::size_t index, std::uint16_t absent)
{
    return index < token.parameter_count ? token.parameters[index] : absent;
}

// A count of rows or columns: 0 and absent both mean one.
std::size_t count_of(const Token& token)
{
    return std::max<std::size_t>(1, parameter(token, 0, 1));
}

// What one SGR parameter makes of `colour`.
std::uint8_t colour_after_parameter(std::uint8_t colour, std::uint16_t value)
{
    const auto foreground = static_cast<std::uint8_t>(colour & 0x0F);
    const auto background = static_cast<std::uint8_t>(colour >> 4);
    if (value == 0) {
        return kStartColour;
    }
    if (value == 1) {  // bold: the bright foreground
        return static_cast<std::uint8_t>(colour | kBrightBit);
    }
    if (value == 5) {  // blink: the PC's blink bit, the background's high one
        return static_cast<std::uint8_t>(colour | kBrightBit << 4);
    }
    if (value >= 30 && value <= 37) {
        return static_cast<std::uint8_t>(background << 4 | (foreground & kBrightBit) |
                                         kPcOfAnsiColour[value - 30]);
    }
    if (value >= 40 && value <= 47) {
        return static_cast<std::uint8_t>(((background & kBrightBit) | kPcOfAnsiColour[value - 40]) << 4 |
                                         foreground);
    }
    // Anything else (underline, reverse, the colours of later terminals)
    // the PC's ANSI driver did not show: it changes nothing.
    return colour;
}

void set_colours(PcScreen& screen, const Token& token)
{
    std::uint8_t colour = token.parameter_count == 0 ? kStartColour : screen.colour;
    for (std::size_t i = 0; i < token.parameter_count; ++i) {
        colour = colour_after_parameter(colour, token.parameters[i]);
    }
    use_colour(screen, colour);
}

// ESC[J: 0 clears from the cursor to the end of the screen, 1 from its
// start to the cursor, the cursor's cell included. 2, the whole screen, is
// a clear of the screen, which the rendering takes as one (it starts a new
// screen of the page); other parts change nothing, as on the PC.
void erase_in_screen(PcScreen& screen, std::uint16_t part)
{
    if (part == 0) {
        erase_cells(screen, screen.row, screen.column, screen.columns);
        for (std::size_t row = screen.row + 1; row < kScreenRows; ++row) {
            erase_cells(screen, row, 0, screen.columns);
        }
    } else if (part == 1) {
        for (std::size_t row = 0; row < screen.row; ++row) {
            erase_cells(screen, row, 0, screen.columns);
        }
        erase_cells(screen, screen.row, 0, screen.column + 1);
    }
}

// ESC[K: 0 clears from the cursor to the row's end, 1 from its start to
// the cursor, 2 the whole row; the cursor stays where it is.
void erase_in_row(PcScreen& screen, std::uint16_t part)
{
    if (part == 0) {
        erase_cells(screen, screen.row, screen.column, screen.columns);
    } else if (part == 1) {
        erase_cells(screen, screen.row, 0, screen.column + 1);
    } else if (part == 2) {
        erase_cells(screen, screen.row, 0, screen.columns);
    }
}

// A row scrolls in for every line of a file: the usual 80 columns are
// blanked with a count the compiler knows, the columns of a wider screen
// after them, and the cells past the screen's width are left alone.
void blank_row(const PcScreen& screen, ScreenRow& row, std::uint8_t colour)
{
    const Cell blank{kBlank, colour};
    std::fill_n(row.cells.begin(), kScreenColumns, blank);
    if (screen.columns > kScreenColumns) {
        std::fill_n(row.cells.begin() + kScreenColumns, screen.columns - kScreenColumns, blank);
    }
}

}  // namespace

ScreenRow& screen_row(PcScreen& screen, std::size_t row)
{
    // With top at 3, row 24 is slot 27 % 25 = 2. The reference stays with the slot, not the row
    // number, so take it afresh after scroll_up.
    return screen.ring[(screen.top + row) % kScreenRows];
}

const ScreenRow& screen_row(const PcScreen& screen, std::size_t row)
{
    return screen.ring[(screen.top + row) % kScreenRows];
}

void use_colour(PcScreen& screen, std::uint8_t colour)
{
    screen.colour = colour;
}

void clear_screen_cells(PcScreen& screen)
{
    screen.clear_colour = screen.colour;
    for (ScreenRow& row : screen.ring) {
        blank_row(screen, row, screen.colour);
        row.extent = 0;
    }
    screen.top = 0;
    screen.row = 0;
    screen.column = 0;
    screen.wrap_pending = false;
}

// The ring's top row is the one that leaves: blanking it and moving `top`
// on makes it the new bottom row, with no row copied.
void scroll_up(PcScreen& screen)
{
    ScreenRow& leaving = screen.ring[screen.top];
    blank_row(screen, leaving, screen.clear_colour);
    leaving.extent = 0;
    screen.top = (screen.top + 1) % kScreenRows;
}

void erase_cells(PcScreen& screen, std::size_t row, std::size_t from, std::size_t to)
{
    ScreenRow& cells = screen_row(screen, row);
    to = std::min(to, screen.columns);
    for (std::size_t column = from; column < to; ++column) {
        cells.cells[column] = Cell{kBlank, screen.colour};
    }
    if (from < to) {
        cells.extent = std::max(cells.extent, to);
    }
}

void return_to_row_start(PcScreen& screen)
{
    screen.column = 0;
    screen.wrap_pending = false;
}

void back_one_column(PcScreen& screen)
{
    screen.column = screen.column > 0 ? screen.column - 1 : 0;
    screen.wrap_pending = false;
}

bool clears_whole_screen(const Token& token)
{
    // Without a parameter "J" means part 0, from the cursor on, so only an explicit 2 counts.
    return token.command == 'J' && parameter(token, 0, 0) == 2;
}

// The colour and erase commands act where the cursor is; the cursor
// commands move it, by a count (0 or none is one) or to a place counted
// from 1, and always end on the screen: a move past an edge stops at it,
// as the PC's ANSI driver does, and a pending wrap is forgotten.
void apply_ansi(PcScreen& screen, const Token& token)
{
    const std::size_t count = count_of(token);
    switch (token.command) {
    case 'm':
        set_colours(screen, token);
        return;
    case 'J':
        erase_in_screen(screen, parameter(token, 0, 0));
        return;
    case 'K':
        erase_in_row(screen, parameter(token, 0, 0));
        return;
    case 's':
        screen.saved_row = screen.row;
        screen.saved_column = screen.column;
        return;
    default:
        break;
    }
    std::size_t row = screen.row;
    std::size_t column = std::min(screen.column, screen.columns - 1);
    switch (token.command) {
    case 'H':
    case 'f':
        row = std::max<std::size_t>(1, parameter(token, 0, 1)) - 1;
        column = std::max<std::size_t>(1, parameter(token, 1, 1)) - 1;
        break;
    case 'A':
        row = row >= count ? row - count : 0;
        break;
    case 'B':
        row += count;
        break;
    case 'C':
        column += count;
        break;
    case 'D':
        column = column >= count ? column - count : 0;
        break;
    case 'u':
        row = screen.saved_row;
        column = screen.saved_column;
        break;
    default:
        return;
    }
    screen.row = std::min(row, kScreenRows - 1);
    screen.column = std::min(column, screen.columns - 1);
    screen.wrap_pending = false;
}
