#include "report/scan_log.h"

#include <string>

#include "common/file_writer.h"
#include "common/line_reader.h"

namespace {

bool contains(std::string_view line, std::string_view marker)
{
    return line.find(marker) != std::string_view::npos;
}

void write_work_line(TextFileWriter& work, std::string_view line)
{
    write_text(work, line);
    end_line(work);
}

}  // namespace

void scan_log(const RunConfig& config)
{
    // The log is opened first, so a missing log leaves an earlier work file
    // as it was.
    TextLineReader& log = open_reader(config.log_path);
    TextFileWriter& work = create_writer(kWorkFileName);
    std::string session_line;
    while (!at_end(log)) {
        const std::string_view line = read_line(log);
        // A line with both markers is remembered first, then written as both
        // lines of its pair.
        if (contains(line, kSessionMarker)) {
            session_line.assign(line);
        }
        if (contains(line, kDropMarker)) {
            write_work_line(work, session_line);
            write_work_line(work, line);
        }
    }
    close_reader(log);
    close_writer(work);
}
