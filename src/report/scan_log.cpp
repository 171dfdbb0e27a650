#include "report/scan_log.h"

#include <cstdint>
#include <source_location>
#include <string>

#include "common/file_names.h"
#include "common/text_bytes.h"
#include "platform/platform.h"

#include "common/open_files.h"
#include "report/bulk_scan.h"
#include "report/pair_copy.h"

void copy_drop_pairs_in_bulk(TextLineReader& log, TextFileWriter& work, VectorWidth width)
{
    PairCopy copy{work, {}, {}};
    BulkScan bulk{copy, width};
    // The bulk way and the byte rules take turns; either may have reached
    // the end mark, so the end is asked for before each turn.
    std::uint64_t byte_rules_until = 0;
    while (!at_end(log)) {
        if (read_offset(log) < byte_rules_until) {
            take_line(copy, read_line(log), std::source_location::current());
        } else {
            byte_rules_until = take_block_in_bulk(log, bulk);
        }
    }
}

std::string line_end_warning(std::string_view first_block, std::string_view shown_name,
                             std::string_view log_path)
{
    if (first_block.find(static_cast<char>(kLF)) == std::string_view::npos ||
        first_block.find(kLineEnd) != std::string_view::npos) {
        return {};
    }
    return "talvek: " + std::string(shown_name) +
           ": warning: its lines end in LF alone, not in the board's CR LF, so it is read as one line and "
           "its drops are not listed; convert it back with " +
           line_end_conversion(log_path) + "\n";
}

void scan_log(OpenFiles& files, const RunConfig& config)
{
    // The log is opened first, so a missing log leaves an earlier work file
    // as it was.
    TextLineReader& log = open_reader(files, config.log_path);
    keep_as_input(files, log);
    TextFileWriter& work = create_writer(files, kWorkFileName);
    // Only the first block is looked at, as the scan reads it anyway: the
    // scan itself stays as fast as ever.
    if (!at_end(log)) {
        if (const std::string warning =
                line_end_warning(unread_block_bytes(log), log.shown_name, config.log_path);
            !warning.empty()) {
            platform::write_standard_error(warning);
        }
    }
    copy_drop_pairs_in_bulk(log, work, widest_vector_width());
    close_reader(log);
    close_writer(work);
}
