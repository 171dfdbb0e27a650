// Arbitrary bytes as the work file, its user lines written and its
// since-date found both ways at three block sizes (one taken from the first
// byte, from 1 up to 511; a small block; the reader's own): the bulk path
// must write exactly the bytes the line-by-line path writes, count the same
// callers, find the same since-date, and fail where and as it fails; and no
// display code may form in the user lines.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "both_ways.h"
#include "byte_rules_model.h"
#include "common/line_reader.h"
#include "support/test_support.h"
#include "support/user_lines.h"

namespace {

constexpr std::size_t kSmallBlock = 4096;

std::size_t block_size_for(unsigned char selector)
{
    return 1 + selector * 2;
}

void check_alike(std::string_view work, std::size_t block_size)
{
    using test_support::BodyWay;
    const test_support::UserLineOutput reference =
        test_support::write_user_lines(work, block_size, BodyWay::line_by_line);
    const test_support::UserLineOutput bulk =
        test_support::write_user_lines(work, block_size, BodyWay::in_bulk);
    if (bulk.failure != reference.failure || bulk.drops != reference.drops) {
        std::fprintf(
            stderr,
            "block size %zu: bulk path failed with %u after %llu lines, line by line with %u after %llu\n",
            block_size, bulk.failure, static_cast<unsigned long long>(bulk.drops), reference.failure,
            static_cast<unsigned long long>(reference.drops));
        std::abort();
    }
    both_ways::abort_unless_same_bytes(block_size, "user lines", reference.bulletin, bulk.bulletin);
    if (!model::no_display_code_forms(bulk.bulletin)) {
        std::fprintf(stderr, "block size %zu: a display code in the user lines\n", block_size);
        std::abort();
    }
    const test_support::SinceDateOutput reference_date =
        test_support::find_since_date(work, block_size, BodyWay::line_by_line);
    const test_support::SinceDateOutput bulk_date =
        test_support::find_since_date(work, block_size, BodyWay::in_bulk);
    if (bulk_date.failure != reference_date.failure) {
        std::fprintf(stderr, "block size %zu: since-date in bulk failed with %u, line by line with %u\n",
                     block_size, bulk_date.failure, reference_date.failure);
        std::abort();
    }
    both_ways::abort_unless_same_bytes(block_size, "since-dates", reference_date.since_date,
                                       bulk_date.since_date);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::string_view work(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const std::size_t block_size : {block_size_for(data[0]), kSmallBlock, kReadBlockSize}) {
        check_alike(work, block_size);
    }
    return 0;
}
