// The scan's bulk path: finds the drop lines in a block of the log without
// visiting every line. It takes only lines whose bytes the plain CR LF rule
// covers (each CR followed by LF, each LF behind a CR, no NUL, no 0x1A) and
// that are provably within the line limit; at anything else it stops at the
// start of the line in question, where the reader's byte rules take over.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Bytes tested at once: one answer per group tells whether anything in it
// needs a closer look.
inline constexpr std::size_t kBulkGroupSize = 256;

// Where the bulk path stopped in a block, and why.
struct BulkStop {
    // True: [line_start, line_end) is a drop line and a CR LF follows it.
    // False: the bulk path cannot take the line at line_start; the byte
    // rules must read it (line_end is then line_start), and every line that
    // starts before rules_until: past a byte the rules treat apart, the
    // rest of its group, where more such bytes are likely, so that a log
    // full of them is not tested group by group for every line.
    bool drop_line = false;
    std::size_t line_start = 0;
    std::size_t line_end = 0;
    std::size_t rules_until = 0;
};

// Passes over whole lines of `block` from `from`, which must be a line
// start (0, or just behind a CR LF the bulk path has taken). Every line
// before the stop is taken: it holds no drop marker, and the byte rules
// would read it exactly as its bytes stand. Reads nothing before `from`.
// A stop with drop_line false at block.size() means the block is used up.
BulkStop find_drop_line_in_bulk(std::string_view block, std::size_t from);

// The last line of `lines` that holds the session marker, searched from the
// back. `lines` must be whole lines the bulk path has taken, each but
// perhaps the last followed by CR LF; the line comes without its line end.
std::optional<std::string_view> last_session_line(std::string_view lines);
