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

// The last 13 bytes of the first line holding a day marker ("Sun," to
// "Sat,"), the whole line when shorter; empty when no line holds one. Two
// ways, which give the same and fail alike: line by line, every line goes
// through the reader's byte rules (the reference); in bulk, the plain lines
// of each block (as the body's bulk path tells them) that hold no comma
// behind a day's name are passed over unread, and the byte rules read the
// rest: what write_bulletin uses. A work file of drops without dates has
// no dated line, and is read to its end.
std::string find_since_date_line_by_line(TextLineReader& work);
std::string find_since_date_in_bulk(TextLineReader& work);

// The body's two ways over the open work file: one user line for every
// line that names a caller, written to `bulletin`; both return how many
// they wrote, write the same bytes and fail alike. Line by line, every line
// goes through the reader's byte rules: the reference. In bulk, the lines
// of each block that hold no byte below 0x20 are taken from the block as
// they stand, and the byte rules read the rest: what write_bulletin uses.
std::uint64_t write_user_lines_line_by_line(TextLineReader& work, TextFileWriter& bulletin);
std::uint64_t write_user_lines_in_bulk(TextLineReader& work, TextFileWriter& bulletin);

// " 12 ": the count as it stands on the total line.
std::string count_text(std::uint64_t count);
