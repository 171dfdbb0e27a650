/*
 * Moves the process into a fresh temporary directory and back, and fills it with benchmark inputs.
 * Between the enter and leave calls, relative paths given to the file helpers resolve inside that
 * directory. The value returned on entry holds both paths and is what the leave call needs.
 */
#include "bench_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace bench {

ScratchDirectory enter_scratch_directory()
{
    std::string name = (std::filesystem::temp_directory_path() / "talvek-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so name holds the real path afterwards.
    if (mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch directory under /tmp");
    }
    ScratchDirectory scratch{name, std::filesystem::current_path().string()};
    std::filesystem::current_path(scratch.path);
    return scratch;
}

void leave_scratch_directory(const ScratchDirectory& scratch)
{
    // Step out first, so the directory being removed is no longer the current one.
    std::filesystem::current_path(scratch.previous);
    std::filesystem::remove_all(scratch.path);
}

void write_file(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here exposes a late write error that the destructor would swallow.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t file_size(const std::string& path)
{
    return static_cast<std::size_t>(std::filesystem::file_size(path));
}

void generate_log(const std::string& path, std::size_t bytes, double drop_rate)
{
    if (std::filesystem::exists(path)) {
        return;
    }
    // The fixed seed keeps inputs equal between runs; to_string passes 1.0 as 1.000000.
    const std::string command = std::string(TALVEK_GEN_LOG) + " --seed 1 --bytes " + std::to_string(bytes) +
                                " --drop-rate " + std::to_string(drop_rate) + " --out '" + path + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("the log generator failed: " + command);
    }
}

std::string repeated(std::string_view unit, std::size_t bytes)
{
    std::string out;
    out.reserve(bytes);
    while (out.size() < bytes) {
        // With "abc" and 7 bytes this appends abc, abc, a; unit must not be empty unless bytes is
        // 0.
        out.append(unit.substr(0, bytes - out.size()));
    }
    return out;
}

}  // namespace bench
