// The bytes with a meaning of their own in the text the program reads and
// writes, named once for the reader, the writer, the file names, the
// console and the bulletin.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr unsigned char kCR = 0x0D;
inline constexpr unsigned char kLF = 0x0A;
inline constexpr unsigned char kNUL = 0x00;
// 0x1A ends every file the program reads, wherever it stands.
inline constexpr unsigned char kEndOfFileMark = 0x1A;
// Bytes below it are control bytes: they take no column, and no file name
// may hold one.
inline constexpr unsigned char kFirstPrintable = 0x20;

// Written after every line, to a file and to the console alike.
inline constexpr std::string_view kLineEnd = "\r\n";

// Whether a whole line end stands at `at` in `bytes`: a line taken from a
// block as it stands must end in one, its LF inside the block too.
constexpr bool line_end_at(std::string_view bytes, std::size_t at)
{
    return at < bytes.size() && bytes.substr(at, kLineEnd.size()) == kLineEnd;
}
