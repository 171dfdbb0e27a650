// The board's display codes, read from a display file's bytes: "@XY@" sets
// the colour (X the background, Y the foreground, hexadecimal digits of
// either case), "@CLS@" clears the screen, "@PAUSE@" waits for a key (both
// names in either case). Anything else, an "@" included, is text. CR LF
// ends a line, and the byte 0x1A ends the file wherever it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text_bytes.h"

enum class TokenKind : std::uint8_t {
    text,      // bytes shown as characters: every byte but "@", CR, TAB and 0x1A,
               // or a lone "@" or CR that starts no code or line end
    line_end,  // CR LF
    tab,
    colour,
    clear_screen,
    pause,
    end_of_file,  // 0x1A, or no more bytes
    need_more,    // the bytes so far cannot tell; give more when there are any
};

struct Token {
    TokenKind kind = TokenKind::end_of_file;
    std::size_t size = 0;     // bytes of the input it takes
    std::uint8_t colour = 0;  // for colour: background in the high four bits
};

// The longest code, "@PAUSE@": a caller that keeps this many bytes ahead
// of the scan, or says that no more follow, never cuts a code in two.
inline constexpr std::size_t kLongestDisplayCode = 7;

// The token at the start of `bytes`. `final` says that no byte follows
// them; otherwise a code or a CR LF cut by the end of `bytes` gives
// need_more, and an empty `bytes` does too.
Token next_token(std::string_view bytes, bool final);
