// The sysop's check of a display file: what will not show on the callers'
// screens as it does in the file, line by line. It models the caller's PC
// screen (a character in the 80th column moves the cursor to the next row;
// a lone CR or LF and a backspace move it) and reports:
//
//   - a line that reaches column 80, whose line end then leaves an empty
//     row on a PC screen and none on a terminal program;
//   - a line end that is an LF or a CR alone, and a backspace: each moves
//   the cursor, as the file read in an editor does not show;
//   - control bytes, which callers' terminals act on and the PC shows as
//   pictures;
//   - an "@" code the board does not know, and a code cut by a line end;
//   - an ESC that starts no sequence this viewer interprets;
//   - ANSI music, which only some callers' terminals play and hide, and
//   music with no end, which hides the rest of the file there;
//   - bytes after the end mark 0x1A, which are never shown, but for the
//   SAUCE record art tools write there (sauce.h): that is told as
//   information, on a line of its own that is no finding;
//   - a SAUCE record with no end mark before it, which callers see as text.
//
// A missing end mark, or a last line without its line end, is not
// reported: the board needs neither. Like the rendering it is fed blocks
// and does no input or output of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Most findings listed for one file; the rest are counted.
inline constexpr std::size_t kMostFindingsListed = 200;

struct DisplayCheck {
    std::string name;
    std::size_t line = 1;  // counted by LF bytes, as an editor counts them
    std::size_t column = 0;
    std::size_t saved_column = 0;
    std::uint32_t reported_on_line = 0;  // the kinds of finding this line has had
    std::array<bool, 256> control_on_line{};
    bool ended = false;          // the end mark was met
    bool in_music = false;       // inside ANSI music's notes
    std::size_t music_line = 0;  // where they began
    std::uint64_t offset = 0;    // bytes of the file taken before the current block
    // The last bytes of a text run, to meet a SAUCE record read as text, and
    // the offset and line where the last record and comment block began.
    std::uint64_t recent_text = 0;
    bool record_seen = false;
    std::uint64_t record_at = 0;
    std::size_t record_line = 0;
    bool comment_seen = false;
    std::uint64_t comment_at = 0;
    std::size_t comment_line = 0;
    // After the end mark: how many bytes, and the last kLongestSauce of them.
    std::uint64_t after_end_mark = 0;
    std::string file_end;
    std::size_t findings = 0;
    std::string report;
};

DisplayCheck start_check(std::string_view name);

struct Checked {
    std::size_t taken = 0;
    bool done = false;  // nothing after this matters: stop reading
};

// Checks the start of `unread` (`final`: no bytes follow); bytes it does
// not take come again with more behind them.
Checked check_bytes(DisplayCheck& check, std::string_view unread, bool final);

// Ends the report: its last line's findings, and a line for a file with
// none.
void finish_check(DisplayCheck& check);
