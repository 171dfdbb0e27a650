// The scan stage: copies every drop line of the BBS log into the work file,
// each after the last session line seen before it.
#pragma once

#include <string_view>

#include "report/config.h"
#include "report/run_files.h"

inline constexpr std::string_view kSessionMarker = "] - ";
inline constexpr std::string_view kDropMarker = "DROPPING CARRIER";

// Opens the log, then creates the work file (an earlier one is emptied),
// both in `files`; reads the log to its end and closes the log and then the
// work file.
void scan_log(OpenFiles& files, const RunConfig& config);
