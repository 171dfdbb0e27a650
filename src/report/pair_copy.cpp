#include "report/pair_copy.h"

#include <cstring>

#include "common/log_bytes.h"

namespace {

// Puts a line at `out`, in room room_in_pending gave: a line of up to 32
// bytes (a drop line, most session lines) as two copies of a fixed size,
// which overlap for a shorter one and take no call; a longer one by memcpy.
// Reads and writes nothing outside the line and its place.
//   a 22-byte line: bytes 0 to 15, then 6 to 21.
[[gnu::always_inline]] inline char* put_line(char* out, std::string_view line)
{
    const char* const in = line.data();
    const std::size_t size = line.size();
    if (size >= 16 && size <= 32) {
        std::memcpy(out, in, 16);
        std::memcpy(out + size - 16, in + size - 16, 16);
    } else if (size >= 8 && size < 16) {
        std::memcpy(out, in, 8);
        std::memcpy(out + size - 8, in + size - 8, 8);
    } else if (size >= 4 && size < 8) {
        std::memcpy(out, in, 4);
        std::memcpy(out + size - 4, in + size - 4, 4);
    } else if (size > 32) {
        std::memcpy(out, in, size);
    } else {
        for (std::size_t at = 0; at < size; ++at) {
            out[at] = in[at];
        }
    }
    return out + size;
}

// The pair built apart and handed over whole, when the pending output has
// no room for it.
[[gnu::noinline]] void hand_over_pair(PairCopy& copy, std::string_view session_line,
                                      std::string_view drop_line, const std::source_location& where)
{
    copy.pair.assign(session_line).append(kLineEnd).append(drop_line).append(kLineEnd);
    write_text(copy.work, copy.pair, where);
}

}  // namespace

// The pair goes to the writer as one text: a log where every session drops
// has millions of them. While the pending output has room for it, it is
// laid straight into it; otherwise it is built apart and handed over, so
// that the writer flushes just what it would have.
void write_pair(PairCopy& copy, std::string_view session_line, std::string_view drop_line,
                const std::source_location& where)
{
    const std::size_t size = session_line.size() + drop_line.size() + 2 * kLineEnd.size();
    if (char* const room = room_in_pending(copy.work, size)) {
        put_bytes(put_line(put_bytes(put_line(room, session_line), kLineEnd), drop_line), kLineEnd);
        count_as_written(copy.work, size);
        return;
    }
    hand_over_pair(copy, session_line, drop_line, where);
}

void take_line(PairCopy& copy, std::string_view line, const std::source_location& where)
{
    if (line.find(kSessionMarker) != std::string_view::npos) {
        copy.session_line.assign(line);
    }
    if (line.find(kDropMarker) != std::string_view::npos) {
        write_pair(copy, copy.session_line, line, where);
    }
}
