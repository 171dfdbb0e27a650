// Arbitrary bytes as the BBS log, through the configuration, the scan and
// the bulletin exactly as a run does them. Beside "no crash", the bulletin's
// frame is checked against what the plain line model predicts: the heading
// with the since-date, the total, the closing pause code, and failure 5
// exactly when a log line, or a work-file line as it reads back, is too long.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_rules_model.h"
#include "common/file_writer.h"
#include "common/line_reader.h"
#include "common/log_bytes.h"
#include "common/open_files.h"
#include "common/run_failure.h"
#include "report/board_name.h"
#include "report/bulletin.h"
#include "report/config.h"
#include "report/scan_log.h"
#include "support/test_support.h"

namespace {

constexpr const char* kLogName = "BBS.LOG";
constexpr const char* kBulletinName = "DROPS.BBS";
constexpr std::string_view kSkipMarker = "[WC1000]";
constexpr std::array<std::string_view, 7> kDayMarkers = {"Sun,", "Mon,", "Tue,", "Wed,",
                                                         "Thu,", "Fri,", "Sat,"};
// A line such as "10:00 JOHN SMITH [1" spends five characters on the time and one on the space, so
// the name begins at offset 6.
constexpr std::size_t kNameStart = 6;
// The length of a date such as "Mon, 12-21-26": five characters up to and with the space, then
// eight for the date itself.
constexpr std::size_t kSinceDateLength = 13;
constexpr std::string_view kUserLineText = " DROPPED CARRIER at: ";

// Aborting, rather than returning an error, is what makes the fuzzer count the input as a crash
// and keep it. Later checks also rely on it: nothing after a failed check runs.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "scan and bulletin: %s\n", what);
    std::abort();
}

void check(bool holds, const char* what)
{
    if (!holds) {
        fail(what);
    }
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool any_too_long(const std::vector<model::ModelLine>& lines)
{
    // The sizes are those of the model's text, so NULs do not count towards the limit, and a line
    // exactly at the limit is allowed.
    return std::any_of(lines.begin(), lines.end(),
                       [](const model::ModelLine& line) { return line.text.size() > kMaxLineLength; });
}

// The work file the scan should leave: each drop line after the session line
// last seen before it.
std::string expected_work_file(const std::vector<model::ModelLine>& log_lines)
{
    std::string work;
    // Empty until a session line is seen, so a drop line ahead of every session line is paired
    // with an empty line.
    std::string session;
    for (const model::ModelLine& line : log_lines) {
        // The session test comes first, so a line with both markers is paired with itself. The
        // session is kept after a drop: two drops behind one session line each get their own copy
        // of it.
        if (contains(line.text, kSessionMarker)) {
            session = line.text;
        }
        if (contains(line.text, kDropMarker)) {
            work += session + std::string(model::kCRLF) + line.text + std::string(model::kCRLF);
        }
    }
    return work;
}

bool names_a_caller(std::string_view line)
{
    // The search for the bracket starts at the name, so a "[" within the first six bytes does not
    // count, while the skip marker rules a line out wherever it stands.
    return line.size() > kNameStart && line.find('[', kNameStart) != std::string_view::npos &&
           !contains(line, kSkipMarker);
}

std::string since_date_of(const std::vector<model::ModelLine>& work_lines)
{
    // The first work line with a day marker decides, whichever day it is. The date is cut from the
    // end of that line, not from the marker: "... Logged on Mon, 12-21-26" gives "Mon, 12-21-26",
    // and a line of 13 bytes or fewer is taken whole.
    for (const model::ModelLine& line : work_lines) {
        for (const std::string_view marker : kDayMarkers) {
            if (contains(line.text, marker)) {
                const std::string_view text = line.text;
                // Every caller sees the heading, so a control byte or DEL of
                // the log stands there as "?", as in the user lines, and so
                // does every "@" but the last.
                return model::inert_caller_text(
                    text.size() <= kSinceDateLength ? text : text.substr(text.size() - kSinceDateLength));
            }
        }
    }
    return {};
}

// What a failure leaves open is closed the way the failure report closes it,
// so no descriptor outlives the input.
void close_what_is_open(OpenFiles& files)
{
    for (TextFileWriter* writer : open_writers(files)) {
        close_writer(*writer);
    }
    for (TextLineReader* reader : open_readers(files)) {
        close_reader(*reader);
    }
}

std::optional<std::uint16_t> run_stages()
{
    OpenFiles files;
    try {
        const ConfigRead read = read_config(files);
        scan_log(files, read.config);
        close_config(read);
        write_bulletin(files, read.config);
    } catch (const RunFailure& failure) {
        // This has to happen before the return, while the local file table that lists the open
        // readers and writers still exists.
        close_what_is_open(files);
        return failure.number;
    }
    return std::nullopt;
}

std::string expected_heading_end(std::string_view since_date)
{
    return "Users Who DROP CARRIER on " + built_in_board_name() + "\r\n" + std::string(30, ' ') +
           "SINCE: " + std::string(since_date) + "\r\n" + std::string(13, ' ') + std::string(56, '\xCD') +
           "\r\n";
}

std::string expected_ending(std::size_t drops)
{
    return " \r\n" + std::string(12, ' ') + "Total users DROPPING CARRIER: " + count_text(drops) +
           "\r\n@PAUSE@\r\n";
}

std::size_t occurrences(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    // Moves on by one byte, not by the length of the part, so overlapping matches count too: "aa"
    // is found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

void check_bulletin(std::string_view bulletin, const std::vector<model::ModelLine>& work_lines)
{
    const std::size_t drops = static_cast<std::size_t>(
        std::count_if(work_lines.begin(), work_lines.end(),
                      [](const model::ModelLine& line) { return names_a_caller(line.text); }));
    const std::string heading_start = "@CLS@@0B@\r\n" + std::string(9, ' ');
    const std::string heading_end = expected_heading_end(since_date_of(work_lines));
    const std::string ending = expected_ending(drops);

    check(bulletin.starts_with(heading_start), "bulletin does not start with the screen codes");
    const std::size_t heading = bulletin.find(heading_end);
    // Must hold before the offsets below are worked out from the heading's position.
    check(heading != std::string_view::npos, "heading lines 3 to 5 missing or wrong since-date");
    check(bulletin.ends_with(ending), "total line or pause code wrong");
    const std::size_t body_start = heading + heading_end.size();
    // Keeps the unsigned subtraction in the next statement from wrapping round when heading and
    // ending share bytes.
    check(body_start + ending.size() <= bulletin.size(), "heading and ending overlap");
    const std::string_view body = bulletin.substr(body_start, bulletin.size() - ending.size() - body_start);
    // At least, not exactly: a caller's own text may hold the same words and add to the count.
    check(occurrences(body, kUserLineText) >= drops, "fewer user lines than callers");
    // Steps past the first line end behind the heading's title, so the display code check covers
    // the since-date and the rule but not the board name.
    const std::size_t since_line = bulletin.find("\r\n", heading) + 2;
    check(model::no_display_code_forms(bulletin.substr(since_line, body_start - since_line)),
          "a display code in the since-date");
    check(model::no_display_code_forms(body), "a display code in the user lines");
    check(drops > 0 || body.empty(), "body without callers");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static test_support::ScratchDirectory scratch;
    // A static initialiser, so the configuration is written once, for the first input, into the
    // directory all inputs share; only the log is rewritten each time.
    static const bool configured = [] {
        test_support::write_file(scratch.file(kConfigFileName),
                                 std::string(kLogName) + "\r\n" + kBulletinName + "\r\n");
        return true;
    }();
    (void)configured;

    const std::string_view log(reinterpret_cast<const char*>(data), size);
    test_support::write_file(scratch.file(kLogName), log);

    const std::vector<model::ModelLine> log_lines = model::lines_of(log);
    // The expected bytes are split again instead of reusing the pairs, because lines can change on
    // the way. A last log line "x\n" without a CR is written with CR LF behind it and reads back
    // as "x\n\r\n", two bytes longer, which may take it past the limit.
    const std::vector<model::ModelLine> work_lines = model::lines_of(expected_work_file(log_lines));
    const bool too_long = any_too_long(log_lines) || any_too_long(work_lines);

    const std::optional<std::uint16_t> failed = run_stages();
    if (failed.has_value()) {
        check(*failed == failure::illegal_function_call, "a failure other than 5");
        // One half of "exactly when"; the check after this block is the other, for runs that
        // finish.
        check(too_long, "5 without a line past the limit");
        return 0;
    }
    check(!too_long, "no 5 for a line past the limit");
    check(!test_support::file_exists(scratch.file(kWorkFileName)), "work file not deleted");
    check_bulletin(test_support::read_file(scratch.file(kBulletinName)), work_lines);
    return 0;
}
