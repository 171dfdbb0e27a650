#include "report/scan_log.h"

#include <array>
#include <cstdint>
#include <string>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "common/open_files.h"

namespace {

// Every log line is searched for both markers, so the searches are tuned
// to them: the session marker starts with a byte that is rare in a log, and
// the drop marker is long enough to skip most of a line (Horspool's rule).
bool contains_session_marker(std::string_view line)
{
    return line.find(kSessionMarker) != std::string_view::npos;
}

struct SkipTable {
    std::array<std::uint8_t, 256> skip{};
};

constexpr SkipTable drop_marker_skips()
{
    SkipTable table;
    table.skip.fill(static_cast<std::uint8_t>(kDropMarker.size()));
    for (std::size_t i = 0; i + 1 < kDropMarker.size(); ++i) {
        table.skip[static_cast<unsigned char>(kDropMarker[i])] =
            static_cast<std::uint8_t>(kDropMarker.size() - 1 - i);
    }
    return table;
}

constexpr SkipTable kDropMarkerSkips = drop_marker_skips();

bool contains_drop_marker(std::string_view line)
{
    const std::size_t last = kDropMarker.size() - 1;
    for (std::size_t end = last; end < line.size();) {
        const char byte = line[end];
        if (byte == kDropMarker[last] && line.compare(end - last, last, kDropMarker.substr(0, last)) == 0) {
            return true;
        }
        end += kDropMarkerSkips.skip[static_cast<unsigned char>(byte)];
    }
    return false;
}

void write_work_line(TextFileWriter& work, std::string_view line)
{
    write_text(work, line);
    end_line(work);
}

}  // namespace

void scan_log(OpenFiles& files, const RunConfig& config)
{
    // The log is opened first, so a missing log leaves an earlier work file
    // as it was.
    TextLineReader& log = open_reader(files, config.log_path);
    keep_as_input(files, log);
    TextFileWriter& work = create_writer(files, kWorkFileName);
    std::string session_line;
    while (!at_end(log)) {
        const std::string_view line = read_line(log);
        // A line with both markers is remembered first, then written as both
        // lines of its pair.
        if (contains_session_marker(line)) {
            session_line.assign(line);
        }
        if (contains_drop_marker(line)) {
            write_work_line(work, session_line);
            write_work_line(work, line);
        }
    }
    close_reader(log);
    close_writer(work);
}
