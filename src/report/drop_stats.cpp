/*
 * Counts the log's session and drop lines into DropFigures, then turns the finished figures into
 * sorted lists, warnings and ready-made phrases for the report's forms. A session line sets
 * figures.session, and the drop lines after it are charged to whatever that names, so lines must
 * arrive in log order. Callers live in a vector and are referred to by index; a hash table of
 * those indexes finds them by name. finish_figures has to run before find_drop_findings, since the
 * last clock hour's burst is counted only when it is closed. The findings and the text functions
 * only read the figures.
 */
#include "report/drop_stats.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "common/log_bytes.h"
#include "report/bulk_scan.h"
#include "report/session_line.h"

namespace {

bool contains(std::string_view line, std::string_view marker)
{
    return line.find(marker) != std::string_view::npos;
}

// The first `Size` bytes of `line`, or the last: two copies of a fixed size
// for a line that long, which every session line is but the odd one.
template <std::size_t Size>
void keep_first(ShortText<Size>& kept, std::string_view line)
{
    // The sizes in use are 5, 8 and 13, so the count fits its one byte.
    kept.size = static_cast<std::uint8_t>(std::min(Size, line.size()));
    if (line.size() >= Size) {
        std::memcpy(kept.bytes.data(), line.data(), Size);
    } else {
        // Bytes of an earlier, longer line may stay behind past the new size; text() stops at
        // size, so they are not seen or compared.
        std::memcpy(kept.bytes.data(), line.data(), line.size());
    }
}

template <std::size_t Size>
void keep_last(ShortText<Size>& kept, std::string_view line)
{
    kept.size = static_cast<std::uint8_t>(std::min(Size, line.size()));
    if (line.size() >= Size) {
        // For 20 bytes of line and a Size of 8 this copies bytes 12 to 19.
        std::memcpy(kept.bytes.data(), line.data() + line.size() - Size, Size);
    } else {
        std::memcpy(kept.bytes.data(), line.data(), line.size());
    }
}

// ---------------------------------------------------------------- the callers by name

// Up to eight bytes of a name as one word: a word from each end, which
// overlap for a name shorter than sixteen bytes, or the bytes one by one.
std::uint64_t end_word(std::string_view name, bool last)
{
    // An 11-byte name gives bytes 0 to 7 as its first word and 3 to 10 as its last, so no byte is
    // left out.
    if (name.size() >= sizeof(std::uint64_t)) {
        return word_at(name.data() + (last ? name.size() - sizeof(std::uint64_t) : 0));
    }
    // Below eight bytes `last` makes no difference and both words are equal: "AB" gives 0x4241.
    // The unused high bytes stay zero, so a name ending in a zero byte can share its word with a
    // shorter one; names_match compares the lengths for that reason.
    std::uint64_t word = 0;
    for (std::size_t at = 0; at < name.size(); ++at) {
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[at])) << (8 * at);
    }
    return word;
}

// A name as the table looks it up: its bytes and their first and last
// eight as words, which hash it and, for a name of up to sixteen bytes (as
// nearly all are), tell it apart without its bytes being read again.
struct NameKey {
    // A view of the log line's own bytes: a key serves one lookup and must not outlive the line.
    std::string_view name;
    std::uint64_t first_word = 0;
    std::uint64_t last_word = 0;
};

NameKey key_of(std::string_view name)
{
    return {name, end_word(name, false), end_word(name, true)};
}

// Up to this length the two words cover the whole name. At 17 bytes they cover 0 to 7 and 9 to 16,
// and byte 8 goes unseen.
constexpr std::size_t kWholeInWords = 2 * sizeof(std::uint64_t);

// A name's place in the table, from its length and its first and last
// eight bytes, mixed by multiplies: names that share those meet in the
// table and are told apart by their bytes.
std::uint64_t name_hash(std::size_t size, std::uint64_t first_word, std::uint64_t last_word)
{
    // The multiplier is odd, so multiplying modulo 2^64 maps different inputs to different
    // products.
    constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = (size ^ first_word) * kMix;
    // A product's low bits depend only on the low bits of its input, and the slot is taken from
    // the low bits. The shifts here and below bring the high bits down so that they count too.
    hash = (hash ^ (hash >> 29) ^ last_word) * kMix;
    return hash ^ (hash >> 32);
}

// Equal length and equal words settle a name of up to 16 bytes; a longer one is also compared byte
// by byte with the stored name.
bool names_match(const DropFigures& figures, const CallerFigures& caller, const NameKey& key)
{
    if (caller.name_size != key.name.size() || caller.first_word != key.first_word ||
        caller.last_word != key.last_word) {
        return false;
    }
    return key.name.size() <= kWholeInWords || caller_name(figures, caller) == key.name;
}

// Must be a power of two, as must each doubling of it: a slot is found with `& (size - 1)`.
constexpr std::size_t kFirstSlots = 1024;

// Rebuilds the table at twice the size from the words kept with each caller, without reading the
// names again. The callers don't move, so indexes held elsewhere, such as session.caller, stay
// good.
void grow_slots(DropFigures& figures)
{
    const std::size_t size = figures.slots.empty() ? kFirstSlots : figures.slots.size() * 2;
    figures.slots.assign(size, kNoCaller);
    for (std::size_t caller = 0; caller < figures.callers.size(); ++caller) {
        const CallerFigures& entered = figures.callers[caller];
        std::size_t slot = static_cast<std::size_t>(
            name_hash(entered.name_size, entered.first_word, entered.last_word) & (size - 1));
        // No names are compared here, since each caller is in the vector once; the first free
        // place will do.
        while (figures.slots[slot] != kNoCaller) {
            slot = (slot + 1) & (size - 1);
        }
        figures.slots[slot] = caller;
    }
}

// The caller of this name, entered when new. The table is kept at most half
// full, so a search ends at a free place soon.
std::size_t caller_named(DropFigures& figures, std::string_view name)
{
    // Also makes the first table, as 0 >= 0 holds while both are empty. With 1024 slots the 512th
    // caller still fits, and the next lookup doubles the table. This has to come before the mask
    // is taken.
    if (figures.callers.size() * 2 >= figures.slots.size()) {
        grow_slots(figures);
    }
    const std::size_t mask = figures.slots.size() - 1;
    const NameKey key = key_of(name);
    for (std::size_t slot =
             static_cast<std::size_t>(name_hash(name.size(), key.first_word, key.last_word) & mask);
         ; slot = (slot + 1) & mask) {
        const std::size_t caller = figures.slots[slot];
        // A free place ends the search: the name is new. Its index is the callers' count before
        // emplace_back, so the slot is written first.
        if (caller == kNoCaller) {
            figures.slots[slot] = figures.callers.size();
            CallerFigures& entered = figures.callers.emplace_back();
            // The name is kept as an offset, not a view, because appending to `names` may move its
            // bytes. The offset must be read before the append.
            entered.name_at = figures.names.size();
            entered.name_size = name.size();
            entered.first_word = key.first_word;
            entered.last_word = key.last_word;
            figures.names.append(name);
            return figures.slots[slot];
        }
        if (names_match(figures, figures.callers[caller], key)) {
            return caller;
        }
    }
}

// ---------------------------------------------------------------- bursts

bool is_worse(const Burst& burst, const Burst& than)
{
    return burst.drops > than.drops;
}

// The clock hour just ended: a burst when it held enough drops, kept among
// the worst when it is one of them (an earlier one stays ahead of a later
// one as large).
void close_burst(DropFigures& figures)
{
    // An hour with four drops leaves no trace here; from five on it counts in the totals, even if
    // the list of the worst has no room for it.
    if (!figures.open_burst_known || figures.open_burst.drops < kBurstDrops) {
        return;
    }
    ++figures.bursts;
    figures.burst_drops += figures.open_burst.drops;
    auto& worst = figures.worst_bursts;
    std::size_t at = figures.worst_burst_count;
    if (at == worst.size()) {
        // The list is full, and its last entry is the smallest. An equal one doesn't displace it,
        // because the earlier burst wins.
        if (!is_worse(figures.open_burst, worst[at - 1])) {
            return;
        }
        // The last entry gives up its place and is overwritten by the shift or the store below.
        --at;
    } else {
        ++figures.worst_burst_count;
    }
    // Smaller bursts move down one place. With 9, 7, 5 in the list and a new 7, the 5 moves, the
    // older 7 stops the loop, and the list becomes 9, 7, 7, 5.
    while (at > 0 && is_worse(figures.open_burst, worst[at - 1])) {
        worst[at] = worst[at - 1];
        --at;
    }
    worst[at] = figures.open_burst;
}

// Adds a drop to the open clock hour, which is the hour its session began, not the hour of the
// drop line. A drop whose session has no known hour or date is left out and doesn't close the open
// hour.
void count_burst_drop(DropFigures& figures)
{
    const CurrentSession& session = figures.session;
    if (!session.has_burst_key) {
        return;
    }
    Burst& open = figures.open_burst;
    // Only the latest hour is held, so an hour that the log comes back to after another one opens
    // as a new burst from zero.
    if (!figures.open_burst_known || open.hour != session.hour ||
        open.date.text() != session.when.date.text()) {
        // The old hour must be judged before its date and count are overwritten. On the first drop
        // nothing is open, and close_burst returns at once.
        close_burst(figures);
        open.date = session.when.date;
        open.hour = session.hour;
        open.drops = 0;
        figures.open_burst_known = true;
    }
    ++open.drops;
}

// ---------------------------------------------------------------- one session, one drop

DropTally* hour_tally(DropFigures& figures, const CurrentSession& session)
{
    return session.hour == kUnknown ? &figures.hour_unknown : &figures.hours[session.hour];
}

DropTally* weekday_tally(DropFigures& figures, const CurrentSession& session)
{
    return session.weekday == kUnknown ? &figures.weekday_unknown : &figures.weekdays[session.weekday];
}

// kMonths is one past the last valid index, so the test also keeps the lookup within the vector.
DropTally* month_tally(DropFigures& figures, const CurrentSession& session)
{
    return session.month >= kMonths ? &figures.month_unknown : &figures.months[session.month];
}

// Every tally the current session counts in: the log's, its hour's, its
// weekday's, its month's and its caller's (none for a session that names
// no caller).
std::array<DropTally*, 5> tallies_of(DropFigures& figures)
{
    // The caller's pointer leads into a vector that may move when a new caller is entered, so the
    // pointers are fetched anew for each line and not kept.
    CurrentSession& session = figures.session;
    return {&figures.log, hour_tally(figures, session), weekday_tally(figures, session),
            month_tally(figures, session),
            session.caller == kNoCaller ? nullptr : &figures.callers[session.caller].tally};
}

void note_dated(DropFigures& figures, std::string_view line)
{
    // Tested before the count goes up: only the first dated line finds zero here.
    if (figures.dated_sessions == 0) {
        keep_last(figures.first_date, line);
    }
    ++figures.dated_sessions;
    keep_last(figures.last_date, line);
}

// A caller's first drop of a session: a repeat when their session before
// dropped too.
void note_dropped_session(DropFigures& figures, CallerFigures& caller)
{
    // For sessions that go dropped, dropped, kept, dropped, the run goes 1, 2, then 1 again, with
    // one repeat and a longest run of 2.
    caller.latest_dropped = true;
    if (caller.prior_dropped) {
        ++caller.repeats;
        ++figures.repeats;
        ++caller.run;
    } else {
        // A session without a drop doesn't reset `run` itself; it leaves prior_dropped false, and
        // the next dropped session starts over here.
        caller.run = 1;
        caller.run_start = figures.session.when;
    }
    // Strictly greater, so among equally long runs the earliest keeps its start time.
    if (caller.run > caller.longest_run) {
        caller.longest_run = caller.run;
        caller.longest_run_start = caller.run_start;
    }
}

}  // namespace

// The view points into figures.names and is good only until another name is appended.
std::string_view caller_name(const DropFigures& figures, const CallerFigures& caller)
{
    return std::string_view(figures.names).substr(caller.name_at, caller.name_size);
}

// Makes this line the current session, replacing every field the drop lines after it rely on, and
// counts it in each tally it belongs to. Whether it dropped is learned only from later lines.
void tally_session_line(DropFigures& figures, std::string_view line, const SessionParts& parts)
{
    CurrentSession& session = figures.session;
    session.seen = true;
    session.dropped = false;
    session.caller = kNoCaller;
    session.sysop = parts.skip_marked;
    if (parts.name_end != kNoNameEnd) {
        session.caller = caller_named(figures, line.substr(kNameStart, parts.name_end - kNameStart));
        // Taken after caller_named, which may have moved the callers.
        CallerFigures& caller = figures.callers[session.caller];
        // The caller's history moves on by one session: what was the latest becomes the one
        // before, and the new one counts as not dropped until a drop line says otherwise.
        caller.prior_dropped = caller.latest_dropped;
        caller.latest_dropped = false;
    }
    session.hour = parts.hour;
    session.weekday = parts.weekday;
    session.month = parts.month;
    keep_first(session.when.time, line);
    keep_last(session.when.date, line);
    session.has_burst_key = session.hour != kUnknown && session.month < kMonths;
    if (session.weekday != kUnknown) {
        note_dated(figures, line);
    }
    // A month with no sessions yet is new to the log. This must stand before the loop below, which
    // raises that count; after it, no month would ever be listed.
    if (session.month < kMonths && figures.months[session.month].sessions == 0) {
        figures.month_order.push_back(session.month);
    }
    for (DropTally* const tally : tallies_of(figures)) {
        if (tally != nullptr) {
            ++tally->sessions;
        }
    }
}

void tally_drop_line(DropFigures& figures)
{
    CurrentSession& session = figures.session;
    // With no session line yet there is no hour, month or caller to charge, so only the log's drop
    // count rises and no session is marked as dropped.
    if (!session.seen) {
        ++figures.log.drops;
        ++figures.drops_without_session;
        return;
    }
    // Such a drop still counts in its hour, weekday and month below; only the caller's tally is
    // missing.
    if (session.caller == kNoCaller) {
        ++(session.sysop ? figures.drops_of_sysop : figures.drops_without_name);
    }
    // Read before the flag is set. A second drop in the same session adds to `drops` but not to
    // `dropped_sessions`, and can't lengthen the caller's run.
    const bool first_of_session = !session.dropped;
    session.dropped = true;
    for (DropTally* const tally : tallies_of(figures)) {
        if (tally != nullptr) {
            ++tally->drops;
            tally->dropped_sessions += first_of_session ? 1u : 0u;
        }
    }
    if (first_of_session && session.caller != kNoCaller) {
        note_dropped_session(figures, figures.callers[session.caller]);
    }
    count_burst_drop(figures);
}

// The session marker is handled first, so a drop marker on the same line is charged to the session
// that line begins, not to the one before.
void tally_line(DropFigures& figures, std::string_view line, PartsReading reading)
{
    if (contains(line, kSessionMarker)) {
        tally_session_line(
            figures, line,
            reading == PartsReading::in_one_look ? session_parts(line) : session_parts_one_by_one(line));
    }
    if (contains(line, kDropMarker)) {
        tally_drop_line(figures);
    }
}

void finish_figures(DropFigures& figures)
{
    close_burst(figures);
    // With the flag cleared, a second call counts nothing twice.
    figures.open_burst_known = false;
}

void tally_log_in_bulk(TextLineReader& log, DropFigures& figures, VectorWidth width)
{
    MarkedLines marked;
    // The bulk way and the byte rules take turns, as in the scan; the lines
    // the bulk way finds in a block are tallied before the reader reads on.
    std::uint64_t byte_rules_until = 0;
    while (!at_end(log)) {
        if (read_offset(log) < byte_rules_until) {
            tally_line(figures, read_line(log));
            continue;
        }
        // The result is the offset up to which lines are to be read one at a time; the loop
        // returns to the bulk way once the reader has reached it. Starting from 0, the bulk way
        // goes first.
        byte_rules_until = mark_block_in_bulk(log, marked, width);
        for (const MarkedLine& line : marked.lines) {
            if (line.drop) {
                tally_drop_line(figures);
            } else {
                tally_session_line(figures, line.line, session_parts(line.line, line.brackets));
            }
        }
    }
    finish_figures(figures);
}

std::uint64_t rate_permille(const DropTally& tally)
{
    if (tally.sessions == 0) {
        return 0;
    }
    // Adding half the divisor rounds to the nearest: 2 of 3 sessions give (2000 + 1) / 3 = 667,
    // shown as 66.7%.
    return (tally.dropped_sessions * 1000 + tally.sessions / 2) / tally.sessions;
}

// ---------------------------------------------------------------- what the forms show

namespace {

// A group must pass both thresholds. With the log at 2%, three times is 6% but the gap asks for
// 12%; at 10% the gap asks for 20% but the factor for 30%. They meet at a log rate of 5%, where
// both ask for 15%. Small groups are turned away first, which also rules out a division by zero
// sessions.
bool far_above(const DropTally& group, const DropTally& log)
{
    if (group.sessions < kFarAboveLeastSessions || group.dropped_sessions < kFarAboveLeastDropped ||
        log.sessions == 0) {
        return false;
    }
    // In doubles, the products of two counts could pass 64 bits; a rate
    // right at a threshold counts as reaching it, whatever the rounding.
    constexpr double kRounding = 1e-12;
    const double rate = static_cast<double>(group.dropped_sessions) / static_cast<double>(group.sessions);
    const double usual = static_cast<double>(log.dropped_sessions) / static_cast<double>(log.sessions);
    return rate >= static_cast<double>(kFarAboveFactor) * usual - kRounding &&
           rate - usual >= static_cast<double>(kFarAboveGapPermille) / 1000.0 - kRounding;
}

// Cross-multiplied, so nothing is divided; equal rates give false both ways.
bool higher_rate(const DropTally& one, const DropTally& other)
{
    // one.dropped / one.sessions > other.dropped / other.sessions
    return static_cast<double>(one.dropped_sessions) * static_cast<double>(other.sessions) >
           static_cast<double>(other.dropped_sessions) * static_cast<double>(one.sessions);
}

// Six dropped of 40 sessions in a log at 4% reads "15.0% of 40 sessions dropped, against 4.0% over
// the log".
std::string rate_sentence(const DropTally& group, const DropTally& log)
{
    return percent_text(rate_permille(group)) + " of " + grouped(group.sessions) +
           " sessions dropped, against " + percent_text(rate_permille(log)) + " over the log";
}

std::string more_text(std::size_t more, std::string_view what)
{
    return more == 0 ? std::string() : " (and " + grouped(more) + " more " + std::string(what) + ")";
}

// Where in `groups` ([what, tally] each) the highest rate of those far
// above the log's stands, and how many others are far above it too.
using Groups = std::vector<std::pair<std::size_t, const DropTally*>>;
std::optional<std::pair<std::size_t, std::size_t>> worst_far_above(const Groups& groups, const DropTally& log)
{
    std::optional<std::size_t> worst;
    std::size_t count = 0;
    for (std::size_t at = 0; at < groups.size(); ++at) {
        if (!far_above(*groups[at].second, log)) {
            continue;
        }
        ++count;
        // Only a higher rate replaces the worst so far, so a tie stays with the group listed
        // first.
        if (!worst || higher_rate(*groups[at].second, *groups[*worst].second)) {
            worst = at;
        }
    }
    if (!worst) {
        return std::nullopt;
    }
    // The worst itself is not one of the others.
    return std::pair{*worst, count - 1};
}

// Gives at most one warning each for months, hours and callers, naming the worst and counting the
// rest. Sessions with an unknown hour or month are in no group here, though they do count in the
// log's rate.
void warn_of_rates(const DropFigures& figures, std::vector<Warning>& warnings)
{
    Groups months;
    for (const std::uint16_t month : figures.month_order) {
        months.emplace_back(month, &figures.months[month]);
    }
    if (const auto worst = worst_far_above(months, figures.log)) {
        const auto& [month, tally] = months[worst->first];
        // worst->first is a position in the group list, not a month: the list follows month_order,
        // so the month is read from the entry.
        warnings.push_back({"month_rate",
                            "Month " + month_text(month) + ": " + rate_sentence(*tally, figures.log) +
                                more_text(worst->second, "months") +
                                ". Line noise that month, or a change made then?",
                            {},
                            {}});
    }
    Groups hours;
    for (std::size_t hour = 0; hour < kHours; ++hour) {
        hours.emplace_back(hour, &figures.hours[hour]);
    }
    if (const auto worst = worst_far_above(hours, figures.log)) {
        const auto& [hour, tally] = hours[worst->first];
        warnings.push_back({"hour_rate",
                            "Hour " + hour_text(hour) + ": " + rate_sentence(*tally, figures.log) +
                                more_text(worst->second, "hours") +
                                ". Noise on the line at that time of day?",
                            {},
                            {}});
    }
    Groups callers;
    for (std::size_t caller = 0; caller < figures.callers.size(); ++caller) {
        callers.emplace_back(caller, &figures.callers[caller].tally);
    }
    if (const auto worst = worst_far_above(callers, figures.log)) {
        const auto& [caller, tally] = callers[worst->first];
        warnings.push_back({"caller_rate", "Caller ",
                            shown_name(caller_name(figures, figures.callers[caller])),
                            ": " + rate_sentence(*tally, figures.log) + more_text(worst->second, "callers") +
                                ". Their modem or their line?"});
    }
}

std::vector<Warning> warnings_of(const DropFigures& figures)
{
    std::vector<Warning> warnings;
    // log.drops includes drops with no session line, and each of the other warnings needs at least
    // one drop, so this warning stands alone when it is given.
    if (figures.log.drops == 0 && figures.log.sessions >= kQuietLogSessions) {
        warnings.push_back(
            {"no_drops",
             "No dropped carrier in " + grouped(figures.log.sessions) +
                 " sessions. Is carrier loss logged at all? An emulated modem may not pass carrier "
                 "detect on.",
             {},
             {}});
    }
    warn_of_rates(figures, warnings);
    // A counted burst means the list has an entry, so its first one is the largest.
    if (figures.bursts > 0) {
        const Burst& worst = figures.worst_bursts[0];
        warnings.push_back({"bursts",
                            counted(figures.bursts, "clock hour", "clock hours") + " with " +
                                std::to_string(kBurstDrops) + " or more drops; the most, " +
                                grouped(worst.drops) + ", on " + std::string(worst.date_text()) + " at " +
                                hour_text(worst.hour) + ". A caller or a scanner hammering the login?",
                            {},
                            {}});
    }
    if (figures.drops_without_session >= kLeastDropsWithoutSession) {
        warnings.push_back({"drops_without_session",
                            counted(figures.drops_without_session, "drop has", "drops have") +
                                " no session line before it. Was the log cut or rotated?",
                            {},
                            {}});
    }
    return warnings;
}

// Compares the raw bytes. No two callers share a name, so as a tie-break this leaves no two
// entries equal and the order is the same on every run.
bool name_before(const DropFigures& figures, std::size_t one, std::size_t other)
{
    return caller_name(figures, figures.callers[one]) < caller_name(figures, figures.callers[other]);
}

}  // namespace

// Collects indexes into figures.callers, so the findings hold good only for the same figures with
// their callers unchanged.
DropFindings find_drop_findings(const DropFigures& figures)
{
    DropFindings findings;
    const auto& callers = figures.callers;
    std::vector<std::size_t> dropping;
    for (std::size_t caller = 0; caller < callers.size(); ++caller) {
        const DropTally& tally = callers[caller].tally;
        if (tally.drops > 0) {
            dropping.push_back(caller);
        }
        // A caller with a single session that dropped is listed here as well.
        if (tally.sessions > 0 && tally.dropped_sessions == tally.sessions) {
            findings.every_session_dropped.push_back(caller);
        }
        if (callers[caller].longest_run >= 2) {
            findings.repeaters.push_back(caller);
        }
    }
    // Capped by the number of dropping callers, so the middle iterator below can't pass the end.
    const std::size_t shown = std::min(kShownCallers, dropping.size());
    std::partial_sort(dropping.begin(), dropping.begin() + static_cast<std::ptrdiff_t>(shown), dropping.end(),
                      [&](std::size_t one, std::size_t other) {
                          if (callers[one].tally.drops != callers[other].tally.drops) {
                              return callers[one].tally.drops > callers[other].tally.drops;
                          }
                          return name_before(figures, one, other);
                      });
    // partial_sort leaves whatever follows the first `shown` entries in no particular order, so it
    // is cut off.
    dropping.resize(shown);
    findings.most_drops = std::move(dropping);
    std::sort(findings.every_session_dropped.begin(), findings.every_session_dropped.end(),
              [&](std::size_t one, std::size_t other) {
                  if (callers[one].tally.sessions != callers[other].tally.sessions) {
                      return callers[one].tally.sessions > callers[other].tally.sessions;
                  }
                  return name_before(figures, one, other);
              });
    std::sort(findings.repeaters.begin(), findings.repeaters.end(), [&](std::size_t one, std::size_t other) {
        if (callers[one].longest_run != callers[other].longest_run) {
            return callers[one].longest_run > callers[other].longest_run;
        }
        return name_before(figures, one, other);
    });
    findings.warnings = warnings_of(figures);
    return findings;
}

std::string shown_name(std::string_view name_bytes)
{
    std::string shown;
    append_inert(shown, name_bytes);
    const std::size_t first = shown.find_first_not_of(' ');
    // A name of spaces alone, or an empty one, gives an empty text; without this test substr would
    // throw on npos.
    if (first == std::string::npos) {
        return {};
    }
    // Spaces inside the name stay: "  JOHN DOE " becomes "JOHN DOE".
    return shown.substr(first, shown.find_last_not_of(' ') - first + 1);
}

// Zero takes the plural: "0 drops".
std::string counted(std::uint64_t count, std::string_view one, std::string_view many)
{
    return grouped(count) + " " + std::string(count == 1 ? one : many);
}

std::string drops_without_caller_text(const DropFigures& figures)
{
    // The three counts don't overlap: tally_drop_line puts a drop with no caller in exactly one of
    // them.
    const std::uint64_t without_caller =
        figures.drops_without_session + figures.drops_of_sysop + figures.drops_without_name;
    std::string text = "Drops with no caller: " + grouped(without_caller);
    if (without_caller > 0) {
        text += " (no session line before them " + grouped(figures.drops_without_session) +
                ", the sysop's local sessions " + grouped(figures.drops_of_sysop) + ", no name " +
                grouped(figures.drops_without_name) + ")";
    }
    return text;
}

std::string repeats_title(const DropFigures& figures)
{
    return "Repeats: " + counted(figures.repeats, "drop", "drops") +
           " on the session after a dropped one of the same caller";
}

// Both numbers cover every burst, not just the ten kept in worst_bursts.
std::string bursts_title(const DropFigures& figures)
{
    return "Bursts: " + counted(figures.bursts, "clock hour", "clock hours") + " with " +
           std::to_string(kBurstDrops) + " or more drops (" + counted(figures.burst_drops, "drop", "drops") +
           ")";
}

std::string grouped(std::uint64_t count)
{
    std::string digits = std::to_string(count);
    // Works from the right, so an insertion doesn't shift the places still to come: 2700000
    // becomes 2700,000 and then 2,700,000. Stopping at 3 keeps 100000 from getting a comma in
    // front.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return digits;
}

std::string percent_text(std::uint64_t permille)
{
    // 5 gives "0.5%" and 1000 gives "100.0%".
    return std::to_string(permille / 10) + "." + std::to_string(permille % 10) + "%";
}

std::string month_text(std::size_t month)
{
    // The index is the two-digit year times 12 plus the month counted from 0: 323 is 26 * 12 + 11,
    // shown as "12-26".
    const std::size_t number = month % 12 + 1;
    const std::size_t year = month / 12;
    // Holds for values below 100 only, as the tens must be a single digit.
    const auto two = [](std::size_t value) {
        return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
    };
    return two(number) + "-" + two(year);
}

// Hour 9 gives "09:00-09:59"; the caller passes a known hour, not kUnknown.
std::string hour_text(std::size_t hour)
{
    const std::string two =
        std::string(1, static_cast<char>('0' + hour / 10)) + static_cast<char>('0' + hour % 10);
    return two + ":00-" + two + ":59";
}
