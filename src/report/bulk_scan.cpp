// The scan's bulk way: the search of a block and its hand-over to the
// reader's byte rules, which take turns over the log.
//
// The byte rules (line_reader.h) read a line up to a CR; an LF right behind
// that CR goes with it. An LF anywhere else is data, and so is a CR right
// behind such an LF. The bulk path must cut out exactly the lines they
// would read, yet it looks at CR and LF only where it takes a line's bytes.
//
// What everything rests on:
//  1. Every search starts at a line start, `from`: the first unread byte of
//     the block, or the byte behind the CR LF of a drop line just taken.
//     Nothing before `from` is read, and nothing before it is ever taken
//     again.
//  2. No byte copied into a pair is NUL, and no byte taken is 0x1A: the
//     group test finds every end mark, which ends the log, and leaves its
//     group to the rules, as a drop line's own test does. A line passed
//     over may hold NULs, which the rules would drop, but only in runs
//     followed by a byte that no marker continues with: dropping such a run
//     joins no marker (a marker made by dropping a run would continue with
//     the byte after it), so the line holds a marker in the bulk path's
//     eyes exactly when it does in the rules'. The group test finds every
//     NUL; a run followed by any other byte leaves its lines to the rules,
//     and a line copied is looked through for NULs when one was passed over
//     in it or after it. Where CR and LF end lines, a NUL changes nothing
//     (a CR behind "LF NUL" ends a line, as the rules read it).
//  3. Every line taken is within the limit: the bulk path passes over no
//     stretch longer than the limit without a CR in it known to end a
//     line, and it measures every line it copies.
//  4. A CR ends a line unless the byte before it is an LF that is data. That
//     LF is data unless it goes with a CR that ends a line, the byte before
//     it. So a run of CR LF pairs takes the answer of the CR that begins it:
//     every CR of the run ends a line when the byte before the run is not an
//     LF (or the run starts at a line start), and every one is data when it
//     is an LF that is data. Worked through, from a line start at 0:
//
//        byte   a  b  CR LF CR LF CR LF c  LF CR LF CR LF d  CR LF
//        at     0  1  2  3  4  5  6  7  8  9  10 11 12 13 14 15 16
//
//     CR 2 ends "ab" (b is no LF) and takes LF 3; CR 4 and CR 6 begin with
//     their run at 2, so they end the empty lines at 4 and 6 and take LF 5
//     and LF 7. LF 9 follows "c", not a CR: it is data, so CR 10, and CR 12
//     with it in the run that begins at 10, are data too: one line of the
//     bytes 8 to 14, "c LF CR LF CR LF d", ended by CR 15, which follows d.
//     A lone CR ("x CR y") ends a line and y begins the next; a lone LF
//     ("x LF y") is data.
//  5. Linear: a byte is looked at a bounded number of times. The group test
//     loads each byte twice (as itself and as the byte after the one
//     before); a closer look at a flagged group five times more at most (the
//     chunk; the bytes after it, for the key and for NUL runs; where a key
//     stands, the marker's first and last bytes). A look back (where the
//     line that holds a marker starts, where the last line end before a
//     stretch stands) goes no further back than `from`, and through a run of
//     CR LF pairs only once, eight pairs a step: the answer of each run is
//     remembered for the block, so the next look back stops where the run
//     was answered, and a run answered as data is passed at once. Each
//     search from `from` ends in a drop line taken (and `from` moves behind
//     it) or in a stop, behind which the byte rules read every line up to
//     the end of what the search looked at (rules_until): the next search
//     starts where they stopped, never before. The drop report's look
//     around a session marker, 64 bytes on either side, is made only for
//     a marker a whole look past the line taken before it, so that no byte
//     is in more than two looks however close the session lines stand.
//
// The vector code lives in bulk_scan_search.h, compiled once for each
// vector width (byte_vector.h); the rest is here, one form for all.
#include "report/bulk_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "common/log_bytes.h"
#include "common/text_bytes.h"
#include "report/bulk_scan_stops.h"
#include "report/pair_copy.h"
#include "report/session_line.h"

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The bulk test looks for the drop marker's key (log_bytes.h), and only
// where it stands, behind the marker's first byte, is the whole marker
// compared.
constexpr std::size_t kKeyOffset = kDropMarker.find(kDropMarkerKey);
constexpr unsigned char kKeyFirst = static_cast<unsigned char>(kDropMarkerKey[0]);
constexpr unsigned char kKeySecond = static_cast<unsigned char>(kDropMarkerKey[1]);
constexpr unsigned char kDropFirst = static_cast<unsigned char>(kDropMarker[0]);
constexpr unsigned char kDropLast = static_cast<unsigned char>(kDropMarker.back());
constexpr std::size_t kKeyToLast = kDropMarker.size() - 1 - kKeyOffset;
// The session marker's first byte, for the vector search from the back.
constexpr unsigned char kSessionFirst = static_cast<unsigned char>(kSessionMarker[0]);

// Whether some marker has `byte` after its first byte: the byte after a NUL
// run must be one for dropping the run to join a marker across it.
constexpr bool continues_a_marker(unsigned char byte)
{
    for (const std::string_view marker : {kSessionMarker, kDropMarker}) {
        if (marker.find(static_cast<char>(byte), 1) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}
static_assert(continues_a_marker('-') && continues_a_marker('R') && !continues_a_marker('D') &&
              !continues_a_marker(']') && !continues_a_marker(kCR));

// CRs at two bytes apart from `low` to `high`, with an LF between each two:
// a run of CR LF pairs, all with the same answer (point 4 above).
struct CrRun {
    std::size_t low = kNone;
    std::size_t high = kNone;

    bool holds(std::size_t cr) const { return low != kNone && low <= cr && cr <= high; }
};

// One block as a search sees it.
struct BlockScan {
    std::string_view block;
    std::size_t from = 0;  // a line start; nothing before it is read
    // The last runs answered, one of each answer, for the whole block: a
    // line start found later is a line start of the same lines.
    CrRun line_end_run;
    CrRun data_run;
    ByteCount& count;
    VectorWidth width;  // bytes a look back takes at a time past the first few
    // The last NUL passed over, none before; every NUL run passed over is
    // followed by a byte no marker continues with.
    std::size_t last_nul = kNone;

    unsigned char at(std::size_t position) const { return static_cast<unsigned char>(block[position]); }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(block.data()); }
};

// Whether [start, end) may hold a NUL that was passed over: looked for
// only when the last one lies at or after `start`.
bool holds_nul(BlockScan& scan, std::size_t start, std::size_t end)
{
    if (scan.last_nul == kNone || scan.last_nul < start) {
        return false;
    }
    count_examined(scan.count, end - start);
    return scan.block.substr(start, end - start).find(static_cast<char>(kNUL)) != kNone;
}

// A stop where the byte rules read from `line_start`, up to the end of what
// the search looked at and at least the line itself.
BulkStop leave_to_byte_rules(std::size_t line_start, std::size_t looked_at_until)
{
    return BulkStop{false, line_start, line_start, std::max(line_start + 1, looked_at_until)};
}

// The end of the group at `group`, or of the block when that comes first.
std::size_t group_end(const BlockScan& scan, std::size_t group)
{
    return std::min(group + kBulkGroupSize, scan.block.size());
}

std::size_t last_cr_far_before(BlockScan& scan, std::size_t low, std::size_t end);

// Bytes a look back for a CR takes as one word before it takes vectors.
constexpr std::size_t kNearLineEnd = sizeof(std::uint64_t);

// Where the last CR of the eight bytes before `end` stands; kNone when
// none is. The bytes are taken as one word and a CR's byte is made zero,
// then each zero byte marked exactly (no borrow runs from byte to byte:
// the low seven bits are added apart from the high one):
//   bytes "ab\rcdefg" as word_at gives them: marks 0x0000000000800000.
std::size_t last_cr_of_eight(const BlockScan& scan, std::size_t end)
{
    const std::uint64_t crs_zero = word_at(scan.block.data() + end - kNearLineEnd) ^ (kEveryByteOne * kCR);
    constexpr std::uint64_t kLowBits = ~kEveryByteHighBit;
    const std::uint64_t crs = ~(((crs_zero & kLowBits) + kLowBits) | crs_zero) & kEveryByteHighBit;
    if (crs == 0) {
        return kNone;
    }
    return end - kNearLineEnd + static_cast<std::size_t>(63 - std::countl_zero(crs)) / 8;
}

// Where the last CR in [low, end) stands; kNone when there is none. This
// looks back from a marker or from the end of a stretch to the line end
// before it: in a run of line ends or before a drop marker (which stands a
// time's width into its line) a few bytes, before a session marker a few
// dozen. The first eight are looked at as one word, the rest a vector a
// step; a look back shorter than a word, a byte at a time.
std::size_t last_cr_before(BlockScan& scan, std::size_t low, std::size_t end)
{
    if (end - low < kNearLineEnd) {
        for (std::size_t at = end; at > low;) {
            --at;
            count_examined(scan.count, 1);
            if (scan.at(at) == kCR) {
                return at;
            }
        }
        return kNone;
    }
    count_examined(scan.count, kNearLineEnd);
    if (const std::size_t cr = last_cr_of_eight(scan, end); cr != kNone) {
        return cr;
    }
    const std::size_t near = end - kNearLineEnd;
    return near == low ? kNone : last_cr_far_before(scan, low, near);
}

// Remembers that the CRs from `low` to `high` of one run have `answer`; a
// run that reaches one already remembered grows it.
void remember_run(BlockScan& scan, std::size_t low, std::size_t high, bool answer)
{
    CrRun& run = answer ? scan.line_end_run : scan.data_run;
    if (run.holds(low)) {
        run.high = std::max(run.high, high);
        return;
    }
    run = CrRun{low, high};
}

// Eight CR LF pairs, as a run of them stands before one of its CRs.
constexpr std::string_view kEightPairs = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";

// Whether the sixteen bytes before `at` are eight CR LF pairs: then the
// CR eight pairs back has the answer of the CR at `at`.
bool eight_pairs_before(BlockScan& scan, std::size_t at)
{
    count_examined(scan.count, kEightPairs.size());
    return scan.block.substr(at - kEightPairs.size(), kEightPairs.size()) == kEightPairs;
}

// The last CR before `at` whose answer is known: the highest CR of a run
// already answered that lies below `at`, or `from`.
std::size_t answered_below(const BlockScan& scan, std::size_t at)
{
    std::size_t floor = scan.from;
    for (const CrRun& run : {scan.line_end_run, scan.data_run}) {
        if (run.low != kNone && run.high < at) {
            floor = std::max(floor, run.high);
        }
    }
    return floor;
}

// Follows a run of CR LF pairs back from the CR at `at` eight pairs a
// step while the run plainly goes on, stopping more than eight pairs short
// of the last CR already answered: the pairs before that are followed one
// at a time. Returns the CR it reached.
std::size_t step_back_over_pairs(BlockScan& scan, std::size_t at)
{
    const std::size_t floor = answered_below(scan, at);
    while (at - floor > kEightPairs.size() && eight_pairs_before(scan, at)) {
        at -= kEightPairs.size();
    }
    return at;
}

// Whether the byte rules end a line at the CR at `cr`, at or after `from`
// (point 4): the run of CR LF pairs before it is followed back to the CR
// that begins it, or to a CR of a run already answered.
bool cr_ends_line(BlockScan& scan, std::size_t cr)
{
    std::size_t at = cr;
    bool answer = true;
    // Most CRs stand behind no LF at all: a run is stepped over eight pairs
    // at a time only once its first pair is behind, and only once, since
    // the CR those steps stop at is at most eight pairs from the run's start
    // or a CR answered.
    bool stepped = false;
    for (;;) {
        if (scan.line_end_run.holds(at) || at == scan.from) {
            break;
        }
        if (scan.data_run.holds(at)) {
            answer = false;
            break;
        }
        count_examined(scan.count, 1);
        if (scan.at(at - 1) != kLF) {
            break;
        }
        // An LF that starts a line, or that follows anything but a CR, is data.
        count_examined(scan.count, 1);
        if (at - 1 == scan.from || scan.at(at - 2) != kCR) {
            answer = false;
            break;
        }
        at -= 2;
        if (!stepped) {
            at = step_back_over_pairs(scan, at);
            stepped = true;
        }
    }
    remember_run(scan, at, cr, answer);
    return answer;
}

// Where the next line starts after a CR that ends one: behind the LF that
// goes with it, if one follows. The byte after the CR must lie in the block.
std::size_t after_line_end(const BlockScan& scan, std::size_t cr)
{
    return scan.at(cr + 1) == kLF ? cr + 2 : cr + 1;
}

// The start of the line behind the CR at `cr`; kNone when that CR is data.
// A CR at `from` or behind anything but an LF plainly ends a line (no run
// of data holds it: every CR of one stands behind an LF), which is
// answered without the look back, and without being remembered: a look
// back that reaches it stops there all the same.
std::size_t line_start_behind(BlockScan& scan, std::size_t cr)
{
    count_examined(scan.count, 1);
    const bool ends_line = cr == scan.from || scan.at(cr - 1) != kLF || cr_ends_line(scan, cr);
    return ends_line ? after_line_end(scan, cr) : kNone;
}

// The last CR in [low, end) known to end a line; kNone when there is
// none. A run answered as data is passed over at once.
std::size_t last_line_end_before(BlockScan& scan, std::size_t low, std::size_t end)
{
    std::size_t cr = last_cr_before(scan, low, end);
    while (cr != kNone && !cr_ends_line(scan, cr)) {
        // Every CR of the run it answered is data too: the next to ask is
        // the last one before the run.
        const std::size_t below = std::max(low, std::min(cr, scan.data_run.low));
        cr = below == low ? kNone : last_cr_before(scan, low, below);
    }
    return cr;
}

// The start of the line that holds `position`, which must lie in the block:
// behind the last CR before it when that CR ends a line, `from` when no CR
// stands between. kNone when that CR is data, so that the line began
// further back than the bulk path follows it. (It returns a plain offset,
// not a std::optional: an optional returned in two registers and then
// stored to memory one half at a time stalled the caller on every drop.)
std::size_t known_line_start(BlockScan& scan, std::size_t position)
{
    const std::size_t cr = last_cr_before(scan, scan.from, position);
    return cr == kNone ? scan.from : line_start_behind(scan, cr);
}

// A line start at or before `position` for the byte rules to read on from:
// where the line that holds it starts, or `from` when that is not known.
std::size_t line_start_of(BlockScan& scan, std::size_t position)
{
    const std::size_t start = known_line_start(scan, position);
    return start == kNone ? scan.from : start;
}

// Whether the last line end known before the group that ends at `end`
// leaves the open line within the limit; `open_from` moves behind it.
bool moves_open_line_within_limit(BlockScan& scan, std::size_t& open_from, std::size_t end)
{
    const std::size_t cr = last_line_end_before(scan, open_from, end - kBulkGroupSize);
    if (cr == kNone || end - (cr + 1) > kMaxLineLength) {
        return false;
    }
    open_from = cr + 1;
    return true;
}

// The lines that end inside the stretch up to `end` are within the limit
// when a line end stands no more than the limit before it. `open_from` is
// where the open line began at the latest: the byte behind the last line
// end known. True when that still holds for a stretch up to `end` (moving
// `open_from` up to the last line end before `end` if need be). Nearly every
// group passes the first test, which is kept small enough to cost no call.
inline bool within_line_limit(BlockScan& scan, std::size_t& open_from, std::size_t end)
{
    return end - open_from <= kMaxLineLength || moves_open_line_within_limit(scan, open_from, end);
}

// The drop line whose marker starts at `marker`, found in the group at
// `group`, if the bulk path may take it: it must begin behind a CR that
// ends a line (or at `from`), hold no NUL, end in CR LF inside the block
// with no other byte the rules treat apart behind the marker, and be
// within the limit. Otherwise the byte rules read it. An LF between its
// start and the marker is data and stays in the line: no CR follows it
// before the marker, and sixteen bytes that are no LF stand between.
BulkStop drop_line_at(BlockScan& scan, std::size_t marker, std::size_t group)
{
    const std::size_t looked_at_until = group_end(scan, group);
    const std::size_t start = known_line_start(scan, marker);
    if (start == kNone) {
        return leave_to_byte_rules(scan.from, looked_at_until);
    }
    if (holds_nul(scan, start, marker)) {
        return leave_to_byte_rules(start, looked_at_until);
    }
    std::size_t end = marker + kDropMarker.size();
    while (end < scan.block.size() && !is_ruled_byte(scan.at(end))) {
        ++end;
    }
    count_examined(scan.count, end - marker);
    if (!line_end_at(scan.block, end) || end - start > kMaxLineLength) {
        return leave_to_byte_rules(start, looked_at_until);
    }
    return BulkStop{true, start, end, looked_at_until};
}

// Whether the drop marker starts at `marker`, which must leave room for it
// in the block.
bool drop_marker_at(BlockScan& scan, std::size_t marker)
{
    count_examined(scan.count, kDropMarker.size());
    return scan.block.substr(marker, kDropMarker.size()) == kDropMarker;
}

// Whether a key (kDropMarkerKey) at `key` in the group at `group` stops the search:
// when a drop marker that the bulk path must look at holds it, and then
// the stop goes to `stop`. A marker that would begin before `from` cannot
// be one, since `from` starts a line. (The stop is written where the caller
// keeps it, not answered: a record answered and then copied whole is read
// back before its parts have reached memory, which stalls on every drop.)
bool stop_at_key(BlockScan& scan, std::size_t key, std::size_t group, BulkStop& stop)
{
    if (key < scan.from + kKeyOffset) {
        return false;
    }
    const std::size_t marker = key - kKeyOffset;
    if (marker + kDropMarker.size() > scan.block.size()) {
        stop = leave_to_byte_rules(line_start_of(scan, marker), group_end(scan, group));
        return true;
    }
    if (drop_marker_at(scan, marker)) {
        stop = drop_line_at(scan, marker, group);
        return true;
    }
    return false;
}

// The stop at the end mark or a NUL in the group at `group`: the byte rules
// read from the line that holds the group's start to the end of the group,
// where more NULs are likely, so that a log full of them is not searched
// group by group for every line; at the end mark they end the log.
BulkStop stop_at_ruled_byte(BlockScan& scan, std::size_t group)
{
    return leave_to_byte_rules(line_start_of(scan, group), group_end(scan, group));
}

// Whether a session marker starts at `start` of `block`: its bytes
// compared as one, where the block holds them.
bool session_marker_at(BlockScan& scan, std::size_t start)
{
    count_examined(scan.count, kSessionMarker.size());
    return kSessionMarker.size() <= scan.block.size() - std::min(start, scan.block.size()) &&
           std::memcmp(scan.block.data() + start, kSessionMarker.data(), kSessionMarker.size()) == 0;
}

// The session line [start, line_end) of the block, if the bulk path may
// take it: its start known (kNone: it is not), its end not right behind
// an LF (the rules would take such a CR as data), and no NUL in it (the
// rules drop NULs from a line).
SessionSearch session_line_between(BlockScan& scan, std::size_t start, std::size_t line_end)
{
    if (start == kNone || scan.at(line_end - 1) == kLF || holds_nul(scan, start, line_end)) {
        return SessionSearch{false, std::nullopt};
    }
    return SessionSearch{true, scan.block.substr(start, line_end - start)};
}

// The line in [from, end) that holds the session marker at `marker`: from
// behind the line end before it (or `from`) to the first CR after it (or
// `end`, which ends a line), if the bulk path may take it.
SessionSearch line_holding_marker(BlockScan& scan, std::size_t end, std::size_t marker)
{
    assert(marker >= scan.from && marker < end);
    const std::size_t start = known_line_start(scan, marker);
    const std::size_t line_end =
        std::min(scan.block.substr(0, end).find(static_cast<char>(kCR), marker), end);
    count_examined(scan.count, line_end - marker);
    return session_line_between(scan, start, line_end);
}

// Puts a session line found for the drop report after the others; false
// when it cannot be known in bulk. `last_line_end` moves behind it.
bool take_session_line(BlockScan& scan, const SessionSearch& session, BracketsSeen brackets,
                       MarkedLines& marked, std::size_t& last_line_end)
{
    if (!session.known) {
        return false;
    }
    marked.lines.push_back({*session.line, false, brackets});
    last_line_end = static_cast<std::size_t>(session.line->data() - scan.block.data()) + session.line->size();
    return true;
}

}  // namespace

// ---------------------------------------------------------------- the vector code, once per width

namespace {
namespace one_byte {
using Lanes = OneByteLanes;
#include "report/bulk_scan_search.h"
}  // namespace one_byte
}  // namespace

#if defined(TALVEK_X86_VECTORS)
TALVEK_BEGIN_SSE2_CODE
namespace {
namespace x86_sse2 {
using Lanes = Sse2Lanes;
#include "report/bulk_scan_search.h"
}  // namespace x86_sse2
}  // namespace
TALVEK_END_VECTOR_CODE

TALVEK_BEGIN_AVX2_CODE
namespace {
namespace x86_avx2 {
using Lanes = Avx2Lanes;
#include "report/bulk_scan_search.h"
}  // namespace x86_avx2
}  // namespace
TALVEK_END_VECTOR_CODE
#endif

#if defined(TALVEK_ARM_VECTORS)
TALVEK_BEGIN_NEON_CODE
namespace {
namespace arm_neon {
using Lanes = NeonLanes;
#include "report/bulk_scan_search.h"
}  // namespace arm_neon
}  // namespace
TALVEK_END_VECTOR_CODE
#endif

namespace {

// The first stop of the search from `from`, into `stop`.
void find_drop_line(BlockScan& scan, VectorWidth width, BulkStop& stop)
{
    switch (width) {
    case VectorWidth::one_byte:
        one_byte::find_drop_line(scan, stop);
        return;
#if defined(TALVEK_X86_VECTORS)
    case VectorWidth::x86_sse2:
        x86_sse2::find_drop_line(scan, stop);
        return;
    case VectorWidth::x86_avx2:
        x86_avx2::find_drop_line(scan, stop);
        return;
#endif
#if defined(TALVEK_ARM_VECTORS)
    case VectorWidth::arm_neon:
        arm_neon::find_drop_line(scan, stop);
        return;
#endif
    }
    one_byte::find_drop_line(scan, stop);
}

std::size_t last_session_marker(BlockScan& scan, std::size_t end, VectorWidth width)
{
    switch (width) {
    case VectorWidth::one_byte:
        return one_byte::last_session_marker(scan, end);
#if defined(TALVEK_X86_VECTORS)
    case VectorWidth::x86_sse2:
        return x86_sse2::last_session_marker(scan, end);
    case VectorWidth::x86_avx2:
        return x86_avx2::last_session_marker(scan, end);
#endif
#if defined(TALVEK_ARM_VECTORS)
    case VectorWidth::arm_neon:
        return arm_neon::last_session_marker(scan, end);
#endif
    }
    return one_byte::last_session_marker(scan, end);
}

std::size_t last_cr_far_before(BlockScan& scan, std::size_t low, std::size_t end)
{
    switch (scan.width) {
    case VectorWidth::one_byte:
        return one_byte::last_cr_in(scan, low, end);
#if defined(TALVEK_X86_VECTORS)
    case VectorWidth::x86_sse2:
        return x86_sse2::last_cr_in(scan, low, end);
    case VectorWidth::x86_avx2:
        return x86_avx2::last_cr_in(scan, low, end);
#endif
#if defined(TALVEK_ARM_VECTORS)
    case VectorWidth::arm_neon:
        return arm_neon::last_cr_in(scan, low, end);
#endif
    }
    return one_byte::last_cr_in(scan, low, end);
}

SessionSearch session_line_before(BlockScan& scan, std::size_t end, VectorWidth width)
{
    const std::size_t marker = last_session_marker(scan, end, width);
    if (marker == kNone) {
        return SessionSearch{true, std::nullopt};
    }
    return line_holding_marker(scan, end, marker);
}

// ---------------------------------------------------------------- the hand-over

// Leaves the reader to the byte rules at `line_start` of the block, which
// read every line that starts before `rules_until`; the last session line
// found in the block is copied out first. Returns the read offset up to
// which they do; the current offset when the block is used up.
std::uint64_t hand_over(TextLineReader& log, BulkScan& bulk, std::size_t block_size,
                        std::optional<std::string_view> session_in_block, std::size_t line_start,
                        std::size_t rules_until)
{
    if (session_in_block) {
        bulk.copy.session_line.assign(*session_in_block);
    }
    pass_over_lines(log, line_start);
    return line_start < block_size ? read_offset(log) + (rules_until - line_start) : read_offset(log);
}

}  // namespace

std::uint64_t take_block_in_bulk(TextLineReader& log, BulkScan& bulk, const std::source_location& where)
{
    const std::string_view whole_block = unread_block_bytes(log);
    BlockScan scan{whole_block, 0, {}, {}, log.tally, bulk.width};
    // A session line found in the block is copied out only when the block
    // is left; until then the pairs are written from the block itself.
    std::optional<std::string_view> session_in_block;
    for (;;) {
        BulkStop stop;
        find_drop_line(scan, bulk.width, stop);
        // The session line is looked for only now, from the back, over the
        // lines taken since the last drop, the drop line included (it may
        // hold both markers).
        const SessionSearch session =
            session_line_before(scan, stop.drop_line ? stop.line_end : stop.line_start, bulk.width);
        if (!session.known) {
            // The byte rules read the lines since the last drop, up to and
            // with the line where the bulk path stopped and on to the end of
            // what it looked at.
            return hand_over(log, bulk, whole_block.size(), session_in_block, scan.from, stop.rules_until);
        }
        if (session.line) {
            session_in_block = session.line;
        }
        if (!stop.drop_line) {
            return hand_over(log, bulk, whole_block.size(), session_in_block, stop.line_start,
                             stop.rules_until);
        }
        write_pair(bulk.copy, session_in_block ? *session_in_block : std::string_view(bulk.copy.session_line),
                   scan.block.substr(stop.line_start, stop.line_end - stop.line_start), where);
        scan.from = stop.line_end + kLineEnd.size();
    }
}

namespace {

// Every session line in [from, end) of the block, into `marked.lines` in
// log order; false when where one of them begins or ends cannot be known
// in bulk.
bool every_session_line_before(BlockScan& scan, std::size_t end, VectorWidth width, MarkedLines& marked)
{
    switch (width) {
    case VectorWidth::one_byte:
        return one_byte::every_session_line(scan, end, marked);
#if defined(TALVEK_X86_VECTORS)
    case VectorWidth::x86_sse2:
        return x86_sse2::every_session_line(scan, end, marked);
    case VectorWidth::x86_avx2:
        return x86_avx2::every_session_line(scan, end, marked);
#endif
#if defined(TALVEK_ARM_VECTORS)
    case VectorWidth::arm_neon:
        return arm_neon::every_session_line(scan, end, marked);
#endif
    }
    return one_byte::every_session_line(scan, end, marked);
}

}  // namespace

std::uint64_t mark_block_in_bulk(TextLineReader& log, MarkedLines& marked, VectorWidth width)
{
    const std::string_view whole_block = unread_block_bytes(log);
    BlockScan scan{whole_block, 0, {}, {}, log.tally, width};
    std::vector<MarkedLine>& lines = marked.lines;
    lines.clear();
    for (;;) {
        BulkStop stop;
        find_drop_line(scan, width, stop);
        // The session lines since the last drop, the drop line included.
        const std::size_t found = lines.size();
        const bool known =
            every_session_line_before(scan, stop.drop_line ? stop.line_end : stop.line_start, width, marked);
        // Where the byte rules read on: from the first line since the last
        // drop when a session line among them is not known, from the line
        // the bulk path stopped at when that is no drop line.
        std::size_t line_start = stop.line_start;
        if (!known) {
            lines.resize(found);
            line_start = scan.from;
        }
        if (!known || !stop.drop_line) {
            pass_over_lines(log, line_start);
            return line_start < whole_block.size() ? read_offset(log) + (stop.rules_until - line_start)
                                                   : read_offset(log);
        }
        lines.push_back({scan.block.substr(stop.line_start, stop.line_end - stop.line_start), true, {}});
        scan.from = stop.line_end + kLineEnd.size();
    }
}

BulkStop find_drop_line_in_bulk(std::string_view block, std::size_t from, VectorWidth width, ByteCount& count)
{
    BlockScan scan{block, from, {}, {}, count, width};
    BulkStop stop;
    find_drop_line(scan, width, stop);
    return stop;
}

SessionSearch last_session_line(std::string_view block, std::size_t from, std::size_t end, VectorWidth width,
                                ByteCount& count)
{
    BlockScan scan{block, from, {}, {}, count, width};
    return session_line_before(scan, end, width);
}
