// The board every fault case runs on: a configuration, a BBS log with
// drops, a work file left from an earlier run and last night's bulletin,
// and the checks that hold after any failure of a run on it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/report_lines.h"
#include "support/test_support.h"

namespace fault_suite {

inline constexpr const char* kConfigName = "talvek.cfg";
inline constexpr const char* kLogName = "BBS.LOG";
inline constexpr const char* kWorkName = "workfile.dat";
inline constexpr const char* kBulletinName = "DROPS.BBS";
// The new bulletin, written beside the old one until it takes its place.
inline constexpr const char* kReplacementName = ".DROPS.BBS.new";
// The board folder, held against other runs from the scan on.
inline constexpr const char* kBoardFolder = ".";
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;

extern const std::string kConfig;
extern const std::string kLog;
extern const std::string kOldWork;
extern const std::string kOldBulletin;
// The work file the scan of kLog writes.
extern const std::string kWork;

// How far the console got before the report: the banner (configuration
// stage), the scanning and waiting lines (scan stage), the creating line
// (bulletin stage), or the whole run.
enum class Stage { banner, scanning, creating, complete };

// What a run left: its console output and exit status, each of the four
// files and a new bulletin left unfinished (none when it is not there).
struct Outcome {
    std::string output;
    int exit_status = -1;
    std::optional<std::string> config;
    std::optional<std::string> log;
    std::optional<std::string> work;
    std::optional<std::string> bulletin;
    std::optional<std::string> replacement;
    std::string errors;  // standard error, when the options captured it
};

// Writes the four files into `directory`.
void lay_out_board(const std::string& directory);

// Runs talvek in `directory` as it is and collects what the run left.
Outcome run_in(const std::string& directory, const test_support::RunOptions& options = {});

// Lays out the board afresh in `directory` and runs talvek there under the
// shim with `rules` (TALVEK_FAULTS), logging to `fault_log` when given.
Outcome run_board(const std::string& directory, const std::string& rules, const std::string& fault_log = {},
                  test_support::RunOptions options = {});

// A run with no fault at all, made once: its console lines and bulletin are
// what every failed run is held against.
const Outcome& clean_run();

// Stops the calling test, through ASSERT_NO_FATAL_FAILURE, unless the clean
// run completed: exit status 0, a bulletin, and a console through the
// creating line. Whatever is derived from the clean run needs it whole.
void assert_clean_run_completed();

// The console lines of a complete run up to the end of `stage`, CR LF each.
std::string console_through(Stage stage);

using test_support::masked_locations;
using test_support::report_line;
using test_support::report_locations;

bool is_prefix(const std::string& part, const std::string& whole);

}  // namespace fault_suite
