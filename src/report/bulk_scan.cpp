#include "report/bulk_scan.h"

#include <algorithm>
#include <optional>

#include "common/byte_vector.h"
#include "common/line_reader.h"
#include "common/text_bytes.h"
#include "report/scan_log.h"

namespace {

namespace stdx = std::experimental;
static_assert(kBulkGroupSize % (2 * ByteVector::size()) == 0);

// "PP" is the rarest pair of bytes in the drop marker, and every drop
// marker holds it; the bulk test looks for the pair, and only where it
// stands is the whole marker compared.
constexpr std::string_view kDropMarkerKey = "PP";
constexpr std::size_t kKeyOffset = kDropMarker.find(kDropMarkerKey);
constexpr unsigned char kKeyFirst = static_cast<unsigned char>(kDropMarkerKey[0]);
constexpr unsigned char kKeySecond = static_cast<unsigned char>(kDropMarkerKey[1]);
// The session marker's first byte, for the vector search from the back.
constexpr unsigned char kSessionFirst = static_cast<unsigned char>(kSessionMarker[0]);

ByteVector all(unsigned char byte)
{
    return ByteVector(byte);
}

const unsigned char* bytes_of(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// NUL carries a byte rule that no line may hide, and the drop marker's key
// marks where a drop line may be; both are rare in a log. The first test of
// a group only asks whether either is there, folding everything into one
// running minimum that reaches zero at the first such byte; only a group
// where it does gets the closer look. Both read the group's bytes and one
// more, so that a key at its end is seen whole. The end mark is not looked
// for: the block ends before it.
//
// CR and LF are not tested here: they are in every line. Where they stand
// matters only where the scan takes a line's bytes (a drop line, the session
// line before it, the line where the byte rules take over) and for the line
// limit, and each of those proves its own line ends (see cr_ends_line).
ByteVector fold_chunk(const unsigned char* bytes, ByteVector rare)
{
    const ByteVector here = load_bytes(bytes);
    const ByteVector next = load_bytes(bytes + 1);
    const ByteVector not_key = (here ^ all(kKeyFirst)) | (next ^ all(kKeySecond));
    return min(rare, min(not_key, here));
}

bool needs_closer_look(const unsigned char* group)
{
    // Two chunks a step, each into a minimum of its own, so that the steps
    // do not wait on one another. The loop is not unrolled whole: the
    // group's sixteen chunks in flight at once want more vector registers
    // than the machine has, and the constants are then read from memory
    // for every chunk, which costs more than the loop itself.
    ByteVector rare_even(0xFF);
    ByteVector rare_odd(0xFF);
#pragma GCC unroll 2
    for (std::size_t offset = 0; offset < kBulkGroupSize; offset += 2 * ByteVector::size()) {
        rare_even = fold_chunk(group + offset, rare_even);
        rare_odd = fold_chunk(group + offset + ByteVector::size(), rare_odd);
    }
    return stdx::any_of(min(rare_even, rare_odd) == all(0));
}

ByteMask drop_keys(const ByteVector& here, const ByteVector& next)
{
    return (here == all(kKeyFirst)) & (next == all(kKeySecond));
}

BulkStop byte_rules_at(std::size_t line_start)
{
    return BulkStop{false, line_start, line_start, line_start + 1};
}

// At a byte the rules treat apart in the group at `group`.
BulkStop byte_rules_for_group(std::size_t line_start, std::size_t group)
{
    return BulkStop{false, line_start, line_start, std::max(line_start + 1, group + kBulkGroupSize)};
}

// Where the last CR before `end` stands, looking back no further than
// `from`; npos when there is none. Lines are short, but a session line may
// be long and the search runs once for each drop.
std::size_t last_cr_before(std::string_view block, std::size_t from, std::size_t end)
{
    const unsigned char* bytes = bytes_of(block);
    while (end >= from + ByteVector::size()) {
        const ByteMask crs = load_bytes(bytes + end - ByteVector::size()) == all(kCR);
        if (stdx::any_of(crs)) {
            return end - ByteVector::size() + static_cast<std::size_t>(stdx::find_last_set(crs));
        }
        end -= ByteVector::size();
    }
    const std::size_t cr = block.substr(from, end - from).rfind(static_cast<char>(kCR));
    return cr == std::string_view::npos ? cr : from + cr;
}

// How far back a run of CR LF pairs (empty lines) is followed before a CR.
constexpr int kLongestPairRun = 16;

// Whether the byte rules end a line at the CR at `cr`, given that a line
// starts at `from`, at or before it, and that no NUL lies between. A CR is
// data only right behind an LF that is data itself, and an LF is data unless
// it follows a CR that ends a line: so the answer lies in the run of CR LF
// pairs before the CR. A run longer than a few pairs is not taken as proof.
bool cr_ends_line(std::string_view block, std::size_t from, std::size_t cr)
{
    for (int pairs = 0; pairs < kLongestPairRun; ++pairs) {
        if (cr == from || static_cast<unsigned char>(block[cr - 1]) != kLF) {
            return true;
        }
        // An LF that starts a line, or that follows anything but a CR, is data.
        if (cr - 1 == from || static_cast<unsigned char>(block[cr - 2]) != kCR) {
            return false;
        }
        cr -= 2;
    }
    return false;
}

// Where the next line starts after a CR that ends one: behind the LF that
// goes with it, if one follows. The byte after the CR must lie in the block.
std::size_t after_line_end(std::string_view block, std::size_t cr)
{
    return static_cast<unsigned char>(block[cr + 1]) == kLF ? cr + 2 : cr + 1;
}

// The last CR in [bound, end) that provably ends a line, for the line limit;
// npos when there is none.
std::size_t last_line_end_before(std::string_view block, std::size_t from, std::size_t bound, std::size_t end)
{
    std::size_t cr = last_cr_before(block, bound, end);
    while (cr != std::string_view::npos && !cr_ends_line(block, from, cr)) {
        cr = last_cr_before(block, bound, cr);
    }
    return cr;
}

// The start of the line that holds `position`, which must lie in the block,
// given that a line starts at `from`: behind the last CR before it when
// that CR provably ends a line, `from` when no CR stands between. None when
// the CR before it may be data, so that the line may begin further back.
std::optional<std::size_t> proven_line_start(std::string_view block, std::size_t from, std::size_t position)
{
    const std::size_t cr = position <= from ? std::string_view::npos : last_cr_before(block, from, position);
    if (cr == std::string_view::npos) {
        return from;
    }
    if (!cr_ends_line(block, from, cr)) {
        return std::nullopt;
    }
    return after_line_end(block, cr);
}

// A line start at or before `position` for the byte rules to read on from:
// where the line that holds it starts, or `from` when that is not proven.
std::size_t line_start_of(std::string_view block, std::size_t from, std::size_t position)
{
    return proven_line_start(block, from, position).value_or(from);
}

constexpr bool is_ruled_byte(unsigned char byte)
{
    return byte == kCR || byte == kLF || byte == kNUL || byte == kEndOfFileMark;
}

// The drop line whose marker starts at `marker`, if the bulk path may take
// it: it must begin behind a CR that provably ends a line (or at `from`),
// the rest of it must end in CR LF inside the block with no other byte the
// rules treat apart before it, and it must be within the limit. Otherwise
// the byte rules read it from its start, or from `from` when where it starts
// is not proven. An LF between its start and the marker is data and stays
// in the line: no CR follows it before the line's end.
BulkStop drop_line_at(std::string_view block, std::size_t from, std::size_t marker)
{
    const std::optional<std::size_t> proven_start = proven_line_start(block, from, marker);
    if (!proven_start) {
        return BulkStop{false, from, from, marker + 1};
    }
    const std::size_t start = *proven_start;
    std::size_t end = marker + kDropMarker.size();
    while (end < block.size() && !is_ruled_byte(static_cast<unsigned char>(block[end]))) {
        ++end;
    }
    if (!line_end_at(block, end) || end - start > kMaxLineLength) {
        return byte_rules_at(start);
    }
    return BulkStop{true, start, end};
}

// The closer look at a group the first test flagged, sixteen bytes at a
// time and in order: a NUL leaves the line that holds the group's
// start to the byte rules; a "PP" that is part of a whole drop marker gives
// its drop line. With neither, the group is plain after all. A marker that
// would begin before `from` cannot be one, since `from` starts a line.
std::optional<BulkStop> look_into_group(std::string_view block, std::size_t from, std::size_t group)
{
    for (std::size_t chunk = group; chunk < group + kBulkGroupSize; chunk += ByteVector::size()) {
        const ByteVector here = load_bytes(bytes_of(block) + chunk);
        const ByteVector next = load_bytes(bytes_of(block) + chunk + 1);
        if (stdx::any_of(here == all(kNUL))) {
            return byte_rules_for_group(line_start_of(block, from, group), group);
        }
        ByteMask keys = drop_keys(here, next);
        while (stdx::any_of(keys)) {
            const auto lane = static_cast<std::size_t>(stdx::find_first_set(keys));
            keys[lane] = false;
            const std::size_t key = chunk + lane;
            if (key < from + kKeyOffset) {
                continue;
            }
            const std::size_t marker = key - kKeyOffset;
            if (marker + kDropMarker.size() > block.size()) {
                return byte_rules_at(line_start_of(block, from, marker));
            }
            if (block.substr(marker, kDropMarker.size()) == kDropMarker) {
                return drop_line_at(block, from, marker);
            }
        }
    }
    return std::nullopt;
}

// The last start of the session marker in [begin, end), from the back.
std::optional<std::size_t> marker_start_from_back(std::string_view lines, std::size_t begin, std::size_t end)
{
    for (std::size_t start = end; start-- > begin;) {
        if (lines[start] == kSessionMarker[0] &&
            lines.substr(start, kSessionMarker.size()) == kSessionMarker) {
            return start;
        }
    }
    return std::nullopt;
}

// The last session marker that starts at one of the brackets in `brackets`,
// lanes counted from `base`.
std::optional<std::size_t> marker_at_bracket(std::string_view lines, ByteMask brackets, std::size_t base)
{
    while (stdx::any_of(brackets)) {
        const auto lane = static_cast<std::size_t>(stdx::find_last_set(brackets));
        if (lines.substr(base + lane, kSessionMarker.size()) == kSessionMarker) {
            return base + lane;
        }
        brackets[lane] = false;
    }
    return std::nullopt;
}

// Where the last session marker in `lines` starts, searched from the back,
// 64 bytes at a time tested for "]" by vector compares; only where one
// stands is the whole marker compared. A session line is a few hundred
// bytes back from its drop, but the search may have to cross many lines.
std::optional<std::size_t> last_session_marker(std::string_view lines)
{
    if (lines.size() < kSessionMarker.size()) {
        return std::nullopt;
    }
    const unsigned char* bytes = bytes_of(lines);
    constexpr std::size_t kWidth = ByteVector::size();
    constexpr std::size_t kStep = 4 * kWidth;
    // Every marker that starts before `starts_end` is still to be looked for.
    std::size_t starts_end = lines.size() - kSessionMarker.size() + 1;
    while (starts_end >= kStep) {
        const std::size_t low = starts_end - kStep;
        // Zero where a "]" stands: one answer for the 64 bytes, the four
        // chunks looked at one by one only where it is yes.
        const ByteVector brackets_low = min(load_bytes(bytes + low) ^ all(kSessionFirst),
                                            load_bytes(bytes + low + kWidth) ^ all(kSessionFirst));
        const ByteVector brackets_high = min(load_bytes(bytes + low + 2 * kWidth) ^ all(kSessionFirst),
                                             load_bytes(bytes + low + 3 * kWidth) ^ all(kSessionFirst));
        if (stdx::any_of(min(brackets_low, brackets_high) == all(0))) {
            for (std::size_t chunk = low + kStep; chunk > low;) {
                chunk -= kWidth;
                if (const std::optional<std::size_t> start =
                        marker_at_bracket(lines, load_bytes(bytes + chunk) == all(kSessionFirst), chunk)) {
                    return start;
                }
            }
        }
        starts_end = low;
    }
    return marker_start_from_back(lines, 0, starts_end);
}

// The line in [from, end) that holds the session marker at `marker`: from
// behind the line end before it (or `from`) to the first CR after it (or
// `end`, which ends a line), which must not stand right behind an LF: the
// rules would take such a CR as data.
SessionSearch line_holding_marker(std::string_view block, std::size_t from, std::size_t end,
                                  std::size_t marker)
{
    const std::optional<std::size_t> start = proven_line_start(block, from, marker);
    const std::size_t line_end = std::min(block.substr(0, end).find(static_cast<char>(kCR), marker), end);
    if (!start || static_cast<unsigned char>(block[line_end - 1]) == kLF) {
        return SessionSearch{false, std::nullopt};
    }
    return SessionSearch{true, block.substr(*start, line_end - *start)};
}

}  // namespace

BulkStop find_drop_line_in_bulk(std::string_view block, std::size_t from)
{
    // No line still open at `group` began before this, so every line that
    // ends in a tested group is within the limit. It is moved up to the
    // last line end only when a group could otherwise take a line past the
    // limit: lines are short, and the search from the back stops at the
    // first CR that ends one.
    std::size_t open_line_bound = from;
    std::size_t group = from;
    for (; group + kBulkGroupSize < block.size(); group += kBulkGroupSize) {
        if (group + kBulkGroupSize - open_line_bound > kMaxLineLength) {
            const std::size_t cr = last_line_end_before(block, from, open_line_bound, group);
            if (cr == std::string_view::npos || group + kBulkGroupSize - (cr + 1) > kMaxLineLength) {
                return byte_rules_at(line_start_of(block, from, group));
            }
            open_line_bound = cr + 1;
        }
        if (needs_closer_look(bytes_of(block) + group)) {
            if (const std::optional<BulkStop> stop = look_into_group(block, from, group)) {
                return *stop;
            }
        }
    }
    return byte_rules_at(line_start_of(block, from, group));
}

SessionSearch last_session_line(std::string_view block, std::size_t from, std::size_t end)
{
    const std::optional<std::size_t> marker = last_session_marker(block.substr(from, end - from));
    if (!marker) {
        return SessionSearch{true, std::nullopt};
    }
    return line_holding_marker(block, from, end, from + *marker);
}
