#include "report/bulk_scan.h"

#include <algorithm>
#include <experimental/simd>
#include <utility>

#include "common/line_reader.h"
#include "common/text_bytes.h"
#include "report/scan_log.h"

namespace {

namespace stdx = std::experimental;
// As wide as the machine the program is built for takes without asking for
// more: 16 bytes on any x86-64.
using ByteVector = stdx::native_simd<unsigned char>;
using ByteMask = ByteVector::mask_type;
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

ByteVector load(const unsigned char* bytes)
{
    return ByteVector(bytes, stdx::element_aligned);
}

ByteVector all(unsigned char byte)
{
    return ByteVector(byte);
}

const unsigned char* bytes_of(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The bytes that carry a byte rule of their own, and the drop marker's key,
// are rare in a log. The first test of a group only asks whether any of
// them is there, folding everything into one running minimum that reaches
// zero at the first such byte; only a group where it does gets the closer
// look. Both read the group's bytes and one more, so that a CR at its end
// is seen with the byte that follows it.
void fold_chunk(const unsigned char* bytes, ByteVector& rare)
{
    const ByteVector here = load(bytes);
    const ByteVector next = load(bytes + 1);
    const ByteVector not_key = (here ^ all(kKeyFirst)) | (next ^ all(kKeySecond));
    rare = min(rare, min(not_key, min(here, here ^ all(kEndOfFileMark))));
    // A CR without an LF behind it, or an LF without a CR before it.
    where((here == all(kCR)) != (next == all(kLF)), rare) = 0;
}

bool needs_closer_look(const unsigned char* group)
{
    // Two chunks a step, each into a minimum of its own, so that the steps
    // do not wait on one another.
    ByteVector rare_even(0xFF);
    ByteVector rare_odd(0xFF);
    for (std::size_t offset = 0; offset < kBulkGroupSize; offset += 2 * ByteVector::size()) {
        fold_chunk(group + offset, rare_even);
        fold_chunk(group + offset + ByteVector::size(), rare_odd);
    }
    return stdx::any_of(min(rare_even, rare_odd) == all(0));
}

// A byte the plain CR LF rule does not cover, in the lanes of `here`: a CR
// not followed by LF, an LF (in the lanes of `next`) without a CR before
// it, NUL or 0x1A.
ByteMask irregular_bytes(const ByteVector& here, const ByteVector& next)
{
    return ((here == all(kCR)) != (next == all(kLF))) | (here == all(kNUL)) | (here == all(kEndOfFileMark));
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
        const ByteMask crs = load(bytes + end - ByteVector::size()) == all(kCR);
        if (stdx::any_of(crs)) {
            return end - ByteVector::size() + static_cast<std::size_t>(stdx::find_last_set(crs));
        }
        end -= ByteVector::size();
    }
    const std::size_t cr = block.substr(from, end - from).rfind(static_cast<char>(kCR));
    return cr == std::string_view::npos ? cr : from + cr;
}

// The start of the line that holds `position`, looking back no further
// than `from`. Every byte before `position` must already be known to
// follow the plain CR LF rule, so a line starts just behind each CR LF.
std::size_t line_start_of(std::string_view block, std::size_t from, std::size_t position)
{
    if (position <= from) {
        return from;
    }
    const std::size_t cr = last_cr_before(block, from, position);
    return cr == std::string_view::npos ? from : cr + kLineEnd.size();
}

// The whole line around `position` in lines that follow the plain CR LF
// rule, without its line end.
std::string_view line_holding(std::string_view lines, std::size_t position)
{
    const std::size_t cr_before = last_cr_before(lines, 0, position);
    const std::size_t start = cr_before == std::string_view::npos ? 0 : cr_before + kLineEnd.size();
    const std::size_t end = std::min(lines.find(static_cast<char>(kCR), position), lines.size());
    return lines.substr(start, end - start);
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

constexpr bool is_ruled_byte(unsigned char byte)
{
    return byte == kCR || byte == kLF || byte == kNUL || byte == kEndOfFileMark;
}

// The drop line whose marker starts at `marker`, if the bulk path may take
// it: the rest of the line must end in CR LF inside the block with no other
// byte the rules treat apart before it, and the line must be within the
// limit. Otherwise the byte rules read it from its start.
BulkStop drop_line_at(std::string_view block, std::size_t from, std::size_t marker)
{
    const std::size_t start = line_start_of(block, from, marker);
    std::size_t end = marker + kDropMarker.size();
    while (end < block.size() && !is_ruled_byte(static_cast<unsigned char>(block[end]))) {
        ++end;
    }
    const bool ends_in_crlf = end + 1 < block.size() && block.substr(end, kLineEnd.size()) == kLineEnd;
    if (!ends_in_crlf || end - start > kMaxLineLength) {
        return byte_rules_at(start);
    }
    return BulkStop{true, start, end};
}

// The closer look at a group the first test flagged, sixteen bytes at a
// time and in order: a byte the plain CR LF rule does not cover leaves the
// line that holds the group's start to the byte rules; a "PP" that is part
// of a whole drop marker gives its drop line. With neither, the group is
// plain after all. A marker that would begin before `from` cannot be one,
// since `from` starts a line.
std::optional<BulkStop> look_into_group(std::string_view block, std::size_t from, std::size_t group)
{
    for (std::size_t chunk = group; chunk < group + kBulkGroupSize; chunk += ByteVector::size()) {
        const ByteVector here = load(bytes_of(block) + chunk);
        const ByteVector next = load(bytes_of(block) + chunk + 1);
        if (stdx::any_of(irregular_bytes(here, next))) {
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

}  // namespace

BulkStop find_drop_line_in_bulk(std::string_view block, std::size_t from)
{
    // An LF at the very start of a line is data; the group test only sees
    // an LF with the byte before it.
    if (from < block.size() && static_cast<unsigned char>(block[from]) == kLF) {
        return byte_rules_for_group(from, from);
    }
    // No line still open at `group` began before this, so every line that
    // ends in a tested group is within the limit. It is moved up to the
    // last CR only when a group could otherwise take a line past the limit:
    // lines are short, and the search from the back stops at the first CR.
    std::size_t open_line_bound = from;
    std::size_t group = from;
    for (; group + kBulkGroupSize < block.size(); group += kBulkGroupSize) {
        if (group + kBulkGroupSize - open_line_bound > kMaxLineLength) {
            const std::size_t cr = last_cr_before(block, open_line_bound, group);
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

std::optional<std::string_view> last_session_line(std::string_view lines)
{
    // From the back, 32 bytes at a time tested for "]" by vector compares;
    // only where one stands is the whole marker compared. A session line is
    // rarely more than a few lines back, but the search may have to cross
    // many.
    if (lines.size() < kSessionMarker.size()) {
        return std::nullopt;
    }
    const unsigned char* bytes = bytes_of(lines);
    constexpr std::size_t kWidth = ByteVector::size();
    // Every marker that starts before `starts_end` is still to be looked for.
    std::size_t starts_end = lines.size() - kSessionMarker.size() + 1;
    while (starts_end >= 2 * kWidth) {
        const std::size_t low = starts_end - 2 * kWidth;
        const ByteMask high_brackets = load(bytes + low + kWidth) == all(kSessionFirst);
        const ByteMask low_brackets = load(bytes + low) == all(kSessionFirst);
        if (stdx::any_of(high_brackets | low_brackets)) {
            for (const auto& [brackets, base] :
                 {std::pair{high_brackets, low + kWidth}, std::pair{low_brackets, low}}) {
                if (const std::optional<std::size_t> start = marker_at_bracket(lines, brackets, base)) {
                    return line_holding(lines, *start);
                }
            }
        }
        starts_end = low;
    }
    if (const std::optional<std::size_t> start = marker_start_from_back(lines, 0, starts_end)) {
        return line_holding(lines, *start);
    }
    return std::nullopt;
}
