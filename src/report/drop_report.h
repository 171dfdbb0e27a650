// talvek --report: the sysop's drop report, read from the log talvek.cfg
// names by the same rules as a run, printed on standard output as text, as
// one web page, or as one JSON object. It writes no file and holds nothing
// a run would meet: a report may run beside a run.
#pragma once

#include <cstdint>

struct OpenFiles;

enum class ReportForm : std::uint8_t { text, html, json };

// Opens talvek.cfg and the log in `files`, reads the log once to its end,
// closes both and prints the report. Raises what a run raises for the two
// files (53 for a missing talvek.cfg or log, 62 for a short talvek.cfg, 5
// for a line past the limit, ...), having printed nothing.
void print_drop_report(OpenFiles& files, ReportForm form);
