// native_scan: the yardstick for talvek's scan, not part of the program.
// It does the same pairing job the plain way a careful programmer would:
// 64 KiB reads, memchr for each CR, string_view::find for both markers, the
// pairs written through a large buffer. It keeps none of the reader's byte
// rules beyond the CR LF line end (no NUL dropping, no end mark, LF is
// plain data), so it is a floor for what those rules may cost.
//
//   native_scan LOG PAIRS
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_bytes.h"

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

struct Scan {
    std::string session;
    std::string pending;
    std::FILE* out = nullptr;
};

void write_line(Scan& scan, std::string_view line)
{
    scan.pending.append(line);
    scan.pending.append("\r\n");
    if (scan.pending.size() >= kBlockSize) {
        std::fwrite(scan.pending.data(), 1, scan.pending.size(), scan.out);
        scan.pending.clear();
    }
}

void take_line(Scan& scan, std::string_view line)
{
    if (line.find(kSessionMarker) != std::string_view::npos) {
        scan.session.assign(line);
    }
    if (line.find(kDropMarker) != std::string_view::npos) {
        write_line(scan, scan.session);
        write_line(scan, line);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: native_scan LOG PAIRS\n", stderr);
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    Scan scan;
    scan.out = std::fopen(argv[2], "wb");
    if (in == nullptr || scan.out == nullptr) {
        std::perror("native_scan");
        return 1;
    }
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::vector<char> block(kBlockSize);
    std::string carried;   // a line begun in an earlier block
    bool skip_lf = false;  // the last block ended in CR
    for (;;) {
        const std::size_t count = std::fread(block.data(), 1, block.size(), in);
        if (count == 0) {
            break;
        }
        const char* next = block.data();
        const char* const end = next + count;
        if (skip_lf && *next == '\n') {
            ++next;
        }
        skip_lf = false;
        while (next < end) {
            const char* cr =
                static_cast<const char*>(std::memchr(next, '\r', static_cast<std::size_t>(end - next)));
            if (cr == nullptr) {
                carried.append(next, end);
                break;
            }
            if (carried.empty()) {
                take_line(scan, {next, static_cast<std::size_t>(cr - next)});
            } else {
                carried.append(next, cr);
                take_line(scan, carried);
                carried.clear();
            }
            next = cr + 1;
            if (next == end) {
                skip_lf = true;
            } else if (*next == '\n') {
                ++next;
            }
        }
    }
    if (!carried.empty()) {
        take_line(scan, carried);
    }
    std::fwrite(scan.pending.data(), 1, scan.pending.size(), scan.out);
    const bool failed = std::ferror(in) != 0 || std::fclose(scan.out) != 0;
    std::fclose(in);
    if (failed) {
        std::fputs("native_scan: read or write failed\n", stderr);
        return 1;
    }
    return 0;
}
