// What both ways of the scan carry from line to line and how they hand the
// work file a pair: the last session line read, and each drop line after it.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "common/file_writer.h"

struct PairCopy {
    TextFileWriter& work;
    std::string session_line;  // the last session line read, empty before the first
    std::string pair;          // the pair being written, in a buffer used again for each
};

// Writes the session line and the drop line, each with its line end. A
// failure of the work file is raised at `where`: the scan stage's own place.
void write_pair(PairCopy& copy, std::string_view session_line, std::string_view drop_line,
                const std::source_location& where);

// One line as the byte rules read it: a session line is remembered, and a
// drop line is then written after the session line remembered (so a line
// with both markers is both lines of its pair). The markers are found by the
// standard library's plain search. Failures are raised at `where`.
void take_line(PairCopy& copy, std::string_view line, const std::source_location& where);
