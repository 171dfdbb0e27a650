// The parts of the test support that hold on every system the tests run
// on: scratch directories, whole files and bytes shown readably.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace test_support {

namespace {

constexpr int kNameAttempts = 100;

std::string current_path()
{
    return std::filesystem::current_path().string();
}

// Read-only files and directories made by a test must not stop the clean-up.
void make_writable(const std::filesystem::path& root)
{
    std::error_code ignored;
    // The root comes first: without read and execute rights on it, the walk below could not open
    // it.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    // Errors go into `ignored` because this runs in a destructor, where an escaping exception
    // would end the program. Each directory gets its rights back before the increment steps down
    // into it.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Setting permissions follows a symbolic link, so links are passed over; the target may
        // lie outside the scratch directory.
        if (!it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
}

// A new directory of a name no other test has, open to its owner alone.
std::string new_scratch_directory()
{
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "talvek-test-%08x", static_cast<unsigned>(random()));
        const std::filesystem::path path = base / name;
        // An existing directory gives false rather than an exception, so a name already taken just
        // leads to another draw.
        if (std::filesystem::create_directory(path)) {
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
            return path.string();
        }
    }
    throw std::runtime_error("cannot make a scratch directory in " + base.string());
}

}  // namespace

// The test then runs inside the new directory, so relative paths land there. The earlier directory
// is noted before the body changes it.
ScratchDirectory::ScratchDirectory() : path_(new_scratch_directory()), previous_(current_path())
{
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code ignored;
    // The process moves out before the removal, so it is not left standing in a deleted directory.
    std::filesystem::current_path(previous_, ignored);
    make_writable(path_);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream bytes;
    // An empty file sets the failbit on `bytes` here, which does no harm: str() still returns an
    // empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

bool file_exists(const std::string& path)
{
    std::error_code ignored;
    // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::string show_bytes(std::string_view bytes)
{
    std::string shown;
    for (const char byte : bytes) {
        // Where char is signed, the byte 0xCD is negative and would print as FFFFFFCD; through
        // unsigned char it becomes \xCD.
        const auto value = static_cast<unsigned char>(byte);
        if (byte == '\r') {
            shown += "\\r";
        } else if (byte == '\n') {
            // A real line break follows the visible \n, so a failed comparison can be read line by
            // line.
            shown += "\\n\n";
        } else if (byte == '\\') {
            // Doubled, so a backslash in the input cannot be taken for the start of an escape.
            shown += "\\\\";
        } else if (value < 0x20 || value > 0x7E) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", value);
            shown += escape;
        } else {
            shown += byte;
        }
    }
    return shown;
}

}  // namespace test_support
