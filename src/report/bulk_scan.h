// The scan's bulk way: the drop pairs of a log found without visiting every
// line. Plain stretches of each block are passed over whole and only drop
// lines (and the session line before each) are cut out of the block; the
// lines it cannot vouch for are left to the reader's byte rules. How it
// stays exact and linear is written at the top of bulk_scan.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>
#include <vector>

#include "common/byte_vector.h"
#include "common/line_reader.h"
#include "report/pair_copy.h"

// Bytes tested at once: one answer per group tells whether anything in it
// needs a closer look.
inline constexpr std::size_t kBulkGroupSize = 256;

// What the bulk way carries from block to block.
struct BulkScan {
    PairCopy& copy;
    VectorWidth width;  // bytes tested at a time
};

// Takes what the bulk way can of the log's current block, whose unread
// part must start at a line start: every drop line in it, each written
// after its session line, up to the first line it must leave to the byte
// rules. Returns the read offset before which every line that starts is
// theirs to read; the current offset when the block is used up. Failures
// of the work file are raised at `where`.
std::uint64_t take_block_in_bulk(TextLineReader& log, BulkScan& bulk,
                                 const std::source_location& where = std::source_location::current());

// A line the bulk way found for the drop report, as the byte rules would
// read it: a session line, or a drop line (a line holding both markers is
// found as the one and then as the other).
struct MarkedLine {
    std::string_view line;
    bool drop = false;
};

// As take_block_in_bulk, for the drop report: every session line and every
// drop line the bulk way takes from the log's current block, into `lines`
// in log order (views into the block, good until the reader reads on),
// instead of the pairs. Returns the read offset before which every line
// that starts is the byte rules' to read; the current offset when the block
// is used up.
std::uint64_t mark_block_in_bulk(TextLineReader& log, std::vector<MarkedLine>& lines, VectorWidth width);

// The two searches the bulk way is made of, over one block, open for the
// tests that hold their decisions.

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
    // ends cannot be proven in bulk; the byte rules must read the lines.
    bool proven = true;
    std::optional<std::string_view> line;  // without its line end; none when no line holds the marker
};

// The last line in [from, end) of `block` that holds the session marker,
// searched from the back. `from` must start a line and `end` must end one
// (a line start, or the CR behind a drop line), with whole lines the bulk
// path has taken between them: no 0x1A, and no NUL that dropping could
// join to a marker.
SessionSearch last_session_line(std::string_view block, std::size_t from, std::size_t end, VectorWidth width,
                                ByteCount& count);
