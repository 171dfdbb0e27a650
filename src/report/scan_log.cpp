#include "report/scan_log.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "common/open_files.h"
#include "common/text_bytes.h"
#include "report/bulk_scan.h"

namespace {

// Every log line is searched for both markers, so the searches are tuned
// to them: the session marker starts with a byte that is rare in a log, and
// the drop marker is long enough to skip most of a line (Horspool's rule).
bool contains_session_marker(std::string_view line)
{
    return line.find(kSessionMarker) != std::string_view::npos;
}

struct SkipTable {
    std::array<std::uint8_t, 256> skip{};
};

constexpr SkipTable drop_marker_skips()
{
    SkipTable table;
    table.skip.fill(static_cast<std::uint8_t>(kDropMarker.size()));
    for (std::size_t i = 0; i + 1 < kDropMarker.size(); ++i) {
        table.skip[static_cast<unsigned char>(kDropMarker[i])] =
            static_cast<std::uint8_t>(kDropMarker.size() - 1 - i);
    }
    return table;
}

constexpr SkipTable kDropMarkerSkips = drop_marker_skips();

bool contains_drop_marker(std::string_view line)
{
    const std::size_t last = kDropMarker.size() - 1;
    for (std::size_t end = last; end < line.size();) {
        const char byte = line[end];
        if (byte == kDropMarker[last] && line.compare(end - last, last, kDropMarker.substr(0, last)) == 0) {
            return true;
        }
        end += kDropMarkerSkips.skip[static_cast<unsigned char>(byte)];
    }
    return false;
}

// What the scan carries from line to line.
struct PairCopy {
    TextFileWriter& work;
    std::string session_line;  // the last session line read, empty before the first
    std::string pair;          // the pair being written, in a buffer used again for each
    // No end mark lies in the log before this offset: the end of what has
    // been searched, or the mark itself, where a search from it stops at once.
    std::uint64_t end_mark_clear_until = 0;
};

// The pair goes to the writer as one text: a log where every session drops
// has millions of them. While the pending output has room for it, it is
// laid straight into it; otherwise it is built apart and handed over, so
// that the writer writes out just what it would have.
void write_pair(PairCopy& copy, std::string_view session_line, std::string_view drop_line)
{
    const std::size_t size = session_line.size() + drop_line.size() + 2 * kLineEnd.size();
    if (char* const room = room_in_pending(copy.work, size)) {
        put_bytes(put_bytes(put_bytes(put_bytes(room, session_line), kLineEnd), drop_line), kLineEnd);
        count_as_written(copy.work, size);
        return;
    }
    copy.pair.assign(session_line).append(kLineEnd).append(drop_line).append(kLineEnd);
    write_text(copy.work, copy.pair);
}

void take_line(PairCopy& copy, std::string_view line)
{
    // A line with both markers is remembered first, then written as both
    // lines of its pair.
    if (contains_session_marker(line)) {
        copy.session_line.assign(line);
    }
    if (contains_drop_marker(line)) {
        write_pair(copy, copy.session_line, line);
    }
}

// Hands the rest of the block to the byte rules from `line_start`, which
// read every line that starts before `rules_until`. Returns the read offset
// up to which they do; the current offset when the block is used up.
std::uint64_t leave_to_byte_rules(TextLineReader& log, PairCopy& copy, std::string_view block,
                                  std::optional<std::string_view> session_in_block, std::size_t line_start,
                                  std::size_t rules_until)
{
    if (session_in_block) {
        copy.session_line.assign(*session_in_block);
    }
    pass_over_lines(log, line_start);
    return line_start < block.size() ? read_offset(log) + (rules_until - line_start) : read_offset(log);
}

// Where `offset` in the log falls in the block read from `block_offset`,
// an offset before the block at its start. Called only with offsets up to
// the block's end, so the result fits the block's size type.
std::size_t offset_in_block(std::uint64_t offset, std::uint64_t block_offset)
{
    return static_cast<std::size_t>(std::max(offset, block_offset) - block_offset);
}

// The part of the unread block before the end mark, which ends the log.
// The bulk path's group test leaves the mark to this one search, made once
// over each stretch of the log however often the bulk path is left and
// taken up again: the library's search is wider than the group test's.
std::string_view block_before_end_mark(std::string_view block, std::uint64_t block_offset, PairCopy& copy)
{
    const std::uint64_t block_end = block_offset + block.size();
    if (copy.end_mark_clear_until < block_end) {
        const std::size_t mark = block.find(static_cast<char>(kEndOfFileMark),
                                            offset_in_block(copy.end_mark_clear_until, block_offset));
        copy.end_mark_clear_until = mark == std::string_view::npos ? block_end : block_offset + mark;
    }
    return block.substr(0, offset_in_block(copy.end_mark_clear_until, block_offset));
}

// Takes what the bulk path can of the current block: every drop line in it
// up to the first line it must leave to the byte rules. Returns the read
// offset up to which the byte rules read from there.
std::uint64_t take_block_in_bulk(TextLineReader& log, PairCopy& copy)
{
    const std::string_view whole_block = unread_block_bytes(log);
    const std::string_view block = block_before_end_mark(whole_block, read_offset(log), copy);
    // A session line found in the block is copied out only when the block
    // is left; until then the pairs are written from the block itself.
    std::optional<std::string_view> session_in_block;
    std::size_t from = 0;
    for (;;) {
        const BulkStop stop = find_drop_line_in_bulk(block, from);
        // The session line is looked for only now, from the back, over the
        // lines taken since the last drop, the drop line included (it may
        // hold both markers).
        const std::size_t taken_end = stop.drop_line ? stop.line_end : stop.line_start;
        const SessionSearch session = last_session_line(block, from, taken_end);
        if (!session.proven) {
            // The byte rules read the lines since the last drop, up to and
            // with the line where the bulk path stopped.
            return leave_to_byte_rules(log, copy, whole_block, session_in_block, from,
                                       stop.drop_line ? stop.line_start + 1 : stop.rules_until);
        }
        if (session.line) {
            session_in_block = session.line;
        }
        if (!stop.drop_line) {
            // At the end mark the byte rules read the line that holds it.
            return leave_to_byte_rules(log, copy, whole_block, session_in_block, stop.line_start,
                                       stop.rules_until);
        }
        write_pair(copy, session_in_block ? *session_in_block : std::string_view(copy.session_line),
                   block.substr(stop.line_start, stop.line_end - stop.line_start));
        from = stop.line_end + kLineEnd.size();
    }
}

}  // namespace

void copy_drop_pairs_line_by_line(TextLineReader& log, TextFileWriter& work)
{
    PairCopy copy{work, {}, {}};
    while (!at_end(log)) {
        take_line(copy, read_line(log));
    }
}

void copy_drop_pairs_in_bulk(TextLineReader& log, TextFileWriter& work)
{
    PairCopy copy{work, {}, {}};
    // The bulk path and the byte rules take turns; either may have reached
    // the end mark, so the end is asked for before each turn.
    std::uint64_t byte_rules_until = 0;
    while (!at_end(log)) {
        if (read_offset(log) < byte_rules_until) {
            take_line(copy, read_line(log));
        } else {
            byte_rules_until = take_block_in_bulk(log, copy);
        }
    }
}

void scan_log(OpenFiles& files, const RunConfig& config)
{
    // The log is opened first, so a missing log leaves an earlier work file
    // as it was.
    TextLineReader& log = open_reader(files, config.log_path);
    keep_as_input(files, log);
    TextFileWriter& work = create_writer(files, kWorkFileName);
    copy_drop_pairs_in_bulk(log, work);
    close_reader(log);
    close_writer(work);
}
