/*
 * Reads the board name from a marked record in the program's own data and makes copies of the
 * program whose record holds another name. A new name is converted to code page 437, checked and
 * padded; then the running program's file is read, the record found in it by the bytes this
 * process holds, the name overwritten in place and the result written out. Whatever prevents this
 * is thrown as a BoardNameRefusal, whose text the helpers build from the offending character where
 * they can.
 */
#include "report/board_name.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "common/file_names.h"
#include "common/text_bytes.h"
#include "configured_board_name.h"
#include "platform/platform.h"

namespace {

// The record: a mark found nowhere else in the program's file, then the 30
// bytes of the name. It is volatile so that the compiler keeps it whole in
// the file and reads the name from it at run time, never folding the
// configured bytes into the code that writes the heading: a copy that
// changes the record changes every heading the copy writes.
#define TALVEK_BOARD_NAME_MARK "\x01TALVEK BOARD NAME RECORD\x02"
constexpr std::size_t kMarkSize = sizeof TALVEK_BOARD_NAME_MARK - 1;
volatile const char kBoardNameRecord[] = TALVEK_BOARD_NAME_MARK TALVEK_CONFIGURED_BOARD_NAME_BYTES;
#undef TALVEK_BOARD_NAME_MARK
// The 1 is the NUL that ends the joined literals. A configured name of 29 or 31 bytes stops the
// build here, so the reads below need no length check.
static_assert(sizeof kBoardNameRecord == kMarkSize + kBoardNameWidth + 1);

std::string record_bytes()
{
    std::string bytes(kMarkSize + kBoardNameWidth, '\0');
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        bytes[at] = kBoardNameRecord[at];
    }
    return bytes;
}

// The length of the UTF-8 character whose first byte is `lead`, or 0 when
// no character starts with it.
std::size_t utf8_length(unsigned char lead)
{
    if (lead < 0x80) {
        return 1;
    }
    // 0x80 to 0xBF only continue a character, and 0xC0 and 0xC1 could only begin overlong forms,
    // so they fall through to 0; so do 0xF5 and up, which would lie past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

bool is_whole_character(std::string_view character, std::size_t length)
{
    // A length of 0 has to be caught first: the view is then empty and substr(1) would throw. A
    // view shorter than the length means the text ended inside the character.
    if (length == 0 || character.size() < length) {
        return false;
    }
    for (const char byte : character.substr(1)) {
        if ((static_cast<unsigned char>(byte) & 0xC0U) != 0x80U) {
            return false;
        }
    }
    return true;
}

std::uint32_t code_point(std::string_view character)
{
    // Indexed by the character's size, so it must be whole, 1 to 4 bytes. The bytes E2 82 AC give
    // 0xE2 & 0x0F = 2, then 0x82, then 0x20AC.
    constexpr std::uint32_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::uint32_t value = static_cast<unsigned char>(character.front()) & kLeadBits[character.size()];
    for (const char byte : character.substr(1)) {
        value = (value << 6) | (static_cast<unsigned char>(byte) & 0x3FU);
    }
    return value;
}

std::string hex_code_point(std::uint32_t value)
{
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string digits;
    // The lowest digit comes first and each later one goes in front; the size test pads to four
    // digits, so 0xE9 gives U+00E9 and 0 gives U+0000.
    for (; value != 0 || digits.size() < 4; value >>= 4) {
        digits.insert(digits.begin(), kDigits[value & 0xFU]);
    }
    return "U+" + digits;
}

// Why the converter refused `text`: the first character it has no place
// for, or the first byte that starts no UTF-8 character.
std::string refused_character(std::string_view text)
{
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
        const std::size_t length = utf8_length(static_cast<unsigned char>(text[at]));
        const std::string_view character = text.substr(at, length);
        if (!is_whole_character(character, length)) {
            return "is not valid UTF-8 at byte " + std::to_string(at + 1);
        }
        // Each character is converted alone, since the refusal of the whole text does not say
        // which one caused it.
        if (!platform::to_code_page_437(character)) {
            return "holds the character \"" + std::string(character) + "\" (" +
                   hex_code_point(code_point(character)) + ", character " + std::to_string(characters + 1) +
                   "), which has no place in code page 437, the bulletin's character set";
        }
        at += length;
    }
    return "could not be converted to code page 437";
}

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

std::string hex_byte(unsigned char byte)
{
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0xFU];
}

// The name as given, for a message on a terminal: a control byte shown as
// \xNN, not acted on.
std::string shown_name(std::string_view text)
{
    std::string shown;
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        shown += acts_on_a_terminal(value) ? "\\x" + hex_byte(value).substr(2) : std::string(1, byte);
    }
    return shown;
}

// Why a name stored as `converted` (code page 437, one byte a character)
// cannot stand in a heading: it is empty, or holds a control byte, which
// the board would act on instead of showing; empty when it can.
std::string unfit_for_heading(std::string_view text, std::string_view converted)
{
    if (converted.empty()) {
        return "is empty; every heading of the bulletin shows it";
    }
    // `at` counts bytes of the given text and `character` bytes of the converted one; they move
    // together because each character became one byte: past an é, `at` grows by 2 and `character`
    // by 1.
    std::size_t at = 0;
    for (std::size_t character = 0; character < converted.size(); ++character) {
        const std::size_t length = utf8_length(static_cast<unsigned char>(text[at]));
        const auto byte = static_cast<unsigned char>(converted[character]);
        if (acts_on_a_terminal(byte)) {
            const std::string_view given = text.substr(at, length);
            const std::string which = acts_on_a_terminal(static_cast<unsigned char>(given.front()))
                                          ? "the control byte " + hex_byte(byte)
                                          : "the character " + quoted(given) + " (" +
                                                hex_code_point(code_point(given)) + "), the control byte " +
                                                hex_byte(byte) + " in code page 437,";
            return "holds " + which + " at character " + std::to_string(character + 1) +
                   ", which every heading would hold; give it printable characters only";
        }
        at += length;
    }
    return {};
}

}  // namespace

std::string built_in_board_name()
{
    return record_bytes().substr(kMarkSize);
}

std::string board_name_for_terminal(std::string_view board_name)
{
    const std::size_t end = board_name.find_last_not_of(' ');
    const std::string_view name = board_name.substr(0, end == std::string_view::npos ? 0 : end + 1);
    const std::vector<std::string> forms = platform::code_page_437_in_utf8();
    std::string shown;
    for (const char byte : name) {
        const auto index = static_cast<unsigned char>(byte);
        shown += forms.empty() || forms[index].empty() ? std::string(1, byte) : forms[index];
    }
    return shown;
}

std::string board_name_from_system_text(std::string_view text)
{
    // The checks below run on the converted text, since that is what the record holds: thirty é
    // take 60 bytes in UTF-8 but 30 here, and fit. A name that is both too long and holds a
    // control byte is refused for the control byte.
    const std::optional<std::string> converted = platform::to_code_page_437(text);
    if (!converted) {
        throw BoardNameRefusal{"the board name " + quoted(text) + " " + refused_character(text) + "."};
    }
    if (const std::string unfit = unfit_for_heading(text, *converted); !unfit.empty()) {
        throw BoardNameRefusal{"the board name " + quoted(shown_name(text)) + " " + unfit + "."};
    }
    if (converted->size() > kBoardNameWidth) {
        throw BoardNameRefusal{"the board name " + quoted(text) + " is " + std::to_string(converted->size()) +
                               " bytes long in code page 437; the bulletin heading holds at most " +
                               std::to_string(kBoardNameWidth) + "."};
    }
    return *converted + std::string(kBoardNameWidth - converted->size(), ' ');
}

std::string program_with_board_name(std::string program, std::string_view board_name)
{
    const std::string record = record_bytes();
    // Mark and name are searched for together, so only a file holding the name this process runs
    // with matches. The second search starts one byte further on and runs only when the first
    // succeeded.
    const std::size_t at = program.find(record);
    if (at == std::string::npos || program.find(record, at + 1) != std::string::npos) {
        throw BoardNameRefusal{at == std::string::npos
                                   ? "this program's file does not hold the board name it runs with."
                                   : "this program's file holds its board name record more than once."};
    }
    // Equal lengths keep the file's size and the offset of everything behind the record, which is
    // why `board_name` must be exactly 30 bytes. The mark stays, so the copy can be renamed in
    // turn.
    program.replace(at + kMarkSize, kBoardNameWidth, board_name);
    return program;
}

std::string write_board_name_copy(std::string_view board_name, std::string_view output, bool replace)
{
    // The write comes last: a refused name, an unreadable program or a record not found once
    // throws before the output file is touched.
    const std::string name = board_name_from_system_text(board_name);
    const platform::ProgramImage image = platform::read_running_program();
    if (image.refusal != platform::Refusal::none) {
        throw BoardNameRefusal{
            "cannot read this program's own file: " + platform::system_error_text(image.system_error) + "."};
    }
    const std::string copy = program_with_board_name(image.bytes, name);
    const platform::ProgramWritten written =
        platform::write_program_file(platform::argument_name(output), copy, replace);
    const std::string file = quoted(output);
    switch (written.outcome) {
    case platform::ProgramWrite::written:
        break;
    case platform::ProgramWrite::exists:
        throw BoardNameRefusal{file + " already exists; give --force to replace it."};
    case platform::ProgramWrite::running_program:
        // The suggested command repeats the name as it was given, not the converted and padded
        // one, because that run converts it again.
        throw BoardNameRefusal{file +
                               " is this program itself, which a copy never replaces; to name it again, "
                               "write it with another copy of talvek, such as the packaged one: " +
                               std::string(TALVEK_PACKAGED_PROGRAM) + " --board-name " +
                               platform::command_word(board_name) + " --output " +
                               platform::command_word(output) + " --force"};
    case platform::ProgramWrite::not_a_file:
        throw BoardNameRefusal{file + " is not a regular file; it is left as it is."};
    case platform::ProgramWrite::failed:
        throw BoardNameRefusal{"cannot write " + file + ": " +
                               platform::system_error_text(written.system_error) + "."};
    }
    // The name is shown from its converted bytes, so the line reports what the copy holds rather
    // than what was typed.
    return "Wrote " + std::string(output) + ", whose bulletins carry the board name " +
           quoted(board_name_for_terminal(name)) + ".\n";
}
