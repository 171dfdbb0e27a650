// What the command line asks for. No arguments, or any others: the run
// goes ahead as without them. --help or --version given alone: the text to
// print instead of running. --board-name NAME with --output FILE (and
// --force, to replace a file already there): a copy of the program that
// carries another board name, written instead of running; the only other
// run that writes no bulletin and touches no board file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/drop_report.h"

// The status of a command line that asks for a copy and cannot be
// followed, and of a copy that cannot be written.
inline constexpr int kExitRefused = 2;

struct BoardNameCopy {
    std::string board_name;  // in the system's character set, as given
    std::string output;      // the copy's file name, as given
    bool replace = false;    // --force: a file already there may be replaced
};

struct CommandLine {
    std::optional<std::string> answer;   // --help or --version: printed, status 0
    std::optional<BoardNameCopy> copy;   // --board-name and --output
    std::optional<std::string> refusal;  // a copy or a report asked for wrongly: why, for standard error
    std::optional<ReportForm> report;    // --report: the form asked for
};

// `arguments` are those after the program's name, in the system's
// character set.
CommandLine read_command_line(const std::vector<std::string>& arguments);
