/*
 * Runs the scan, the tally and the bulletin stage one line at a time: each loop tests at_end,
 * reads a line and hands it to a per-line function, while a local record or the caller's figures
 * carry the state between lines.
 */
#include "reference/reference_paths.h"

#include <source_location>

#include "report/bulletin_lines.h"
#include "report/pair_copy.h"

void copy_drop_pairs_line_by_line(TextLineReader& log, TextFileWriter& work)
{
    PairCopy copy{work, {}, {}};
    while (!at_end(log)) {
        take_line(copy, read_line(log), std::source_location::current());
    }
}

void tally_log_line_by_line(TextLineReader& log, DropFigures& figures)
{
    while (!at_end(log)) {
        tally_line(figures, read_line(log), PartsReading::one_by_one);
    }
    finish_figures(figures);
}

std::string find_since_date_line_by_line(TextLineReader& work)
{
    while (!at_end(work)) {
        const std::string_view line = read_line(work);
        if (is_dated(line)) {
            return since_date_in(line);
        }
    }
    return {};
}

std::uint64_t write_user_lines_line_by_line(TextLineReader& work, TextFileWriter& bulletin)
{
    UserLines lines{bulletin, 0, {}, {}};
    while (!at_end(work)) {
        take_work_line(lines, read_line(work));
    }
    return lines.drops;
}

std::vector<VectorWidth> usable_vector_widths()
{
    std::vector<VectorWidth> widths;
    // Steps through the enumerators by adding 1 to their values, so they must be numbered without
    // gaps from narrowest to widest.
    for (auto width = VectorWidth::one_byte; width <= widest_vector_width();
         width = static_cast<VectorWidth>(static_cast<int>(width) + 1)) {
        widths.push_back(width);
    }
    return widths;
}
