// The bulletin as its callers see it, built up from its parts for the tests
// that compare a written bulletin byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/board_name.h"

namespace test_support {

inline std::string spaces(std::size_t count)
{
    return std::string(count, ' ');
}

// Each line followed by `line_end`.
inline std::string lines_ending_in(const std::vector<std::string>& lines, std::string_view line_end)
{
    std::string text;
    for (const std::string& line : lines) {
        text.append(line).append(line_end);
    }
    return text;
}

inline std::string crlf_lines(const std::vector<std::string>& lines)
{
    return lines_ending_in(lines, "\r\n");
}

// The five heading lines.
inline std::string bulletin_heading(const std::string& since_date)
{
    return crlf_lines({"@CLS@@0B@", spaces(9) + "TALVEK 1.00 drop carrier report by Tessaly Software",
                       spaces(9) + "Users Who DROP CARRIER on " + built_in_board_name(),
                       spaces(30) + "SINCE: " + since_date, spaces(13) + std::string(56, '\xCD')});
}

// The one-space line, the total and the pause code.
inline std::string bulletin_total(const std::string& count)
{
    return crlf_lines({" ", spaces(12) + "Total users DROPPING CARRIER:  " + count + " ", "@PAUSE@"});
}

// A user line whose name leaves the column at 31 or before: `fill` spaces
// bring it to 31.
inline std::string filled_user_line(const std::string& name, std::size_t fill, const std::string& time,
                                    const std::string& date)
{
    return spaces(12) + name + spaces(fill) + " DROPPED CARRIER at: " + time + " ON " + date + "\r\n";
}

// A user line whose name carries the column past 31: the fixed text goes on
// the next line, at column 32.
inline std::string broken_user_line(const std::string& name, const std::string& time, const std::string& date)
{
    return spaces(12) + name + "\r\n" + spaces(31) + " DROPPED CARRIER at: " + time + " ON " + date + "\r\n";
}

}  // namespace test_support
