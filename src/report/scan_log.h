// The scan stage: copies every drop line of the BBS log into the work file,
// each after the last session line seen before it.
#pragma once

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "report/config.h"
#include "report/run_files.h"

// Opens the log, then creates the work file (an earlier one is emptied),
// both in `files`; reads the log to its end and closes the log and then the
// work file. The log is read in bulk (bulk_scan.h), as wide as the
// processor allows.
void scan_log(OpenFiles& files, const RunConfig& config);

// The warning for a log whose first block holds LF line ends and no CR LF,
// which the board never writes: such a log is read as one line, so no drop
// is found (or the line is too long). Empty for any other first block.
// `shown_name` names the log, `log_path` is the path as talvek.cfg gives it.
std::string line_end_warning(std::string_view first_block, std::string_view shown_name,
                             std::string_view log_path);

#include "common/byte_vector.h"

// The scan over an open log, `width` bytes at a time: plain stretches of
// each block are passed over and only drop lines are cut out, the reader's
// byte rules reading the lines the bulk way leaves to them.
void copy_drop_pairs_in_bulk(TextLineReader& log, TextFileWriter& work, VectorWidth width);
