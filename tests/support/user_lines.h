// The bulletin body's two ways over one work file side by side: the user
// lines each writes, how many it counts, and the failure it ends with, so a
// test or a fuzz target can hold the bulk path to the line-by-line one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "common/open_files.h"
#include "report/bulletin.h"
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
// blocks, into the file `bulletin_path`.
inline UserLineOutput write_user_lines(std::string_view work, const std::string& bulletin_path,
                                       std::size_t block_size, BodyWay way)
{
    OpenFiles files;
    TextLineReader reader = reader_over_bytes(work, block_size);
    UserLineOutput output;
    output.failure = failure_number_of([&] {
        TextFileWriter& bulletin = create_writer(files, bulletin_path);
        output.drops = way == BodyWay::in_bulk ? write_user_lines_in_bulk(reader, bulletin)
                                               : write_user_lines_line_by_line(reader, bulletin);
        close_writer(bulletin);
    });
    // A failure leaves the bulletin open, as a run does.
    close_what_the_stage_left(files, reader);
    output.bulletin = read_file(bulletin_path);
    return output;
}

}  // namespace test_support
