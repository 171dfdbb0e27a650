// The bulk scan's vector searches, written once over `Lanes` (see
// byte_vector.h) and included by bulk_scan.cpp once for every vector
// width, each time inside a namespace of its own where `Lanes` names that
// width, between the width's own begin and end of vector code. Everything
// else they use is bulk_scan.cpp's, one form for every width. No include
// guard: included more than once on purpose.

static_assert(kBulkGroupSize % (2 * Lanes::kWidth) == 0);

// NUL and the end mark carry byte rules that no line may hide, and the drop
// marker's key marks where a drop line may be; all are rare in a log. The
// first test of a group only asks whether one is there, folding everything
// into one running minimum that reaches zero at the first such byte (the
// end mark made zero by an exclusive or); only a group where it does gets
// the closer look. Both read the group's bytes and one more, so that a key
// at its end is seen whole.
//
// CR and LF are not tested here: they are in every line. Where they stand
// matters only where the scan takes a line's bytes (a drop line, the session
// line before it, the line where the byte rules take over) and for the line
// limit, and each of those checks its own line ends.
inline Lanes::Vector fold_chunk(const unsigned char* bytes, Lanes::Vector rare)
{
    const Lanes::Vector here = Lanes::load(bytes);
    const Lanes::Vector next = Lanes::load(bytes + 1);
    const Lanes::Vector not_key = Lanes::bit_or(Lanes::bit_xor(here, Lanes::splat(kKeyFirst)),
                                                Lanes::bit_xor(next, Lanes::splat(kKeySecond)));
    const Lanes::Vector not_end_mark = Lanes::bit_xor(here, Lanes::splat(kEndOfFileMark));
    return Lanes::min(rare, Lanes::min(not_key, Lanes::min(here, not_end_mark)));
}

inline bool needs_closer_look(BlockScan& scan, std::size_t group)
{
    // Two chunks a step, each into a minimum of its own, so that the steps
    // do not wait on one another. The loop is not unrolled whole: the
    // group's chunks in flight at once would want more vector registers
    // than the machine has, and the constants would then be read from
    // memory for every chunk, which costs more than the loop itself.
    const unsigned char* const bytes = scan.bytes() + group;
    count_examined(scan.count, 2 * kBulkGroupSize);
    Lanes::Vector rare_even = Lanes::splat(0xFF);
    Lanes::Vector rare_odd = Lanes::splat(0xFF);
#pragma GCC unroll 2
    for (std::size_t offset = 0; offset < kBulkGroupSize; offset += 2 * Lanes::kWidth) {
        rare_even = fold_chunk(bytes + offset, rare_even);
        rare_odd = fold_chunk(bytes + offset + Lanes::kWidth, rare_odd);
    }
    return Lanes::any_zero(Lanes::min(rare_even, rare_odd));
}

// The keys of one chunk that stand behind the drop marker's first byte and
// before its last, in lanes; the first byte is tested only where it lies at
// or after `from`, the last only where it lies in the block.
inline std::uint64_t drop_keys(BlockScan& scan, std::size_t chunk, Lanes::Vector here)
{
    std::uint64_t keys = Lanes::lane_bits(here, Lanes::splat(kKeyFirst)) &
                         Lanes::lane_bits(Lanes::load(scan.bytes() + chunk + 1), Lanes::splat(kKeySecond));
    if (keys != 0 && chunk >= scan.from + kKeyOffset) {
        keys &= Lanes::lane_bits(Lanes::load(scan.bytes() + chunk - kKeyOffset), Lanes::splat(kDropFirst));
    }
    if (keys != 0 && chunk + kKeyToLast + Lanes::kWidth <= scan.block.size()) {
        keys &= Lanes::lane_bits(Lanes::load(scan.bytes() + chunk + kKeyToLast), Lanes::splat(kDropLast));
    }
    return keys;
}

// Whether every NUL run that ends in the chunk at `chunk` is followed by a
// byte no marker continues with, so that dropping the run can make no
// marker out of the bytes on either side of it; `nuls` is the chunk's NUL
// lanes. The byte after the chunk's last lane lies in the block. Notes the
// last NUL passed over.
inline bool nul_runs_inert(BlockScan& scan, std::size_t chunk, std::uint64_t nuls)
{
    const std::uint64_t nuls_next =
        Lanes::lane_bits(Lanes::load(scan.bytes() + chunk + 1), Lanes::splat(kNUL));
    count_examined(scan.count, Lanes::kWidth);
    for (std::uint64_t run_ends = nuls & ~nuls_next; run_ends != 0;) {
        const std::size_t lane = first_lane<Lanes>(run_ends);
        run_ends = without_lane<Lanes>(run_ends, lane);
        count_examined(scan.count, 1);
        if (continues_a_marker(scan.at(chunk + lane + 1))) {
            return false;
        }
    }
    scan.last_nul = chunk + last_lane<Lanes>(nuls);
    return true;
}

// The closer look at the group at `group`, chunk by chunk and in order: the
// end mark, or a NUL run that dropping could join to a marker, leaves the
// lines from the group's start to the byte rules; a key that is part of a
// whole drop marker gives its drop line. With none, the group is plain
// after all; with one, the stop goes to `stop`.
inline bool look_into_group(BlockScan& scan, std::size_t group, BulkStop& stop)
{
    for (std::size_t chunk = group; chunk < group + kBulkGroupSize; chunk += Lanes::kWidth) {
        const Lanes::Vector here = Lanes::load(scan.bytes() + chunk);
        count_examined(scan.count, Lanes::kWidth);
        if (const std::uint64_t nuls = Lanes::lane_bits(here, Lanes::splat(kNUL));
            Lanes::lane_bits(here, Lanes::splat(kEndOfFileMark)) != 0 ||
            (nuls != 0 && !nul_runs_inert(scan, chunk, nuls))) {
            stop = stop_at_ruled_byte(scan, group);
            return true;
        }
        count_examined(scan.count, 2 * Lanes::kWidth);
        for (std::uint64_t keys = drop_keys(scan, chunk, here); keys != 0;) {
            const std::size_t lane = first_lane<Lanes>(keys);
            keys = without_lane<Lanes>(keys, lane);
            if (stop_at_key(scan, chunk + lane, group, stop)) {
                return true;
            }
        }
    }
    return false;
}

// Passes over the groups of the block from `from` up to the first stop,
// which goes to `stop`. The first group is looked into at once: behind a
// drop line taken, another is often near.
inline void find_drop_line(BlockScan& scan, BulkStop& stop)
{
    std::size_t open_from = scan.from;
    std::size_t group = scan.from;
    for (; group + kBulkGroupSize < scan.block.size(); group += kBulkGroupSize) {
        if (!within_line_limit(scan, open_from, group + kBulkGroupSize)) {
            stop = leave_to_byte_rules(line_start_of(scan, group), group_end(scan, group));
            return;
        }
        if ((group == scan.from || needs_closer_look(scan, group)) && look_into_group(scan, group, stop)) {
            return;
        }
    }
    stop = leave_to_byte_rules(line_start_of(scan, group), scan.block.size());
}

// The last session marker that starts at one of the brackets in `brackets`,
// lanes counted from `chunk`; kNone when none does.
inline std::size_t marker_at_bracket(BlockScan& scan, std::uint64_t brackets, std::size_t chunk)
{
    while (brackets != 0) {
        const std::size_t lane = last_lane<Lanes>(brackets);
        if (session_marker_at(scan, chunk + lane)) {
            return chunk + lane;
        }
        brackets = without_lane<Lanes>(brackets, lane);
    }
    return kNone;
}

// Whether a "]" stands in the four chunks at `bytes`: zero where one
// stands, one answer for the four, each then looked at alone only where
// it is yes.
inline bool step_holds_bracket(const unsigned char* bytes, Lanes::Vector bracket)
{
    constexpr std::size_t kWidth = Lanes::kWidth;
    const Lanes::Vector low_half = Lanes::min(Lanes::bit_xor(Lanes::load(bytes), bracket),
                                              Lanes::bit_xor(Lanes::load(bytes + kWidth), bracket));
    const Lanes::Vector high_half = Lanes::min(Lanes::bit_xor(Lanes::load(bytes + 2 * kWidth), bracket),
                                               Lanes::bit_xor(Lanes::load(bytes + 3 * kWidth), bracket));
    return Lanes::any_zero(Lanes::min(low_half, high_half));
}

// Where the last session marker in [from, end) starts, searched from the
// back, four chunks a step tested for "]" at once; only where one stands is
// the whole marker compared; kNone when there is none. A session line is a
// few hundred bytes back from its drop, but the search may have to cross
// many lines.
inline std::size_t last_session_marker(BlockScan& scan, std::size_t end)
{
    if (end - scan.from < kSessionMarker.size()) {
        return kNone;
    }
    constexpr std::size_t kWidth = Lanes::kWidth;
    constexpr std::size_t kStep = 4 * kWidth;
    const Lanes::Vector bracket = Lanes::splat(kSessionFirst);
    // Every marker that starts before `starts_end` is still to be looked for.
    std::size_t starts_end = end - kSessionMarker.size() + 1;
    while (starts_end - scan.from >= kStep) {
        const std::size_t low = starts_end - kStep;
        count_examined(scan.count, kStep);
        if (step_holds_bracket(scan.bytes() + low, bracket)) {
            for (std::size_t chunk = low + kStep; chunk > low;) {
                chunk -= kWidth;
                const std::uint64_t brackets = Lanes::lane_bits(Lanes::load(scan.bytes() + chunk), bracket);
                if (const std::size_t start = marker_at_bracket(scan, brackets, chunk); start != kNone) {
                    return start;
                }
            }
        }
        starts_end = low;
    }
    // Under a step's width is left: a vector at a time, the last one's
    // lanes before `from` left out, where the block holds that many bytes.
    while (starts_end > scan.from && starts_end >= kWidth) {
        const std::size_t low = starts_end - kWidth;
        count_examined(scan.count, kWidth);
        const std::uint64_t brackets = Lanes::lane_bits(Lanes::load(scan.bytes() + low), bracket) &
                                       lanes_from<Lanes>(scan.from > low ? scan.from - low : 0);
        if (const std::size_t start = marker_at_bracket(scan, brackets, low); start != kNone) {
            return start;
        }
        starts_end = low;
    }
    for (std::size_t start = starts_end; start-- > scan.from;) {
        count_examined(scan.count, 1);
        if (scan.at(start) == kSessionFirst && session_marker_at(scan, start)) {
            return start;
        }
    }
    return kNone;
}

// Where every session marker in [from, end) starts, in order, into
// `markers`: searched forward, the "]"s of as many chunks as one word of
// lane bits holds put into that word, and only where one stands is the
// whole marker compared. The drop report's way, which needs every session
// line, not the last. A word is taken whole without a test of whether it
// holds any "]": a session line every few hundred bytes would make that
// test a guess the processor gets wrong too often.
inline void every_session_marker(BlockScan& scan, std::size_t end, std::vector<std::size_t>& markers)
{
    if (end - scan.from < kSessionMarker.size()) {
        return;
    }
    constexpr std::size_t kWidth = Lanes::kWidth;
    constexpr std::size_t kChunkBits = kWidth * Lanes::kBitsPerLane;
    constexpr std::size_t kChunksPerWord = 64 / kChunkBits;
    constexpr std::size_t kWordBytes = kChunksPerWord * kWidth;
    const Lanes::Vector bracket = Lanes::splat(kSessionFirst);
    // Every marker that starts before `starts_end` ends by `end`.
    const std::size_t starts_end = end - kSessionMarker.size() + 1;
    std::size_t low = scan.from;
    for (; starts_end - low >= kWordBytes; low += kWordBytes) {
        count_examined(scan.count, kWordBytes);
        std::uint64_t brackets = 0;
        for (std::size_t chunk = 0; chunk < kChunksPerWord; ++chunk) {
            brackets |= Lanes::lane_bits(Lanes::load(scan.bytes() + low + chunk * kWidth), bracket)
                        << (chunk * kChunkBits % 64);
        }
        while (brackets != 0) {
            const std::size_t lane = first_lane<Lanes>(brackets);
            if (session_marker_at(scan, low + lane)) {
                markers.push_back(low + lane);
            }
            brackets = without_lane<Lanes>(brackets, lane);
        }
    }
    for (; low < starts_end; ++low) {
        count_examined(scan.count, 1);
        if (scan.at(low) == kSessionFirst && session_marker_at(scan, low)) {
            markers.push_back(low);
        }
    }
}

// Where the last CR in [low, end) stands, a vector a step from the back;
// kNone when there is none. For a look back past the few dozen bytes a
// line end usually stands behind: over a line of 32 KiB, say.
inline std::size_t last_cr_in(BlockScan& scan, std::size_t low, std::size_t end)
{
    const Lanes::Vector cr = Lanes::splat(kCR);
    while (end - low >= Lanes::kWidth) {
        const std::size_t chunk = end - Lanes::kWidth;
        count_examined(scan.count, Lanes::kWidth);
        if (const std::uint64_t crs = Lanes::lane_bits(Lanes::load(scan.bytes() + chunk), cr); crs != 0) {
            return chunk + last_lane<Lanes>(crs);
        }
        end = chunk;
    }
    while (end > low) {
        --end;
        count_examined(scan.count, 1);
        if (scan.at(end) == kCR) {
            return end;
        }
    }
    return kNone;
}
