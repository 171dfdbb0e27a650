#include "report/bulletin.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "common/file_names.h"
#include "common/log_bytes.h"
#include "common/open_files.h"
#include "common/run_failure.h"
#include "common/text_bytes.h"
#include "platform/platform.h"
#include "report/board_name.h"
#include "report/bulletin_lines.h"
#include "report/run_files.h"
#include "report/session_line.h"

namespace {

constexpr std::string_view kScreenAndColour = "@CLS@@0B@";
constexpr std::string_view kCreditLine = "TALVEK 1.00 drop carrier report by Tessaly Software";
constexpr std::string_view kUsersWhoDrop = "Users Who DROP CARRIER on ";
constexpr std::string_view kSince = "SINCE: ";
constexpr std::string_view kTotal = "Total users DROPPING CARRIER: ";
constexpr std::string_view kDroppedAt = " DROPPED CARRIER at: ";
constexpr std::string_view kOn = " ON ";
constexpr std::string_view kPause = "@PAUSE@";
constexpr std::string_view kOneSpace = " ";
constexpr std::size_t kHeadingIndent = 9;
constexpr std::size_t kSinceIndent = 30;
constexpr std::size_t kRuleIndent = 13;
constexpr std::size_t kRuleLength = 56;
constexpr char kDoubleRule = '\xCD';
constexpr std::size_t kTotalIndent = 12;
constexpr std::size_t kUserIndent = 12;
// The fixed text of a user line starts at column 32.
constexpr std::size_t kLastNameColumn = 31;

bool contains(std::string_view line, std::string_view marker)
{
    return line.find(marker) != std::string_view::npos;
}

std::string_view last_bytes(std::string_view line, std::size_t count)
{
    return line.size() <= count ? line : line.substr(line.size() - count);
}

void write_line(TextFileWriter& bulletin, std::size_t indent, std::string_view text)
{
    write_spaces(bulletin, indent);
    write_text(bulletin, text);
    end_line(bulletin);
}

// Lines 1 to 5: the board's screen codes, the credit line, the board name,
// the since-date and the double rule. The since-date is the log's bytes,
// made inert as the user lines' are: a log with LF line ends would
// otherwise put a bare LF into line 4.
void write_heading(TextFileWriter& bulletin, std::string_view since_date)
{
    write_line(bulletin, 0, kScreenAndColour);
    write_line(bulletin, kHeadingIndent, kCreditLine);
    write_line(bulletin, kHeadingIndent, std::string(kUsersWhoDrop) + built_in_board_name());
    std::string since_line(kSince);
    append_inert(since_line, since_date);
    write_line(bulletin, kSinceIndent, since_line);
    write_line(bulletin, kRuleIndent, std::string(kRuleLength, kDoubleRule));
}

// The last three lines: one space, the total of user lines written, and the
// pause code that holds the bulletin on the caller's screen.
void write_total(TextFileWriter& bulletin, std::uint64_t drops)
{
    write_line(bulletin, 0, kOneSpace);
    write_line(bulletin, kTotalIndent, std::string(kTotal) + count_text(drops));
    write_line(bulletin, 0, kPause);
}

// The column the fixed text would follow: the user line's indent, then the
// name, by the writer's column rule. The name is inert (append_inert), so
// every byte of it takes one column. The count is taken in full, so that a name
// past 255 columns still pushes the fixed text onto the next line; the
// user line goes to the writer in one piece, so its column is worked out
// here, before it is written.
std::size_t column_after_name(std::string_view name)
{
    return column_after(kUserIndent, name);
}

// The user line for a work-file line and its listed name (inert already),
// line ends included, in `text`, a buffer used again for every line.
void build_user_line(std::string& text, std::string_view line, std::string_view name)
{
    text.assign(kUserIndent, ' ');
    text.append(name);
    const std::size_t column = column_after_name(name);
    if (column <= kLastNameColumn) {
        text.append(kLastNameColumn - column, ' ');
    } else {
        text.append(kLineEnd);
        text.append(kLastNameColumn, ' ');
    }
    text.append(kDroppedAt);
    append_inert(text, line.substr(0, kTimeLength));
    text.append(kOn);
    append_inert(text, last_bytes(line, kDateLength));
    text.append(kLineEnd);
}

// ---------------------------------------------------------------- in bulk

// The unread bytes of the work file's current block, as the bulk path
// takes them: they start at `offset` bytes into the file, at a line start.
struct BulkBlock {
    std::string_view bytes;
    std::uint64_t offset = 0;
    ByteCount& tally;  // the reader's count of looks at its bytes
};

BulkBlock bulk_block(TextLineReader& work)
{
    return {unread_block_bytes(work), read_offset(work), work.tally};
}

// The plain line from `start` (plain_line_length), its bytes counted as
// looked at; kNotPlain when there is none, and then the byte rules read
// the bytes looked at again, and count them.
std::size_t plain_line_of(BulkBlock& bulk, std::size_t start)
{
    const std::size_t length = plain_line_length(bulk.bytes.substr(start));
    if (length != kNotPlain) {
        count_examined(bulk.tally, length + kLineEnd.size());
    }
    return length;
}

// Where one byte stands next in a block, kept from turn to turn: the bulk
// path and the byte rules take turns over a block, and a search that began
// again at each turn would go over the rest of the block each time (a
// block of short lines the byte rules must read, none holding the byte,
// costs a search of the whole block per line). Kept, every byte of a block
// is searched once: a search starts where the last one found its byte, or
// further on, and a new block is searched from its start.
//   block "ab[c\rx[", `from` 0: found at 2, then at 6 once `from` is past 2;
//   the bytes 3 to 5 are searched once, when looking for the second.
struct ByteSearch {
    char byte;
    std::uint64_t block_end = 0;  // where the block searched ends, as an offset into the file
    std::uint64_t next = 0;  // where the byte stands next, as an offset into the file; block_end: nowhere
};

// Where the byte stands next at or after `from` in the block; its size when
// nowhere.
std::size_t next_place(BulkBlock& bulk, ByteSearch& search, std::size_t from)
{
    const std::uint64_t block_end = bulk.offset + bulk.bytes.size();
    if (search.block_end != block_end || search.next < bulk.offset + from) {
        const std::size_t at = std::min(bulk.bytes.find(search.byte, from), bulk.bytes.size());
        count_examined(bulk.tally, at - from);
        search.block_end = block_end;
        search.next = bulk.offset + at;
    }
    return static_cast<std::size_t>(search.next - bulk.offset);
}

// A pass over the work file (the since-date's, the body's) needs only the
// lines that hold the byte it looks for (the comma of a day marker, the
// bracket behind a name): a stretch of a block without that byte, without
// NUL and without the end mark holds no line the pass needs, however its
// lines fall, and none of them is past the limit when the stretch is no
// longer than it. Such a stretch is handed to the reader whole, up to the
// last line end known from its own bytes: a CR with an LF behind it in the
// stretch and a byte other than LF before it, since only a CR right behind
// an LF that is data is data itself. A log of drops alone gives a work file
// of nothing else, and a block of it goes over in a few stretches instead
// of thousands of lines.
//   block "ab\r\n\r\ncd\r\n[x", from 0: the stop is the "[" at 10; the CR
//   at 8 has "d" before it and ends the stretch at 10; the CR at 4 has an LF
//   before it and tells nothing, nor is it needed. The lines "ab", "" and
//   "cd" are passed over at once.
// A walk back for that CR goes over the bytes no earlier walk in the block
// went over, so that a block where no line end can be known (lines ending
// in a lone CR) is walked once, not once a line.
struct StretchSearch {
    ByteSearch wanted;
    ByteSearch nul{static_cast<char>(kNUL)};
    ByteSearch end_mark{static_cast<char>(kEndOfFileMark)};
    std::uint64_t block_end = 0;     // the block the walks went over, as an offset into the file
    std::uint64_t walked_until = 0;  // no CR before this offset, past the unread start, ends a stretch
};

// A stretch shorter than this is left to the plain lines: finding where it
// ends would cost more than the lines it holds.
constexpr std::size_t kShortestStretch = 512;

// Whether the CR LF at `at` ends the stretch from `start` at a line end
// known from the stretch's own bytes.
bool known_line_end_at(std::string_view block, std::size_t start, std::size_t at)
{
    return at > start && block[at] == static_cast<char>(kCR) && block[at + 1] == static_cast<char>(kLF) &&
           block[at - 1] != static_cast<char>(kLF);
}

// Where the stretch from `start` (a line start) ends, to be handed to the
// reader whole: behind the last line end known from its bytes; `start`
// when it is short or shows none.
// `wanted` is where the wanted byte stands next, at least kShortestStretch
// bytes after `start`.
std::size_t stretch_end(BulkBlock& bulk, StretchSearch& search, std::size_t start, std::size_t wanted)
{
    const std::size_t stop =
        std::min({wanted, next_place(bulk, search.nul, start), next_place(bulk, search.end_mark, start)});
    if (stop - start < kShortestStretch) {
        return start;
    }
    const std::uint64_t block_end = bulk.offset + bulk.bytes.size();
    if (search.block_end != block_end) {
        search.block_end = block_end;
        search.walked_until = bulk.offset;
    }
    // A CR at `at` below `until` has its LF before the stop, and every line
    // up to it is within the limit.
    const std::size_t until = std::min(stop - 1, start + kMaxLineLength + 1);
    const std::size_t walked =
        static_cast<std::size_t>(std::max(search.walked_until, bulk.offset) - bulk.offset);
    const std::size_t lowest = std::max(start + 1, walked);
    if (until <= lowest) {
        return start;
    }
    search.walked_until = bulk.offset + until;
    for (std::size_t at = until; at-- > lowest;) {
        if (known_line_end_at(bulk.bytes, start, at)) {
            count_examined(bulk.tally, until - at);
            return at + kLineEnd.size();
        }
    }
    count_examined(bulk.tally, until - lowest);
    return start;
}

constexpr std::size_t kNoBracket = std::string_view::npos;

// A work-file line that is plain as the reader tells it (plain_line_length):
// the byte rules would read it exactly as its bytes stand, and every byte
// of its name takes a column.
struct PlainLine {
    std::size_t end = 0;                // where its CR stands in the block
    std::size_t name_end = kNoBracket;  // the first "[" at or after its seventh byte
    bool skip_marked = false;           // it holds "[WC1000]"
    std::size_t next_bracket = 0;       // where the first "[" after it stands; the block's size: nowhere
};

// Whether the skip marker starts at `at`: eight bytes of fixed size, which
// the compiler compares in one load rather than a call.
bool skip_marker_at(std::string_view block, std::size_t at)
{
    return block.size() - at >= kSkipMarker.size() &&
           std::memcmp(block.data() + at, kSkipMarker.data(), kSkipMarker.size()) == 0;
}

// A bracket at `at` of the line from `start`: the first at or after the
// seventh byte ends the name, and any may begin the skip marker.
void note_bracket(PlainLine& line, std::string_view block, std::size_t start, std::size_t at)
{
    if (line.name_end == kNoBracket && at >= start + kNameStart) {
        line.name_end = at;
    }
    line.skip_marked = line.skip_marked || skip_marker_at(block, at);
}

// The line from `start` if the bulk path may take it, its brackets noted;
// none when the reader would not hand it out as it stands (it holds a byte
// below 0x20, its CR LF does not lie wholly in the block, or it is past the
// line limit): the byte rules read it then.
std::optional<PlainLine> plain_line_at(BulkBlock& bulk, std::size_t start, ByteSearch& brackets)
{
    const std::size_t length = plain_line_of(bulk, start);
    if (length == kNotPlain) {
        return std::nullopt;
    }
    PlainLine line;
    line.end = start + length;
    std::size_t at = next_place(bulk, brackets, start);
    for (; at < line.end; at = next_place(bulk, brackets, at + 1)) {
        note_bracket(line, bulk.bytes, start, at);
    }
    line.next_bracket = at;
    return line;
}

constexpr std::string_view kNameColumns = "                               ";
static_assert(kNameColumns.size() == kLastNameColumn);
// Names up to this long are built in place, in room of a fixed size; a
// longer one, rare as it is, goes the way of the lines the byte rules read.
constexpr std::size_t kLongestQuickName = 128;
constexpr std::size_t kQuickLineRoom = kUserIndent + kOneSpace.size() + kLongestQuickName + kLineEnd.size() +
                                       kLastNameColumn + kDroppedAt.size() + kTimeLength + kOn.size() +
                                       kDateLength + kLineEnd.size();
using QuickLine = std::array<char, kQuickLineRoom>;

// The user line for a plain line with `name_length` bytes of name, as
// build_user_line builds it, at `out`, which has kQuickLineRoom bytes of
// room; returns its length. Every byte of the name takes a column, so the
// column is known without counting, and the name is laid over the spaces
// that fill it to its last column.
std::size_t build_quick_user_line(char* out, std::string_view line, std::size_t name_length)
{
    char* const start = out;
    put_bytes(out, kNameColumns);
    const std::size_t column = kUserIndent + kOneSpace.size() + name_length;
    char* const name = out + kUserIndent + kOneSpace.size();
    std::memcpy(name, line.data() + kNameStart, name_length);
    if (column <= kLastNameColumn) {
        out += kLastNameColumn;
    } else {
        out = put_bytes(put_bytes(out + column, kLineEnd), kNameColumns);
    }
    out = put_bytes(out, kDroppedAt);
    // A line that names a caller has at least seven bytes: the time is
    // always whole, and the date is short only for a line of seven.
    char* const time = out;
    std::memcpy(time, line.data(), kTimeLength);
    out = put_bytes(out + kTimeLength, kOn);
    char* const date = out;
    if (line.size() >= kDateLength) {
        std::memcpy(date, line.data() + line.size() - kDateLength, kDateLength);
        out += kDateLength;
    } else {
        out = put_bytes(out, line);
    }
    const auto date_length = static_cast<std::size_t>(out - date);
    out = put_bytes(out, kLineEnd);
    // A plain line holds no byte below 0x20, but it may hold DEL; the
    // fixed text holds none. Nearly no line holds one, and looking for it
    // in the line is cheaper than going over the user line byte by byte.
    if (std::memchr(line.data(), kDelete, line.size()) != nullptr) {
        std::replace(start, out, static_cast<char>(kDelete), kInertByte);
    }
    // Nor does the fixed text hold an "@": where the line holds one, each
    // piece of caller text keeps only its last, as append_inert leaves it.
    if (std::memchr(line.data(), kCodeMark, line.size()) != nullptr) {
        leave_one_code_mark(name, name_length);
        leave_one_code_mark(time, kTimeLength);
        leave_one_code_mark(date, date_length);
    }
    return static_cast<std::size_t>(out - start);
}

// The user line goes straight into the writer's pending output while it
// has room; when it has not, the line is built apart and handed over, so
// that the writer flushes exactly what it would have.
void write_quick_user_line(UserLines& lines, std::string_view line, std::size_t name_length)
{
    if (char* const room = room_in_pending(lines.bulletin, kQuickLineRoom)) {
        count_as_written(lines.bulletin, build_quick_user_line(room, line, name_length));
        return;
    }
    QuickLine apart;
    const std::size_t length = build_quick_user_line(apart.data(), line, name_length);
    write_text(lines.bulletin, {apart.data(), length});
}

// A plain line from `start` in the block: its user line when it names a
// caller.
void take_plain_line(UserLines& lines, std::string_view line, const PlainLine& plain, std::size_t start)
{
    if (plain.name_end == kNoBracket || plain.skip_marked) {
        return;
    }
    const std::size_t name_length = plain.name_end - start - kNameStart;
    if (name_length > kLongestQuickName) {
        take_work_line(lines, line);
        return;
    }
    write_quick_user_line(lines, line, name_length);
    ++lines.drops;
}

// Takes the plain lines at the start of `block`, up to the first the byte
// rules must read. Returns how many bytes they took, line ends included.
std::size_t take_plain_lines(UserLines& lines, BulkBlock bulk, StretchSearch& brackets)
{
    std::size_t start = 0;
    std::size_t bracket = next_place(bulk, brackets.wanted, start);
    for (;;) {
        if (bracket - start >= kShortestStretch) {
            start = stretch_end(bulk, brackets, start, bracket);
        }
        const std::optional<PlainLine> plain = plain_line_at(bulk, start, brackets.wanted);
        if (!plain) {
            return start;
        }
        take_plain_line(lines, bulk.bytes.substr(start, plain->end - start), *plain, start);
        start = plain->end + kLineEnd.size();
        bracket = plain->next_bracket;
    }
}

// ---------------------------------------------------------------- the since-date in bulk

// Whether a day marker ends at the comma at `at` in the line from `start`.
bool day_marker_ends_at(std::string_view block, std::size_t start, std::size_t at)
{
    if (at - start < kDayNameLength) {
        return false;
    }
    const std::string_view marker = block.substr(at - kDayNameLength, kDayNameLength + 1);
    return std::find(std::begin(kDayMarkers), std::end(kDayMarkers), marker) != std::end(kDayMarkers);
}

// Passes over the plain lines at the start of the block that hold no day
// marker, up to the first that holds one or that the byte rules must read.
// Returns how many bytes they took, line ends included. Every day marker
// ends in a comma, and most work files hold no comma but in the date of
// their first line, or none at all: the commas are searched for, not the
// markers.
std::size_t pass_over_undated_lines(BulkBlock bulk, StretchSearch& commas)
{
    std::size_t start = 0;
    // A line end is no comma: the first comma after a line stands at or
    // after the next line's start.
    std::size_t comma = next_place(bulk, commas.wanted, start);
    for (;;) {
        if (comma - start >= kShortestStretch) {
            start = stretch_end(bulk, commas, start, comma);
        }
        const std::size_t length = plain_line_of(bulk, start);
        if (length == kNotPlain) {
            return start;
        }
        const std::size_t end = start + length;
        for (; comma < end; comma = next_place(bulk, commas.wanted, comma + 1)) {
            if (day_marker_ends_at(bulk.bytes, start, comma)) {
                return start;
            }
        }
        start = end + kLineEnd.size();
    }
}

// ---------------------------------------------------------------- the old bulletin

// The first byte of a display file: a display code's "@", or ESC, which
// starts an ANSI sequence.
constexpr std::string_view kDisplayFileStarts = "@\x1b";

// What is known of the old file's lines so far.
enum class OldFileLines : std::uint8_t { undecided, board_log, no_log };

// One line of the old file as the scan would read it for a log: a session
// line or a drop line makes it a board's log, unless the drop line is the
// total line of a bulletin.
OldFileLines judged_line(std::string_view line)
{
    if (contains(line, kSessionMarker)) {
        return OldFileLines::board_log;
    }
    if (!contains(line, kDropMarker)) {
        return OldFileLines::undecided;
    }
    const std::string total_line = std::string(kTotalIndent, ' ') + std::string(kTotal);
    return line.starts_with(total_line) ? OldFileLines::undecided : OldFileLines::board_log;
}

// Goes over one block of the old file. Its lines are ended by CR or by LF
// (a marker holds neither, so no marker the scan would find is missed), NUL
// is dropped and the end mark ends the file, as the scan reads them. A line
// past the line limit is where the scan would stop with 5: nothing after it
// makes the file a log that the scan reads.
OldFileLines judged_block(std::string& line, std::string_view block)
{
    for (const char byte : block) {
        const auto value = static_cast<unsigned char>(byte);
        if (value == kEndOfFileMark) {
            return judged_line(line) == OldFileLines::board_log ? OldFileLines::board_log
                                                                : OldFileLines::no_log;
        }
        if (value == kCR || value == kLF) {
            if (judged_line(line) == OldFileLines::board_log) {
                return OldFileLines::board_log;
            }
            line.clear();
        } else if (value != kNUL) {
            if (line.size() == kMaxLineLength) {
                return OldFileLines::no_log;
            }
            line.push_back(byte);
        }
    }
    return OldFileLines::undecided;
}

// Whether the open old file is a board's log the scan would read: it does
// not begin as a display file does, and a line of it makes it one. It is
// read a block at a time, and only as far as the first line that decides:
// a log is known by its first session line. No bound on the bytes looked
// at is sound: a log may begin with any number of lines of other kinds, and
// a bound would let such a log be replaced. A file that cannot be read is
// left to the replace, as before.
bool is_board_log(platform::File file)
{
    std::string block(kReadBlockSize, '\0');
    std::string line;
    bool first_block = true;
    for (;;) {
        const platform::Transfer read = platform::read_block(file, block.data(), block.size());
        if (read.refusal != platform::Refusal::none || read.count == 0) {
            return read.refusal == platform::Refusal::none && judged_line(line) == OldFileLines::board_log;
        }
        const std::string_view bytes(block.data(), read.count);
        if (first_block && kDisplayFileStarts.find(bytes.front()) != std::string_view::npos) {
            return false;
        }
        first_block = false;
        if (const OldFileLines judged = judged_block(line, bytes); judged != OldFileLines::undecided) {
            return judged == OldFileLines::board_log;
        }
    }
}

// The bulletin never takes the place of a board's log, as it would with
// talvek.cfg's two lines swapped: an old regular file at the bulletin's
// name that the scan would take for a log is refused with 75 before
// anything is written. The bulletins this program writes, display files
// and empty files hold no such line, or begin as display files do. A file
// the run reads or holds is left to the create, which refuses it with 55.
void refuse_to_replace_a_log(const OpenFiles& files, std::string_view path)
{
    const ResolvedName name = resolve_file_name(path, std::source_location::current());
    if (name.device != DeviceName::none) {
        return;
    }
    const platform::FileIdentity identity = platform::identity_of(name.open_name);
    if (is_open_in_program(files, name.full_name, identity) ||
        is_run_input(files, name.full_name, identity)) {
        return;
    }
    const platform::ReplaceTarget target = platform::replace_target(name.open_name);
    if (target.refusal != platform::Refusal::none || target.absent || !target.regular) {
        return;
    }
    const platform::Opened old_file = platform::open_for_reading(target.name);
    if (old_file.refusal != platform::Refusal::none) {
        return;
    }
    const bool board_log = is_board_log(old_file.file);
    // Opened for reading only: nothing is lost at its close.
    (void)platform::close_file(old_file.file);
    if (board_log) {
        raise_failure(failure::path_file_access_error,
                      {name.shown_name,
                       "holds a board's log (a session or a drop line), which a bulletin never replaces", 0,
                       "check talvek.cfg: its first line names the log, its second the bulletin"},
                      std::source_location::current());
    }
}

}  // namespace

void take_work_line(UserLines& lines, std::string_view line)
{
    if (const std::optional<std::string_view> bytes = name_bytes(line)) {
        lines.name.assign(kOneSpace);
        append_inert(lines.name, *bytes);
        build_user_line(lines.text, line, lines.name);
        write_text(lines.bulletin, lines.text);
        ++lines.drops;
    }
}

bool is_dated(std::string_view line)
{
    for (const std::string_view marker : kDayMarkers) {
        if (contains(line, marker)) {
            return true;
        }
    }
    return false;
}

std::string since_date_in(std::string_view dated_line)
{
    return std::string(last_bytes(dated_line, kSinceDateLength));
}

std::string find_since_date_in_bulk(TextLineReader& work)
{
    StretchSearch commas{{kDayMarkerEnd}};
    // As the body does: the byte rules read a line whenever the bulk path
    // cannot pass over the next, and the first dated line is always theirs.
    while (!at_end(work)) {
        if (const std::size_t taken = pass_over_undated_lines(bulk_block(work), commas); taken > 0) {
            pass_over_lines(work, taken);
        } else if (const std::string_view line = read_line(work); is_dated(line)) {
            return since_date_in(line);
        }
    }
    return {};
}

std::uint64_t write_user_lines_in_bulk(TextLineReader& work, TextFileWriter& bulletin)
{
    UserLines lines{bulletin, 0, {}, {}};
    StretchSearch brackets{{kNameEnd}};
    // The bulk path and the byte rules take turns: the byte rules read one
    // line whenever the bulk path cannot take the next.
    while (!at_end(work)) {
        if (const std::size_t taken = take_plain_lines(lines, bulk_block(work), brackets); taken > 0) {
            pass_over_lines(work, taken);
        } else {
            take_work_line(lines, read_line(work));
        }
    }
    return lines.drops;
}

std::string count_text(std::uint64_t count)
{
    return std::string(kOneSpace) + std::to_string(count) + std::string(kOneSpace);
}

void write_bulletin(OpenFiles& files, const RunConfig& config)
{
    TextLineReader& first_pass = open_own_reader(files, kWorkFileName);
    refuse_to_replace_a_log(files, config.bulletin_path);
    // Created before anything is read for it, so the work file named as the
    // bulletin fails here with the work file still open. The old bulletin
    // stays as it is until the new one is complete.
    TextFileWriter& bulletin = create_replacing_writer(files, config.bulletin_path);
    const std::string since_date = find_since_date_in_bulk(first_pass);
    // Opened again before the first pass closes it, so that the work
    // file is held without a gap.
    TextLineReader& work = open_own_reader(files, kWorkFileName);
    close_reader(first_pass);
    write_heading(bulletin, since_date);
    const std::uint64_t drops = write_user_lines_in_bulk(work, bulletin);
    write_total(bulletin, drops);
    close_reader(work);
    close_writer(bulletin);
    delete_file(files, kWorkFileName);
}
