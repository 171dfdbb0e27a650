/*
 * Checks how next_token cuts the bytes of a display file into tokens, and how far music_notes
 * runs. tokens_of drives next_token the way a reader with a growing buffer would and writes each
 * token as a short word, so a table case is one string compared with another. The parameterized
 * test runs the table at several block sizes, which shows that the tokens don't depend on where
 * the bytes were cut. The plain tests after it call the scanner directly, for the colour codes,
 * the notes and the answers to a cut code.
 */
#include "view/display_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The high four bits come first, always in capitals: 0x1E gives "1E", so the table expects
// colour(1E) for "@1e@" too.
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
    // The scan sees the bytes from `begin` up to `available`. Both start at 0, so the first call
    // for a file with bytes gets an empty view that is not final, and has to answer need_more.
    std::size_t begin = 0;
    std::size_t available = 0;
    bool in_text = false;
    for (;;) {
        const bool final = available == bytes.size();
        const Token token = next_token(bytes.substr(begin, available - begin), final);
        if (token.kind == TokenKind::need_more) {
            EXPECT_FALSE(final);
            // Held to the file's size, as `final` compares for equality: 10 bytes in blocks of 7
            // make 7, then 10. The wait leaves `in_text` alone, so a text run cut here is still
            // joined.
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
        // A token other than text closes the open run, the end included: "ab" gives "text(ab)
        // end".
        if (in_text) {
            shown += ") ";
            in_text = false;
        }
        switch (token.kind) {
        case TokenKind::line_end:
            shown += "line_end ";
            break;
        case TokenKind::carriage_return:
            shown += "cr ";
            break;
        case TokenKind::line_feed:
            shown += "lf ";
            break;
        case TokenKind::backspace:
            shown += "bs ";
            break;
        case TokenKind::music:
            shown += "music ";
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
        case TokenKind::ansi: {
            // The final letter comes first, then the parameters: ESC[1;33;44m gives
            // ansi(m:1,33,44), and ESC[m, which has none, gives ansi(m).
            shown += std::string("ansi(") + token.command;
            for (std::size_t i = 0; i < token.parameter_count; ++i) {
                shown += (i == 0 ? ":" : ",") + std::to_string(token.parameters[i]);
            }
            shown += ") ";
            break;
        }
        // Returns without looking at what is left, so bytes after a 0x1A never reach the result.
        default:
            shown += "end";
            return shown;
        }
    }
}

struct Case {
    const char* name;
    // A std::string, as a case may hold a 0x00, which would end a plain C string.
    std::string bytes;
    std::string tokens;
};

// ControlBytes states its lengths because of its 0x00: 7 bytes, and 5 + 7 + 5 = 17 with "text("
// and ") end" around them. The two cases built from kLongestDisplayCode stand on either side of
// the limit: ESC, "[", the zeros and "m" make exactly that length with 3 taken off, and one byte
// more with 2.
const Case kCases[] = {
    {"Empty", "", "end"},
    {"Colour", "@0B@ab", "colour(0B) text(ab) end"},
    {"ColourInLowerCase", "@1e@@f0@", "colour(1E) colour(F0) end"},
    {"NamedCodesInEitherCase", "@CLS@@cls@@Pause@@PAUSE@", "cls cls pause pause end"},
    {"LineEndIsCrLf", "a\r\nb", "text(a) line_end text(b) end"},
    {"LoneCrAndLfMoveTheCursor", "a\rb\nc\r", "text(a) cr text(b) lf text(c) cr end"},
    {"LfCrIsTwoMoves", "a\n\rb", "text(a) lf cr text(b) end"},
    {"CrBeforeALineEnd", "a\r\r\n\n\r\n", "text(a) cr line_end lf line_end end"},
    {"Backspace", "ab\b\bc\b", "text(ab) bs bs text(c) bs end"},
    {"TabOnItsOwn", "a\tb", "text(a) tab text(b) end"},
    {"LoneAtIsText", "a @ b @", "text(a @ b @) end"},
    {"AtBeforeACodeIsText", "@@0B@x", "text(@) colour(0B) text(x) end"},
    {"CodeCutByLineEnd", "@0B\r\n@CL\r\nS@", "text(@0B) line_end text(@CL) line_end text(S@) end"},
    {"UnknownCodesAreText", "@USER@ @0G@ @C S@ @PAUSE @", "text(@USER@ @0G@ @C S@ @PAUSE @) end"},
    {"CodeAtTheVeryEnd", "x@PAUSE@", "text(x) pause end"},
    {"EndOfFileMarkEndsTheFile", "ab\x1a@CLS@hidden", "text(ab) end"},
    {"ControlBytesAreText", std::string("\x00\x07\x7f\x1b\x0b\x0c\x0e", 7),
     std::string("text(\x00\x07\x7f\x1b\x0b\x0c\x0e) end", 17)},
    {"AnsiSequences", "\x1b[1;33;44mA\x1b[mB\x1b[10;20H\x1b[2J\x1b[K\x1b[s\x1b[u\x1b[3A\x1b[B\x1b[;5f",
     "ansi(m:1,33,44) text(A) ansi(m) text(B) ansi(H:10,20) ansi(J:2) ansi(K) ansi(s) ansi(u) ansi(A:3) "
     "ansi(B) ansi(f:0,5) end"},
    {"AnsiEmptyLastParameter", "\x1b[5;H", "ansi(H:5,0) end"},
    {"AnsiParameterPastAnyScreen", "\x1b[123456789C", "ansi(C:9999) end"},
    {"AnsiUnknownIsText", "\x1b[?7h\x1b[5n\x1b(B", "text(\x1b[?7h\x1b[5n\x1b(B) end"},
    {"AnsiCutByLineEnd", "\x1b[31\r\nm", "text(\x1b[31) line_end text(m) end"},
    {"AnsiCutByTheEnd", "x\x1b[1;3", "text(x\x1b[1;3) end"},
    {"AnsiSixteenParameters", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16m",
     "ansi(m:1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16) end"},
    {"AnsiSeventeenParametersAreText", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17m",
     "text(\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17m) end"},
    {"AnsiLongerThanTheLongestCodeIsText", "\x1b[" + std::string(kLongestDisplayCode - 2, '0') + "m",
     "text(\x1b[" + std::string(kLongestDisplayCode - 2, '0') + "m) end"},
    {"AnsiAsLongAsTheLongestCode", "\x1b[" + std::string(kLongestDisplayCode - 3, '0') + "m",
     "ansi(m:0) end"},
    {"MusicBegins", "\x1b[MFT120\x0e\x1b[N\x1b[2M\x1b[M",
     "music text(FT120\x0e) music text(\x1b[2M) music end"},
    {"UpperBytesAreText", "\xcd\xb0\xff", "text(\xcd\xb0\xff) end"},
};

// GoogleTest finds this by its name and shows the case's name where it would otherwise dump the
// object's bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class DisplayCodes : public testing::TestWithParam<Case> {};

TEST_P(DisplayCodes, TokensAreTheSameWhateverTheBlocks)
{
    const Case& c = GetParam();
    // Blocks of one byte cut each code at every place inside it.
    for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                    std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{4096}}) {
        EXPECT_EQ(c.tokens, tokens_of(c.bytes, block)) << "blocks of " << block;
    }
}

// The prefix makes this suite Table/DisplayCodes, apart from the plain DisplayCodes tests below.
INSTANTIATE_TEST_SUITE_P(Table, DisplayCodes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                             // GoogleTest takes only letters, digits and underscores here, and no
                             // name twice.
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
            // The shift binds before the "|": background 1 and foreground 14 make 0x1E, from
            // "@1e@".
            EXPECT_EQ(background << 4 | foreground, token.colour) << code;
            EXPECT_EQ(4u, token.size);
        }
    }
}

// Music's notes run to the 0x0E, and stop short of the end mark.
TEST(DisplayCodes, MusicNotesEndAtTheirMark)
{
    struct NotesCase {
        std::string bytes;
        std::size_t size;
        bool ended;
    };
    // The first literal is split after \x0e because the "a" and "f" of "after" would be read as
    // more hexadecimal digits. Its size, 13, is 12 bytes of notes and the mark itself, while a
    // 0x1A is left out of the size.
    const NotesCase cases[] = {
        {"FT120O3L8CDE\x0e"
         "after\x0e",
         13, true},
        {"\x0e", 1, true},
        {"CDE\r\nFGA", 8, false},
        {"CD\x1a\x0e", 2, false},
        {"", 0, false},
    };
    for (const NotesCase& c : cases) {
        const MusicNotes notes = music_notes(c.bytes);
        EXPECT_EQ(c.size, notes.size) << c.bytes;
        EXPECT_EQ(c.ended, notes.ended) << c.bytes;
    }
}

TEST(DisplayCodes, ACutCodeWaitsForMoreUnlessNoneFollow)
{
    EXPECT_EQ(TokenKind::need_more, next_token("@PAUS", false).kind);
    // An LF may still follow and make the two one line end.
    EXPECT_EQ(TokenKind::need_more, next_token("\r", false).kind);
    EXPECT_EQ(TokenKind::need_more, next_token("", false).kind);
    EXPECT_EQ(TokenKind::need_more, next_token("\x1b", false).kind);
    EXPECT_EQ(TokenKind::need_more, next_token("\x1b[1;33", false).kind);
    EXPECT_EQ(TokenKind::text, next_token("\x1b[1;33", true).kind);
    const Token cut = next_token("@PAUS", true);
    EXPECT_EQ(TokenKind::text, cut.kind);
    // Only the "@" is taken as text, so the scan goes on at the very next byte and finds a code
    // that starts there, as in "@@0B@x".
    EXPECT_EQ(1u, cut.size);
}

}  // namespace
