// The scan's two ways over one log file side by side: what each hands the
// work file, and the failure it ends with, so a test or a fuzz target can
// hold the bulk path to the line-by-line one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_vector.h"
#include "common/file_writer.h"
#include "common/line_reader.h"
#include "reference/reference_paths.h"
#include "report/scan_log.h"
#include "support/byte_files.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace test_support {

enum class ScanWay { line_by_line, in_bulk };

struct DropPairs {
    std::string work;         // the work file's bytes, also after a failure
    std::uint16_t failure{};  // 0 when the scan ran to the end of the log

    bool operator==(const DropPairs&) const = default;
};

// Scans `log`, handed over in `block_size`-byte blocks, into a work file
// of its own: its bytes, all that was handed to the writer before a failure
// included. In bulk, `width` bytes
// at a time. `tally`, when given, gets how often the log's bytes were
// looked at (in a build that counts them).
inline DropPairs copy_drop_pairs(std::string_view log, std::size_t block_size, ScanWay way,
                                 VectorWidth width = widest_vector_width(), ByteCount* tally = nullptr)
{
    BytesReader reader(log, block_size);
    BytesWriter work;
    DropPairs pairs;
    pairs.failure = failure_number_of([&] {
        if (way == ScanWay::in_bulk) {
            copy_drop_pairs_in_bulk(reader, work, width);
        } else {
            copy_drop_pairs_line_by_line(reader, work);
        }
    });
    if (tally != nullptr) {
        *tally = reader.reader.tally;
    }
    // A failure leaves what was handed to the writer, as a run's report
    // flushes what is pending.
    close_writer(work);
    close_reader(reader);
    pairs.work = written_bytes(work);
    return pairs;
}

}  // namespace test_support
