// The board name given on the command line, in the system's character set,
// as the copy of the program stores it: code page 437 through the system's
// converter (no look-alike ever taken for a character it lacks), padded to
// 30 bytes, or refused with the reason. The same table holds on Linux
// (iconv) and on Windows (WideCharToMultiByte).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "report/board_name.h"

namespace {

struct NameCase {
    std::string label;
    std::string given;                  // UTF-8
    std::optional<std::string> stored;  // unpadded; none when refused
    std::string reason;                 // in the refusal
};

std::string times(const std::string& text, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += text;
    }
    return all;
}

const std::vector<NameCase> kNames = {
    {"plain", "The Night Owl BBS", "The Night Owl BBS", ""},
    {"empty", "", std::nullopt, "the board name \"\" is empty"},
    // A byte the board would act on would stand in every heading.
    {"a tab", "A\tB", std::nullopt, "\"A\\x09B\" holds the control byte 0x09 at character 2"},
    {"an escape", "BBS\x1B[2J", std::nullopt, "holds the control byte 0x1B at character 4"},
    {"a delete", "\x7F", std::nullopt, "holds the control byte 0x7F at character 1"},
    {"a line end", "BBS\r\n", std::nullopt, "holds the control byte 0x0D at character 4"},
    {"a control byte after an accent", "\xC3\xA9\x01", std::nullopt,
     "holds the control byte 0x01 at character 2"},
    {"spaces and printable bytes", " ~ ", " ~ ", ""},
    {"accents and the double rule", "Caf\xC3\xA9 M\xC3\xBCller \xE2\x95\x90", "Caf\x82 M\x81ller \xCD", ""},
    {"30 bytes", times("x", 30), times("x", 30), ""},
    {"30 accented", times("\xC3\xA9", 30), times("\x82", 30), ""},
    {"31 bytes", times("x", 31), std::nullopt, "is 31 bytes long in code page 437"},
    {"31 accented", times("\xC3\xA9", 31), std::nullopt, "is 31 bytes long in code page 437"},
    {"snowman", "A \xE2\x98\x83", std::nullopt, "\"\xE2\x98\x83\" (U+2603, character 3), which has no place"},
    {"euro", "\xE2\x82\xAC", std::nullopt, "(U+20AC, character 1)"},
    // A with macron: a best-fit converter would write a plain A.
    {"no best fit", "\xC4\x80ngel BBS", std::nullopt, "(U+0100, character 1)"},
    {"beyond the basic plane", "BBS \xF0\x9F\x98\x80", std::nullopt, "(U+1F600, character 5)"},
    {"not UTF-8", "BBS \xFF", std::nullopt, "is not valid UTF-8 at byte 5"},
    {"a cut character", "BBS \xC3", std::nullopt, "is not valid UTF-8 at byte 5"},
    {"a bad continuation", "BBS \xC3( ", std::nullopt, "is not valid UTF-8 at byte 5"},
};

TEST(BoardNameText, StoredInCodePage437OrRefused)
{
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.label);
        if (c.stored) {
            EXPECT_EQ(board_name_from_system_text(c.given),
                      *c.stored + std::string(30 - c.stored->size(), ' '));
            continue;
        }
        try {
            (void)board_name_from_system_text(c.given);
            ADD_FAILURE() << "taken";
        } catch (const BoardNameRefusal& refusal) {
            EXPECT_NE(refusal.reason.find(c.reason), std::string::npos) << refusal.reason;
        }
    }
}

// For a terminal: the padding dropped, code page 437 turned back into UTF-8.
TEST(BoardNameText, ShownInUtf8WithoutPadding)
{
    EXPECT_EQ(board_name_for_terminal("Caf\x82 \xCD BBS" + std::string(20, ' ')),
              "Caf\xC3\xA9 \xE2\x95\x90 BBS");
    EXPECT_EQ(board_name_for_terminal(std::string(30, ' ')), "");
    EXPECT_EQ(board_name_for_terminal(" A B "), " A B");
}

}  // namespace
