// The one place every failure ends up: the report on standard output, the
// open files closed as an explicit close would close them, the key prompt
// when a person sits at the console, and the end of the process.
#pragma once

#include "common/console.h"
#include "common/run_failure.h"

#include <string>

struct OpenFiles;

// Exit statuses: a failure is told apart from a complete run.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;

// The report line for a failure, CR LF before and after it.
void write_failure_line(const RunFailure& failure);

// The line that says why, for standard error: "talvek: FILE: STEP: SYSTEM
// REASON (FIX)" and LF, with the system's text for the reason's code and
// the parts it lacks left out; empty when the reason has no step.
std::string reason_line(const FailureReason& reason);

// The report line on standard output, then its reason line on standard
// error.
void write_failure_lines(const RunFailure& failure);

// Removes the unfinished new file of a file being replaced, writes the
// report and its reason, closes every file still open in `files` (a close that fails adds
// its own report line, at the same location, and its own reason) and, at an interactive
// console, waits for a key. Returns; report_failure then ends
// the process.
void present_failure(const RunFailure& failure, OpenFiles& files, const Console& console);

// present_failure, then the end of the process with kExitFailed.
[[noreturn]] void report_failure(const RunFailure& failure, OpenFiles& files, const Console& console);
