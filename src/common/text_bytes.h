// The bytes with a meaning of their own in the text the programs read and
// write, named once for the reader, the writer, the file names, the
// console, the bulletin and the viewer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

inline constexpr unsigned char kCR = 0x0D;
inline constexpr unsigned char kLF = 0x0A;
inline constexpr unsigned char kNUL = 0x00;
// 0x1A ends every file the program reads, wherever it stands.
inline constexpr unsigned char kEndOfFileMark = 0x1A;
// Bytes below it are control bytes: they take no column, and no file name
// may hold one.
inline constexpr unsigned char kFirstPrintable = 0x20;
// DEL, the one control byte above them.
inline constexpr unsigned char kDelete = 0x7F;

// "@", which begins and ends every display code the board acts on.
inline constexpr char kCodeMark = '@';

// A byte a terminal acts on instead of showing it: one below
// kFirstPrintable, or DEL.
constexpr bool acts_on_a_terminal(unsigned char byte)
{
    return byte < kFirstPrintable || byte == kDelete;
}

// Bytes asked of the file system per read. Behaviour does not depend on it;
// tests run the same cases at other sizes.
inline constexpr std::size_t kReadBlockSize = 64 * 1024;

// Eight bytes as one word, the first of them in the lowest bits on every
// machine, so that the lowest flag of a test below is the first byte and
// the highest the last.
inline std::uint64_t word_at(const char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t reversed = 0;
        for (std::size_t i = 0; i < sizeof word; ++i) {
            reversed = (reversed << 8) | ((word >> (8 * i)) & 0xFF);
        }
        word = reversed;
    }
    return word;
}

// The bytes at `bytes` as one number of their size, the first byte lowest,
// as word_at reads eight: the form for a constant, and for fewer bytes.
template <class Word>
constexpr Word bytes_as_word(const char* bytes)
{
    Word word = 0;
    for (std::size_t at = sizeof(Word); at-- > 0;) {
        word = static_cast<Word>((word << 8) | static_cast<unsigned char>(bytes[at]));
    }
    return word;
}

// Eight bytes at a time: a flag in the high bit of each byte of `word` that
// is below kFirstPrintable. Borrows run only towards the higher bytes, so
// the flag of the lowest such byte is always right and a flag above it may
// be false; a word with no flag has no such byte.
//   bytes "ab\rcdefg" as a little-endian word: flags 0x0000000000800000.
inline constexpr std::uint64_t kEveryByteOne = 0x0101010101010101ull;
inline constexpr std::uint64_t kEveryByteHighBit = 0x8080808080808080ull;
constexpr std::uint64_t control_byte_flags(std::uint64_t word)
{
    return (word - kEveryByteOne * kFirstPrintable) & ~word & kEveryByteHighBit;
}

// Written after every line, to a file and to the console alike.
inline constexpr std::string_view kLineEnd = "\r\n";

// Whether a whole line end stands at `at` in `bytes`: a line taken from a
// block as it stands must end in one, its LF inside the block too.
constexpr bool line_end_at(std::string_view bytes, std::size_t at)
{
    return at < bytes.size() && bytes.substr(at, kLineEnd.size()) == kLineEnd;
}
