// The bulletin stage: from the work file, the display file the board shows
// its callers (heading with board name and since-date, one line per caller
// who dropped carrier, the total), then the work file is deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "report/config.h"

// Opens the work file and creates the bulletin, both in `files`, reads the work file once for
// the since-date and once for the body, closes both and deletes the work
// file. Raises what those operations raise (55 when the bulletin names the
// work file, which is open then).
void write_bulletin(OpenFiles& files, const RunConfig& config);

// The since-date: the last 13 bytes of the first line holding a day
// marker ("Sun," to "Sat,"), the whole line when shorter; empty when no
// line holds one. The plain lines of each block (as the body's bulk path
// tells them) that hold no comma behind a day's name are passed over
// unread, and the reader's byte rules read the rest. A work file of drops
// without dates has no dated line, and is read to its end.
std::string find_since_date_in_bulk(TextLineReader& work);

// The body over the open work file: one user line for every line that
// names a caller, written to `bulletin`; returns how many it wrote. The
// lines of each block that hold no byte below 0x20 are taken from the block
// as they stand, and the reader's byte rules read the rest.
std::uint64_t write_user_lines_in_bulk(TextLineReader& work, TextFileWriter& bulletin);

// " 12 ": the count as it stands on the total line.
std::string count_text(std::uint64_t count);
