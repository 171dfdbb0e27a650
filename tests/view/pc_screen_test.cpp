#include "view/pc_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the colour `before` becomes after `sequence`.
std::uint8_t colour_after(std::uint8_t before, const std::string& sequence)
{
    const Token token = next_token(sequence, true);
    EXPECT_EQ(token.kind, TokenKind::ansi) << sequence;
    EXPECT_EQ(token.size, sequence.size()) << sequence;
    PcScreen screen;
    use_colour(screen, before);
    apply_ansi(screen, token);
    return screen.colour;
}

// Each of the eight ANSI colours, as foreground and as background, is the
// PC's colour of the same name: ANSI counts red, green, blue, the PC's bits
// blue, green, red.
TEST(PcScreen, EveryAnsiColourIsThePcColourOfItsName)
{
    struct ColourCase {
        int ansi;
        std::uint8_t pc;
    };
    const ColourCase cases[] = {
        {0, 0x0}, {1, 0x4}, {2, 0x2}, {3, 0x6}, {4, 0x1}, {5, 0x5}, {6, 0x3}, {7, 0x7},
    };
    // From two colours with nothing in common, so that no case can pass by
    // leaving the colour as it was.
    for (const std::uint8_t before : {std::uint8_t{0x07}, std::uint8_t{0x70}}) {
        for (const ColourCase& c : cases) {
            SCOPED_TRACE(std::to_string(before) + ", colour " + std::to_string(c.ansi));
            EXPECT_EQ(colour_after(before, "\x1b[" + std::to_string(30 + c.ansi) + "m"),
                      (before & 0xF0) | c.pc);
            EXPECT_EQ(colour_after(before, "\x1b[" + std::to_string(40 + c.ansi) + "m"),
                      (c.pc << 4) | (before & 0x0F));
        }
        // Just outside either range nothing changes.
        for (const int outside : {29, 38, 39, 48}) {
            SCOPED_TRACE(outside);
            EXPECT_EQ(colour_after(before, "\x1b[" + std::to_string(outside) + "m"), before);
        }
    }
}

}  // namespace
