// Arbitrary bytes as the BBS log, scanned both ways in memory at three
// block sizes (one taken from the first byte, from just over a group up to
// three groups; a small block; the reader's own): the bulk path must hand
// the work file exactly the pairs the line-by-line path does, and fail
// where and as it fails, at every vector width the processor runs at the
// first block size and at its widest at the others; so must the drop
// report's figures, at the first block size. The second byte sets
// the length of a plain line put before the rest, so that one input meets
// the bulk path's groups at many offsets.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "both_ways.h"
#include "common/line_reader.h"
#include "reference/reference_paths.h"
#include "report/bulk_scan.h"
#include "support/drop_figures.h"
#include "support/drop_pairs.h"
#include "support/test_support.h"

namespace {

constexpr std::size_t kSmallBlock = 4096;

std::size_t block_size_for(unsigned char selector)
{
    return kBulkGroupSize + 1 + selector * 2;
}

void check_alike(std::string_view log, std::size_t block_size, const std::vector<VectorWidth>& widths,
                 bool with_figures)
{
    using test_support::ScanWay;
    const test_support::DropPairs reference =
        test_support::copy_drop_pairs(log, block_size, ScanWay::line_by_line);
    for (const VectorWidth width : widths) {
        const test_support::DropPairs bulk =
            test_support::copy_drop_pairs(log, block_size, ScanWay::in_bulk, width);
        if (bulk.failure != reference.failure) {
            std::fprintf(stderr, "block size %zu, width %d: bulk path failed with %u, line by line with %u\n",
                         block_size, static_cast<int>(width), bulk.failure, reference.failure);
            std::abort();
        }
        both_ways::abort_unless_same_bytes(block_size, "work files", reference.work, bulk.work);
    }
    // The drop report reads the log as the scan does, every session line
    // besides: its figures alike both ways, and failing alike.
    if (!with_figures) {
        return;
    }
    using test_support::TallyWay;
    const test_support::FiguresRead figures =
        test_support::figures_of(log, block_size, TallyWay::line_by_line);
    for (const VectorWidth width : widths) {
        const test_support::FiguresRead bulk =
            test_support::figures_of(log, block_size, TallyWay::in_bulk, width);
        if (bulk.failure != figures.failure || figures.failure != reference.failure) {
            std::fprintf(
                stderr,
                "block size %zu, width %d: the report's figures failed with %u in bulk, %u line by line\n",
                block_size, static_cast<int>(width), bulk.failure, figures.failure);
            std::abort();
        }
        both_ways::abort_unless_same_bytes(block_size, "report figures", figures.whole, bulk.whole);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const std::string log =
        std::string(data[1], '-') + "\r\n" + std::string(reinterpret_cast<const char*>(data) + 2, size - 2);
    // Every width at the block size the input chose; at the other two the
    // widest alone, which meets the same block ends.
    static const std::vector<VectorWidth> every_width = usable_vector_widths();
    static const std::vector<VectorWidth> widest = {widest_vector_width()};
    check_alike(log, block_size_for(data[0]), every_width, true);
    check_alike(log, kSmallBlock, widest, false);
    check_alike(log, kReadBlockSize, widest, false);
    return 0;
}
