// The scan's bulk way: the drop pairs of a log found without visiting every
// line. Plain stretches of each block are passed over whole and only drop
// lines (and the session line before each) are cut out of the block; the
// lines it cannot vouch for are left to the reader's byte rules. How it
// stays exact and linear is written at the top of bulk_scan.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>
#include <vector>

#include "common/byte_vector.h"
#include "common/line_reader.h"
#include "report/pair_copy.h"
#include "report/session_parts.h"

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
    BracketsSeen brackets;  // of a session line, as the bulk way saw them
};

struct MarkedLines {
    std::vector<MarkedLine> lines;
    std::vector<std::size_t> marker_closes;  // where the "]"s of a stretch stand, a buffer used again
};

// As take_block_in_bulk, for the drop report: every session line and every
// drop line the bulk way takes from the log's current block, in log order
// (views into the block, good until the reader reads on), into
// `marked.lines`, instead of the pairs. Returns the read offset before
// which every line that starts is the byte rules' to read; the current
// offset when the block is used up.
std::uint64_t mark_block_in_bulk(TextLineReader& log, MarkedLines& marked, VectorWidth width);
