/*
 * Runs the built program as a child process and hands back what it wrote and how it ended. A
 * foreground run goes through build_command, then posix_spawn or, when the child needs limits or
 * fewer rights, fork and exec; its output is read to the end before it is reaped. A background run
 * is only a process id: the polling helpers look at it without reaping it, and one call of
 * wait_for or end_with_signal then collects it. The fault-shim entries reach a run through its
 * environment, where given entries displace inherited ones.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

extern char** environ;

namespace test_support {

namespace {

std::string_view variable_name(std::string_view entry)
{
    // An entry without '=' makes find return npos, so the whole entry counts as the name.
    return entry.substr(0, entry.find('='));
}

// Whether one of the given NAME=VALUE entries sets the same variable.
bool is_replaced(std::string_view inherited, const std::vector<std::string>& given)
{
    for (const std::string& entry : given) {
        // Whole names are compared: a given "PATHS=x" leaves an inherited "PATH=/bin" in place.
        if (variable_name(entry) == variable_name(inherited)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string replacement_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // "/a/b.txt" has its last slash at 2, so the name starts at 3 and the result is
    // "/a/.b.txt.new"; a bare "b.txt" starts at 0 and gives ".b.txt.new".
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, name) + "." + path.substr(name) + ".new";
}

std::string talvek_binary()
{
    return TALVEK_BINARY;
}

std::string fault_library()
{
    return TALVEK_FAULT_LIBRARY;
}

std::vector<std::string> fault_environment(std::string_view rules, std::string_view log_path)
{
    // The shim must come first in the library list; under the sanitizer
    // that is allowed only with its link-order check off.
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    std::string asan_options = "ASAN_OPTIONS=";
    // The entry built here displaces the inherited ASAN_OPTIONS, so the options already set must
    // be copied into it. "detect_leaks=0" becomes
    // "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"; unset and empty both leave just the
    // last part.
    if (sanitizer_options != nullptr && *sanitizer_options != '\0') {
        asan_options += std::string(sanitizer_options) + ":";
    }
    asan_options += "verify_asan_link_order=0";
    std::vector<std::string> environment{"LD_PRELOAD=" + fault_library(), asan_options,
                                         "TALVEK_FAULTS=" + std::string(rules)};
    if (!log_path.empty()) {
        environment.push_back("TALVEK_FAULT_LOG=" + std::string(log_path));
    }
    return environment;
}

namespace {

// The exit status of a forked child whose setup or exec failed. The parent sees it as an ordinary
// exit status of 127 in RunResult, not as an exception.
constexpr int kCannotStart = 127;

// Builds the null-terminated pointer array that exec takes. The pointers lead into the strings'
// own buffers, so `texts` must outlive the result and must not be changed or grow afterwards.
std::vector<char*> pointers_to(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// A copy of the program in a fresh folder under /tmp that every user may
// enter, for a run made as the unprivileged user: the checkout itself may
// lie where only its owner can reach (root's home is 0700). Removed with
// the folder after the run.
class StagedBinary {
public:
    explicit StagedBinary(const std::string& binary)
    {
        // A writable array, since mkdtemp puts the name it chose in place of the X's.
        char pattern[] = "/tmp/talvek-staged-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = pattern;
        namespace fs = std::filesystem;
        // mkdtemp makes the folder 0700; without these bits (0755) the unprivileged user could not
        // reach the copy inside.
        fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
        path_ = folder_ + "/" + fs::path(binary).filename().string();
        fs::copy_file(binary, path_);
    }
    ~StagedBinary()
    {
        // The overload taking an error code reports a failed removal there instead of throwing,
        // which in a destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // A second owner would remove the folder while the first still needs it.
    StagedBinary(const StagedBinary&) = delete;
    StagedBinary& operator=(const StagedBinary&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

// The program's argument and environment vectors, kept alive together.
struct Command {
    std::string binary = talvek_binary();
    std::vector<std::string> argument_texts;
    std::vector<std::string> environment_texts;
    // Both vectors point into the texts above, so once they are built the texts stay as they are,
    // and a copied Command would still point into the original.
    std::vector<char*> arguments;
    std::vector<char*> environment;
};

void build_command(Command& command, const RunOptions& options)
{
    command.argument_texts = {command.binary};
    if (!options.command.empty()) {
        // The first element is skipped because `binary` already stands for it, possibly as the
        // path of a staged copy. With command {"wrap", "prog"} and arguments {"x"}, the program
        // gets "wrap", "prog", "x".
        command.argument_texts.insert(command.argument_texts.end(), options.command.begin() + 1,
                                      options.command.end());
    }
    command.argument_texts.insert(command.argument_texts.end(), options.arguments.begin(),
                                  options.arguments.end());
    // Inherited variables that are given anew are left out rather than appended twice, since which
    // of two equal names a program sees is not something to rely on.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!is_replaced(*entry, options.environment)) {
            command.environment_texts.emplace_back(*entry);
        }
    }
    command.environment_texts.insert(command.environment_texts.end(), options.environment.begin(),
                                     options.environment.end());
    // Taken only now that both text vectors are full: a later insertion could move the strings and
    // leave the pointers dangling.
    command.arguments = pointers_to(command.argument_texts);
    command.environment = pointers_to(command.environment_texts);
}

pid_t spawn(Command& command, const std::string& directory, const int output_pipe[2], int errors)
{
    // The child carries out these actions in the order they are added, so the descriptors are
    // duplicated onto 1 and 2 before the originals are closed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output_pipe[1], STDOUT_FILENO);
    // A negative `errors` leaves the child with the tests' own standard error.
    if (errors >= 0) {
        posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, errors);
    }
    posix_spawn_file_actions_addclose(&actions, output_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, output_pipe[1]);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, command.binary.c_str(), &actions, nullptr,
                                      command.arguments.data(), command.environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number; turning it into -1 gives run_talvek the same failure
    // value as fork.
    return spawned == 0 ? child : -1;
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void exec_restricted(Command& command, const std::string& directory, const int output_pipe[2],
                                  int errors, const RunOptions& options)
{
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output_pipe[1], STDOUT_FILENO) < 0 ||
        (errors >= 0 && ::dup2(errors, STDERR_FILENO) < 0) || ::chdir(directory.c_str()) != 0) {
        ::_exit(kCannotStart);
    }
    if (errors >= 0) {
        ::close(errors);
    }
    ::close(input);
    ::close(output_pipe[0]);
    ::close(output_pipe[1]);
    // Soft and hard limit are set alike, so a program without privileges cannot raise them again.
    // The limit applies to regular files: the output pipe is not counted, a captured standard
    // error file is.
    if (options.file_size_limit > 0) {
        const struct rlimit limit {
            options.file_size_limit, options.file_size_limit
        };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(kCannotStart);
        }
    }
    // The limit survives exec, so the program's own image and libraries count against it too.
    if (options.address_space_limit > 0) {
        const struct rlimit limit {
            options.address_space_limit, options.address_space_limit
        };
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            ::_exit(kCannotStart);
        }
    }
    // Out of the bounding set, they are not among root's rights after exec.
    if (options.without_changing_users && (::prctl(PR_CAPBSET_DROP, CAP_SETUID, 0, 0, 0) != 0 ||
                                           ::prctl(PR_CAPBSET_DROP, CAP_SETGID, 0, 0, 0) != 0)) {
        ::_exit(kCannotStart);
    }
    // Groups go first and the user last, because after setuid the process may no longer change its
    // groups. This also follows the bounding-set drop, which needs a right that setuid gives up.
    // When the tests are not root, the run keeps their user.
    if (options.unprivileged && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGroup) != 0 || ::setuid(kNobodyUser) != 0) {
            ::_exit(kCannotStart);
        }
    }
    ::execve(command.binary.c_str(), command.arguments.data(), command.environment.data());
    ::_exit(kCannotStart);
}

pid_t fork_restricted(Command& command, const std::string& directory, const int output_pipe[2], int errors,
                      const RunOptions& options)
{
    const pid_t child = ::fork();
    // The child never returns from this call; it works on vectors filled before the fork, so it
    // need not allocate memory.
    if (child == 0) {
        exec_restricted(command, directory, output_pipe, errors, options);
    }
    return child;
}

// A file for a run's standard error, outside the folder it runs in, already
// unlinked: the descriptor alone holds it. -1 when not asked for.
int errors_file(const RunOptions& options)
{
    if (!options.capture_errors) {
        return -1;
    }
    char pattern[] = "/tmp/talvek-errors-XXXXXX";
    // mkstemp opens for reading and writing, so the parent can read back through the descriptor
    // the child wrote to.
    const int descriptor = ::mkstemp(pattern);
    if (descriptor < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    ::unlink(pattern);
    return descriptor;
}

std::string read_from_start(int descriptor)
{
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    // The child's duplicate shares this descriptor's file offset, which its writes have moved to
    // the end; pread takes its own offset instead. For 5000 bytes it reads 4096 at 0, 904 at 4096,
    // then 0 at 5000 and stops.
    while ((count = ::pread(descriptor, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

}  // namespace

namespace {

// 1000 tries with 10,000 microseconds between them come to about 10 seconds.
constexpr int kPollTries = 1000;
constexpr useconds_t kPollInterval = 10'000;

bool has_ended(const BackgroundRun& run)
{
    // Looked at without reaping it, so that wait_for still gets its status.
    siginfo_t info{};
    // With WNOHANG, waitid succeeds and leaves si_pid at 0 while the child still runs, hence the
    // zeroed info. A failing call, as for a child already reaped, counts as ended so that the
    // polling loops stop.
    return ::waitid(P_PID, static_cast<id_t>(run.process), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

}  // namespace

BackgroundRun start_talvek(const std::string& directory, const std::string& output_file,
                           const std::vector<std::string>& environment)
{
    Command command;
    RunOptions options;
    options.environment = environment;
    build_command(command, options);
    const std::string& binary = command.binary;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The change of directory comes before the output file is opened, so a relative `output_file`
    // lands in `directory`.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, binary.c_str(), &actions, nullptr, command.arguments.data(),
                                      command.environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + binary);
    }
    return {child};
}

// The wait has no time limit, so `signal` must be one that ends the run. A run that has exited but
// is not yet reaped still holds its process id, so the signal has no effect on it and the result
// is 0.
int end_with_signal(const BackgroundRun& run, int signal)
{
    ::kill(run.process, signal);
    int status = 0;
    if (::waitpid(run.process, &status, 0) != run.process) {
        return -1;
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

int wait_for(const BackgroundRun& run, int seconds)
{
    // A run that should have ended but waits for something that will never
    // come (a lock that does not hold, a pipe nobody writes) fails the test
    // instead of hanging it until the test runner gives up.
    const long tries_in_time = seconds * 1'000'000L / static_cast<long>(kPollInterval);
    // With the default 60 seconds this makes at most 6000 looks, 10 milliseconds apart.
    for (long tries = 0; tries < tries_in_time && !has_ended(run); ++tries) {
        ::usleep(kPollInterval);
    }
    if (!has_ended(run)) {
        ::kill(run.process, SIGKILL);
    }
    int status = 0;
    if (::waitpid(run.process, &status, 0) != run.process) {
        return -1;
    }
    // A run killed above did not exit by itself, so it yields -1 here.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int open_pipe_for_writing(const std::string& path, const BackgroundRun& reader)
{
    // Without a reader a non-blocking open fails (ENXIO) instead of waiting.
    for (int tries = 0; tries < kPollTries && !has_ended(reader); ++tries) {
        // Each failure is retried alike, a pipe that does not exist yet included.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (descriptor >= 0) {
            ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
            // Non-blocking mode served the open alone; with it cleared, later writes wait on a
            // full pipe instead of failing.
            return descriptor;
        }
        ::usleep(kPollInterval);
    }
    return -1;
}

// The caller owns the descriptor, and closing it is what lets the reader come to the end of the
// data. O_CLOEXEC keeps it out of a run started meanwhile, which would otherwise hold a writing
// end of its own pipe. A path that already exists gives -1.
int make_fed_pipe(const std::string& path)
{
    if (::mkfifo(path.c_str(), 0600) != 0) {
        return -1;
    }
    // Open for reading as well: POSIX leaves a pipe opened for writing
    // alone without a reader undefined, and Linux lets it wait.
    return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

bool write_all(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        // Interrupted by a signal before anything was written: the same bytes are tried again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        // A write may take only part of the bytes; of 10 with 4 written, the loop goes on with the
        // last 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool wait_for_size(const std::string& path, std::uint64_t size)
{
    for (int tries = 0; tries < kPollTries; ++tries) {
        struct stat status {};
        // A file that is not there yet is treated like one still too small.
        if (::stat(path.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_size) >= size) {
            return true;
        }
        ::usleep(kPollInterval);
    }
    return false;
}

RunResult run_talvek(const std::string& directory, const RunOptions& options)
{
    int output_pipe[2];
    if (::pipe(output_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    Command command;
    if (!options.command.empty()) {
        command.binary = options.command.front();
    }
    // Declared at function level so that the copy stays until the run has been reaped.
    std::optional<StagedBinary> staged;
    if (options.unprivileged && ::geteuid() == 0) {
        staged.emplace(command.binary);
        command.binary = staged->path();
    }
    // Called after `binary` has its final value, which build_command copies into the argument
    // list.
    build_command(command, options);
    // Limits, capabilities and user have to be set inside the child before exec, which posix_spawn
    // as used here does not do, so such runs are forked.
    const bool restricted = options.unprivileged || options.without_changing_users ||
                            options.file_size_limit > 0 || options.address_space_limit > 0;
    const int errors = errors_file(options);
    const pid_t child = restricted ? fork_restricted(command, directory, output_pipe, errors, options)
                                   : spawn(command, directory, output_pipe, errors);
    ::close(output_pipe[1]);
    if (child < 0) {
        ::close(output_pipe[0]);
        if (errors >= 0) {
            ::close(errors);
        }
        throw std::runtime_error("cannot start " + command.binary);
    }
    RunResult result;
    char buffer[4096];
    ssize_t count;
    // Read to the end before waiting: a child that fills the pipe blocks until someone reads, and
    // waitpid would then never return. The end comes only because the parent has closed its own
    // writing end.
    while ((count = ::read(output_pipe[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(output_pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (errors >= 0) {
        // Standard error can wait until the run is over, since a file, unlike a pipe, does not
        // block the child when nobody reads.
        result.errors = read_from_start(errors);
        ::close(errors);
    }
    return result;
}

}  // namespace test_support
