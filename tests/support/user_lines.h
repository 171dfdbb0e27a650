// The bulletin stage's two ways over one work file side by side: the user
// lines each writes, how many it counts, and the failure it ends with, and
// the since-date each finds, so a test or a fuzz target can hold the bulk
// path to the line-by-line one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "reference/reference_paths.h"
#include "report/bulletin.h"
#include "support/byte_files.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace test_support {

enum class BodyWay { line_by_line, in_bulk };

struct UserLineOutput {
    std::string bulletin;     // the bytes written, also after a failure
    std::uint64_t drops = 0;  // as counted, when no failure came
    std::uint16_t failure{};  // 0 when the body ran to the end of the work file

    bool operator==(const UserLineOutput&) const = default;
};

// Writes the user lines for `work`, handed over in `block_size`-byte
// blocks, into a bulletin of its own: its bytes, all that was handed to the
// writer before a failure included.
// `tally`, when given, gets how often the work file's bytes were looked at.
inline UserLineOutput write_user_lines(std::string_view work, std::size_t block_size, BodyWay way,
                                       ByteCount* tally = nullptr)
{
    BytesReader reader(work, block_size);
    BytesWriter bulletin;
    UserLineOutput output;
    output.failure = failure_number_of([&] {
        output.drops = way == BodyWay::in_bulk ? write_user_lines_in_bulk(reader, bulletin)
                                               : write_user_lines_line_by_line(reader, bulletin);
    });
    // A failure leaves what was handed to the writer, as a run's report
    // flushes what is pending.
    close_writer(bulletin);
    output.bulletin = written_bytes(bulletin);
    if (tally != nullptr) {
        *tally = reader.reader.tally;
    }
    close_reader(reader);
    return output;
}

struct SinceDateOutput {
    std::string since_date;   // as found, when no failure came
    std::uint16_t failure{};  // 0 when the search ended

    bool operator==(const SinceDateOutput&) const = default;
};

// The since-date of `work`, handed over in `block_size`-byte blocks, found
// one way or the other; `tally` as for write_user_lines.
inline SinceDateOutput find_since_date(std::string_view work, std::size_t block_size, BodyWay way,
                                       ByteCount* tally = nullptr)
{
    BytesReader reader(work, block_size);
    SinceDateOutput output;
    output.failure = failure_number_of([&] {
        output.since_date =
            way == BodyWay::in_bulk ? find_since_date_in_bulk(reader) : find_since_date_line_by_line(reader);
    });
    if (tally != nullptr) {
        *tally = reader.reader.tally;
    }
    close_reader(reader);
    return output;
}

}  // namespace test_support
