// The rendering over many generated display files (on the usual screen and
// on screens a record asks for), heavy in the bytes that
// matter ("@", hexadecimal digits, CR, LF, ESC, the ANSI sequences' bytes
// and the other controls, and the page's "<", ">", "&"): whatever the file, the terminal form holds no
// control byte but the viewer's own sequences and line ends, the page no
// markup but the viewer's own, no row is wider than 80 columns, and the
// output does not depend on how the bytes arrive.
#include "view/rendering.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"
#include "view_run.h"

namespace {

constexpr int kFiles = 2000;
constexpr std::size_t kLongestFile = 400;
constexpr std::size_t kNoOutputLimit = static_cast<std::size_t>(-1);

std::string generated_file(std::mt19937& random)
{
    static const std::string kPieces[] = {
        "@", "0",    "b", "F", "9", "CLS", "cls", "PAUSE", "\r",    "\n", "\r\n",   "\t",     "\x1b",
        "[", "\x1a", "<", ">", "&", "\"",  " ",   "\x1b[", ";",     "m",  "H",      "2J",     "K",
        "s", "u",    "A", "B", "C", "D",   "5",   "44",    "99999", "\b", "\x1b[M", "\x1b[N", "\x0e"};
    std::uniform_int_distribution<std::size_t> length(0, kLongestFile);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) + 3);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string file;
    const std::size_t size = length(random);
    while (file.size() < size) {
        const std::size_t chosen = piece(random);
        file +=
            chosen < std::size(kPieces) ? kPieces[chosen] : std::string(1, static_cast<char>(byte(random)));
    }
    return file;
}

// The screen a file's record may ask for.
struct ScreenShape {
    std::size_t columns = kScreenColumns;
    BlinkBit blink_bit = BlinkBit::blinks;
    WrapRule wrap = WrapRule::pc;
};

// The whole output, the file handed over `block` bytes at a time, more only
// when the rendering asks for them.
std::string rendered(ViewForm form, const std::vector<std::string>& utf8, const std::string& file,
                     std::size_t block, ScreenShape shape = {})
{
    RenderChoices choices;
    choices.form = form;
    choices.columns = shape.columns;
    choices.width = shape.columns;
    choices.blink_bit = shape.blink_bit;
    choices.wrap = shape.wrap;
    Rendering rendering =
        start_rendering(choices, pc_characters_in_utf8(utf8), kReplacementCharacter, "test.bbs");
    std::size_t begin = 0;
    std::size_t available = std::min(block, file.size());
    for (;;) {
        const Rendered step = render_bytes(rendering, std::string_view(file).substr(begin, available - begin),
                                           available == file.size(), kNoOutputLimit);
        begin += step.taken;
        if (step.stop == RenderStop::end_of_file) {
            break;
        }
        EXPECT_EQ(RenderStop::need_more, step.stop);
        available = std::min(file.size(), available + block);
    }
    finish_rendering(rendering);
    return std::string(pending_output(rendering));
}

// A control byte left in `text`, other than a line end, or -1.
int stray_control(const std::string& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7F) {
            return byte;
        }
    }
    return -1;
}

// The widest row, in characters (UTF-8 continuation bytes take none).
std::size_t widest_row(const std::string& text)
{
    std::size_t widest = 0;
    std::size_t row = 0;
    for (const char c : text) {
        if (c == '\n') {
            row = 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            widest = std::max(widest, ++row);
        }
    }
    return widest;
}

// Every line of the terminal form that shows anything starts with its
// colours and ends with them put back: a pager that forgets the colours
// at each line end loses nothing.
bool each_line_brings_its_colours(const std::string& text)
{
    constexpr std::string_view kColour = "\x1b[0;";
    constexpr std::string_view kReset = "\x1b[0m";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string_view line = std::string_view(text).substr(start, end - start);
        if (!line.empty() && (!line.starts_with(kColour) || !line.ends_with(kReset))) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The tests below turn the PC's characters into UTF-8 with the system's
// converter. A build for a machine whose C library this one lacks the
// converters of (TALVEK_NO_CONVERTERS) skips them, saying so.
class ConvertedRendering : public testing::Test {
protected:
    void SetUp() override
    {
#if defined(TALVEK_NO_CONVERTERS)
        GTEST_SKIP() << "no character converters for this machine's C library here";
#endif
    }
};

TEST_F(ConvertedRendering, NoFileCanReachTheTerminalOrThePageAsACommand)
{
    const std::vector<std::string> utf8 = platform::code_page_437_in_utf8();
    ASSERT_EQ(256u, utf8.size());
    const std::regex own_sequences(
        "\x1b\\[0;(3[0-7]|9[0-7]);(4[0-7]|10[0-7])(;5)?m|\x1b\\[H\x1b\\[2J|\x1b\\[0m");
    const std::regex own_markup(
        "<pre class=\"screen s[0-9A-F]\">|</pre>|<span class=\"f[0-9A-F] b[0-9A-F]( blink)?\">|"
        "<span class=\"pause\">|</span>|</body>|</html>");
    const std::regex character_references("&(lt|gt|amp);");
    // Most files on the usual screen, the others on screens a record asks for.
    const ScreenShape shapes[] = {{},
                                  {},
                                  {kScreenColumns, BlinkBit::bright_background},
                                  {132, BlinkBit::blinks},
                                  {7, BlinkBit::bright_background}};
    std::mt19937 random(20261224);
    for (int i = 0; i < kFiles; ++i) {
        const std::string file = generated_file(random);
        const ScreenShape shape = shapes[static_cast<std::size_t>(i) % std::size(shapes)];
        SCOPED_TRACE(test_support::show_bytes(file) + ", " + std::to_string(shape.columns) + " columns");

        const std::string plain = rendered(ViewForm::plain_text, utf8, file, file.size() + 1, shape);
        EXPECT_EQ(-1, stray_control(plain));
        EXPECT_LE(widest_row(plain), shape.columns);

        const std::string coloured = rendered(ViewForm::terminal_colours, utf8, file, file.size() + 1, shape);
        EXPECT_EQ(-1, stray_control(std::regex_replace(coloured, own_sequences, "")));
        EXPECT_LE(widest_row(std::regex_replace(coloured, own_sequences, "")), shape.columns);
        EXPECT_TRUE(each_line_brings_its_colours(coloured)) << test_support::show_bytes(coloured);

        const std::string page = rendered(ViewForm::web_page, utf8, file, file.size() + 1, shape);
        const std::string body = page.substr(page.find("<body>\n") + 7);
        const std::string text =
            std::regex_replace(std::regex_replace(body, own_markup, ""), character_references, "");
        EXPECT_EQ(std::string::npos, text.find_first_of("<>&")) << test_support::show_bytes(body);
        EXPECT_EQ(-1, stray_control(text));

        for (const std::size_t block : {std::size_t{1}, std::size_t{3}}) {
            EXPECT_EQ(plain, rendered(ViewForm::plain_text, utf8, file, block, shape));
            EXPECT_EQ(coloured, rendered(ViewForm::terminal_colours, utf8, file, block, shape));
            EXPECT_EQ(page, rendered(ViewForm::web_page, utf8, file, block, shape));
        }
        if (HasFailure()) {
            return;
        }
    }
}

// What the PC's screen shows of a file, in the plain form: each case's
// rows modelled by hand.
struct ScreenCase {
    const char* name;
    std::string file;
    std::string shown;
    WrapRule wrap = WrapRule::pc;
};

const ScreenCase kScreenCases[] = {
    // The clear up to the cursor takes the cursor's own cell with it.
    {"ClearToCursorTakesItsCell", "ABCDE\x1b[3D\x1b[1J", "   DE\n"},
    {"ClearRowToCursorTakesItsCell", "ABCDE\x1b[3D\x1b[1K", "   DE\n"},
    {"ClearFromCursorKeepsTheCellsBefore", "ABCDE\x1b[3D\x1b[0K", "AB" + std::string(78, ' ') + "\n"},
    // A CR alone goes back to the row's start, an LF alone down a row in the
    // same column, a backspace one column left: none of them is drawn.
    {"LoneLineFeedKeepsTheColumn", "AB\nCD\r\nE\n\nF", "AB\n  CD\nE\n\n F\n"},
    {"LoneCarriageReturnWritesOverTheRow", "ABCD\rxy\r\nlast\r", "xyCD\nlast\n"},
    {"LineFeedThenCarriageReturn", "AB\n\rCD\r\n", "AB\nCD\n"},
    {"BackspaceGoesOneColumnLeft", "ABC\b\bx\r\n\b\bY\tZ\b!", "AxC\nY       !\n"},
    {"BackspaceAfterTheLastColumn", std::string(80, '=') + "\bX", std::string(80, '=') + "\nX\n"},
    // Under the terminal rule the cursor waits in the last column: a CR or
    // a backspace there keeps it on the row, and the next character with it.
    {"CarriageReturnAfterTheLastColumn", std::string(80, '=') + "\rX", "X" + std::string(79, '=') + "\n",
     WrapRule::terminal},
    {"BackspaceAtTheLastColumn", std::string(80, '=') + "\bX", std::string(78, '=') + "X=\n",
     WrapRule::terminal},
    {"LineFeedScrollsAtTheBottom", "top" + std::string(25, '\n') + "x",
     "top\n" + std::string(24, '\n') + "   x\n"},
    {"LineFeedAfterAPause", "before@PAUSE@\nafter", "before\n-- pause --\n      after\n"},
    // ANSI music draws nothing, up to and with its 0x0E; music with no end
    // hides the rest of the file, as at a terminal that plays it.
    {"MusicIsNotDrawn",
     "A\x1b[MFT120O3L8CDE\x0e"
     "B\x1b[NMSC\r\nD@PAUSE@\x0e!\r\n",
     "AB!\n"},
    {"MusicWithNoEnd", "A\x1b[MCDE\r\nmore\r\n", "A\n"},
    {"MusicCutByTheEndMark",
     "A\x1b[MCD\x1a\x0e"
     "B",
     "A\n"},
    // A SAUCE record after the end mark is never shown; one with no end mark
    // before it is text, as callers see it.
    {"SauceAfterTheEndMark", "art\r\n\x1a" + view_test::sauce_record({"Lantern", "", "", 1, 1, 80, 0}),
     "art\n"},
    {"SauceWithoutAnEndMark",
     "art\r\n" + view_test::sauce_record({"Lantern", "", "", 1, 1, 80, 0}).substr(0, 20),
     "art\nSAUCE00Lantern      \n"},
    {"DeleteLineIsText", "A\x1b[2MB", "A\xe2\x86\x90[2MB\n"},
};

// A screen of other than 80 columns, as a file's record asks: rows wrap
// at its width, and the cursor stops at its edge.
TEST_F(ConvertedRendering, TheScreenIsAsWideAsTheRecordSays)
{
    struct WidthCase {
        std::size_t columns;
        std::string file;
        std::string shown;
    };
    const WidthCase cases[] = {
        {132, std::string(133, 'x') + "\r\nA\x1b[200CB",
         std::string(132, 'x') + "\nx\nA" + std::string(130, ' ') + "B\n"},
        {132, std::string(132, 'x') + "\r\ny", std::string(132, 'x') + "\n\ny\n"},
        {40, std::string(41, 'x') + "\x1b[1;50Hy", std::string(39, 'x') + "y\nx\n"},
        {1, "ab", "a\nb\n"},
        // More columns than the widest screen are the widest.
        {1000, std::string(256, 'x'), std::string(255, 'x') + "\nx\n"},
    };
    const std::vector<std::string> utf8 = platform::code_page_437_in_utf8();
    for (const WidthCase& c : cases) {
        RenderChoices choices;
        choices.columns = c.columns;
        choices.width = c.columns;
        Rendering rendering =
            start_rendering(choices, pc_characters_in_utf8(utf8), kReplacementCharacter, "t");
        const Rendered step = render_bytes(rendering, c.file, true, kNoOutputLimit);
        EXPECT_EQ(RenderStop::end_of_file, step.stop);
        finish_rendering(rendering);
        EXPECT_BYTES_EQ(c.shown, std::string(pending_output(rendering))) << c.columns;
    }
}

TEST_F(ConvertedRendering, WhatThePcScreenShows)
{
    const std::vector<std::string> utf8 = platform::code_page_437_in_utf8();
    ASSERT_EQ(256u, utf8.size());
    for (const ScreenCase& c : kScreenCases) {
        for (const std::size_t block : {std::size_t{1}, c.file.size() + 1}) {
            EXPECT_BYTES_EQ(c.shown, rendered(ViewForm::plain_text, utf8, c.file, block, {.wrap = c.wrap}))
                << c.name << ", blocks of " << block;
        }
    }
}

// The file's name stands in the page's title as text: markup in it is
// written as character references, a control byte as "?".
TEST_F(ConvertedRendering, TheFileNameInThePageTitleIsText)
{
    RenderChoices choices;
    choices.form = ViewForm::web_page;
    Rendering rendering = start_rendering(choices, pc_characters_in_utf8(platform::code_page_437_in_utf8()),
                                          kReplacementCharacter, "a<b>&c\x01\x7F\x1b.bbs");
    finish_rendering(rendering);
    const std::string page(pending_output(rendering));
    EXPECT_NE(std::string::npos, page.find("<title>a&lt;b&gt;&amp;c???.bbs</title>\n"))
        << test_support::show_bytes(page);
}

}  // namespace
