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

#include "common/byte_vector.h"

// The scan's two ways over an open log; both hand the work file the same
// pairs and fail alike. Line by line, every line goes through the reader's
// byte rules and its markers are found by the standard library's plain
// search: the reference. In bulk, `width` bytes at a time, plain stretches
// of each block are passed over and only drop lines are cut out, the byte
// rules reading the lines the bulk way leaves to them: what scan_log uses.
void copy_drop_pairs_line_by_line(TextLineReader& log, TextFileWriter& work);
void copy_drop_pairs_in_bulk(TextLineReader& log, TextFileWriter& work, VectorWidth width);
