#include "report/scan_log.h"

#include <cstdint>
#include <source_location>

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

void scan_log(OpenFiles& files, const RunConfig& config)
{
    // The log is opened first, so a missing log leaves an earlier work file
    // as it was.
    TextLineReader& log = open_reader(files, config.log_path);
    keep_as_input(files, log);
    TextFileWriter& work = create_writer(files, kWorkFileName);
    copy_drop_pairs_in_bulk(log, work, widest_vector_width());
    close_reader(log);
    close_writer(work);
}
