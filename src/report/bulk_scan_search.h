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

// ---------------------------------------------------------------- every session line, for the drop report

// Every bit of a word from bit `bit` on, for any `bit` up to 64 (none),
// in two shifts, since one of 64 is no shift at all.
inline std::uint64_t bits_from(std::size_t bit)
{
    return (~std::uint64_t{0} << (bit / 2)) << (bit - bit / 2);
}

// The "]"s of the word of lane bits at `bytes`, one bit a lane (NEON gives
// four), so that taking the lowest bit away takes its lane away.
inline constexpr std::size_t kCloseChunkBits = Lanes::kWidth * Lanes::kBitsPerLane;
inline constexpr std::size_t kClosesChunksPerWord = 64 / kCloseChunkBits;
inline constexpr std::size_t kClosesWordBytes = kClosesChunksPerWord * Lanes::kWidth;

inline std::uint64_t word_of_closes(const unsigned char* bytes, Lanes::Vector close)
{
    constexpr std::uint64_t kLaneLowBits =
        ~std::uint64_t{0} / ((std::uint64_t{1} << Lanes::kBitsPerLane) - 1);
    std::uint64_t closes = 0;
    for (std::size_t chunk = 0; chunk < kClosesChunksPerWord; ++chunk) {
        closes |= Lanes::lane_bits(Lanes::load(bytes + chunk * Lanes::kWidth), close)
                  << (chunk * kCloseChunkBits);
    }
    return closes & kLaneLowBits;
}

// Room in `closes` behind its first `count` for a word's "]"s, at most one
// a byte; `room` is its size, kept apart so that it is not read anew from
// the vector for every word.
inline std::size_t* make_room_for_word(std::vector<std::size_t>& closes, std::size_t count, std::size_t& room)
{
    if (room < count + kClosesWordBytes) {
        closes.resize(2 * closes.size() + kClosesWordBytes);
        room = closes.size();
    }
    return closes.data();
}

// Where every "]" in [from, end) that may start a session marker stands,
// in order, into `closes` (which grows as it needs to); returns how many.
// Searched forward, the "]"s of as many chunks as one word of lane bits
// holds put into that word; the marker itself is compared where the line
// is taken. A word is taken whole without a test of whether it holds any
// "]": a session line every few hundred bytes would make that test a
// guess the processor gets wrong too often.
inline std::size_t every_marker_close(BlockScan& scan, std::size_t end, std::vector<std::size_t>& closes)
{
    if (end - scan.from < kSessionMarker.size()) {
        return 0;
    }
    // Every marker that starts before `starts_end` ends by `end`.
    const std::size_t starts_end = end - kSessionMarker.size() + 1;
    const unsigned char* const bytes = scan.bytes();
    const Lanes::Vector close = Lanes::splat(kSessionFirst);
    std::size_t room = closes.size();
    std::size_t* out = closes.data();
    std::size_t count = 0;
    std::size_t low = scan.from;
    for (; starts_end - low >= kClosesWordBytes; low += kClosesWordBytes) {
        count_examined(scan.count, kClosesWordBytes);
        out = make_room_for_word(closes, count, room);
        for (std::uint64_t word = word_of_closes(bytes + low, close); word != 0; word &= word - 1) {
            out[count++] = low + first_lane<Lanes>(word);
        }
    }
    // The bytes after the last word: the word that ends where they end,
    // its lanes before them left out, where the stretch holds a word.
    if (low < starts_end && starts_end - scan.from >= kClosesWordBytes) {
        const std::size_t last = starts_end - kClosesWordBytes;
        count_examined(scan.count, kClosesWordBytes);
        out = make_room_for_word(closes, count, room);
        for (std::uint64_t word =
                 word_of_closes(bytes + last, close) & bits_from((low - last) * Lanes::kBitsPerLane);
             word != 0; word &= word - 1) {
            out[count++] = last + first_lane<Lanes>(word);
        }
        low = starts_end;
    }
    for (; low < starts_end; ++low) {
        count_examined(scan.count, 1);
        if (scan.at(low) == kSessionFirst) {
            out = make_room_for_word(closes, count, room);
            out[count++] = low;
        }
    }
    return count;
}

// Where the line that holds a session marker begins and ends, and where its
// "["s stand, from one look at the 64 bytes on either side of the marker:
// the lane bits of the CRs and of the "["s, in a word for the bytes
// before and one for the bytes from the marker on. The last CR before the
// marker ends the line before (none: the line starts at `from`, when the
// look reaches back to it), the first CR after it ends the line (none:
// `end` does, when the look reaches it), and the "["s between tell where
// the name ends, so that none of these is searched for. Only where a word
// of lane bits holds 64 bytes (on x86); the line the look does not hold
// whole (one longer than the look, at a block's edge) is looked for as
// the run looks for its session line.
//   A marker at 300 of a stretch from 100 to 900: the words hold 236 to
//   299 and 300 to 363; a CR at 265 and one at 327 make the line 267 to
//   327 (an LF after the first CR), and its one "[", at 282, 15 bytes
//   into the line, ends the name there.
inline constexpr std::size_t kLookAround = 64;
inline constexpr bool kLooksAround =
    Lanes::kBitsPerLane == 1 && Lanes::kWidth > 1 && kLookAround % Lanes::kWidth == 0;

struct BytesAround {
    std::uint64_t crs_before = 0;
    std::uint64_t crs_after = 0;
    std::uint64_t brackets_before = 0;  // "["
    std::uint64_t brackets_after = 0;
};

inline BytesAround bytes_around(const unsigned char* marker)
{
    const Lanes::Vector cr = Lanes::splat(kCR);
    const Lanes::Vector bracket = Lanes::splat(static_cast<unsigned char>(kNameEnd));
    BytesAround around;
    for (std::size_t chunk = 0; chunk < kLookAround; chunk += Lanes::kWidth) {
        const Lanes::Vector before = Lanes::load(marker - kLookAround + chunk);
        const Lanes::Vector after = Lanes::load(marker + chunk);
        around.crs_before |= Lanes::lane_bits(before, cr) << chunk;
        around.crs_after |= Lanes::lane_bits(after, cr) << chunk;
        around.brackets_before |= Lanes::lane_bits(before, bracket) << chunk;
        around.brackets_after |= Lanes::lane_bits(after, bracket) << chunk;
    }
    return around;
}

// The "["s of the line [start, end) around a marker: none, one (and where)
// or more, counted with no branch on where they stand, which changes from
// line to line; from the line's start, as BracketsSeen gives them.
inline BracketsSeen brackets_of_line(const BytesAround& around, std::size_t marker, std::size_t start,
                                     std::size_t end)
{
    const std::uint64_t before = around.brackets_before & bits_from(start - (marker - kLookAround));
    const std::uint64_t after = around.brackets_after & ~bits_from(end - marker);
    const bool none = (before | after) == 0;
    const bool one =
        !none && (before & (before - 1)) == 0 && (after & (after - 1)) == 0 && (before == 0 || after == 0);
    const std::size_t at =
        before != 0 ? marker - kLookAround + first_lane<Lanes>(before) : marker + first_lane<Lanes>(after);
    if (none) {
        return BracketsSeen{true, kNoNameEnd};
    }
    if (one && at >= start + kNameStart) {
        return BracketsSeen{true, at - start};
    }
    return BracketsSeen{};
}

// The session line that holds the marker at `marker`, taken by one look
// around it where that holds the line; false when it cannot be known in
// bulk.
inline bool take_line_around(BlockScan& scan, std::size_t end, std::size_t marker, MarkedLines& marked,
                             std::size_t& last_line_end)
{
    if constexpr (kLooksAround) {
        // Only a marker a whole look past the line taken before it, so that
        // no byte is in more than two looks (the bytes before one marker and
        // those from another), however close the session lines stand.
        if (marker - last_line_end >= kLookAround && marker + kLookAround <= scan.block.size()) {
            count_examined(scan.count, 2 * kLookAround);
            const BytesAround around = bytes_around(scan.bytes() + marker);
            // Only the CRs from `from` on and before `end` count.
            const std::size_t look_low = marker - kLookAround;
            const std::uint64_t crs_before =
                around.crs_before &
                (scan.from > look_low ? bits_from(scan.from - look_low) : ~std::uint64_t{0});
            const std::uint64_t crs_after =
                around.crs_after &
                (end - marker < kLookAround ? ~bits_from(end - marker) : ~std::uint64_t{0});
            const bool start_seen = crs_before != 0 || look_low <= scan.from;
            const bool end_seen = crs_after != 0 || end - marker <= kLookAround;
            if (start_seen && end_seen) {
                const std::size_t cr = look_low + last_lane<Lanes>(crs_before);
                const std::size_t start = crs_before == 0 ? scan.from : line_start_behind(scan, cr);
                const std::size_t line_end = crs_after != 0 ? marker + first_lane<Lanes>(crs_after) : end;
                const SessionSearch session = session_line_between(scan, start, line_end);
                return take_session_line(
                    scan, session,
                    session.known ? brackets_of_line(around, marker, start, line_end) : BracketsSeen{},
                    marked, last_line_end);
            }
        }
    }
    return take_session_line(scan, line_holding_marker(scan, end, marker), {}, marked, last_line_end);
}

// Every session line in [from, end) of the block, into `marked.lines` in
// log order; false when where one of them begins or ends cannot be known
// in bulk. The markers' "]"s are found first, in one search forward; a
// marker in the line taken last (a line may hold more than one) is passed
// over.
inline bool every_session_line(BlockScan& scan, std::size_t end, MarkedLines& marked)
{
    const std::size_t closes = every_marker_close(scan, end, marked.marker_closes);
    std::size_t last_line_end = scan.from;
    for (std::size_t each = 0; each < closes; ++each) {
        const std::size_t marker = marked.marker_closes[each];
        if (marker >= last_line_end && session_marker_at(scan, marker) &&
            !take_line_around(scan, end, marker, marked, last_line_end)) {
            return false;
        }
    }
    return true;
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
