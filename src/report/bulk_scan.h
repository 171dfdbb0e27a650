// The scan's bulk path: finds the drop lines in a block of the log without
// visiting every line. It passes over lines that hold no NUL, no 0x1A and
// no drop marker and that are provably within the line limit, wherever
// their CRs and LFs stand; only the lines whose bytes it takes (a drop
// line, the session line before it) must prove where they begin and end.
// At anything else it stops at a line start, where the reader's byte rules
// take over. The end mark (0x1A) ends the log; the caller ends the block
// before it, so that the bulk path never meets one.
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
// start (0, or just behind a CR LF the bulk path has taken); the block
// must hold no 0x1A. Every line
// before the stop is taken: it holds no drop marker, no NUL and no 0x1A,
// and it is within the limit; the stop is at a line start. Reads nothing
// before `from`. A stop with drop_line false at block.size() means the
// block is used up.
BulkStop find_drop_line_in_bulk(std::string_view block, std::size_t from);

// What the search for the last session line found.
struct SessionSearch {
    // False: where the line that holds the last session marker begins or
    // ends cannot be proven in bulk; the byte rules must read the lines.
    bool proven = true;
    std::optional<std::string_view> line;  // without its line end; none when no line holds the marker
};

// The last line in [from, end) of `block` that holds the session marker,
// searched from the back. `from` must start a line and `end` must end one
// (a line start, or the CR behind a drop line), with whole lines the bulk
// path has taken between them: no NUL and no 0x1A.
SessionSearch last_session_line(std::string_view block, std::size_t from, std::size_t end);
