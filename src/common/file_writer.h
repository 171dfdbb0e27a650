// Sequential text output to a file created for writing, and deleting files
// by name. Bytes are written unchanged; the writer adds only the line ends
// it is asked for.
// Every failure is raised as a RunFailure at the caller's location.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_bytes.h"
#include "platform/platform.h"

// Output pending before it is handed to the file system.
inline constexpr std::size_t kWriteBufferSize = 64 * 1024;

struct OpenFiles;

struct TextFileWriter {
    bool open = false;
    platform::File file;
    std::string full_name;
    std::string shown_name;  // for the sysop, as ResolvedName's
    platform::FileIdentity identity;
    // The pending output: its first pending_size bytes, in a buffer of
    // kWriteBufferSize bytes while the file is open.
    std::vector<char> pending;
    std::size_t pending_size = 0;
    // A file written whole under another name and put in place of the one
    // it replaces only once it is complete (the bulletin): where it is
    // written and where it goes, and the file it replaces, held against
    // other runs until then. Both names are empty for a file written in
    // place, and `replaced` is no file when nothing was there.
    platform::SystemName replacement_name;
    platform::SystemName replaced_name;
    platform::File replaced;
};

// Creates the file, or empties an existing one, in a record of `files`.
// Raises 55 when the same file (by full form or by identity) is open in
// `files` or is one of the run's inputs (keep_as_input), and 52, 53, 54, 64, 67, 68, 70, 75, 76 or a device
// fault's kind as the file system refuses.
TextFileWriter& create_writer(OpenFiles& files, std::string_view path,
                              const std::source_location& where = std::source_location::current());

// For a file that must be replaced whole or not at all (the bulletin):
// raises what create_writer raises, at the same step and without emptying
// the old file, which is held until the new one takes its place at
// close_writer; a failure before that leaves it as it was. The new file is
// written beside the old one, in its folder; a link the running user or
// root made is replaced at the file it leads to and stays, and one another
// user made is refused with 70; a folder that takes no new file, with 75.
// Devices are written in place.
TextFileWriter& create_replacing_writer(OpenFiles& files, std::string_view path,
                                        const std::source_location& where = std::source_location::current());

// Appends bytes unchanged. When the pending output is full it is flushed
// to the file: a write the file system takes only in part closes the file at once,
// keeping what was taken, and raises 61; another refusal drops the refused
// bytes, leaves the file open and raises 70, 75, 57 or a device fault's kind.
void write_text(TextFileWriter& writer, std::string_view text,
                const std::source_location& where = std::source_location::current());
void write_spaces(TextFileWriter& writer, std::size_t count,
                  const std::source_location& where = std::source_location::current());
// Appends CR LF.
void end_line(TextFileWriter& writer, const std::source_location& where = std::source_location::current());

// For a caller that builds a text in place, straight into the pending
// output: where its bytes go when the pending output has room for `size`
// more, nullptr when it has not or the writer is not open (the text then
// goes to write_text, which flushes what is full and raises what that
// raises). Bytes put there count as written only through count_as_written.
inline char* room_in_pending(TextFileWriter& writer, std::size_t size)
{
    const bool fits = writer.open && size <= kWriteBufferSize - writer.pending_size;
    return fits ? writer.pending.data() + writer.pending_size : nullptr;
}

// Counts the first `count` bytes of the room room_in_pending gave as
// written; they must have been put there, and no more than it asked for.
inline void count_as_written(TextFileWriter& writer, std::size_t count)
{
    writer.pending_size += count;
}

// Puts `bytes` at `out`, in room room_in_pending gave; returns where the
// next bytes go.
inline char* put_bytes(char* out, std::string_view bytes)
{
    std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

// The column rule the bulletin's layout uses: the column after `text` when
// the column before it was `column`. A CR sets it to 0, a byte of 0x20 or
// above adds 1, and every other byte leaves it as it is. Counted in full.
std::size_t column_after(std::size_t column, std::string_view text);

// Writes out the pending output and releases the file; nothing for a writer
// that is not open. A replacing writer's file then takes the place of the
// old one. Whatever step fails, the file is released before the failure
// (61, 63, 70, 75, 57 or a device fault's kind) is raised, and a replacing
// writer's new file is removed, the old one left as it was.
void close_writer(TextFileWriter& writer,
                  const std::source_location& where = std::source_location::current());

// For a run that ends in a failure: a replacing writer's new file is
// removed unfinished and the old file closed, as it was; nothing for any
// other writer.
void abandon_replacement(TextFileWriter& writer);

// Removes every file the name matches ("*" and "?" are wildcards, matched
// case-sensitively), in the order the directory lists them. Raises 53 when
// nothing matches, 55 before removing a file that is open in `files`, 75
// when a removal is refused for access, and 64 or 68 for a bad name.
void delete_file(const OpenFiles& files, std::string_view path,
                 const std::source_location& where = std::source_location::current());
