// Logs of one hostile shape, for make bench: the shapes that would make a
// scan that looks back or starts again crawl, each a pattern repeated up
// to a size.
//
//   gen_shape SHAPE BYTES FILE     (BYTES as 1G, 512M, 64K or a count)
//
// The log stops at the first whole pattern at or past BYTES.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/log_bytes.h"

namespace {

const std::string kSession =
    "10:00 JOHN SMITH [1" + std::string(kSessionMarker) + "Logged on Mon, 12-21-26\r\n";
const std::string kDrop = "10:05 " + std::string(kDropMarker) + "\r\n";
constexpr std::string_view kFiller = "10:01   Read 12 messages in MAIN, replied to 3 in PROGRAMMING.\r\n";

// Plain lines filling a 64 KiB block but for `empty` empty lines at its end.
std::string block_ending_in_empty_lines(std::size_t empty)
{
    constexpr std::size_t kBlock = 64 * 1024;
    std::string block;
    while (block.size() + kFiller.size() + 2 * empty <= kBlock) {
        block += kFiller;
    }
    block += std::string(kBlock - 2 * empty - block.size() - 2, 'x') + "\r\n";
    for (std::size_t i = 0; i < empty; ++i) {
        block += "\r\n";
    }
    return block;
}

// The pattern of a shape; empty for a name that is none.
std::string pattern_of(std::string_view shape)
{
    using namespace std::string_literals;
    if (shape == "empty_lines") {
        return "\r\n";
    }
    if (shape == "lone_crs") {
        return "\r";
    }
    if (shape == "nul_padded") {
        return "10:01 a line padded with NULs"s + std::string(32, '\0') + "\r\n";
    }
    if (shape == "full_of_p") {
        // The drop marker's key, over and over.
        std::string keys;
        while (keys.size() + kDropMarkerKey.size() <= 62) {
            keys += kDropMarkerKey;
        }
        return keys + "\r\n";
    }
    if (shape == "near_misses") {
        // The drop marker but for its last byte, twice, the second time
        // with another byte in its place.
        const std::string_view cut = kDropMarker.substr(0, kDropMarker.size() - 1);
        return std::string(cut) + std::string(cut) + "X\r\n";
    }
    if (shape == "lines_at_the_limit") {
        return std::string(32766, 'y') + "\r\n";
    }
    if (shape == "session_lines") {
        return std::string(kSession);
    }
    if (shape == "block_end_empties") {
        return block_ending_in_empty_lines(200);
    }
    if (shape == "drop_lines") {
        return std::string(kDrop);
    }
    if (shape == "session_and_drop") {
        return std::string(kSession) + std::string(kDrop);
    }
    return {};
}

bool parse_bytes(const char* text, unsigned long long& bytes)
{
    char* end = nullptr;
    bytes = std::strtoull(text, &end, 10);
    const unsigned shift = *end == 'G' ? 30 : *end == 'M' ? 20 : *end == 'K' ? 10 : 0;
    if (end == text || (shift == 0 && *end != '\0') || (shift != 0 && end[1] != '\0')) {
        return false;
    }
    bytes <<= shift;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned long long bytes = 0;
    const std::string pattern = argc == 4 ? pattern_of(argv[1]) : std::string();
    if (pattern.empty() || !parse_bytes(argv[2], bytes)) {
        std::fputs("usage: gen_shape SHAPE BYTES FILE\n", stderr);
        return 2;
    }
    std::string chunk;
    while (chunk.size() < (1u << 20)) {
        chunk += pattern;
    }
    std::FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    for (unsigned long long written = 0; written < bytes; written += chunk.size()) {
        if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) {
            std::perror(argv[3]);
            return 1;
        }
    }
    if (std::fclose(file) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
