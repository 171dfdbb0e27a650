// The board's display codes, read from a display file's bytes: "@XY@" sets
// the colour (X the background, Y the foreground, hexadecimal digits of
// either case), "@CLS@" clears the screen, "@PAUSE@" waits for a key (both
// names in either case). Anything else, an "@" included, is text. CR LF
// ends a line; a CR alone, an LF alone and a backspace move the cursor as
// on a caller's terminal; the byte 0x1A ends the file wherever it stands.
//
// Display files of the board's time also hold the PC's ANSI sequences: ESC
// "[", decimal parameters parted by ";", and one letter that names the
// command: "m" colours, "H" and "f" place the cursor, "A" "B" "C" "D" move
// it, "J" and "K" clear the screen and the line, "s" and "u" keep and take
// back the cursor's place. ESC "[M" and ESC "[N" begin ANSI music, whose
// notes run up to and with the byte 0x0E: terminals that play it show none
// of it. Any other sequence, and one cut by a line end or by the file's
// end, is text: its ESC is shown as a character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text_bytes.h"

enum class TokenKind : std::uint8_t {
    text,             // bytes shown as characters: every byte but "@", CR, LF, TAB,
                      // backspace, ESC and 0x1A, or a lone "@" or ESC that starts no code
    line_end,         // CR LF
    carriage_return,  // a CR with no LF behind it: back to the row's first column
    line_feed,        // an LF with no CR before it: down a row, in the same column
    backspace,        // back one column
    tab,
    colour,
    clear_screen,
    pause,
    ansi,         // an ANSI sequence: `command` and `parameters`
    music,        // ESC "[M" or ESC "[N": its notes follow (music_notes)
    end_of_file,  // 0x1A, or no more bytes
    need_more,    // the bytes so far cannot tell; give more when there are any
};

inline constexpr std::size_t kMostAnsiParameters = 16;
// A parameter larger than any screen is taken as this one.
inline constexpr std::uint16_t kLargestAnsiParameter = 9999;

struct Token {
    TokenKind kind = TokenKind::end_of_file;
    std::size_t size = 0;              // bytes of the input it takes
    std::uint8_t colour = 0;           // for colour: background in the high four bits
    char command = 0;                  // for ansi: the letter that ends the sequence
    std::uint8_t parameter_count = 0;  // for ansi: none for "ESC[m"; an empty one counts as 0
    std::array<std::uint16_t, kMostAnsiParameters> parameters{};
};

// The longest code: an ANSI sequence of this many bytes. A caller that
// keeps this many bytes ahead of the scan, or says that no more follow,
// never cuts a code in two; a longer sequence is text.
inline constexpr std::size_t kLongestDisplayCode = 64;

// ESC, which begins an ANSI sequence.
inline constexpr char kEscape = '\x1b';

// ANSI music's notes at the start of `bytes`, after its music token: the
// `size` bytes up to and with the 0x0E that ends them (`ended`), or up to
// the end mark or the end of `bytes`, where more of them may follow.
struct MusicNotes {
    std::size_t size = 0;
    bool ended = false;
};
MusicNotes music_notes(std::string_view bytes);

// The token at the start of `bytes`. `final` says that no byte follows
// them; otherwise a code or a CR LF cut by the end of `bytes` gives
// need_more, and an empty `bytes` does too.
Token next_token(std::string_view bytes, bool final);
