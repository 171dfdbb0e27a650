// Helpers for tests of the common services: which failure an operation
// raised.
#pragma once

#include <cstdint>
#include <optional>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "common/open_files.h"
#include "common/run_failure.h"

namespace test_support {

// The RunFailure that `operation` raised, or none when it returned.
template <typename Operation>
std::optional<RunFailure> failure_raised_by(Operation&& operation)
{
    try {
        operation();
    } catch (const RunFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

// The number of the failure `operation` raised; 0 when it returned.
template <typename Operation>
std::uint16_t failure_number_of(Operation&& operation)
{
    const std::optional<RunFailure> failure = failure_raised_by(operation);
    return failure ? failure->number : 0;
}

// What a stage that may have failed leaves open, as a run would leave it:
// its writers, closed so that they write out what they were handed, and
// the reader it read from.
inline void close_what_the_stage_left(OpenFiles& files, TextLineReader& reader)
{
    for (TextFileWriter* writer : open_writers(files)) {
        close_writer(*writer);
    }
    close_reader(reader);
}

// Every file a test left open closed, whatever a close raises: a file
// left open would keep the scratch folder from being removed.
inline void close_every_open_file(OpenFiles& files)
{
    for (TextFileWriter* writer : open_writers(files)) {
        (void)failure_raised_by([&] { close_writer(*writer); });
    }
    for (TextLineReader* reader : open_readers(files)) {
        (void)failure_raised_by([&] { close_reader(*reader); });
    }
}

}  // namespace test_support
