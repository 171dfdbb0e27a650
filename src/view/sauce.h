// The record art tools write at the very end of a display file, after its
// end mark 0x1A, so that the board never shows it: 128 bytes that begin
// "SAUCE00" and name the title, the author, the group and how the file is
// to be shown (its width in columns, and whether the PC's blink bit gives
// bright backgrounds instead: iCE colours). A comment block may stand
// right before it: "COMNT" and 64 bytes for each comment line the record
// counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kSauceRecordSize = 128;
inline constexpr std::string_view kSauceSignature = "SAUCE00";
inline constexpr std::string_view kCommentSignature = "COMNT";
inline constexpr std::size_t kCommentLineSize = 64;
// The record and the longest comment block it can count.
inline constexpr std::size_t kLongestSauce =
    kSauceRecordSize + kCommentSignature.size() + 255 * kCommentLineSize;

struct SauceRecord {
    bool found = false;
    std::size_t size = 0;  // bytes at the file's end the record takes, its comment block with it
    std::string title;     // as the record holds them, without the spaces or NULs that fill them out
    std::string author;
    std::string group;
    std::size_t width = 0;  // the columns the file is drawn for; 0 when the record does not say
    bool ice_colours = false;
};

// The record at the end of `file_end` (the last bytes of a file, up to
// kLongestSauce of them), with its comment block when that stands before it.
SauceRecord read_sauce(std::string_view file_end);
