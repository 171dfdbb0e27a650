// Arbitrary bytes, read back line by line at a block size
// taken from the first byte, and checked against the plain model of the line
// rules: the same lines, each obeying the rules, 62 exactly when at_end said
// the file was done, and 5 exactly where a line grows past the limit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "byte_rules_model.h"
#include "common/line_reader.h"
#include "common/run_failure.h"
#include "support/byte_files.h"

namespace {

constexpr std::size_t kDirectBlockSizes = 200;
constexpr std::size_t kLargestBlockSize = 600;
constexpr unsigned kLargestSelector = 255;

// 0 picks the reader's own block size; 1 to 200 stand for themselves, and
// the rest spread up to 600 so blocks around 512 are tried as well.
std::size_t block_size_for(unsigned char selector)
{
    if (selector == 0) {
        return kReadBlockSize;
    }
    if (selector <= kDirectBlockSizes) {
        return selector;
    }
    return kDirectBlockSizes + (selector - kDirectBlockSizes) * (kLargestBlockSize - kDirectBlockSizes) /
                                   (kLargestSelector - kDirectBlockSizes);
}

[[noreturn]] void fail(const char* what, std::size_t line_index)
{
    std::fprintf(stderr, "line reader disagrees with the model at line %zu: %s\n", line_index, what);
    std::abort();
}

void check(bool holds, const char* what, std::size_t line_index)
{
    if (!holds) {
        fail(what, line_index);
    }
}

// The model against the file itself: its lines with their ends give back
// what is readable, less the NUL bytes.
void check_model_gives_back_input(const std::vector<model::ModelLine>& lines, std::string_view file)
{
    std::string joined;
    for (const model::ModelLine& line : lines) {
        joined += line.text;
        joined += line.end;
    }
    check(joined == model::without_nul(model::readable_part(file)),
          "lines and ends do not give back the input", lines.size());
}

void read_and_compare(TextLineReader& reader, const std::vector<model::ModelLine>& expected)
{
    for (std::size_t index = 0;; ++index) {
        const bool ended = at_end(reader);
        check(ended == (index == expected.size()), "at_end disagrees", index);
        try {
            const std::string_view line = read_line(reader);
            check(!ended, "read_line gave a line after at_end was true", index);
            check(line.size() <= kMaxLineLength, "line longer than the limit", index);
            check(model::obeys_line_rules(line), "line breaks the line rules", index);
            check(line == expected[index].text, "line differs", index);
        } catch (const RunFailure& failure) {
            if (failure.number == failure::input_past_end) {
                check(ended, "62 before at_end was true", index);
                check(at_end(reader), "at_end false after 62", index);
                return;
            }
            check(failure.number == failure::illegal_function_call, "unexpected failure number", index);
            check(!ended && expected[index].text.size() > kMaxLineLength, "5 for a line within the limit",
                  index);
            return;
        }
        check(expected[index].text.size() <= kMaxLineLength, "no 5 for a line past the limit", index);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t block_size = block_size_for(data[0]);
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::vector<model::ModelLine> expected = model::lines_of(file);
    check_model_gives_back_input(expected, file);

    BytesReader reader(file, block_size);
    read_and_compare(reader, expected);
    close_reader(reader);
    return 0;
}
