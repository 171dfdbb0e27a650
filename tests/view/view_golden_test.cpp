// The built talvek-view over a table of display files, in each of its
// three forms, against golden output checked by eye. With
// TALVEK_VIEW_WRITE_GOLDEN=1 in the environment the golden files are
// written instead (look at every one before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_support.h"
#include "view_run.h"

namespace {

using namespace std::string_literals;

struct Case {
    const char* name;
    std::string bytes;                      // the display file, or empty with `fixture`
    const char* fixture = nullptr;          // a file in tests/view/cases
    std::vector<std::string> options = {};  // given to every form
};

std::string every_colour_pair()
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string file;
    for (int background = 0; background < 16; ++background) {
        for (int foreground = 0; foreground < 16; ++foreground) {
            const std::string pair = {kDigits[background], kDigits[foreground]};
            file += "@" + pair + "@" + pair;
        }
        file += "@07@\r\n";
    }
    return file;
}

std::string upper_half_of_code_page()
{
    std::string file;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        file += static_cast<char>(byte);
        if (byte % 32 == 31) {
            file += "\r\n";
        }
    }
    return file;
}

std::string line_of_81_columns()
{
    std::string eighty;
    for (int i = 0; i < 8; ++i) {
        eighty += "1234567890";
    }
    return eighty + "X\r\n" + eighty + "\r\nafter\r\n";
}

// Every control byte the PC shows as a picture, in a row of its own
// between bars (the ones that move the cursor are in control_bytes).
std::string every_control_byte()
{
    std::string file;
    for (int byte = 0; byte < 0x20; ++byte) {
        if (std::string_view("\b\t\n\r\x1a\x1b").find(static_cast<char>(byte)) == std::string_view::npos) {
            file += "|" + std::string(1, static_cast<char>(byte));
        }
    }
    return file + "|\x7f|\x1b|\r\n";
}

// The ANSI sequences a display file of the board's time holds: a screen
// drawn by cursor positions, colours, clears of the line, the cursor kept
// and taken back, and sequences that are text (unknown, too long, cut).
std::string ansi_screen()
{
    return "\x1b[2J\x1b[1;33;44mTitle\x1b[0m\x1b[3;10Hrow 3, column 10\x1b[1;70Hright"
           "\x1b[5;1H\x1b[32mgreen \x1b[1mbright \x1b[5;41mblink on red\x1b[m plain\r\n"
           "\x1b[sdraft\x1b[u\x1b[KFINAL\x1b[2Cx\x1b[3Dy\x1b[Az\x1b[2B!\r\n"
           "\x1b[?7h \x1b[5n \x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17m \x1b[31\r\nm\x1b\r\n";
}

const Case kCases[] = {
    {"colour_pairs", every_colour_pair()},
    {"colour_pairs_in_ice_colours",
     every_colour_pair() + "\x1a" + view_test::sauce_record({"", "", "", 1, 1, 80, 1})},
    {"lower_case_codes",
     "@cls@@0b@light cyan @1e@yellow on blue@07@\r\n@Pause@\r\n@cLs@@4f@white on red\r\n"},
    {"lone_at", "sysop@board.invalid @ noon @@0B@x @\r\n"},
    {"cut_code", "@0B\r\n@0\r\nB@ @CL\r\nS@ @PAUSE\r\n@\r\n"},
    {"unknown_codes", "@USER@ @0G@ @G0@ @C S@ @PAUSE @ @@ @123@\r\n"},
    {"upper_code_page", upper_half_of_code_page()},
    {"line_of_81", line_of_81_columns()},
    {"empty", ""},
    {"control_bytes", "tab\there\tx\r\nlone\rcr lone\nlf \x1b[31mesc \x07\x00\x7f back\b\bCK\r\n"s +
                          std::string(79, '.') + "\x1b[0m\r\nshown\x1ahidden\r\n"},
    {"pause_mid_line", "before@PAUSE@after\r\n@PAUSE@\r\nlast"},
    {"screens", "@1F@first\r\n@CLS@second@CLS@@CLS@third\r\n"},
    {"pause_after_text_then_line_end", "before@PAUSE@\r\nafter\r\n\x1b[25;1Hbottom@PAUSE@\r\nnext\r\n"},
    // Rows drawn on again after a pause are shown again, as the screen then is.
    {"pause_then_back_up", "one\r\ntwo@PAUSE@\x1b[1;1HONE\x1b[2;4H!\r\nthree\r\n@PAUSE@\x1b[3;1H\x1b[K3\r\n"},
    {"line_of_80", std::string(80, '=') + "\r\nafter\r\n"},
    {"line_of_80_terminal_wrap", std::string(80, '=') + "\r\nafter\r\n", nullptr, {"--wrap=terminal"}},
    {"every_control_byte", every_control_byte()},
    // A lone CR, a lone LF and backspaces move the cursor; music is not drawn.
    {"cursor_moves_and_music",
     "@1E@first row\rFIRST\nsecond, below\r\n\x1b[0;32mback\b\b\bACK\x1b[MFT120O3L8CDE\x0e music gone "
     "\x1b[NC\r\nD\x0e\r\nlast\r\n"},
    {"ansi_screen", ansi_screen()},
    {"codes_and_ansi_mixed", "@1E@yellow \x1b[31mred on blue@07@ grey\x1b[44m on blue\r\n"},
    {"cleared_in_blue", "@1F@@CLS@blue\r\n\r\n@4E@text\r\n"},
    // The blink bit blinks on the PC; a file whose record asks for iCE
    // colours shows it as the bright background instead.
    {"blink_bit", "@C7@@CLS@cleared in red, blinks\r\n\x1b[0;5;1;33;44mblinks on blue\x1b[0m\r\n\x1a"},
    // A record's width is the screen's: 132 columns, and a narrow 40.
    {"wide_screen", std::string(131, '-') + "|\r\n" + std::string(132, '=') +
                        "\r\nafter\r\n\x1b[1;130Hend\x1a" +
                        view_test::sauce_record({"wide", "", "", 1, 1, 132, 0})},
    {"narrow_screen", std::string(41, '-') + "\r\n@1F@@CLS@\x1b[1;39Hwrap\x1a" +
                          view_test::sauce_record({"narrow", "", "", 1, 0, 40, 0})},
    {"ice_colours", "@C7@@CLS@cleared in light red\r\n\x1b[0;5;1;33;44mbright blue\x1b[0m\r\n\x1a" +
                        view_test::sauce_record({"iCE", "", "", 1, 1, 80, 1})},
    {"sample_bulletin", "", "DROPS.BBS"},
    {"hostile_bulletin", "", "HOSTILE.BBS"},
};

struct Form {
    const char* extension;
    std::vector<std::string> options;
};

const Form kForms[] = {
    {"txt", {}},
    {"ans", {"--color=always"}},
    {"html", {"--html"}},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class ViewGolden : public testing::TestWithParam<Case> {};

TEST_P(ViewGolden, EachFormAsCheckedByEye)
{
    const Case& c = GetParam();
    test_support::ScratchDirectory scratch;
    const std::string input = c.fixture != nullptr
                                  ? view_test::fixture_path(std::string("cases/") + c.fixture)
                                  : scratch.file("display.bbs");
    if (c.fixture == nullptr) {
        test_support::write_file(input, c.bytes);
    }
    const bool writing = std::getenv("TALVEK_VIEW_WRITE_GOLDEN") != nullptr;
    for (const Form& form : kForms) {
        std::vector<std::string> arguments = form.options;
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(input);
        const view_test::ViewRun run = view_test::run_view(arguments);
        EXPECT_EQ(0, run.exit_status) << form.extension;
        EXPECT_EQ("", run.errors) << form.extension;
        const std::string golden =
            view_test::fixture_path(std::string("golden/") + c.name + "." + form.extension);
        if (writing) {
            test_support::write_file(golden, run.output);
            continue;
        }
        ASSERT_TRUE(test_support::file_exists(golden)) << golden;
        EXPECT_BYTES_EQ(test_support::read_file(golden), run.output) << form.extension;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ViewGolden, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
