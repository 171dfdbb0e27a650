// What the fuzz targets that hold a bulk path to its line-by-line reference
// share: the stop when the two wrote different bytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/test_support.h"

namespace both_ways {

// Ends the run, showing both outputs, when the bulk path wrote other bytes
// than the line-by-line path; `what` names the output ("work files").
inline void abort_unless_same_bytes(std::size_t block_size, const char* what, const std::string& line_by_line,
                                    const std::string& bulk)
{
    if (bulk == line_by_line) {
        return;
    }
    std::fprintf(stderr, "block size %zu: the %s differ\n  line by line: %s\n  bulk:         %s\n",
                 block_size, what, test_support::show_bytes(line_by_line).c_str(),
                 test_support::show_bytes(bulk).c_str());
    std::abort();
}

}  // namespace both_ways
