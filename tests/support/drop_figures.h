// The drop report's figures read both ways from one log, written out whole
// so that two readings compare byte for byte, for a test or a fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/byte_vector.h"
#include "common/line_reader.h"
#include "reference/reference_paths.h"
#include "report/drop_stats.h"
#include "report/report_json.h"
#include "support/byte_files.h"
#include "support/run_failures.h"

namespace test_support {

enum class TallyWay { line_by_line, in_bulk };

struct FiguresRead {
    DropFigures figures;
    std::string whole;        // every figure, as the JSON form writes them with names byte for byte
    std::uint16_t failure{};  // 0 when the log was read to its end
};

// Each byte as itself, so that the figures' names stand as the log holds
// them.
inline GlyphTable bytes_as_they_are()
{
    GlyphTable table;
    for (std::size_t byte = 0; byte < table.forms.size(); ++byte) {
        table.forms[byte].bytes[0] = static_cast<char>(byte);
        table.forms[byte].size = 1;
    }
    return table;
}

// The figures of `log`, handed over in `block_size`-byte blocks. `tally`,
// when given, gets how often the log's bytes were looked at.
inline FiguresRead figures_of(std::string_view log, std::size_t block_size, TallyWay way,
                              VectorWidth width = widest_vector_width(), ByteCount* tally = nullptr)
{
    BytesReader reader(log, block_size);
    FiguresRead read;
    read.failure = failure_number_of([&] {
        if (way == TallyWay::in_bulk) {
            tally_log_in_bulk(reader, read.figures, width);
        } else {
            tally_log_line_by_line(reader, read.figures);
        }
    });
    if (tally != nullptr) {
        *tally = reader.reader.tally;
    }
    close_reader(reader);
    if (read.failure == 0) {
        read.whole = report_json(read.figures, find_drop_findings(read.figures), bytes_as_they_are());
        // The forms show names inert and trimmed; the table holds them byte
        // for byte, in the order their first sessions came.
        for (const CallerFigures& caller : read.figures.callers) {
            read.whole += std::string(caller_name(read.figures, caller)) + " " +
                          std::to_string(caller.tally.sessions) + " " + std::to_string(caller.tally.drops) +
                          " " + std::to_string(caller.repeats) + "\n";
        }
    }
    return read;
}

// Every line of `work` (a work file's bytes) as the byte rules read it.
inline std::vector<std::string> work_lines(std::string_view work)
{
    BytesReader reader(work);
    std::vector<std::string> lines;
    while (!at_end(reader)) {
        lines.emplace_back(read_line(reader));
    }
    close_reader(reader);
    return lines;
}

// The name the tally takes from a session line, as the user line would
// give it (name_bytes, report/session_line.h): none for a line without one
// or a sysop's.
inline std::optional<std::string> session_name(std::string_view line)
{
    DropFigures figures;
    tally_session_line(figures, line, session_parts(line));
    if (figures.session.caller == kNoCaller) {
        return std::nullopt;
    }
    return std::string(caller_name(figures, figures.callers[figures.session.caller]));
}

}  // namespace test_support
