// The two searches the bulk way of the scan is made of (bulk_scan.h), over
// one block at a time: what take_block_in_bulk decides with, open to the
// tests that hold those decisions.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/byte_vector.h"
#include "common/line_reader.h"

// Where the bulk path stopped in a block, and why.
struct BulkStop {
    // True: [line_start, line_end) is a drop line and a CR LF follows it.
    // False: the bulk path cannot take the line at line_start (line_end is
    // then line_start); the byte rules must read it and every line that
    // starts before rules_until. Either way rules_until is past the end of
    // what the bulk path looked at: where the byte rules read on to should
    // they have to read the drop line after all.
    bool drop_line = false;
    std::size_t line_start = 0;
    std::size_t line_end = 0;
    std::size_t rules_until = 0;
};

// Passes over whole lines of `block` from `from`, which must be a line
// start. Every line before the stop holds no drop marker, no end mark and
// no NUL that dropping could join to a marker, and is within the limit;
// the stop is at a line start. Reads nothing before `from`. A stop with drop_line false at
// block.size() means the block is used up.
BulkStop find_drop_line_in_bulk(std::string_view block, std::size_t from, VectorWidth width,
                                ByteCount& count);

// What the search for the last session line found.
struct SessionSearch {
    // False: where the line that holds the last session marker begins or
    // ends cannot be known in bulk; the byte rules must read the lines.
    bool known = true;
    std::optional<std::string_view> line;  // without its line end; none when no line holds the marker
};

// The last line in [from, end) of `block` that holds the session marker,
// searched from the back. `from` must start a line and `end` must end one
// (a line start, or the CR behind a drop line), with whole lines the bulk
// path has taken between them: no 0x1A, and no NUL that dropping could
// join to a marker.
SessionSearch last_session_line(std::string_view block, std::size_t from, std::size_t end, VectorWidth width,
                                ByteCount& count);
