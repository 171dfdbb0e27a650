// The system calls the POSIX side makes, each through one table that a test
// can change in process: a replacement answers as a real system would (a
// link count of 2, EINTR, a short read) or fails the call, and the code
// above it cannot tell. Each entry takes and returns what its system call
// does, errno included; the table starts with the system's own.
//
// The one process-wide table is the exception to passing state: it is the
// system itself, which is process-wide too, and only tests change it. The
// programs never read or set it; they call the functions of platform.h,
// which call through it. Library code that is no system call (iconv, the
// locale, strerror) and what the process does to end itself (signal,
// raise, _exit) are called directly. Whole-program runs are failed by
// the fault shim (tests/fault_shim) under the table, as before.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

namespace platform {

// The table's file offsets and file records are the 64-bit ones the
// platform layer is built with; code that includes this with narrower ones
// would hand the calls records of another size.
static_assert(sizeof(off_t) == 8, "include with _FILE_OFFSET_BITS=64, as the platform layer is built");

struct PosixCalls {
    // Files and folders.
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int descriptor);
    ssize_t (*read)(int descriptor, void* buffer, size_t size);
    ssize_t (*write)(int descriptor, const void* bytes, size_t size);
    off_t (*lseek)(int descriptor, off_t offset, int whence);
    int (*fstat)(int descriptor, struct stat* status);
    int (*stat)(const char* path, struct stat* status);
    int (*lstat)(const char* path, struct stat* status);
    // access with the effective user and groups (faccessat, AT_EACCESS).
    int (*access)(const char* path, int mode);
    // fcntl with an int argument (F_GETFD, F_GETFL, F_SETFL, F_DUPFD_CLOEXEC).
    int (*fcntl)(int descriptor, int command, int argument);
    int (*flock)(int descriptor, int operation);
    int (*ftruncate)(int descriptor, off_t length);
    int (*fsync)(int descriptor);
    int (*fchmod)(int descriptor, mode_t mode);
    int (*fchown)(int descriptor, uid_t owner, gid_t group);
    int (*unlink)(const char* path);
    int (*rename)(const char* from, const char* to);
    // The same relative to an open folder (or AT_FDCWD): a path is walked
    // a folder at a time, and what is done at its end is done in the
    // folder the walk holds, whatever its name leads to by then.
    int (*openat)(int folder, const char* path, int flags, mode_t mode);
    int (*fstatat)(int folder, const char* path, struct stat* status, int flags);
    ssize_t (*readlinkat)(int folder, const char* path, char* buffer, size_t size);
    int (*unlinkat)(int folder, const char* path, int flags);
    int (*renameat)(int from_folder, const char* from, int to_folder, const char* to);
    int (*mkstemp)(char* name_template);
    mode_t (*umask)(mode_t mask);
    DIR* (*opendir)(const char* path);
    struct dirent* (*readdir)(DIR* listing);
    int (*closedir)(DIR* listing);
    char* (*getcwd)(char* buffer, size_t size);
    int (*dup2)(int descriptor, int as);
    // Named pipes: a pipe of the program's own, and a copy of a pipe's
    // bytes into it that leaves them in place.
    int (*pipe2)(int descriptors[2], int flags);
    ssize_t (*tee)(int from, int to, size_t size, unsigned int flags);
    ssize_t (*pread)(int descriptor, void* buffer, size_t size, off_t offset);
    // Extended attributes, the access list among them.
    ssize_t (*flistxattr)(int descriptor, char* names, size_t size);
    ssize_t (*fgetxattr)(int descriptor, const char* name, void* value, size_t size);
    int (*fsetxattr)(int descriptor, const char* name, const void* value, size_t size, int flags);
    // The process.
    uid_t (*geteuid)();
    int (*getresuid)(uid_t* real, uid_t* effective, uid_t* saved);
    int (*getresgid)(gid_t* real, gid_t* effective, gid_t* saved);
    int (*setgroups)(size_t count, const gid_t* groups);
    int (*setgid)(gid_t group);
    int (*setuid)(uid_t user);
    int (*sigaction)(int signal_number, const struct sigaction* action, struct sigaction* previous);
    // The terminal.
    int (*isatty)(int descriptor);
    int (*window_size)(int descriptor, struct winsize* size);  // ioctl TIOCGWINSZ
    int (*tcgetattr)(int descriptor, struct termios* modes);
    int (*tcsetattr)(int descriptor, int when, const struct termios* modes);
    int (*tcflush)(int descriptor, int queue);
    int (*nanosleep)(const struct timespec* pause, struct timespec* left);
};

// The table every call of the POSIX side goes through; see above.
extern PosixCalls posix_calls;
// The system's own calls, for a test to build on or put back.
extern const PosixCalls kSystemPosixCalls;

}  // namespace platform
