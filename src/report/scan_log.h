// The scan stage: copies every drop line of the BBS log into the work file,
// each after the last session line seen before it.
#pragma once

#include <string_view>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "report/config.h"
#include "report/run_files.h"

inline constexpr std::string_view kSessionMarker = "] - ";
inline constexpr std::string_view kDropMarker = "DROPPING CARRIER";

// Opens the log, then creates the work file (an earlier one is emptied),
// both in `files`; reads the log to its end and closes the log and then the
// work file.
void scan_log(OpenFiles& files, const RunConfig& config);

// The scan's two ways over an open log; both hand the work file the same
// pairs and fail alike. Line by line, every line goes through the reader's
// byte rules: the reference. In bulk, plain stretches of each block are
// passed over and only drop lines are cut out, the byte rules reading the
// lines the bulk path leaves to them: what scan_log uses.
void copy_drop_pairs_line_by_line(TextLineReader& log, TextFileWriter& work);
void copy_drop_pairs_in_bulk(TextLineReader& log, TextFileWriter& work);
