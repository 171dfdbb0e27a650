// The reference ways of the scan and of the bulletin stage: every line goes
// through the reader's byte rules and its markers are found by the standard
// library's plain search. The program never runs them; the tests, the fuzz
// targets and the benchmarks hold the bulk ways the program runs to them,
// byte for byte and failure for failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_vector.h"
#include "common/file_writer.h"
#include "common/line_reader.h"
#include "report/drop_stats.h"

// What copy_drop_pairs_in_bulk writes, line by line.
void copy_drop_pairs_line_by_line(TextLineReader& log, TextFileWriter& work);

// What find_since_date_in_bulk finds, line by line.
std::string find_since_date_line_by_line(TextLineReader& work);

// What write_user_lines_in_bulk writes and returns, line by line.
std::uint64_t write_user_lines_line_by_line(TextLineReader& work, TextFileWriter& bulletin);

// What tally_log_in_bulk tallies, line by line.
void tally_log_line_by_line(TextLineReader& log, DropFigures& figures);

// Every width this program has that the processor runs, narrowest first, up
// to widest_vector_width(): what a test runs each case with.
std::vector<VectorWidth> usable_vector_widths();
