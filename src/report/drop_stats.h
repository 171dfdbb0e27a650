// The figures of talvek --report, the sysop's drop report: why callers drop,
// read from the same lines the bulletin lists. Every session line and every
// drop line of the log is handed over once, in log order; the figures are
// counted as they come, in memory that grows only with the number of callers.
// A drop is the pair the scan writes for a drop line, given to the caller its
// session line names, and counted at that session line's hour, weekday and
// month, by the positions the bulletin reads: the name from the seventh byte
// to the first "[", the time in the first 5 bytes, the date in the last 8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_vector.h"
#include "common/line_reader.h"
#include "report/session_parts.h"

// Sessions, drops and the sessions that dropped (a session logged as
// dropping twice is two drops and one dropped session), for the log, a
// caller, an hour, a weekday or a month.
struct DropTally {
    std::uint64_t sessions = 0;
    std::uint64_t drops = 0;
    std::uint64_t dropped_sessions = 0;
};

// A few bytes of a line kept as the log holds them: the first `Size`, or
// the last, or the whole line when it is shorter. The forms make them inert.
template <std::size_t Size>
struct ShortText {
    std::array<char, Size> bytes{};
    std::uint8_t size = 0;

    std::string_view text() const { return {bytes.data(), size}; }
};

// When a session line says it began: its first 5 bytes and its last 8, as
// the bulletin's user line shows them.
struct SessionTime {
    ShortText<5> time;
    ShortText<8> date;

    std::string_view time_text() const { return time.text(); }
    std::string_view date_text() const { return date.text(); }
};

// A caller's figures. What every session of theirs reads and writes comes
// first, within the first 64 bytes: the table is read at a caller picked
// anew by every session line, and a session that touches one line of the
// cache rather than two waits on memory half as often.
struct alignas(64) CallerFigures {
    std::uint64_t first_word = 0;  // the name's first and last eight bytes, as the table compares them
    std::uint64_t last_word = 0;
    std::size_t name_size = 0;
    DropTally tally;
    bool latest_dropped = false;  // the caller's latest session dropped
    bool prior_dropped = false;   // the session before it did
    std::size_t name_at = 0;      // where the name's bytes stand in DropFigures::names
    // Drops of a session that came right after a dropped one of the same
    // caller; the longest run of dropped sessions in a row, and when it began.
    std::uint64_t repeats = 0;
    std::uint64_t run = 0;
    std::uint64_t longest_run = 0;
    SessionTime run_start;
    SessionTime longest_run_start;
};

// A clock hour of one date with at least kBurstDrops drops.
struct Burst {
    ShortText<8> date;
    std::uint8_t hour = 0;
    std::uint64_t drops = 0;

    std::string_view date_text() const { return date.text(); }
};

inline constexpr std::size_t kShownBursts = 10;
// Drops within one clock hour of one date that make a burst.
inline constexpr std::uint64_t kBurstDrops = 5;

inline constexpr std::size_t kNoCaller = static_cast<std::size_t>(-1);

// What the figures know of the session line read last.
struct CurrentSession {
    bool seen = false;               // a session line has been read
    std::size_t caller = kNoCaller;  // none: the line gives no user line
    bool sysop = false;              // a sysop's local session ("[WC1000]")
    bool dropped = false;
    std::uint8_t hour = kUnknown;
    std::uint8_t weekday = kUnknown;
    std::uint16_t month = kMonths;
    SessionTime when;
    bool has_burst_key = false;  // its hour and date are known
};

struct DropFigures {
    DropTally log;
    std::uint64_t drops_without_session = 0;  // no session line before them
    std::uint64_t drops_of_sysop = 0;         // the session line holds "[WC1000]"
    std::uint64_t drops_without_name = 0;     // the session line has no "[" from its seventh byte
    std::uint64_t dated_sessions = 0;
    // The first and the last dated session line's last 13 bytes.
    ShortText<13> first_date;
    ShortText<13> last_date;

    std::array<DropTally, kHours> hours{};
    DropTally hour_unknown;
    std::array<DropTally, kWeekdays> weekdays{};
    DropTally weekday_unknown;
    std::vector<DropTally> months = std::vector<DropTally>(kMonths);
    std::vector<std::uint16_t> month_order;  // months in the order the log first names them
    DropTally month_unknown;

    std::vector<CallerFigures> callers;
    std::string names;               // every caller's name bytes, one after another
    std::vector<std::size_t> slots;  // the callers' places by name, open addressing; kNoCaller: free
    std::uint64_t repeats = 0;

    std::uint64_t bursts = 0;
    std::uint64_t burst_drops = 0;
    std::array<Burst, kShownBursts> worst_bursts{};  // the largest, earliest first among equals
    std::size_t worst_burst_count = 0;
    Burst open_burst;  // the drops of the current clock hour
    bool open_burst_known = false;

    CurrentSession session;
};

// A line that holds the session marker, with its parts, and one that holds
// the drop marker (a line holding both is handed over as the one, then as
// the other).
void tally_session_line(DropFigures& figures, std::string_view line, const SessionParts& parts);
void tally_drop_line(DropFigures& figures);

// One line as the byte rules read it: as the scan takes it. A session
// line's parts are read in one look, or one by one as the reference way
// reads them.
enum class PartsReading { in_one_look, one_by_one };
void tally_line(DropFigures& figures, std::string_view line,
                PartsReading reading = PartsReading::in_one_look);

// Closes what the last lines left open (the current clock hour's burst).
void finish_figures(DropFigures& figures);

// The caller's name bytes, exactly as the log holds them.
std::string_view caller_name(const DropFigures& figures, const CallerFigures& caller);

// Tallies every line of an open log up to its end, in bulk as the scan
// reads a log, `width` bytes at a time; the lines the bulk way leaves to the
// byte rules go through tally_line. Then finishes the figures.
void tally_log_in_bulk(TextLineReader& log, DropFigures& figures, VectorWidth width = widest_vector_width());

// The share of sessions that dropped, in tenths of a percent.
std::uint64_t rate_permille(const DropTally& tally);

// ---------------------------------------------------------------- what the forms show

// The callers shown in a list, and a list's limit.
inline constexpr std::size_t kShownCallers = 20;

// Thresholds of the warnings, as a sysop would find them worth a look.
// No drop at all over this many sessions.
inline constexpr std::uint64_t kQuietLogSessions = 200;
// A month, an hour or a caller whose rate is at least this many times the
// log's, and this many tenths of a percent above it, over at least this many
// sessions and dropped sessions.
inline constexpr std::uint64_t kFarAboveFactor = 3;
inline constexpr std::uint64_t kFarAboveGapPermille = 100;
inline constexpr std::uint64_t kFarAboveLeastSessions = 20;
inline constexpr std::uint64_t kFarAboveLeastDropped = 5;
// Drops with no session line before them.
inline constexpr std::uint64_t kLeastDropsWithoutSession = 1;

// One warning: what it is (a stable key), and its sentence, with a caller's
// name (its bytes as the bulletin shows them) standing between `before` and
// `after` when it names one.
struct Warning {
    std::string_view key;
    std::string before;
    std::string name;
    std::string after;
};

struct DropFindings {
    std::vector<std::size_t> most_drops;             // at most kShownCallers, most drops first
    std::vector<std::size_t> every_session_dropped;  // every such caller, most sessions first
    std::vector<std::size_t> repeaters;              // two dropped sessions in a row or more, longest first
    std::vector<Warning> warnings;
};

DropFindings find_drop_findings(const DropFigures& figures);

// A name as the bulletin shows it (control bytes and DEL as "?"), without
// the spaces around it.
std::string shown_name(std::string_view name_bytes);

// "1 drop", "2,700 drops": the count with its word.
std::string counted(std::uint64_t count, std::string_view one, std::string_view many);
// The drops with no caller and why, the headings of the repeats and of
// the bursts, as every form shows them.
std::string drops_without_caller_text(const DropFigures& figures);
std::string repeats_title(const DropFigures& figures);
std::string bursts_title(const DropFigures& figures);

// "2,700,000"; "8.1%" for 81 tenths of a percent.
std::string grouped(std::uint64_t count);
std::string percent_text(std::uint64_t permille);
// "12-26" for the month index of December 2026's dates.
std::string month_text(std::size_t month);
// "14:00-14:59".
std::string hour_text(std::size_t hour);
