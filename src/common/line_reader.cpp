#include "common/line_reader.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "common/failure_for_refusal.h"
#include "common/file_names.h"
#include "common/log_bytes.h"
#include "common/open_files.h"
#include "common/run_failure.h"
#include "common/text_bytes.h"

namespace {

constexpr int kNoByte = -1;

void require_open(const TextLineReader& reader, const std::source_location& where)
{
    if (!reader.open) {
        raise_failure(failure::bad_file_name_or_number,
                      {reader.shown_name, "is read after it was closed", 0, {}}, where);
    }
}

platform::Transfer read_from_source(ByteSource& source, char* buffer, std::size_t capacity)
{
    return platform::read_block(source.file, buffer, capacity);
}

void read_next_block(TextLineReader& reader, const std::source_location& where)
{
    const platform::Transfer transfer =
        read_from_source(reader.source, reader.block.data(), reader.block.size());
    if (transfer.refusal != platform::Refusal::none) {
        raise_failure(failure_for_transfer(transfer.refusal, reader.source.file.character_device),
                      {reader.shown_name, "cannot be read", transfer.system_error, {}}, where);
    }
    if (transfer.count == 0) {
        reader.end_met = true;
        return;
    }
    reader.block_offset += reader.count;
    reader.count = transfer.count;
    reader.position = 0;
}

// The next byte of the file, or kNoByte once the file has ended. The end
// mark itself stays unread.
inline int take_byte(TextLineReader& reader, const std::source_location& where)
{
    if (reader.end_met) {
        return kNoByte;
    }
    if (reader.position == reader.count) {
        read_next_block(reader, where);
        if (reader.end_met) {
            return kNoByte;
        }
    }
    count_examined(reader.tally, 1);
    const auto byte = static_cast<unsigned char>(reader.block[reader.position++]);
    if (byte == kEndOfFileMark) {
        --reader.position;
        reader.end_met = true;
        return kNoByte;
    }
    return byte;
}

// Undoes the take_byte just made; that byte always lies in the current block.
inline void put_back(TextLineReader& reader)
{
    --reader.position;
}

// Where the first byte below 0x20 stands, or `size` when there is none.
// Every byte with a rule of its own (CR, LF, NUL, the end mark) is one, and
// in a log nearly nothing else. Looks at eight bytes at a time: the runs
// between control bytes are nearly the whole of a log, and this is where
// the reader spends its time.
std::size_t control_byte_offset(const char* bytes, std::size_t size)
{
    std::size_t offset = 0;
    for (; offset + sizeof(std::uint64_t) <= size; offset += sizeof(std::uint64_t)) {
        if (const std::uint64_t flags = control_byte_flags(word_at(bytes + offset)); flags != 0) {
            return offset + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
        }
    }
    for (; offset < size; ++offset) {
        if (static_cast<unsigned char>(bytes[offset]) < kFirstPrintable) {
            return offset;
        }
    }
    return size;
}

// How many bytes from `bytes` on need no rule of their own: a control byte
// without one (a TAB) is passed over like any other.
std::size_t ordinary_run_length(const char* bytes, std::size_t size)
{
    std::size_t length = 0;
    for (;;) {
        length += control_byte_offset(bytes + length, size - length);
        if (length == size || is_ruled_byte(static_cast<unsigned char>(bytes[length]))) {
            return length;
        }
        ++length;
    }
}

// The length of the plain line at the start of `bytes` whose first byte
// below 0x20 stands at `control`; kNotPlain when that is no plain line.
std::size_t plain_line_ending_at(std::string_view bytes, std::size_t control)
{
    return line_end_at(bytes, control) && control <= kMaxLineLength ? control : kNotPlain;
}

// Nearly every line of a log lies inside the current block and is plain:
// such a line is handed out as a view of the block, found in one pass and
// never copied. Anything else goes the byte-by-byte way.
bool take_plain_line(TextLineReader& reader, std::string_view& line)
{
    const std::string_view unread{reader.block.data() + reader.position, reader.count - reader.position};
    const std::size_t control = control_byte_offset(unread.data(), unread.size());
    count_examined(reader.tally, std::min(control + kLineEnd.size(), unread.size()));
    const std::size_t length = plain_line_ending_at(unread, control);
    if (length == kNotPlain) {
        return false;
    }
    reader.position += length + kLineEnd.size();
    line = unread.substr(0, length);
    return true;
}

void append_to_line(TextLineReader& reader, const char* bytes, std::size_t size,
                    const std::source_location& where)
{
    if (reader.line.size() + size > kMaxLineLength) {
        // A line of LF line ends runs on to the next CR: the whole file,
        // when it has none.
        const bool runs_on_past_lf =
            reader.line.find(static_cast<char>(kLF)) != std::string::npos ||
            std::string_view(bytes, size).find(static_cast<char>(kLF)) != std::string_view::npos;
        raise_failure(
            failure::illegal_function_call,
            {reader.shown_name,
             "holds a line longer than " + std::to_string(kMaxLineLength) +
                 " bytes, which no line of the board may be",
             0,
             runs_on_past_lf ? "its lines end in LF alone, which is no line end here: convert it with " +
                                   line_end_conversion(reader.whole_path)
                             : std::string()},
            where);
    }
    try {
        reader.line.append(bytes, size);
    } catch (const std::bad_alloc&) {
        raise_failure(failure::out_of_string_space,
                      memory_reason(reader.shown_name, "no memory is left for its line"), where);
    }
}

void append_byte(TextLineReader& reader, int byte, const std::source_location& where)
{
    const char data = static_cast<char>(byte);
    append_to_line(reader, &data, 1, where);
}

// Copies the ordinary bytes that follow in the current block in one go.
void append_ordinary_run(TextLineReader& reader, const std::source_location& where)
{
    const char* next = reader.block.data() + reader.position;
    const std::size_t length = ordinary_run_length(next, reader.count - reader.position);
    count_examined(reader.tally, length);
    if (length > 0) {
        append_to_line(reader, next, length, where);
        reader.position += length;
    }
}

// Drops the NULs that follow in the current block in one go: a NUL is
// dropped wherever it stands, and between two bytes it changes nothing but
// whether a CR stands right behind an LF, which its first NUL has settled.
void drop_nul_run(TextLineReader& reader)
{
    const std::size_t start = reader.position;
    while (reader.position < reader.count && reader.block[reader.position] == static_cast<char>(kNUL)) {
        ++reader.position;
    }
    count_examined(reader.tally, reader.position - start + 1);
}

// After the CR that ends a line: an LF goes with it; any other byte begins
// the next line.
void consume_line_end(TextLineReader& reader, const std::source_location& where)
{
    const int next = take_byte(reader, where);
    if (next != kNoByte && next != kLF) {
        put_back(reader);
    }
}

enum class Links : std::uint8_t { followed, refused };

// A file to open for reading: its name as given, whether a link may stand
// in its place, and what mends it when it is not there at all.
struct ReadRequest {
    std::string_view path;
    Links links = Links::followed;
    std::string_view fix_when_missing;
};

// Why an open for reading was refused, with what mends it where the
// folder tells.
FailureReason refused_opening(const ResolvedName& name, const ReadRequest& request,
                              const platform::Opened& opened)
{
    if (opened.refusal == platform::Refusal::link_refused && request.links == Links::refused) {
        return {name.shown_name, "is a symbolic link, which the run never reads its own file through", 0,
                "remove the link: the run makes the file itself"};
    }
    if (opened.refusal == platform::Refusal::link_refused) {
        return {name.shown_name,
                "is reached through a symbolic link that neither the running user nor root made", 0,
                "remove the link, or make it as the board's own user (root, for a run by root)"};
    }
    if (opened.lone_pipe) {
        return {name.shown_name,
                "is a named pipe that no program writes to, or a socket, which the run never waits on", 0,
                "start the program that feeds the pipe before the run, or name a file"};
    }
    std::string fix = held_elsewhere(opened.refusal);
    if (opened.refusal == platform::Refusal::no_such_directory) {
        fix = missing_folder_of(name.whole_path);
    }
    if (opened.refusal == platform::Refusal::no_such_file) {
        fix = near_miss_in_folder(request.path);
        if (fix.empty()) {
            fix = request.fix_when_missing;
        }
    }
    return {name.shown_name, "cannot be opened for reading", opened.system_error, std::move(fix)};
}

platform::Opened open_device_for_reading(const ResolvedName& name, const ReadRequest& request,
                                         const std::source_location& where)
{
    check_device_direction(name, DeviceDirection::reading, where);
    const platform::Opened opened = open_device(name, DeviceDirection::reading);
    if (opened.refusal != platform::Refusal::none) {
        raise_failure(failure_for_open_read(opened.refusal, true), refused_opening(name, request, opened),
                      where);
    }
    return opened;
}

platform::Opened open_file_for_reading(const ResolvedName& name, const ReadRequest& request,
                                       const std::source_location& where)
{
    const platform::Opened opened = request.links == Links::followed
                                        ? platform::open_for_reading(name.open_name)
                                        : platform::open_own_file_for_reading(name.open_name);
    if (opened.refusal != platform::Refusal::none) {
        raise_failure(failure_for_open_read(opened.refusal, false), refused_opening(name, request, opened),
                      where);
    }
    return opened;
}

// Memory for the block; when there is none, the opened file is closed
// before 7 is raised.
std::vector<char> new_block(std::size_t block_size, const platform::File& opened, std::string_view shown_name,
                            const std::source_location& where)
{
    try {
        return std::vector<char>(block_size, '\0');
    } catch (const std::bad_alloc&) {
        // Nothing was read from it; the want of memory is the failure reported.
        (void)platform::close_file(opened);
        raise_failure(failure::out_of_memory, memory_reason(shown_name, "no memory is left to read it with"),
                      where);
    }
}

TextLineReader& open_reader_of(OpenFiles& files, const ReadRequest& request, std::size_t block_size,
                               const std::source_location& where)
{
    const ResolvedName name = resolve_file_name(request.path, where);
    const platform::Opened opened = name.device != DeviceName::none
                                        ? open_device_for_reading(name, request, where)
                                        : open_file_for_reading(name, request, where);
    TextLineReader& reader = new_reader_record(files);
    reader.block = new_block(block_size, opened.file, name.shown_name, where);
    reader.source.file = opened.file;
    reader.identity = opened.identity;
    reader.full_name = name.full_name;
    reader.shown_name = name.shown_name;
    reader.whole_path = name.whole_path;
    reader.open = true;
    return reader;
}

}  // namespace

TextLineReader& open_reader(OpenFiles& files, std::string_view path, std::size_t block_size,
                            const std::source_location& where)
{
    return open_reader_of(files, {path, Links::followed, {}}, block_size, where);
}

TextLineReader& open_reader_looked_for(OpenFiles& files, std::string_view path,
                                       std::string_view fix_when_missing, const std::source_location& where)
{
    return open_reader_of(files, {path, Links::followed, fix_when_missing}, kReadBlockSize, where);
}

TextLineReader& open_own_reader(OpenFiles& files, std::string_view path, const std::source_location& where)
{
    return open_reader_of(files, {path, Links::refused, {}}, kReadBlockSize, where);
}

std::string_view read_line(TextLineReader& reader, const std::source_location& where)
{
    require_open(reader, where);
    if (!reader.end_met && reader.position == reader.count) {
        read_next_block(reader, where);
    }
    std::string_view plain;
    if (!reader.end_met && take_plain_line(reader, plain)) {
        return plain;
    }
    reader.line.clear();
    int byte = take_byte(reader, where);
    if (byte == kNoByte) {
        raise_failure(failure::input_past_end, {reader.shown_name, "has no more lines to read", 0, {}},
                      where);
    }
    // A CR right behind an LF of this line is data, not a line end.
    bool after_lf = false;
    for (;;) {
        switch (byte) {
        case kCR:
            if (!after_lf) {
                consume_line_end(reader, where);
                return reader.line;
            }
            append_byte(reader, byte, where);
            after_lf = false;
            break;
        case kLF:
            append_byte(reader, byte, where);
            after_lf = true;
            break;
        case kNUL:
            after_lf = false;
            drop_nul_run(reader);
            break;
        default:
            append_byte(reader, byte, where);
            after_lf = false;
            append_ordinary_run(reader, where);
            break;
        }
        byte = take_byte(reader, where);
        if (byte == kNoByte) {
            return reader.line;
        }
    }
}

bool at_end(TextLineReader& reader, const std::source_location& where)
{
    require_open(reader, where);
    if (take_byte(reader, where) == kNoByte) {
        return true;
    }
    put_back(reader);
    return false;
}

std::string_view unread_block_bytes(const TextLineReader& reader)
{
    if (!reader.open || reader.end_met) {
        return {};
    }
    return {reader.block.data() + reader.position, reader.count - reader.position};
}

namespace {

// Whether `count` bytes from the reader's position may be whole lines: they
// lie in the block and end in CR LF, or in a CR that the block shows no LF
// behind.
[[maybe_unused]] bool may_be_whole_lines(const TextLineReader& reader, std::size_t count)
{
    if (!reader.open || reader.end_met || count > reader.count - reader.position) {
        return false;
    }
    const std::string_view lines{reader.block.data() + reader.position,
                                 count + (reader.count > reader.position + count ? 1 : 0)};
    if (count == 0) {
        return true;
    }
    if (lines[count - 1] == static_cast<char>(kCR)) {
        return count < lines.size() && lines[count] != static_cast<char>(kLF);
    }
    return count >= kLineEnd.size() && line_end_at(lines, count - kLineEnd.size());
}

}  // namespace

void pass_over_lines(TextLineReader& reader, std::size_t count)
{
    assert(may_be_whole_lines(reader, count));
#if defined(TALVEK_BYTE_COUNT)
    reader.tally.passed_over += count;
#endif
    reader.position += count;
}

std::size_t plain_line_length(std::string_view bytes)
{
    return plain_line_ending_at(bytes, control_byte_offset(bytes.data(), bytes.size()));
}

std::uint64_t read_offset(const TextLineReader& reader)
{
    return reader.block_offset + reader.position;
}

void close_reader(TextLineReader& reader, const std::source_location& where)
{
    if (!reader.open) {
        return;
    }
    reader.open = false;
    // Swapping with empty values gives the memory back ("= {}" would only
    // empty them) while the record waits in the table for its next file.
    std::vector<char>().swap(reader.block);
    std::string().swap(reader.line);
    int system_error = 0;
    const platform::Refusal refusal = platform::close_file(reader.source.file, &system_error);
    if (refusal != platform::Refusal::none) {
        raise_failure(failure_for_transfer(refusal, reader.source.file.character_device),
                      {reader.shown_name, "cannot be closed", system_error, {}}, where);
    }
}
