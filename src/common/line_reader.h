// Sequential line input, from a file or from bytes in memory, with the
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

// Where a reader's bytes come from: a file, read through the platform, or
// bytes already in memory, handed over a block at a time all the same so
// that both take the same path through the reader.
struct ByteSource {
    bool in_memory = false;
    platform::File file;      // read from unless in_memory
    std::string_view memory;  // the bytes not yet handed over, when in_memory
};

struct TextLineReader {
    bool open = false;
    ByteSource source;
    std::string full_name;  // empty for bytes in memory
    platform::FileIdentity identity;
    // The current block, as read from the source; bytes before `position`
    // have been handed out.
    std::vector<char> block;
    std::size_t count = 0;           // valid bytes in block
    std::uint64_t block_offset = 0;  // bytes of the source before the block
    std::size_t position = 0;        // next byte to hand out
    bool end_met = false;            // the end of the file or 0x1A has been met
    std::string line;                // the line handed out last, reused
};

// Opens a file (or "KYBD:") for reading, in a record of `files`; reads
// nothing yet. Raises 52, 53, 54, 64, 68, 70, 75, 76 or a device fault's
// kind; 7 when there is no memory for the block. Two readers may hold one
// file.
TextLineReader& open_reader(OpenFiles& files, std::string_view path, std::size_t block_size = kReadBlockSize,
                            const std::source_location& where = std::source_location::current());

// A reader over `bytes`, which must outlive it; it belongs to no open-file
// table and is open until closed. Raises 7 when there is no memory for the
// block.
TextLineReader reader_over_bytes(std::string_view bytes, std::size_t block_size = kReadBlockSize,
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

// The bytes of the current block that have not been handed out yet; empty
// once the reader has ended (bytes behind the end mark are never shown).
// For a caller that can tell whole lines apart faster than line by line.
std::string_view unread_block_bytes(const TextLineReader& reader);

// Counts the next `count` bytes of the current block as read. They must be
// whole lines as the byte rules would read them, the last one ending in CR
// LF, so that the next byte starts a line.
void pass_over_lines(TextLineReader& reader, std::size_t count);

// How many bytes of the source lie before the next byte to hand out.
std::uint64_t read_offset(const TextLineReader& reader);

// Closes the file (for bytes in memory, only lets go of them); nothing for a
// reader that is not open. A refusal raises 70, 75 or 57 after the reader
// has been released.
void close_reader(TextLineReader& reader,
                  const std::source_location& where = std::source_location::current());
