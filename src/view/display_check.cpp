#include "view/display_check.h"

#include <algorithm>

#include "common/text_bytes.h"
#include "view/display_codes.h"
#include "view/pc_screen.h"
#include "view/sauce.h"

namespace {

enum Finding : std::uint32_t {
    kReachesLastColumn = 1u << 0,
    kLoneLineFeed = 1u << 1,
    kLoneCarriageReturn = 1u << 2,
    kControlBytes = 1u << 3,
    kUnknownCode = 1u << 4,
    kCutCode = 1u << 5,
    kInertEscape = 1u << 6,
    kAfterEndMark = 1u << 7,
    kBackspace = 1u << 8,
    kMusic = 1u << 9,
};

constexpr std::size_t kLongestCodeName = 8;
// What an "@" needs behind it to be judged: the longest name and both marks.
constexpr std::size_t kCodeLookAhead = kLongestCodeName + 2;
constexpr std::size_t kEscapeShown = 8;
constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string hex_byte(unsigned char byte)
{
    return {'0', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
}

// Bytes of the file quoted in a finding, each control byte in hex.
std::string quoted(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == static_cast<unsigned char>(kEscape)) {
            text += "ESC";
        } else if (byte < kFirstPrintable || byte >= kDelete) {
            // Bytes from kDelete up are written in hex too, not only those below kFirstPrintable.
            text += "<" + hex_byte(byte) + ">";
        } else {
            text += c;
        }
    }
    return text;
}

// A line's wrap, its lone line ends, its backspaces and bytes after the end mark are
// told once; each code and sequence is told as it stands.
constexpr std::uint32_t kOncePerLine =
    kReachesLastColumn | kLoneLineFeed | kLoneCarriageReturn | kBackspace | kAfterEndMark;

void report_line(DisplayCheck& check, std::size_t line, const std::string& what)
{
    check.report += check.name + ":" + std::to_string(line) + ": " + what + "\n";
}

void report(DisplayCheck& check, Finding kind, const std::string& what)
{
    if ((kind & kOncePerLine) != 0 && (check.reported_on_line & kind) != 0) {
        return;
    }
    check.reported_on_line |= kind;
    ++check.findings;
    if (check.findings <= kMostFindingsListed) {
        report_line(check, check.line, what);
    }
}

// Control bytes are told here, once for the whole line: the flags are per byte value, so a
// repeated byte is listed once, in ascending order. The report must come before the resets, as it
// uses the line number. The column is left to the caller, because a lone LF keeps it and a full
// line end does not.
void end_line(DisplayCheck& check)
{
    std::string bytes;
    for (std::size_t byte = 0; byte < check.control_on_line.size(); ++byte) {
        if (check.control_on_line[byte]) {
            bytes += (bytes.empty() ? "" : " ") + hex_byte(static_cast<unsigned char>(byte));
        }
    }
    if (!bytes.empty()) {
        report(check, kControlBytes,
               "control bytes " + bytes + ": callers' terminals act on them, the PC shows pictures");
    }
    check.control_on_line.fill(false);
    check.reported_on_line = 0;
    ++check.line;
}

void advance_column(DisplayCheck& check)
{
    // The column counts from 0, so the 80th character takes it from 79 to 80 and wraps it. The
    // test is for equality: a column already past the edge would never wrap, which is why
    // follow_ansi limits it.
    if (++check.column == kScreenColumns) {
        report(check, kReachesLastColumn,
               "reaches column 80: the PC goes to the next row there, so the line end leaves an empty "
               "row (terminal programs leave none)");
        check.column = 0;
    }
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool is_letter_or_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The start of a known code: "XY" (hexadecimal), "CLS" or "PAUSE" cut short.
bool starts_known_code(std::string_view name)
{
    // An empty string is a prefix of every name, so without this test it would pass as the start
    // of "CLS".
    if (name.empty()) {
        return false;
    }
    if (name.size() <= 2 && std::all_of(name.begin(), name.end(), is_hex_digit)) {
        return true;
    }
    std::string upper(name);
    for (char& c : upper) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return std::string_view("CLS").starts_with(upper) || std::string_view("PAUSE").starts_with(upper);
}

// An "@" the scan took as text: the start of a code it does not know, or
// of one a line end cuts.
void judge_code_mark(DisplayCheck& check, std::string_view from_mark)
{
    std::size_t size = 1;
    // `size` includes the mark, so it stops at 9 at most: the "@" and eight name characters. The
    // byte judged next is then at index 9, the tenth and last of kCodeLookAhead.
    while (size < from_mark.size() && size <= kLongestCodeName && is_letter_or_digit(from_mark[size])) {
        ++size;
    }
    const std::string_view name = from_mark.substr(1, size - 1);
    // With the look-ahead check_bytes asks for, a name can run to the end of the bytes only at the
    // end of the file.
    if (size == from_mark.size() || name.empty()) {
        return;
    }
    const char after = from_mark[size];
    if (after == kCodeMark) {
        report(check, kUnknownCode,
               "unknown code " + std::string(from_mark.substr(0, size + 1)) + ": shown as it stands");
    } else if ((after == '\r' || after == '\n') && starts_known_code(name)) {
        report(check, kCutCode, "code cut by the line end: " + std::string(from_mark.substr(0, size)));
    }
}

// The signatures as the low bytes of a word that takes a text run's bytes
// in at its low end.
constexpr std::uint64_t signature_word(std::string_view signature)
{
    std::uint64_t word = 0;
    for (const char c : signature) {
        word = word << 8 | static_cast<unsigned char>(c);
    }
    return word;
}

constexpr std::uint64_t kRecordWord = signature_word(kSauceSignature);
constexpr std::uint64_t kCommentWord = signature_word(kCommentSignature);
constexpr std::uint64_t kRecordMask = (std::uint64_t{1} << (8 * kSauceSignature.size())) - 1;
constexpr std::uint64_t kCommentMask = (std::uint64_t{1} << (8 * kCommentSignature.size())) - 1;

// Where a SAUCE record or a comment block read as text begins; `at` is the
// offset of the byte just taken in.
void note_signatures(DisplayCheck& check, unsigned char byte, std::uint64_t at)
{
    check.recent_text = check.recent_text << 8 | byte;
    if ((check.recent_text & kRecordMask) == kRecordWord) {
        check.record_seen = true;
        check.record_at = at + 1 - kSauceSignature.size();
        check.record_line = check.line;
    }
    if ((check.recent_text & kCommentMask) == kCommentWord) {
        check.comment_seen = true;
        check.comment_at = at + 1 - kCommentSignature.size();
        check.comment_line = check.line;
    }
}

void check_text_byte(DisplayCheck& check, std::string_view from_byte)
{
    const auto byte = static_cast<unsigned char>(from_byte[0]);
    if (byte == static_cast<unsigned char>(kEscape)) {
        const std::string_view shown = from_byte.substr(0, kEscapeShown);
        report(check, kInertEscape,
               "escape sequence not interpreted here, shown as text (callers' terminals may act on it): " +
                   quoted(shown.substr(0, shown.find_first_of("\r\n"))));
    } else if (acts_on_a_terminal(byte)) {
        check.control_on_line[byte] = true;
    } else if (byte == kCodeMark) {
        judge_code_mark(check, from_byte);
    }
    advance_column(check);
}

std::uint16_t first_parameter(const Token& token, std::uint16_t absent)
{
    return token.parameter_count > 0 ? token.parameters[0] : absent;
}

// Where the cursor's column goes for an ANSI sequence.
void follow_ansi(DisplayCheck& check, const Token& token)
{
    // A missing parameter and a 0 both move the cursor by one.
    const std::size_t count = std::max<std::size_t>(1, first_parameter(token, 1));
    switch (token.command) {
    case 'H':
    case 'f':
        // Positions in the sequence count from 1: "ESC[5;10H" puts the column at 9. Without a
        // second parameter it is the left edge.
        check.column = token.parameter_count > 1 ? std::max<std::size_t>(1, token.parameters[1]) - 1 : 0;
        break;
    case 'C':
        check.column += count;
        break;
    case 'D':
        // The column is unsigned, so moving left past the edge must stop at 0 and not wrap round.
        check.column = check.column >= count ? check.column - count : 0;
        break;
    case 's':
        check.saved_column = check.column;
        break;
    case 'u':
        check.column = check.saved_column;
        break;
    case 'J':
        if (first_parameter(token, 0) == 2) {
            check.column = 0;
        }
        break;
    default:
        break;
    }
    // Keeps the column at 79 or below, as advance_column needs: 70 moved right by 20 becomes 79,
    // not 90.
    check.column = std::min(check.column, kScreenColumns - 1);
}

// The notes of ANSI music at the start of `rest` draw nothing; their LF
// bytes still count lines. Returns the bytes they take.
std::size_t pass_music_notes(DisplayCheck& check, std::string_view rest)
{
    const MusicNotes notes = music_notes(rest);
    for (std::size_t i = 0; i < notes.size; ++i) {
        if (rest[i] == static_cast<char>(kLF)) {
            end_line(check);
        }
    }
    check.in_music = !notes.ended;
    return notes.size;
}

// The SAUCE record after the end mark, on one line: what it says.
std::string record_information(const SauceRecord& sauce)
{
    const std::pair<const char*, const std::string*> fields[] = {
        {"title", &sauce.title}, {"author", &sauce.author}, {"group", &sauce.group}};
    std::string said;
    const auto add = [&said](const std::string& part) { said += (said.empty() ? "" : ", ") + part; };
    for (const auto& [name, value] : fields) {
        if (!value->empty()) {
            add(std::string(name) + " \"" + quoted(*value) + "\"");
        }
    }
    if (sauce.width > 0 && sauce.width != kScreenColumns) {
        add(std::to_string(sauce.width) + " columns");
    }
    if (sauce.ice_colours) {
        add("iCE colours (bright backgrounds, no blink)");
    }
    return "SAUCE record, not shown" + (said.empty() ? std::string() : ": " + said);
}

// Keeps the last bytes after the end mark, where a SAUCE record may be.
void keep_after_end_mark(DisplayCheck& check, std::string_view bytes)
{
    check.after_end_mark += bytes.size();
    check.file_end += bytes;
    if (check.file_end.size() > kLongestSauce) {
        check.file_end.erase(0, check.file_end.size() - kLongestSauce);
    }
}

// At the file's end: what stands after the end mark, or a SAUCE record
// that no end mark hides. A 0x1A among the record's own numbers (a size
// or a count of lines of 26) ends the file inside a record read as text:
// callers see the record up to it, and what follows is the record's rest.
void judge_file_end(DisplayCheck& check)
{
    const bool record_as_text = check.record_seen && check.record_at + kSauceRecordSize == check.offset;
    if (check.ended && !record_as_text) {
        const SauceRecord sauce = read_sauce(check.file_end);
        if (check.after_end_mark > (sauce.found ? sauce.size : 0)) {
            report(check, kAfterEndMark, "bytes after the end mark 0x1A: never shown");
        }
        if (sauce.found) {
            report_line(check, check.line, record_information(sauce));
        }
        return;
    }
    if (!record_as_text) {
        return;
    }
    // The comment block is part of it when the record's lines fill the gap.
    const bool comments_before =
        check.comment_seen && check.comment_at + kCommentSignature.size() <= check.record_at &&
        (check.record_at - check.comment_at - kCommentSignature.size()) % kCommentLineSize == 0;
    ++check.findings;
    if (check.findings <= kMostFindingsListed) {
        report_line(check, comments_before ? check.comment_line : check.record_line,
                    "SAUCE record with no end mark 0x1A before it: callers see it as text");
    }
}

Checked check_block(DisplayCheck& check, std::string_view unread, bool final)
{
    Checked checked;
    while (!check.ended) {
        if (check.in_music) {
            checked.taken += pass_music_notes(check, unread.substr(checked.taken));
        }
        const std::string_view rest = unread.substr(checked.taken);
        const Token token = next_token(rest, final);
        if (token.kind == TokenKind::need_more) {
            return checked;
        }
        if (token.kind == TokenKind::end_of_file) {
            if (check.in_music) {
                report(check, kMusic,
                       "the ANSI music begun on line " + std::to_string(check.music_line) +
                           " has no 0x0E to end it: terminals that play music show nothing after it");
            }
            check.ended = token.size > 0;  // the end mark, not the end of the bytes
            checked.taken += token.size;
            break;
        }
        switch (token.kind) {
        case TokenKind::text:
            for (std::size_t i = 0; i < token.size; ++i) {
                if (rest[i] == kCodeMark && !final && rest.size() - i < kCodeLookAhead) {
                    checked.taken += i;
                    return checked;  // the code's judge needs more behind it
                }
                note_signatures(check, static_cast<unsigned char>(rest[i]), check.offset + checked.taken + i);
                check_text_byte(check, rest.substr(i));
            }
            break;
        case TokenKind::line_end:
            end_line(check);
            check.column = 0;
            break;
        case TokenKind::line_feed:
            report(check, kLoneLineFeed,
                   "LF without CR: the PC goes down a row without going back to the left");
            end_line(check);
            break;
        case TokenKind::carriage_return:
            report(check, kLoneCarriageReturn,
                   "CR without LF: the PC goes back to the left and writes over the row");
            check.column = 0;
            break;
        case TokenKind::backspace:
            report(check, kBackspace,
                   "backspace 0x08: the PC goes back a column and writes over the character there");
            check.column = check.column > 0 ? check.column - 1 : 0;
            break;
        case TokenKind::tab:
            for (std::size_t spaces = kTabColumns - check.column % kTabColumns; spaces > 0; --spaces) {
                advance_column(check);
            }
            break;
        case TokenKind::clear_screen:
            check.column = 0;
            break;
        case TokenKind::ansi:
            follow_ansi(check, token);
            break;
        case TokenKind::music:
            report(check, kMusic,
                   "ANSI music " + quoted(rest.substr(0, token.size)) +
                       ": not shown, as terminals that play music show it; callers whose terminal does "
                       "not play it see it as text");
            check.in_music = true;
            check.music_line = check.line;
            break;
        default:
            break;
        }
        if (token.kind != TokenKind::text) {
            check.recent_text = 0;
        }
        checked.taken += token.size;
    }
    keep_after_end_mark(check, unread.substr(checked.taken));
    checked.taken = unread.size();
    return checked;
}

}  // namespace

DisplayCheck start_check(std::string_view name)
{
    DisplayCheck check;
    check.name = name;
    return check;
}

Checked check_bytes(DisplayCheck& check, std::string_view unread, bool final)
{
    Checked checked = check_block(check, unread, final);
    check.offset += checked.taken;
    checked.done = final && checked.taken == unread.size();
    if (checked.done) {
        judge_file_end(check);
    }
    return checked;
}

void finish_check(DisplayCheck& check)
{
    // Comes before the count is looked at, since a last line without its line end may still hold
    // control bytes not yet told.
    end_line(check);
    if (check.findings > kMostFindingsListed) {
        check.report += check.name + ": " + std::to_string(check.findings - kMostFindingsListed) +
                        " more findings not listed\n";
    }
    if (check.findings == 0) {
        check.report += check.name + ": nothing found that breaks on callers' screens\n";
    }
}
