#include "view/display_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hex(std::uint8_t value)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

// The tokens of `bytes` as text, adjacent text runs joined, when the bytes
// arrive `block` at a time the way the program reads them: more come only
// when the scan asks for them.
std::string tokens_of(std::string_view bytes, std::size_t block)
{
    std::string shown;
    std::size_t begin = 0;
    std::size_t available = 0;
    bool in_text = false;
    for (;;) {
        const bool final = available == bytes.size();
        const Token token = next_token(bytes.substr(begin, available - begin), final);
        if (token.kind == TokenKind::need_more) {
            EXPECT_FALSE(final);
            available = std::min(bytes.size(), available + block);
            continue;
        }
        const std::string_view taken = bytes.substr(begin, token.size);
        begin += token.size;
        if (token.kind == TokenKind::text) {
            shown += in_text ? std::string(taken) : "text(" + std::string(taken);
            in_text = true;
            continue;
        }
        if (in_text) {
            shown += ") ";
            in_text = false;
        }
        switch (token.kind) {
        case TokenKind::line_end:
            shown += "line_end ";
            break;
        case TokenKind::tab:
            shown += "tab ";
            break;
        case TokenKind::colour:
            shown += "colour(" + hex(token.colour) + ") ";
            break;
        case TokenKind::clear_screen:
            shown += "cls ";
            break;
        case TokenKind::pause:
            shown += "pause ";
            break;
        default:
            shown += "end";
            return shown;
        }
    }
}

struct Case {
    const char* name;
    std::string bytes;
    std::string tokens;
};

const Case kCases[] = {
    {"Empty", "", "end"},
    {"Colour", "@0B@ab", "colour(0B) text(ab) end"},
    {"ColourInLowerCase", "@1e@@f0@", "colour(1E) colour(F0) end"},
    {"NamedCodesInEitherCase", "@CLS@@cls@@Pause@@PAUSE@", "cls cls pause pause end"},
    {"LineEndIsCrLf", "a\r\nb", "text(a) line_end text(b) end"},
    {"LoneCrAndLfAreText", "a\rb\nc\r", "text(a\rb\nc\r) end"},
    {"TabOnItsOwn", "a\tb", "text(a) tab text(b) end"},
    {"LoneAtIsText", "a @ b @", "text(a @ b @) end"},
    {"AtBeforeACodeIsText", "@@0B@x", "text(@) colour(0B) text(x) end"},
    {"CodeCutByLineEnd", "@0B\r\n@CL\r\nS@", "text(@0B) line_end text(@CL) line_end text(S@) end"},
    {"UnknownCodesAreText", "@USER@ @0G@ @C S@ @PAUSE @", "text(@USER@ @0G@ @C S@ @PAUSE @) end"},
    {"CodeAtTheVeryEnd", "x@PAUSE@", "text(x) pause end"},
    {"EndOfFileMarkEndsTheFile", "ab\x1a@CLS@hidden", "text(ab) end"},
    {"ControlBytesAreText", std::string("\x1b[31m\x00\x07\x7f", 8),
     std::string("text(\x1b[31m\x00\x07\x7f) end", 18)},
    {"UpperBytesAreText", "\xcd\xb0\xff", "text(\xcd\xb0\xff) end"},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class DisplayCodes : public testing::TestWithParam<Case> {};

TEST_P(DisplayCodes, TokensAreTheSameWhateverTheBlocks)
{
    const Case& c = GetParam();
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
        EXPECT_EQ(c.tokens, tokens_of(c.bytes, block)) << "blocks of " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DisplayCodes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

TEST(DisplayCodes, EveryColourCodeGivesItsColour)
{
    constexpr char kDigits[] = "0123456789abcdef";
    for (int background = 0; background < 16; ++background) {
        for (int foreground = 0; foreground < 16; ++foreground) {
            const std::string code = {'@', kDigits[background], kDigits[foreground], '@'};
            const Token token = next_token(code, true);
            EXPECT_EQ(TokenKind::colour, token.kind) << code;
            EXPECT_EQ(background << 4 | foreground, token.colour) << code;
            EXPECT_EQ(4u, token.size);
        }
    }
}

TEST(DisplayCodes, ACutCodeWaitsForMoreUnlessNoneFollow)
{
    EXPECT_EQ(TokenKind::need_more, next_token("@PAUS", false).kind);
    EXPECT_EQ(TokenKind::need_more, next_token("\r", false).kind);
    EXPECT_EQ(TokenKind::need_more, next_token("", false).kind);
    const Token cut = next_token("@PAUS", true);
    EXPECT_EQ(TokenKind::text, cut.kind);
    EXPECT_EQ(1u, cut.size);
}

}  // namespace
