// What the tests share: a scratch directory per test, whole-file reads and
// writes, byte strings shown readably, and running the built talvek.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// A fresh directory in the system's temporary directory (/tmp), made the
// current directory for the test's lifetime and removed with everything in
// it afterwards, also when an assertion fails.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
    std::string previous_;
};

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// The name a run writes a new bulletin under, beside the one at `path`,
// until it is complete and takes that one's place.
std::string replacement_of(const std::string& path);

// Bytes below 0x20 and above 0x7E as \xNN (CR and LF as \r and \n), so a
// failing comparison shows where two byte strings part.
std::string show_bytes(std::string_view bytes);

// The unprivileged user (and group) the tests run talvek as, and plant
// files and links as, when they run as root.
inline constexpr unsigned kNobodyUser = 65534;
inline constexpr unsigned kNobodyGroup = 65534;

struct RunResult {
    int exit_status = -1;  // -1 when the process did not exit normally
    std::string output;    // everything written to standard output
    std::string errors;    // everything written to standard error, when captured
};

struct RunOptions {
    // The program to run and its first arguments (a Windows build under
    // tools/wine-run, say); empty: the built talvek.
    std::vector<std::string> command;
    std::vector<std::string> arguments;  // after the program name
    // NAME=VALUE added to the inherited environment; an entry replaces an
    // inherited variable of the same name.
    std::vector<std::string> environment;
    // Run as the unprivileged user nobody (65534) when the tests run as
    // root, so that permission bits refuse as they would for a sysop. The
    // directory and the files the run needs must be open to that user.
    bool unprivileged = false;
    // Run as root that may not become another user: the rights to set the
    // process's user and groups (CAP_SETUID, CAP_SETGID) taken from it, as
    // a container or a locked-down service may take them.
    bool without_changing_users = false;
    // The largest file the run may write, in bytes (0: no limit). The
    // signal the system sends at a write beyond it is left as it is, for
    // the program to deal with.
    std::uint64_t file_size_limit = 0;
    // The most address space the run may map, in bytes (0: no limit): an
    // allocation beyond it fails as when the machine's memory runs out.
    std::uint64_t address_space_limit = 0;
    // Standard error into RunResult::errors instead of passed through.
    bool capture_errors = false;
};

// Runs the built talvek (or options.command) in `directory`, standard input
// from /dev/null and standard output to a pipe; standard error is passed
// through, or kept in a file outside `directory` when captured.
RunResult run_talvek(const std::string& directory, const RunOptions& options = {});

std::string talvek_binary();

// A run of the built talvek going on while the test does something else.
struct BackgroundRun {
    int process = -1;
};

// Starts talvek in `directory`, standard input from /dev/null and standard
// output into `output_file` there, with `environment` (NAME=VALUE) added to
// the inherited one; standard error is passed through.
BackgroundRun start_talvek(const std::string& directory, const std::string& output_file,
                           const std::vector<std::string>& environment = {});

// Ends a background run with `signal` and waits for it: the signal it ended
// by, 0 when it exited by itself first.
int end_with_signal(const BackgroundRun& run, int signal);

// Waits for the run to end, at most `seconds`, after which it is killed:
// its exit status, -1 when it did not exit by itself.
int wait_for(const BackgroundRun& run, int seconds = 60);

// Opens the named pipe at `path` for writing once `reader` has opened it
// for reading; -1 when it has not within a few seconds or has ended.
int open_pipe_for_writing(const std::string& path, const BackgroundRun& reader);

// Makes a named pipe at `path` and opens it for writing at once (without
// waiting for a reader), as the program feeding a log through a pipe holds
// it before the run opens it: a run refuses a pipe nobody writes to. -1
// when it cannot.
int make_fed_pipe(const std::string& path);

// Writes all the bytes to the descriptor; false when a write fails.
bool write_all(int descriptor, std::string_view bytes);

// Waits until the file at `path` holds at least `size` bytes; false when it
// does not within a few seconds.
bool wait_for_size(const std::string& path, std::uint64_t size);

// The fault-injection shim (tests/fault_shim) as a preloadable library.
std::string fault_library();

// Environment entries that run talvek under the shim with `rules` (the
// TALVEK_FAULTS format), logging to `log_path` when it is not empty; the
// sanitizer's link-order check is turned off, keeping its other options.
std::vector<std::string> fault_environment(std::string_view rules, std::string_view log_path = {});

}  // namespace test_support

#define EXPECT_BYTES_EQ(expected, actual) \
    EXPECT_EQ(::test_support::show_bytes(expected), ::test_support::show_bytes(actual))
#define ASSERT_BYTES_EQ(expected, actual) \
    ASSERT_EQ(::test_support::show_bytes(expected), ::test_support::show_bytes(actual))
