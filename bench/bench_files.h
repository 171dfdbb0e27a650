// What the micro-benchmarks share: a scratch directory under /tmp for the
// files they read, and the inputs themselves, made once per benchmark.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bench {

// A fresh directory under /tmp, made the current directory while the
// benchmark runs (the scan and the bulletin stage keep their work file
// there) and removed with everything in it afterwards.
struct ScratchDirectory {
    std::string path;
    std::string previous;
};
ScratchDirectory enter_scratch_directory();
void leave_scratch_directory(const ScratchDirectory& scratch);

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
std::size_t file_size(const std::string& path);

// A board log from the project's generator, of about `bytes` bytes, with
// the given share of sessions ending in a dropped carrier. Written only
// when the file is not there yet, so each benchmark makes its input once.
void generate_log(const std::string& path, std::size_t bytes, double drop_rate);

// `bytes` bytes made of `unit` repeated (the last copy cut short).
std::string repeated(std::string_view unit, std::size_t bytes);

}  // namespace bench
