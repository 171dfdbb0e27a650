#include "report/pair_copy.h"

#include "common/log_bytes.h"

// The pair goes to the writer as one text: a log where every session drops
// has millions of them. While the pending output has room for it, it is
// laid straight into it; otherwise it is built apart and handed over, so
// that the writer writes out just what it would have.
void write_pair(PairCopy& copy, std::string_view session_line, std::string_view drop_line,
                const std::source_location& where)
{
    const std::size_t size = session_line.size() + drop_line.size() + 2 * kLineEnd.size();
    if (char* const room = room_in_pending(copy.work, size)) {
        put_bytes(put_bytes(put_bytes(put_bytes(room, session_line), kLineEnd), drop_line), kLineEnd);
        count_as_written(copy.work, size);
        return;
    }
    copy.pair.assign(session_line).append(kLineEnd).append(drop_line).append(kLineEnd);
    write_text(copy.work, copy.pair, where);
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
