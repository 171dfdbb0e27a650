// Sequential line input from a file, with the
// program's byte rules: a line ends at CR, and an LF right behind that CR
// goes with it; an LF anywhere else is data, and so is a CR right behind
// such an LF; NUL bytes are dropped; 0x1A ends the file wherever it stands.
// Nothing else is changed. Every failure is raised as a RunFailure at the
// caller's location.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_bytes.h"
#include "platform/platform.h"

// The longest line that can be read; one more byte raises 5.
inline constexpr std::size_t kMaxLineLength = 32766;

struct OpenFiles;

// How often the bytes of a file were looked at, counted only in a build
// made to count them (TALVEK_BYTE_COUNT, a test build): every byte the
// byte rules take or test, and every byte a caller that passes over lines
// itself looks at, each time, so that a test can hold the total to a fixed
// multiple of the file's size; and the bytes passed over without the byte
// rules. Elsewhere it holds nothing and counting costs nothing.
struct ByteCount {
#if defined(TALVEK_BYTE_COUNT)
    std::uint64_t examined = 0;
    std::uint64_t passed_over = 0;
#endif
};

inline void count_examined([[maybe_unused]] ByteCount& count, [[maybe_unused]] std::size_t bytes)
{
#if defined(TALVEK_BYTE_COUNT)
    count.examined += bytes;
#endif
}

// Where a reader's bytes come from: a file, read through the platform a
// block at a time.
struct ByteSource {
    platform::File file;
};

struct TextLineReader {
    bool open = false;
    ByteSource source;
    std::string full_name;   // empty for a reader of no open-file table
    std::string shown_name;  // for the sysop, as ResolvedName's
    std::string whole_path;  // as ResolvedName's
    platform::FileIdentity identity;
    // The current block, as read from the source; bytes before `position`
    // have been handed out.
    std::vector<char> block;
    std::size_t count = 0;           // valid bytes in block
    std::uint64_t block_offset = 0;  // bytes of the source before the block
    std::size_t position = 0;        // next byte to hand out
    bool end_met = false;            // the end of the file or 0x1A has been met
    std::string line;                // the line handed out last, reused
    ByteCount tally;                 // how often its bytes were looked at, in a build that counts
};

// Opens a file (or "KYBD:") for reading, in a record of `files`; reads
// nothing yet. Raises 52, 53, 54, 64, 68, 70, 75, 76 or a device fault's
// kind; 7 when there is no memory for the block. Two readers may hold one
// file.
TextLineReader& open_reader(OpenFiles& files, std::string_view path, std::size_t block_size = kReadBlockSize,
                            const std::source_location& where = std::source_location::current());

// open_reader for a file the run looks for under a fixed name (talvek.cfg):
// when no such file is there, its failure's reason says `fix_when_missing`.
TextLineReader& open_reader_looked_for(OpenFiles& files, std::string_view path,
                                       std::string_view fix_when_missing,
                                       const std::source_location& where = std::source_location::current());

// open_reader for a file the run made itself (the work file), which it
// never reads through a link: a symbolic link in its place gives 70.
TextLineReader& open_own_reader(OpenFiles& files, std::string_view path,
                                const std::source_location& where = std::source_location::current());

// The next line, without its line end; valid until the next call on this
// reader. Raises 62 when no byte is left, 5 when the line would be longer
// than kMaxLineLength, 14 when memory for it runs out, 52 on a reader that
// is not open, and the block-read failures.
std::string_view read_line(TextLineReader& reader,
                           const std::source_location& where = std::source_location::current());

// Whether the next byte is the end of the file or 0x1A. Consumes nothing;
// raises only the block-read failures (and 52 on a reader that is not open).
bool at_end(TextLineReader& reader, const std::source_location& where = std::source_location::current());

// The hand-over to a caller that can tell whole lines apart faster than
// line by line (the scan's bulk way). Its contract, checked in debug builds:
// - unread_block_bytes shows the bytes of the current block not yet handed
//   out; the first of them starts a line whenever the caller has read only
//   whole lines (by read_line, or by pass_over_lines as below). It is empty
//   once the reader has ended (bytes behind the end mark are never shown).
// - pass_over_lines(count) counts the first `count` of those bytes as read.
//   They must be whole lines as the byte rules would read them: no NUL and
//   no 0x1A among them, none longer than kMaxLineLength, the last ending in
//   CR LF, or in a CR with a byte other than LF behind it in the block, so
//   that the next byte starts a line. The reader checks what it can see
//   without reading them again: that they lie in the block and so end.
// - read_offset is how many bytes of the source lie before the next byte to
//   hand out; it grows by exactly what read_line and pass_over_lines take.
std::string_view unread_block_bytes(const TextLineReader& reader);
void pass_over_lines(TextLineReader& reader, std::size_t count);
std::uint64_t read_offset(const TextLineReader& reader);

// The length of the plain line at the start of `bytes`: one that holds no
// byte below 0x20, ends in CR LF inside `bytes` and is within the limit,
// which the byte rules read exactly as its bytes stand; kNotPlain when the
// line there is none such. Nearly every line of a log and of the work file
// is plain: the reader hands such a line out as a view of its block.
inline constexpr std::size_t kNotPlain = std::string_view::npos;
std::size_t plain_line_length(std::string_view bytes);

// Closes the file; nothing for a reader that is not open. A refusal raises
// 70, 75 or 57 after the reader has been released.
void close_reader(TextLineReader& reader,
                  const std::source_location& where = std::source_location::current());
