// What both ways of the bulletin stage share: the rule that makes a user
// line of a work-file line, and the rule that finds the since-date's line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_writer.h"

// What the body carries from line to line, both ways. A bulletin may list
// millions of drops, and the writer's cost is per text more than per byte,
// so each user line goes to the writer in one piece, whichever way it was
// built.
struct UserLines {
    TextFileWriter& bulletin;
    std::uint64_t drops = 0;
    std::string name;  // the listed name, in a buffer used again for each
    std::string text;  // the user line, in a buffer used again for each
};

// One work-file line as the byte rules read it: the user line it gives, if
// any, written to the bulletin and counted.
void take_work_line(UserLines& lines, std::string_view line);

// Whether a line holds a day marker ("Sun," to "Sat,").
bool is_dated(std::string_view line);

// The since-date a dated line gives: its last 13 bytes, the whole line when
// shorter.
std::string since_date_in(std::string_view dated_line);
