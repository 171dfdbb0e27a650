#include "support/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace test_support {

namespace {

std::string current_path()
{
    return std::filesystem::current_path().string();
}

// Read-only files and directories made by a test must not stop the clean-up.
void make_writable(const std::filesystem::path& root)
{
    std::error_code ignored;
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
}

}  // namespace

ScratchDirectory::ScratchDirectory() : previous_(current_path())
{
    char pattern[] = "/tmp/talvek-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code ignored;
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
    bytes << in.rdbuf();
    return bytes.str();
}

bool file_exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::string show_bytes(std::string_view bytes)
{
    std::string shown;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (byte == '\r') {
            shown += "\\r";
        } else if (byte == '\n') {
            shown += "\\n\n";
        } else if (byte == '\\') {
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

std::string talvek_binary()
{
    return TALVEK_BINARY;
}

RunResult run_talvek(const std::string& directory, const RunOptions& options)
{
    int output_pipe[2];
    if (::pipe(output_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, output_pipe[1]);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    const std::string binary = talvek_binary();
    std::vector<std::string> argument_texts{binary};
    argument_texts.insert(argument_texts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> arguments;
    for (std::string& text : argument_texts) {
        arguments.push_back(text.data());
    }
    arguments.push_back(nullptr);
    std::vector<std::string> environment_texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment_texts.emplace_back(*entry);
    }
    environment_texts.insert(environment_texts.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> environment;
    for (std::string& text : environment_texts) {
        environment.push_back(text.data());
    }
    environment.push_back(nullptr);

    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, binary.c_str(), &actions, nullptr, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output_pipe[1]);
    if (spawned != 0) {
        ::close(output_pipe[0]);
        throw std::runtime_error("cannot start " + binary);
    }
    RunResult result;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(output_pipe[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(output_pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace test_support
