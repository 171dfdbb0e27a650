#include "report/config.h"

#include <source_location>
#include <string>

#include "common/file_names.h"
#include "common/line_reader.h"
#include "common/open_files.h"
#include "common/run_failure.h"
#include "common/text_bytes.h"

namespace {

constexpr std::string_view kNotInBoardFolder = "run talvek in the board's folder, where talvek.cfg is";

// talvek.cfg holds one line only: most often one written with LF line ends,
// which the reader takes for data, so that both paths stand in line 1.
FailureReason missing_second_line(const TextLineReader& file, std::string_view first_line)
{
    if (first_line.find(static_cast<char>(kLF)) != std::string_view::npos) {
        return {file.shown_name, "its lines end in LF alone, so it is read as one line", 0,
                "convert it with " + line_end_conversion(kConfigFileName)};
    }
    return {file.shown_name, "holds one line; it needs two", 0,
            "the log's path on its first line and the bulletin's on its second, each ending in CR LF"};
}

}  // namespace

// talvek.cfg is read with the reader's byte rules: a line ends at CR, an LF
// right behind it going with it, so a file with LF line ends alone is one
// line and the second read_line gives 62. Nothing after the second line is
// read.
ConfigRead read_config(OpenFiles& files)
{
    ConfigRead read;
    // Held open in the table until close_config, through the scan.
    read.file = &open_reader_looked_for(files, kConfigFileName, kNotInBoardFolder);
    // It names the files a run by root reads and replaces.
    refuse_orders_root_cannot_trust(*read.file);
    keep_as_input(files, *read.file);
    RunConfig& config = read.config;
    // Both lines exactly as they stand: spaces and tabs stay part of a path.
    config.log_path = read_line(*read.file);
    // Where the second read_line would find nothing left, the failure it
    // would raise, with what the first line tells of it.
    const std::source_location second_line = std::source_location::current();
    if (at_end(*read.file, second_line)) {
        raise_failure(failure::input_past_end, missing_second_line(*read.file, config.log_path), second_line);
    }
    config.bulletin_path = read_line(*read.file, second_line);
    return read;
}

// A refused close lets the file go before it raises.
void close_config(const ConfigRead& read)
{
    close_reader(*read.file);
}
