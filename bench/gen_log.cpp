// gen_log: writes a synthetic but realistic BBS caller log for benchmarks.
//
//   gen_log --bytes N [--seed S] [--drop-rate R] [--wc1000-rate W]
//           [--both-rate B] [--out FILE] [--stats]
//
// N accepts a K, M or G suffix (powers of 1024).  Output goes to stdout
// unless --out is given.  Generation stops at the first line end at or
// after N bytes, so the file is N bytes plus at most one line.
//
// The same seed always gives the same bytes on every machine: all random
// numbers come from our own splitmix64 and are reduced to ranges by plain
// integer arithmetic, never by <random> distributions (whose output differs
// between standard libraries).
//
// Log shape (every line ends in CR LF):
//   00:00 ==== Nightly event for 01-02-00 ====          event header, daily
//   14:32 JOHN SMITH [2400 baud, node 1] - Logged on Thu, 12-17-26
//   14:33   Read 12 messages in MAIN                     activity lines
//   14:47 DROPPING CARRIER                               or
//   14:52 JOHN SMITH logged off normally
// Sysop local sessions carry "[WC1000]"; a few lost connections are logged
// on the session line itself ("... - DROPPING CARRIER Sat, 12-19-26"), and
// a few drops are logged twice.

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/log_bytes.h"

namespace {

// ---------------------------------------------------------------- random

// splitmix64: tiny, fast and fully specified, so output is portable.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Uniform in [0, n) for n < 2^32 by multiply-shift; the tiny bias is
    // irrelevant for test data and it avoids a division per call.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32); }

    // Uniform in [lo, hi].
    std::uint32_t range(std::uint32_t lo, std::uint32_t hi) { return lo + below(hi - lo + 1); }

    // True with probability p53 / 2^53 (see to_p53).
    bool chance(std::uint64_t p53) { return (next() >> 11) < p53; }

    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& items)
    {
        return items[below(static_cast<std::uint32_t>(N))];
    }

private:
    std::uint64_t state_;
};

// Probabilities are fixed-point 53-bit integers so that every comparison
// is exact integer arithmetic; 1.0 maps to 2^53 and therefore always hits.
std::uint64_t to_p53(double p)
{
    if (p <= 0.0) return 0;
    if (p >= 1.0) return 1ULL << 53;
    return static_cast<std::uint64_t>(p * 9007199254740992.0);
}

// ---------------------------------------------------------------- output

// One large buffer flushed with fwrite: formatting by hand into it is what
// makes a gigabyte take seconds rather than minutes.
class Out {
public:
    explicit Out(std::FILE* f) : file_(f), buf_(kSize) {}
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    ~Out() { flush(); }

    // Called before each line; no line is anywhere near kSlack bytes.
    void reserve_line()
    {
        if (kSize - used_ < kSlack) flush();
    }

    void put(char c) { buf_[used_++] = c; }

    void put(std::string_view s)
    {
        std::memcpy(buf_.data() + used_, s.data(), s.size());
        used_ += s.size();
    }

    void two_digits(unsigned v)
    {
        put(static_cast<char>('0' + v / 10));
        put(static_cast<char>('0' + v % 10));
    }

    void number(std::uint64_t v)
    {
        char tmp[24];
        auto res = std::to_chars(tmp, tmp + sizeof tmp, v);
        put(std::string_view(tmp, static_cast<std::size_t>(res.ptr - tmp)));
    }

    // File sizes the way a board prints them: 201,000.
    void grouped(std::uint64_t v)
    {
        if (v >= 1000) {
            grouped(v / 1000);
            put(',');
            unsigned rest = static_cast<unsigned>(v % 1000);
            put(static_cast<char>('0' + rest / 100));
            two_digits(rest % 100);
        } else {
            number(v);
        }
    }

    void end_line()
    {
        put('\r');
        put('\n');
        ++lines_;
    }

    std::uint64_t bytes() const { return written_ + used_; }
    std::uint64_t lines() const { return lines_; }
    bool failed() const { return failed_; }

    void flush()
    {
        if (used_ == 0) return;
        if (std::fwrite(buf_.data(), 1, used_, file_) != used_) failed_ = true;
        written_ += used_;
        used_ = 0;
    }

private:
    static constexpr std::size_t kSize = 8u << 20;
    static constexpr std::size_t kSlack = 1024;

    std::FILE* file_;
    std::vector<char> buf_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t lines_ = 0;
    bool failed_ = false;
};

// ---------------------------------------------------------------- calendar

constexpr std::array<std::string_view, 7> kDayMarker = {"Sun,", "Mon,", "Tue,", "Wed,",
                                                        "Thu,", "Fri,", "Sat,"};

bool is_leap(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(unsigned month, unsigned year)
{
    constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// The board's date, advanced one day at a time; the weekday is carried
// along so it always agrees with the date.
struct Date {
    unsigned year = 2000;  // 2000-01-01 was a Saturday
    unsigned month = 1;
    unsigned day = 1;
    unsigned weekday = 6;  // 0 = Sunday

    void advance()
    {
        weekday = (weekday + 1) % 7;
        if (++day <= days_in_month(month, year)) return;
        day = 1;
        if (++month <= 12) return;
        month = 1;
        // Two-digit years only cover 20xx; past 2099 start over at 2000,
        // restoring 2000-01-01's weekday so date and day name still agree.
        if (++year > 2099) *this = Date{};
    }
};

// ---------------------------------------------------------------- callers

constexpr std::array<std::string_view, 64> kFirst = {
    "JOHN",    "MARY",     "ROBERT",  "LINDA",   "MICHAEL", "SUSAN",   "DAVID",  "KAREN",
    "JAMES",   "NANCY",    "WILLIAM", "LISA",    "RICHARD", "BETTY",   "THOMAS", "SANDRA",
    "CHARLES", "DONNA",    "JOSEPH",  "CAROL",   "MARK",    "RUTH",    "PAUL",   "SHARON",
    "STEVEN",  "MICHELLE", "KEVIN",   "LAURA",   "BRIAN",   "SARAH",   "GEORGE", "KIMBERLY",
    "EDWARD",  "DEBORAH",  "RONALD",  "JESSICA", "ANTHONY", "SHIRLEY", "FRANK",  "CYNTHIA",
    "GARY",    "ANGELA",   "LARRY",   "MELISSA", "SCOTT",   "BRENDA",  "ERIC",   "AMY",
    "JEFF",    "ANNA",     "RAY",     "DIANE",   "BOB",     "JOYCE",   "MIKE",   "TOM",
    "DAN",     "JIM",      "KEN",     "AL",      "ED",      "PAT",     "LEE",    "JO"};

constexpr std::array<std::string_view, 64> kLast = {
    "SMITH",     "JOHNSON", "WILLIAMS", "BROWN",    "JONES",   "MILLER",  "DAVIS",     "GARCIA",
    "RODRIGUEZ", "WILSON",  "MARTINEZ", "ANDERSON", "TAYLOR",  "THOMAS",  "HERNANDEZ", "MOORE",
    "MARTIN",    "JACKSON", "THOMPSON", "WHITE",    "LOPEZ",   "LEE",     "GONZALEZ",  "HARRIS",
    "CLARK",     "LEWIS",   "ROBINSON", "WALKER",   "PEREZ",   "HALL",    "YOUNG",     "ALLEN",
    "SANCHEZ",   "WRIGHT",  "KING",     "SCOTT",    "GREEN",   "BAKER",   "ADAMS",     "NELSON",
    "HILL",      "RAMIREZ", "CAMPBELL", "MITCHELL", "ROBERTS", "CARTER",  "PHILLIPS",  "EVANS",
    "TURNER",    "TORRES",  "PARKER",   "COLLINS",  "EDWARDS", "STEWART", "FLORES",    "MORRIS",
    "NGUYEN",    "MURPHY",  "RIVERA",   "COOK",     "ROSS",    "REED",    "KELLY",     "OX"};

// One-word handles, as many callers used instead of real names.
constexpr std::array<std::string_view, 20> kHandles = {
    "NIGHTHAWK", "SHADOWCAT", "ZEPHYR", "MAVERICK",   "PHREAKER", "BLACKJACK",  "TALON",
    "WIZARD",    "CYBERPUNK", "RAZOR",  "DRAGONLORD", "SPECTRE",  "HACKMASTER", "BITBANGER",
    "NOMAD",     "ICEMAN",    "GHOST",  "VIPER",      "ORION",    "BANDIT"};

// Names of 20 bytes or more, which stress fixed-width name columns.
constexpr std::array<std::string_view, 6> kLongNames = {
    "BARTHOLOMEW VANDERSLOOT",     "MAXIMILIAN OPPENHEIMER",    "CHRISTOPHER WORTHINGTON",
    "ALEXANDRA KONSTANTINOPOULOS", "FREDERICKA SCHWARZENEGGER", "JONATHAN WOLFGANG ABERNATHY"};

// Names with code page 437 letters; the board upper-cases only ASCII, so
// the accented letters often stay lower case (0x81 u-umlaut, 0x94 o-umlaut).
constexpr std::array<std::string_view, 6> kCp437Names = {
    // Literals are split after each escape so no letter joins the hex.
    "J\x81"
    "RGEN M\x81"
    "LLER",
    "BJ\x94"
    "RN S\x94"
    "DERBERG",
    "\x8E"
    "KE LINDQVIST",
    "FRAN\x80"
    "OIS GAUTIER",
    "JOS\x90"
    " PE\xA5"
    "A",
    "G\x9A"
    "NTER SCH\x99"
    "N"};

constexpr std::array<unsigned, 8> kBauds = {300, 1200, 2400, 2400, 9600, 14400, 14400, 28800};

struct Caller {
    std::string name;
    unsigned baud;
    bool shows_node;  // multi-node callers see "[2400 baud, node 1]"
};

std::vector<Caller> make_callers(Rng& rng, std::size_t count)
{
    std::vector<Caller> callers;
    callers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Caller c;
        std::uint32_t kind = rng.below(100);
        if (kind < 5) {
            c.name = rng.pick(kHandles);
        } else if (kind < 7) {
            c.name = rng.pick(kLongNames);
        } else if (kind < 9) {
            c.name = rng.pick(kCp437Names);
        } else {
            // Two statements: the operands of + are unsequenced, and the
            // draw order must not depend on the compiler.
            c.name = rng.pick(kFirst);
            c.name += ' ';
            c.name += rng.pick(kLast);
        }
        c.baud = rng.pick(kBauds);
        c.shows_node = rng.below(4) != 0;
        callers.push_back(std::move(c));
    }
    return callers;
}

// ---------------------------------------------------------------- content

constexpr std::array<std::string_view, 10> kConferences = {
    "MAIN",      "PROGRAMMING", "TRADING POST", "SYSOP CHAT", "GAMES",
    "HAM RADIO", "OS/2 USERS",  "FIDONET",      "LOCAL NEWS", "ADULT ED"};

constexpr std::array<std::string_view, 16> kFiles = {
    "PKZ204G.EXE", "ARJ241.EXE",   "QMODEM45.ZIP", "TELIX322.ZIP", "DOOM1_9.ZIP", "WOLF3D14.ZIP",
    "NORTON8.ZIP", "DSZ0920.ZIP",  "4DOS55.ZIP",   "LHA213.EXE",   "SCAN112.ZIP", "QEDIT30.ZIP",
    "NETMAIL.TXT", "NODELIST.A47", "FILES.BBS",    "COMMANDR.ZIP"};

constexpr std::array<std::string_view, 8> kAreas = {"Utilities",  "Communications", "Games",
                                                    "Graphics",   "Programming",    "Windows",
                                                    "Text Files", "New Uploads"};

constexpr std::array<std::string_view, 6> kProtocols = {"Zmodem",    "Zmodem", "Ymodem",
                                                        "Xmodem-1K", "Kermit", "Ymodem-G"};

constexpr std::array<std::string_view, 8> kDoors = {"LORD (Legend of the Red Dragon)",
                                                    "TRADEWARS 2002",
                                                    "BARREN REALMS",
                                                    "USURPER",
                                                    "BLACKJACK",
                                                    "GLOBAL WAR",
                                                    "SOLAR REALMS",
                                                    "PIMPWARS"};

constexpr std::array<std::string_view, 8> kErrors = {"Zmodem transfer aborted, too many errors",
                                                     "Line noise detected, 3 retries",
                                                     "Message base lock timed out",
                                                     "Bad CRC on block 212, resending",
                                                     "File not found in download path",
                                                     "Upload rejected, duplicate file",
                                                     "Inactivity timer warning",
                                                     "Carrier detect flickered, recovered"};

constexpr std::array<std::string_view, 6> kPageReasons = {
    "need more download time", "question about file ratio", "want access to HAM RADIO",
    "just saying hello",       "upload credit missing",     "modem setup help"};

constexpr std::array<std::string_view, 6> kSysopTasks = {
    "Edited user record for caller #", "Validated new user #",  "Moved file to area #", "Deleted message #",
    "Reset time bank for caller #",    "Viewed caller record #"};

constexpr std::array<std::string_view, 6> kBoardEvents = {
    "Event MAILRUN: FidoNet poll to 1:234/56, 3 packets",
    "Event BACKUP: user base copied to drive D",
    "Modem init failed, resetting COM2",
    "Event NEWFILES: scan of upload area complete",
    "Network mail tossed, 14 messages imported",
    "Disk space low on drive C, 12 MB free"};

// ---------------------------------------------------------------- generator

struct Options {
    std::uint64_t bytes = 0;
    std::uint64_t seed = 1;
    double drop_rate = 0.081;   // share of sessions that end in a drop
    double wc1000_rate = 0.01;  // share of sessions that are sysop local
    double both_rate = 0.003;   // share of drops logged on the session line
    double double_rate = 0.02;  // share of drops logged twice
    const char* out = nullptr;
    bool stats = false;
};

struct Stats {
    std::uint64_t sessions = 0;      // lines with "] - " (incl. both-marker)
    std::uint64_t drops = 0;         // lines with "DROPPING CARRIER"
    std::uint64_t wc1000 = 0;        // session lines with "[WC1000]"
    std::uint64_t wc1000_drops = 0;  // drop lines right after a WC1000 session
    std::uint64_t both = 0;          // lines holding both markers
    std::uint64_t days = 0;
};

constexpr unsigned kLastSessionStart = 23 * 60 + 45;
constexpr unsigned kLastMinute = 23 * 60 + 59;

// Bytes a session takes on average with the default rates; used only to
// estimate how many days a log of the requested size spans.
constexpr double kBytesPerSession = 398.0;
constexpr double kMinutesPerSession = 12.5;
constexpr double kDaysAvailable = 36500.0;

class Generator {
public:
    Generator(const Options& opt, Out& out)
        : opt_(opt),
          out_(out),
          rng_(opt.seed),
          drop_p_(to_p53(opt.drop_rate)),
          wc_p_(to_p53(opt.wc1000_rate)),
          both_p_(to_p53(opt.both_rate)),
          double_p_(to_p53(opt.double_rate))
    {
        Rng pool_rng(opt.seed ^ 0xC0FFEE123456789ULL);
        callers_ = make_callers(pool_rng, 500);
        pace_ = pace_for(opt.bytes);
    }

    Stats run()
    {
        new_day(false);
        while (out_.bytes() < opt_.bytes) {
            if (minute_ > kLastSessionStart) new_day(true);
            maybe_board_event();
            session();
            advance(pace_ * 2.0);
        }
        return stats_;
    }

private:
    // Time runs slower for huge logs so their dates stay inside 20xx;
    // below about 1.5 GiB the pace is constant, which keeps a smaller log
    // an exact prefix of a larger one with the same seed.
    static double pace_for(std::uint64_t bytes)
    {
        double sessions = static_cast<double>(bytes) / kBytesPerSession;
        double days = sessions * kMinutesPerSession / (kLastSessionStart - 10);
        return days > kDaysAvailable ? kDaysAvailable / days : 1.0;
    }

    // Moves the clock forward by a random whole number of minutes whose
    // mean is `mean`; the clock never passes 23:59.
    void advance(double mean)
    {
        unsigned step;
        if (mean >= 1.0) {
            step = rng_.below(static_cast<std::uint32_t>(2.0 * mean) + 1);
        } else {
            step = rng_.chance(to_p53(mean)) ? 1u : 0u;
        }
        minute_ = minute_ + step > kLastMinute ? kLastMinute : minute_ + step;
    }

    void begin_line()
    {
        out_.reserve_line();
        out_.two_digits(minute_ / 60);
        out_.put(':');
        out_.two_digits(minute_ % 60);
    }

    void date_marker()
    {
        out_.put(kDayMarker[date_.weekday]);
        out_.put(' ');
        date_digits();
    }

    void date_digits()
    {
        out_.two_digits(date_.month);
        out_.put('-');
        out_.two_digits(date_.day);
        out_.put('-');
        out_.two_digits(date_.year % 100);
    }

    // The nightly event opens every day, so a log never starts with a drop.
    void new_day(bool advance_date)
    {
        if (advance_date) date_.advance();
        ++stats_.days;
        minute_ = rng_.below(3);
        begin_line();
        out_.put(" ==== Nightly event for ");
        date_digits();
        out_.put(" ====");
        out_.end_line();
        advance(1.5);
        begin_line();
        out_.put("   Event: packed message bases, ");
        out_.number(rng_.range(20, 900));
        out_.put(" messages purged");
        out_.end_line();
        advance(2.0);
        begin_line();
        out_.put("   Event: rebuilt ALLFILES.TXT, ");
        out_.grouped(rng_.range(1500, 9000));
        out_.put(" files listed");
        out_.end_line();
        advance(1.0);
        begin_line();
        out_.put(" ==== Nightly event finished, board up ====");
        out_.end_line();
        advance(3.0);
    }

    // Board-level lines between callers: mail runs, modem trouble.
    void maybe_board_event()
    {
        if (rng_.below(40) != 0) return;
        begin_line();
        out_.put("   ");
        out_.put(rng_.pick(kBoardEvents));
        out_.end_line();
        advance(pace_);
    }

    void session()
    {
        bool local = rng_.chance(wc_p_);
        bool drops = rng_.chance(drop_p_);
        const Caller& caller = pick_caller();
        std::string_view name = local ? std::string_view("SYSOP") : std::string_view(caller.name);

        if (drops && !local && rng_.chance(both_p_)) {
            session_line(name, caller, local, kDropMarker);
            ++stats_.both;
            ++stats_.drops;
            advance(pace_);
            return;
        }
        session_line(name, caller, local,
                     local ? "Local logon" : (rng_.below(50) == 0 ? "New user logon" : "Logged on"));
        unsigned count = activity_count();
        for (unsigned i = 0; i < count; ++i) {
            advance(pace_ * 1.5);
            local ? sysop_activity() : activity(caller);
        }
        advance(pace_ * 1.5);
        if (drops) {
            drop_lines(local);
        } else {
            logoff(name);
        }
    }

    // Regular callers dominate a board's log: lower pool indices are
    // picked far more often than higher ones.
    const Caller& pick_caller()
    {
        auto n = static_cast<std::uint32_t>(callers_.size());
        return callers_[rng_.below(rng_.below(n) + 1)];
    }

    // Mostly 3 to 8 activity lines, now and then a long session.
    unsigned activity_count()
    {
        if (rng_.below(10) == 0) return rng_.range(0, 18);
        return rng_.range(3, 8);
    }

    void session_line(std::string_view name, const Caller& caller, bool local, std::string_view text)
    {
        begin_line();
        out_.put(' ');
        out_.put(name);
        out_.put(" [");
        if (local) {
            out_.put("WC1000");
            ++stats_.wc1000;
        } else {
            out_.number(caller.baud);
            out_.put(" baud");
            if (caller.shows_node) {
                out_.put(", node ");
                out_.number(rng_.range(1, 4));
            }
        }
        out_.put(kSessionMarker);
        out_.put(text);
        out_.put(' ');
        date_marker();
        out_.end_line();
        ++stats_.sessions;
    }

    void drop_lines(bool local)
    {
        unsigned copies = rng_.chance(double_p_) ? 2 : 1;
        for (unsigned i = 0; i < copies; ++i) {
            if (i > 0) advance(0.5);
            begin_line();
            out_.put(' ');
            out_.put(kDropMarker);
            out_.end_line();
            ++stats_.drops;
            if (local) ++stats_.wc1000_drops;
        }
    }

    void logoff(std::string_view name)
    {
        begin_line();
        out_.put(' ');
        out_.put(name);
        out_.put(rng_.below(30) == 0 ? " exceeded time limit, logged off" : " logged off normally");
        out_.end_line();
    }

    void activity(const Caller& caller)
    {
        begin_line();
        out_.put("   ");
        switch (rng_.below(16)) {
        case 0:
        case 1:
        case 2:
        case 3:
            out_.put("Read ");
            out_.number(rng_.range(1, 80));
            out_.put(" messages in ");
            out_.put(rng_.pick(kConferences));
            break;
        case 4:
        case 5:
        case 6:
            download(caller);
            break;
        case 7:
            out_.put("Uploaded ");
            out_.put(rng_.pick(kFiles));
            out_.put(" (");
            out_.grouped(rng_.range(2000, 1500000));
            out_.put(" bytes) to area ");
            out_.put(rng_.pick(kAreas));
            break;
        case 8:
        case 9:
            out_.put("Entered message #");
            out_.number(rng_.range(1000, 99999));
            out_.put(" to ALL in ");
            out_.put(rng_.pick(kConferences));
            break;
        case 10:
            out_.put("Opened door ");
            out_.put(rng_.pick(kDoors));
            out_.put(" for ");
            out_.number(rng_.range(2, 45));
            out_.put(" min");
            break;
        case 11:
            out_.put("Listed files in area ");
            out_.number(rng_.range(1, 40));
            out_.put(" (");
            out_.put(rng_.pick(kAreas));
            out_.put(')');
            break;
        case 12:
            out_.put("Paged the sysop: ");
            out_.put(rng_.pick(kPageReasons));
            break;
        case 13:
            out_.put("Error: ");
            out_.put(rng_.pick(kErrors));
            break;
        case 14:
            out_.put("Scanned new mail in ");
            out_.number(rng_.range(1, 12));
            out_.put(" conferences, ");
            out_.number(rng_.range(0, 40));
            out_.put(" new");
            break;
        default:
            out_.put("Read bulletin ");
            out_.number(rng_.range(1, 12));
            out_.put(" and the caller log");
            break;
        }
        out_.end_line();
    }

    // Transfer speed follows the caller's modem, as it would on a real board.
    void download(const Caller& caller)
    {
        // Slow modems fetch small files: the size fits a few minutes' transfer.
        std::uint64_t size = rng_.range(2000, caller.baud * 60 + 20000);
        out_.put("Downloaded ");
        out_.put(rng_.pick(kFiles));
        out_.put(" (");
        out_.grouped(size);
        out_.put(" bytes) via ");
        out_.put(rng_.pick(kProtocols));
        out_.put(", ");
        out_.number(caller.baud / 10 - rng_.below(caller.baud / 100 + 1));
        out_.put(" cps");
    }

    void sysop_activity()
    {
        begin_line();
        out_.put("   ");
        if (rng_.below(3) == 0) {
            out_.put("Read ");
            out_.number(rng_.range(1, 200));
            out_.put(" messages in SYSOP CHAT");
        } else {
            out_.put(rng_.pick(kSysopTasks));
            out_.number(rng_.range(1, 4000));
        }
        out_.end_line();
    }

    const Options& opt_;
    Out& out_;
    Rng rng_;
    std::uint64_t drop_p_, wc_p_, both_p_, double_p_;
    std::vector<Caller> callers_;
    double pace_ = 1.0;
    Date date_;
    unsigned minute_ = 0;
    Stats stats_;
};

// ---------------------------------------------------------------- command line

void usage()
{
    std::fputs(
        "usage: gen_log --bytes N[K|M|G] [--seed S] [--drop-rate R]\n"
        "               [--wc1000-rate W] [--both-rate B] [--out FILE]"
        " [--stats]\n"
        "  --drop-rate R    share of sessions ending in DROPPING CARRIER"
        " (0.081)\n"
        "  --wc1000-rate W  share of sysop local [WC1000] sessions (0.01)\n"
        "  --both-rate B    share of drops logged on the session line"
        " (0.003)\n"
        "  --stats          print counts to stderr: lines, sessions (lines"
        " with \"] - \"),\n"
        "                   drops (lines with DROPPING CARRIER), WC1000"
        " sessions\n",
        stderr);
}

bool parse_uint(std::string_view s, std::uint64_t& value)
{
    auto res = std::from_chars(s.data(), s.data() + s.size(), value);
    return res.ec == std::errc() && res.ptr == s.data() + s.size() && !s.empty();
}

bool parse_size(std::string_view s, std::uint64_t& value)
{
    std::uint64_t scale = 1;
    if (!s.empty()) {
        switch (s.back()) {
        case 'k':
        case 'K':
            scale = 1ULL << 10;
            break;
        case 'm':
        case 'M':
            scale = 1ULL << 20;
            break;
        case 'g':
        case 'G':
            scale = 1ULL << 30;
            break;
        default:
            break;
        }
        if (scale != 1) s.remove_suffix(1);
    }
    std::uint64_t n = 0;
    if (!parse_uint(s, n) || n > UINT64_MAX / scale) return false;
    value = n * scale;
    return true;
}

// from_chars ignores the C locale, so "0.5" parses the same everywhere.
bool parse_rate(std::string_view s, double& value)
{
    double v = 0.0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || s.empty()) return false;
    if (!(v >= 0.0 && v <= 1.0)) return false;
    value = v;
    return true;
}

bool parse_args(int argc, char** argv, Options& opt)
{
    bool have_bytes = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--stats") {
            opt.stats = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        std::string_view val = argv[++i];
        bool ok = true;
        if (arg == "--bytes") {
            ok = parse_size(val, opt.bytes);
            have_bytes = ok;
        } else if (arg == "--seed") {
            ok = parse_uint(val, opt.seed);
        } else if (arg == "--drop-rate") {
            ok = parse_rate(val, opt.drop_rate);
        } else if (arg == "--wc1000-rate") {
            ok = parse_rate(val, opt.wc1000_rate);
        } else if (arg == "--both-rate") {
            ok = parse_rate(val, opt.both_rate);
        } else if (arg == "--out") {
            opt.out = argv[i];
        } else {
            ok = false;
        }
        if (!ok) return false;
    }
    return have_bytes;
}

void print_stats(const Out& out, const Stats& s)
{
    std::fprintf(stderr,
                 "bytes %llu\nlines %llu\nsessions %llu\ndrops %llu\n"
                 "wc1000 %llu\nwc1000_drops %llu\nboth_markers %llu\n"
                 "days %llu\n",
                 static_cast<unsigned long long>(out.bytes()), static_cast<unsigned long long>(out.lines()),
                 static_cast<unsigned long long>(s.sessions), static_cast<unsigned long long>(s.drops),
                 static_cast<unsigned long long>(s.wc1000), static_cast<unsigned long long>(s.wc1000_drops),
                 static_cast<unsigned long long>(s.both), static_cast<unsigned long long>(s.days));
}

}  // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!parse_args(argc, argv, opt)) {
        usage();
        return 2;
    }
    // Binary mode: the CR LF line ends must reach the file untouched.
    std::FILE* file = opt.out ? std::fopen(opt.out, "wb") : stdout;
    if (!file) {
        std::perror(opt.out);
        return 1;
    }
    Stats stats;
    bool failed;
    {
        Out out(file);
        Generator gen(opt, out);
        stats = gen.run();
        out.flush();
        failed = out.failed();
        if (opt.stats) print_stats(out, stats);
    }
    if (std::fflush(file) != 0) failed = true;
    if (opt.out && std::fclose(file) != 0) failed = true;
    if (failed) {
        std::fputs("gen_log: write failed\n", stderr);
        return 1;
    }
    return 0;
}
