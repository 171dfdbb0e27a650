// Text runs are found eight bytes at a time where no byte can end one,
// and with a table of the bytes that end one elsewhere, as the scan passes
// over every byte of a file that may be years of bulletins long.
#include "view/display_codes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr char kTab = '\t';
constexpr char kBackspace = '\b';
constexpr char kControlSequenceStart = '[';
constexpr char kParameterSeparator = ';';
constexpr std::string_view kAnsiCommands = "mHfABCDJKsu";
constexpr std::string_view kMusicCommands = "MN";
constexpr char kMusicEnd = '\x0e';
constexpr std::string_view kClearScreenName = "CLS";
constexpr std::string_view kPauseName = "PAUSE";
constexpr std::size_t kColourCodeSize = 4;    // "@XY@"
// The longest name with its two marks. code_or_text waits for more input below this size, so a
// longer name needs a larger value here.
constexpr std::size_t kLongestBoardCode = 7;  // "@PAUSE@"

// Each byte that next_token's switch picks out needs an entry here; one left out would be
// swallowed inside a text run and its token never given.
constexpr std::array<bool, 256> make_run_ends()
{
    std::array<bool, 256> ends{};
    ends[static_cast<unsigned char>(kCodeMark)] = true;
    ends[kCR] = true;
    ends[kLF] = true;
    ends[static_cast<unsigned char>(kBackspace)] = true;
    ends[static_cast<unsigned char>(kTab)] = true;
    ends[static_cast<unsigned char>(kEscape)] = true;
    ends[kEndOfFileMark] = true;
    return ends;
}

constexpr std::array<bool, 256> kEndsRun = make_run_ends();

// Whether a byte of the eight may end a run: every byte that does is "@"
// or below 0x20. A word flagged for a control byte that is text, or by a
// borrow, only sends the scan through it byte by byte.
bool may_end_run(const char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    const std::uint64_t at_signs = word ^ (kEveryByteOne * static_cast<unsigned char>(kCodeMark));
    // A byte that was "@" is now 0x00: taking one from it gives 0xFF, whose high bit survives the
    // mask, while an "A" is now 0x01, drops to 0x00 and raises no flag.
    const std::uint64_t zero_where_at_sign = (at_signs - kEveryByteOne) & ~at_signs & kEveryByteHighBit;
    return (control_byte_flags(word) | zero_where_at_sign) != 0;
}

std::size_t text_run_size(std::string_view bytes)
{
    // Starts past the first byte, which next_token has already found to be plain text, so a run
    // takes at least one byte and `bytes` must not be empty.
    std::size_t size = 1;
    while (size < bytes.size()) {
        // The size test comes first so that the eight-byte read stays inside `bytes`; the last few
        // bytes, and those of a flagged word, are looked up one at a time.
        if (size + sizeof(std::uint64_t) <= bytes.size() && !may_end_run(bytes.data() + size)) {
            size += sizeof(std::uint64_t);
        } else if (kEndsRun[static_cast<unsigned char>(bytes[size])]) {
            break;
        } else {
            ++size;
        }
    }
    return size;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

char upper_case(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "@NAME@" at the start of `bytes`, NAME in either case.
bool starts_with_named_code(std::string_view bytes, std::string_view name)
{
    // For "CLS" this asks for five bytes and an "@" at index 4. The opening "@" is not compared,
    // as next_token has seen it, and `name` must be in capitals, since only the file's bytes are
    // raised.
    if (bytes.size() < name.size() + 2 || bytes[name.size() + 1] != kCodeMark) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (upper_case(bytes[i + 1]) != name[i]) {
            return false;
        }
    }
    return true;
}

Token code_or_text(std::string_view bytes, bool final)
{
    if (bytes.size() >= kColourCodeSize && bytes[3] == kCodeMark) {
        const int background = hex_digit(bytes[1]);
        const int foreground = hex_digit(bytes[2]);
        if (background >= 0 && foreground >= 0) {
            // "@1f@" gives 1 << 4 | 15, which is 0x1F.
            return {TokenKind::colour, kColourCodeSize,
                    static_cast<std::uint8_t>(background << 4 | foreground)};
        }
    }
    if (starts_with_named_code(bytes, kClearScreenName)) {
        return {TokenKind::clear_screen, kClearScreenName.size() + 2, 0};
    }
    if (starts_with_named_code(bytes, kPauseName)) {
        return {TokenKind::pause, kPauseName.size() + 2, 0};
    }
    // With fewer than seven bytes a failed match may only mean a code cut short, such as "@PAU".
    // When no bytes follow there is nothing to wait for, and the "@" becomes text.
    if (!final && bytes.size() < kLongestBoardCode) {
        return {TokenKind::need_more, 0, 0};
    }
    // Takes the "@" alone, so that the bytes behind it are read afresh: in "@@CLS@" the second "@"
    // still starts a clear-screen code.
    return {TokenKind::text, 1, 0};
}

Token line_end_or_carriage_return(std::string_view bytes, bool final)
{
    if (bytes.size() >= 2 && bytes[1] == static_cast<char>(kLF)) {
        return {TokenKind::line_end, 2, 0};
    }
    // A CR at the end of the block waits, since an LF may open the next one; taken now, the pair
    // would come out as two cursor moves instead of one line end.
    if (bytes.size() < 2 && !final) {
        return {TokenKind::need_more, 0, 0};
    }
    return {TokenKind::carriage_return, 1, 0};
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// ESC "[" parameters command, or text when the bytes break that form.
Token ansi_or_text(std::string_view bytes, bool final)
{
    // Covers the ESC only: after a broken "ESC[5x" the scan goes on at "[5x", which is then read
    // as ordinary text.
    const Token text{TokenKind::text, 1};
    if (bytes.size() < 2) {
        return final ? text : Token{TokenKind::need_more};
    }
    if (bytes[1] != kControlSequenceStart) {
        return text;
    }
    // Tested ahead of the loop, which knows neither letter as a command and would turn the ESC
    // into text.
    if (bytes.size() > 2 && kMusicCommands.find(bytes[2]) != std::string_view::npos) {
        return {TokenKind::music, 3};
    }
    Token token{TokenKind::ansi};
    std::uint32_t value = 0;
    bool in_parameter = false;
    for (std::size_t at = 2; at < bytes.size() && at < kLongestDisplayCode; ++at) {
        const char c = bytes[at];
        if (is_digit(c)) {
            // Held to the limit at every digit, so that a long row of digits cannot overflow:
            // "123456" goes from 1234 to 9999 and stays there.
            value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(c - '0'),
                                            kLargestAnsiParameter);
            in_parameter = true;
            continue;
        }
        const bool ends_parameter =
            c == kParameterSeparator || kAnsiCommands.find(c) != std::string_view::npos;
        if (!ends_parameter) {
            return text;
        }
        // "ESC[m" stores nothing, "ESC[;m" stores 0 and 0, and "ESC[1;m" stores 1 and 0.
        if (in_parameter || c == kParameterSeparator) {
            if (token.parameter_count == kMostAnsiParameters) {
                return text;
            }
            token.parameters[token.parameter_count++] = static_cast<std::uint16_t>(value);
        }
        value = 0;
        in_parameter = c == kParameterSeparator;  // "1;" leaves an empty parameter to come
        if (c != kParameterSeparator) {
            token.command = c;
            token.size = at + 1;
            return token;
        }
    }
    // No command letter was met. Only a sequence still shorter than the limit can be completed by
    // more bytes; one that has reached it is text whatever follows.
    if (!final && bytes.size() < kLongestDisplayCode) {
        return {TokenKind::need_more};
    }
    return text;
}

}  // namespace

MusicNotes music_notes(std::string_view bytes)
{
    constexpr char kNotesEnds[] = {kMusicEnd, static_cast<char>(kEndOfFileMark)};
    const std::size_t end = bytes.find_first_of(std::string_view(kNotesEnds, sizeof kNotesEnds));
    if (end == std::string_view::npos) {
        return {bytes.size(), false};
    }
    // The 0x0E is counted in, but the end mark is left for next_token to meet: "CD" and 0x0E give
    // 3 and true, "CD" and 0x1A give 2 and false.
    return bytes[end] == kMusicEnd ? MusicNotes{end + 1, true} : MusicNotes{end, false};
}

Token next_token(std::string_view bytes, bool final)
{
    if (bytes.empty()) {
        // Size 0 tells input that ran out from an end mark found in the file, which has size 1.
        return {final ? TokenKind::end_of_file : TokenKind::need_more, 0, 0};
    }
    switch (bytes[0]) {
    case kCodeMark:
        return code_or_text(bytes, final);
    case static_cast<char>(kCR):
        return line_end_or_carriage_return(bytes, final);
    case static_cast<char>(kLF):
        return {TokenKind::line_feed, 1, 0};
    case kBackspace:
        return {TokenKind::backspace, 1, 0};
    case kTab:
        return {TokenKind::tab, 1, 0};
    case kEscape:
        return ansi_or_text(bytes, final);
    case static_cast<char>(kEndOfFileMark):
        return {TokenKind::end_of_file, 1, 0};
    default:
        break;
    }
    return {TokenKind::text, text_run_size(bytes), 0};
}
