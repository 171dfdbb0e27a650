// The POSIX side of the seam: files, directories, the terminal and the
// process, mapped onto the refusal kinds the rest of the program decides on.
#include "platform/platform.h"
#include "platform/posix_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>
#if defined(__arm__) || defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>

namespace platform {

const PosixCalls kSystemPosixCalls = {
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .close = [](int descriptor) { return ::close(descriptor); },
    .read = [](int descriptor, void* buffer, size_t size) { return ::read(descriptor, buffer, size); },
    .write = [](int descriptor, const void* bytes, size_t size) { return ::write(descriptor, bytes, size); },
    .lseek = [](int descriptor, off_t offset, int whence) { return ::lseek(descriptor, offset, whence); },
    .fstat = [](int descriptor, struct stat* status) { return ::fstat(descriptor, status); },
    .stat = [](const char* path, struct stat* status) { return ::stat(path, status); },
    .lstat = [](const char* path, struct stat* status) { return ::lstat(path, status); },
    .access = [](const char* path, int mode) { return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS); },
    .fcntl = [](int descriptor, int command, int argument) { return ::fcntl(descriptor, command, argument); },
    .flock = [](int descriptor, int operation) { return ::flock(descriptor, operation); },
    .ftruncate = [](int descriptor, off_t length) { return ::ftruncate(descriptor, length); },
    .fsync = [](int descriptor) { return ::fsync(descriptor); },
    .fchmod = [](int descriptor, mode_t mode) { return ::fchmod(descriptor, mode); },
    .fchown = [](int descriptor, uid_t owner, gid_t group) { return ::fchown(descriptor, owner, group); },
    .unlink = [](const char* path) { return ::unlink(path); },
    .rename = [](const char* from, const char* to) { return ::rename(from, to); },
    .openat = [](int folder, const char* path, int flags,
                 mode_t mode) { return ::openat(folder, path, flags, mode); },
    .fstatat = [](int folder, const char* path, struct stat* status,
                  int flags) { return ::fstatat(folder, path, status, flags); },
    .readlinkat = [](int folder, const char* path, char* buffer,
                     size_t size) { return ::readlinkat(folder, path, buffer, size); },
    .unlinkat = [](int folder, const char* path, int flags) { return ::unlinkat(folder, path, flags); },
    .renameat = [](int from_folder, const char* from, int to_folder,
                   const char* to) { return ::renameat(from_folder, from, to_folder, to); },
    .mkstemp = [](char* name_template) { return ::mkstemp(name_template); },
    .umask = [](mode_t mask) { return ::umask(mask); },
    .opendir = [](const char* path) { return ::opendir(path); },
    .readdir = [](DIR* listing) { return ::readdir(listing); },
    .closedir = [](DIR* listing) { return ::closedir(listing); },
    .getcwd = [](char* buffer, size_t size) { return ::getcwd(buffer, size); },
    .dup2 = [](int descriptor, int as) { return ::dup2(descriptor, as); },
    .pipe2 = [](int descriptors[2], int flags) { return ::pipe2(descriptors, flags); },
    .tee = [](int from, int to, size_t size, unsigned int flags) { return ::tee(from, to, size, flags); },
    .pread = [](int descriptor, void* buffer, size_t size,
                off_t offset) { return ::pread(descriptor, buffer, size, offset); },
    .flistxattr = [](int descriptor, char* names,
                     size_t size) { return ::flistxattr(descriptor, names, size); },
    .fgetxattr = [](int descriptor, const char* name, void* value,
                    size_t size) { return ::fgetxattr(descriptor, name, value, size); },
    .fsetxattr = [](int descriptor, const char* name, const void* value, size_t size,
                    int flags) { return ::fsetxattr(descriptor, name, value, size, flags); },
    .geteuid = []() { return ::geteuid(); },
    .getresuid = [](uid_t* real, uid_t* effective,
                    uid_t* saved) { return ::getresuid(real, effective, saved); },
    .getresgid = [](gid_t* real, gid_t* effective,
                    gid_t* saved) { return ::getresgid(real, effective, saved); },
    .setgroups = [](size_t count, const gid_t* groups) { return ::setgroups(count, groups); },
    .setgid = [](gid_t group) { return ::setgid(group); },
    .setuid = [](uid_t user) { return ::setuid(user); },
    .sigaction = [](int signal_number, const struct sigaction* action,
                    struct sigaction* previous) { return ::sigaction(signal_number, action, previous); },
    .isatty = [](int descriptor) { return ::isatty(descriptor); },
    .window_size = [](int descriptor, struct winsize* size) { return ::ioctl(descriptor, TIOCGWINSZ, size); },
    .tcgetattr = [](int descriptor, struct termios* modes) { return ::tcgetattr(descriptor, modes); },
    .tcsetattr = [](int descriptor, int when,
                    const struct termios* modes) { return ::tcsetattr(descriptor, when, modes); },
    .tcflush = [](int descriptor, int queue) { return ::tcflush(descriptor, queue); },
    .nanosleep = [](const struct timespec* pause, struct timespec* left) { return ::nanosleep(pause, left); },
};

PosixCalls posix_calls = kSystemPosixCalls;

namespace {

constexpr long kPauseNanoseconds = 150'000'000;
// How long the rest of a key that sends several bytes (an arrow, a function
// key) may trail its first byte, in tenths of a second.
constexpr cc_t kKeyTailTenths = 1;
constexpr std::size_t kCodePageBytes = 256;
constexpr std::size_t kLongestUtf8Form = 4;
// The running program's own file, whatever name it was started by.
constexpr const char* kRunningProgram = "/proc/self/exe";
constexpr std::size_t kProgramBlock = 65536;
constexpr mode_t kPermissionBits = 0777;

struct ErrorRow {
    int error_code;
    Calls calls;
    Refusal refusal;
};

// Every errno the program can meet at a file, row by row.
constexpr ErrorRow kErrorRows[] = {
    // Another run holds the file, or the system uses it.
    {ETXTBSY, kAnyCall, Refusal::sharing_violation},
    {EBUSY, kAnyCall, Refusal::sharing_violation},
    {EAGAIN, kAnyCall, Refusal::sharing_violation},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, kAnyCall, Refusal::sharing_violation},
#endif
    // The file may not be had this way.
    {EACCES, kAnyCall, Refusal::access_refused},
    {EPERM, kAnyCall, Refusal::access_refused},
    {EISDIR, kAnyCall, Refusal::access_refused},
    {EMFILE, kAnyCall, Refusal::no_handle_left},
    {ENFILE, kAnyCall, Refusal::no_handle_left},
    // A name that leads nowhere.
    {ENOTDIR, kAnyCall, Refusal::no_such_directory},
    {ENOENT, kOpening | at(Call::remove) | at(Call::replace), Refusal::no_such_file},
    {ENAMETOOLONG, kOpening, Refusal::no_such_file},
    {ELOOP, kOpening, Refusal::no_such_file},
    {ENOENT, at(Call::list), Refusal::no_such_directory},
    // No room: for one more directory entry at a create, for the bytes of
    // a write.
    {ENOSPC, at(Call::create), Refusal::directory_full},
    {EDQUOT, at(Call::create), Refusal::directory_full},
    {ENOSPC, kWriting, Refusal::partial_write},
    {EDQUOT, kWriting, Refusal::partial_write},
    {EFBIG, at(Call::write) | at(Call::close), Refusal::partial_write},
    // The device's own faults.
    {EROFS, kAnyCall, Refusal::write_protected},
    {ENOMEDIUM, kAnyCall, Refusal::not_ready},
    {EMEDIUMTYPE, kAnyCall, Refusal::unknown_medium},
    {ENXIO, kAnyCall, Refusal::unit_missing},
    {ENODEV, kAnyCall, Refusal::unit_missing},
    {EIO, kAnyCall, Refusal::device_fault},
};

int descriptor_of(File file)
{
    return static_cast<int>(file.handle);
}

// The directory a system path names its file in: "." for a bare name, "/"
// for a file at the root.
std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string joined_path(const std::string& directory, std::string_view name)
{
    std::string path = directory;
    if (!path.ends_with('/')) {
        path += '/';
    }
    path += name;
    return path;
}

bool is_directory(const std::string& path)
{
    struct stat status {};
    return posix_calls.stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool parent_directory_exists(const std::string& path)
{
    return is_directory(directory_of(path));
}

Refusal refusal_for_open_errno(int error_number, Call call, const std::string& path)
{
    if (error_number == ENOENT && !parent_directory_exists(path)) {
        return Refusal::no_such_directory;
    }
    return refusal_for_system_error(error_number, call);
}

FileIdentity identity_from(const struct stat& status)
{
    return {true, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Fills in what the program needs to know of a file it has just opened.
// Only the program's own devices (the terminal, the keyboard) fail as
// character devices; a path is a file to the program whatever it names, so
// /dev/full is a full disk and not a failing device.
Opened describe_opened(int descriptor, bool program_device)
{
    Opened opened;
    opened.file.handle = descriptor;
    opened.file.character_device = program_device;
    struct stat status {};
    if (posix_calls.fstat(descriptor, &status) == 0) {
        opened.identity = identity_from(status);
    }
    return opened;
}

bool is_directory(int descriptor)
{
    struct stat status {};
    return posix_calls.fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
}

Opened refused(Refusal refusal, int error_number)
{
    Opened opened;
    opened.refusal = refusal;
    opened.system_error = error_number;
    // Access is refused with ENXIO only at a named pipe with nobody at its
    // other end, or a socket (below).
    opened.lone_pipe = refusal == Refusal::access_refused && error_number == ENXIO;
    return opened;
}

bool is_regular_file(int descriptor)
{
    struct stat status {};
    return posix_calls.fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

// Two runs in one board folder must not share a file: each file is locked
// whole for as long as it is open, shared while it is read and exclusive
// while it is written, and a lock held by another run is a sharing
// violation, as the board's own system would report it. The locks are
// advisory, so the board, which writes its log without any, never meets
// them. Only regular files are locked: a device or a pipe holds nothing a
// second run could spoil. A file system that cannot lock leaves the file
// unlocked rather than stopping the run.
Refusal lock_whole_file(int descriptor, int operation)
{
    if (!is_regular_file(descriptor)) {
        return Refusal::none;
    }
    int result;
    do {
        result = posix_calls.flock(descriptor, operation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result != 0 && errno == EWOULDBLOCK ? Refusal::sharing_violation : Refusal::none;
}

// A file with a second name (a hard link) would show what is written to
// it under a name the program never chose, perhaps in a folder of another
// user's: the work file and a new replacement have only the one name.
// A sysop's slip in talvek.cfg (/dev/sda for a bulletin) must not write a
// list over a disk's first blocks, as a run by root could.
bool is_disk_device(int descriptor)
{
    struct stat status {};
    return posix_calls.fstat(descriptor, &status) == 0 && S_ISBLK(status.st_mode);
}

bool has_other_names(int descriptor)
{
    struct stat status {};
    return posix_calls.fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink > 1;
}

Opened with_other_names(Opened opened)
{
    opened.other_names = true;
    return opened;
}

// Emptied only once the file is locked, so that a file another run holds
// keeps what it has. A file that is empty already (the work file, made new
// by every run) is left alone: ext4 takes any truncation to nothing as a
// file being replaced and writes the whole of it out at its close, which
// for the work file, deleted a moment later, is all cost and no safety.
Refusal empty_file(int descriptor)
{
    struct stat status {};
    if (posix_calls.fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
        return Refusal::none;
    }
    int result;
    do {
        result = posix_calls.ftruncate(descriptor, 0);
    } while (result != 0 && errno == EINTR);
    return result != 0 ? refusal_for_system_error(errno, Call::create) : Refusal::none;
}

// Closes a descriptor that is given up on before it was handed out.
Opened given_up(int descriptor, Refusal refusal, int error_number)
{
    posix_calls.close(descriptor);
    return refused(refusal, error_number);
}

// "*" matches any run of bytes, "?" any one byte; all else byte for byte.
bool name_matches(std::string_view pattern, std::string_view name)
{
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

int open_retrying(const char* path, int flags, mode_t mode = 0)
{
    int descriptor;
    do {
        descriptor = posix_calls.open(path, flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Writes all of `bytes`, an interrupted write tried again: 0, or the error
// of the write that failed (ENOSPC for one that took nothing).
int write_all(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = posix_calls.write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : ENOSPC;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

void write_all_ignoring_errors(int descriptor, std::string_view bytes)
{
    // The console and standard error have nobody to tell of their own failure.
    (void)write_all(descriptor, bytes);
}

void pause_before_key()
{
    struct timespec pause {
        0, kPauseNanoseconds
    };
    while (posix_calls.nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

ssize_t read_retrying(int descriptor, char* buffer, std::size_t size)
{
    ssize_t count;
    do {
        count = posix_calls.read(descriptor, buffer, size);
    } while (count < 0 && errno == EINTR);
    return count;
}

// A link made by the running user or by root is the sysop's own; one any
// other user made may lead anywhere that user wants written.
bool made_by_trusted_user(const struct stat& link)
{
    return link.st_uid == posix_calls.geteuid() || link.st_uid == 0;
}

// Links followed from a name before they count as a loop, as the system
// counts them.
constexpr int kMostLinks = 40;

// Puts the names of `path` on `rest`, its first name last, so that the next
// to look at is always at the back; empty names and "." go.
void push_names(std::vector<std::string>& rest, std::string_view path)
{
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        end = end == std::string_view::npos ? path.size() : end;
        const std::string_view name = path.substr(start, end - start);
        if (!name.empty() && name != ".") {
            names.emplace_back(name);
        }
        start = end + 1;
    }
    rest.insert(rest.end(), std::make_move_iterator(names.rbegin()), std::make_move_iterator(names.rend()));
}

// Opens `name` in `folder` as a place only, to look at and to walk from,
// never to read or write: a link there is opened itself, not followed, and
// a named pipe waits for nobody.
int open_place(int folder, const char* name)
{
    int descriptor;
    do {
        descriptor = posix_calls.openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// What the link open at `link` (a place, see open_place) holds, as it was
// made; empty when it cannot be read. Read from the link the walk looked
// at, not by its name again, which another may have taken meanwhile.
std::string link_text(int link)
{
    std::string text(256, '\0');
    for (;;) {
        const ssize_t length = posix_calls.readlinkat(link, "", text.data(), text.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// The folder a walk has reached, held open so that what is done at the
// path's end is done in it, whatever its name leads to by then. The walk
// starts in the current folder or at the root, which no rename takes from
// the process and which need no descriptor of their own: a name at the
// root is named from it ("/tmp"), as an emulator that shows the program
// another machine's root under its own (qemu's user mode) would otherwise
// take the program into that machine's folders, which a name from the
// root leaves only where the machine has such a name.
struct HeldFolder {
    int descriptor = AT_FDCWD;
    bool root = false;

    HeldFolder() = default;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    HeldFolder(HeldFolder&& other) noexcept : descriptor(std::exchange(other.descriptor, AT_FDCWD)) {}
    HeldFolder& operator=(HeldFolder&&) = delete;
    ~HeldFolder() { take(AT_FDCWD); }

    void take(int next, bool at_root = false)
    {
        if (descriptor >= 0) {
            (void)posix_calls.close(descriptor);  // a place only: nothing is lost at close
        }
        descriptor = next;
        root = at_root;
    }

    // `name` as the calls in this folder take it.
    std::string named(const std::string& name) const { return root ? "/" + name : name; }
};

// A path walked by the program itself, a folder at a time, rather than by
// the system, so that each link on it is judged before it is taken and no
// folder can be swapped for a link behind the judgement.
struct WalkedPath {
    // A link refused, or links that loop or cannot be read.
    Refusal refusal = Refusal::none;
    // A folder on the way the system would not give: the error the call at
    // the path's end would have met there.
    int system_error = 0;
    // The last folder reached.
    HeldFolder folder;
    // The last name, in that folder; after a system_error, the rest of the
    // path from it.
    std::string name;
    // The whole path as walked, each link followed replaced by what it
    // holds, as the system shows it.
    std::string path;
    // The last name of the path was a link, followed.
    bool last_name_linked = false;
    // The file the path led to as it was walked, when it was there.
    FileIdentity found;
};

// The names left on `rest` put after `path`, for a walk that goes no
// further.
void append_rest(std::string& path, const std::vector<std::string>& rest)
{
    for (auto name = rest.rbegin(); name != rest.rend(); ++name) {
        path = path.empty() ? *name : joined_path(path, *name);
    }
}

void stop_walk(WalkedPath& walked, int error_number, const std::string& name,
               const std::vector<std::string>& rest)
{
    walked.system_error = error_number;
    walked.name = walked.folder.named(name);
    append_rest(walked.name, rest);
    append_rest(walked.path, rest);
}

// Starts the walk again at the root, for an absolute path or link.
void walk_from_root(WalkedPath& walked)
{
    walked.path = "/";
    walked.folder.take(AT_FDCWD, true);
}

// Walks `path` a folder at a time from the current folder (or the root),
// each name opened as a place in the folder before it, and follows every
// symbolic link on it itself: those among its folders, and the one at its
// last name when `follow_last`. A link the running user or root made is
// followed, from the folder it is in; one another user made is
// link_refused wherever it stands, as it may lead anywhere that user wants
// read or written. A loop, or a link that cannot be read, is no_such_file,
// as the system names them. A folder on the way that cannot be had (not
// there, not a folder, or one that may not be searched) ends the walk with
// the system's error, as an open of the whole path would have met it; the
// last name is left to the call made at it. The folder reached is held:
// that call is made in it (see open_at_end), never through a name.
WalkedPath walked_path(std::string_view path, bool follow_last)
{
    WalkedPath walked;
    std::vector<std::string> rest;
    push_names(rest, path);
    if (path.starts_with('/')) {
        walk_from_root(walked);
    }
    for (int links = 0; !rest.empty();) {
        std::string name = std::move(rest.back());
        rest.pop_back();
        std::string next = walked.path.empty() ? name : joined_path(walked.path, name);
        // As long a path as the system takes whole, and no longer.
        if (next.size() >= PATH_MAX) {
            walked.path = std::move(next);
            stop_walk(walked, ENAMETOOLONG, name, rest);
            return walked;
        }
        const int place = open_place(walked.folder.descriptor, walked.folder.named(name).c_str());
        struct stat status {};
        if (place < 0 || posix_calls.fstat(place, &status) != 0) {
            const int error_number = errno;
            if (place >= 0) {
                (void)posix_calls.close(place);  // a place only: nothing is lost at close
            }
            walked.path = std::move(next);
            if (rest.empty()) {
                walked.name = walked.folder.named(name);
                break;
            }
            stop_walk(walked, error_number, name, rest);
            return walked;
        }
        if (S_ISLNK(status.st_mode) && (follow_last || !rest.empty())) {
            const bool trusted = made_by_trusted_user(status);
            const std::string destination = trusted ? link_text(place) : std::string();
            (void)posix_calls.close(place);  // a place only: nothing is lost at close
            if (!trusted) {
                walked.refusal = Refusal::link_refused;
                return walked;
            }
            if (++links > kMostLinks || destination.empty()) {
                walked.refusal = Refusal::no_such_file;
                return walked;
            }
            walked.last_name_linked = walked.last_name_linked || rest.empty();
            push_names(rest, destination);
            if (destination.starts_with('/')) {
                walk_from_root(walked);
            }
            continue;
        }
        walked.path = std::move(next);
        if (rest.empty()) {
            walked.found = identity_from(status);
            (void)posix_calls.close(place);  // a place only: nothing is lost at close
            walked.name = walked.folder.named(name);
            break;
        }
        if (!S_ISDIR(status.st_mode)) {
            (void)posix_calls.close(place);  // a place only: nothing is lost at close
            stop_walk(walked, ENOTDIR, name, rest);
            return walked;
        }
        walked.folder.take(place);
    }
    // A path of no names is the folder reached itself.
    if (walked.path.empty()) {
        walked.path = ".";
    }
    if (walked.name.empty()) {
        walked.name = walked.folder.root ? "/" : ".";
    }
    // A name that ends in a folder's separator keeps it, and names a folder.
    if (path.ends_with('/') && !walked.path.ends_with('/')) {
        walked.path += '/';
        walked.name += '/';
    }
    return walked;
}

// Opens the end of the walked path in the folder the walk holds, never
// through a link at its last name: the descriptor, or -1 with errno as the
// system answered (a walk that stopped short answers its own error).
int open_at_end(const WalkedPath& walked, int flags, mode_t mode = 0)
{
    if (walked.system_error != 0) {
        errno = walked.system_error;
        return -1;
    }
    int descriptor;
    do {
        descriptor =
            posix_calls.openat(walked.folder.descriptor, walked.name.c_str(), flags | O_NOFOLLOW, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// What is at the end of the walked path itself (a link there not followed):
// 0, or -1 with errno as open_at_end.
int look_at_end(const WalkedPath& walked, struct stat& status)
{
    if (walked.system_error != 0) {
        errno = walked.system_error;
        return -1;
    }
    return posix_calls.fstatat(walked.folder.descriptor, walked.name.c_str(), &status, AT_SYMLINK_NOFOLLOW);
}

int remove_at_end(const WalkedPath& walked)
{
    if (walked.system_error != 0) {
        errno = walked.system_error;
        return -1;
    }
    return posix_calls.unlinkat(walked.folder.descriptor, walked.name.c_str(), 0);
}

int rename_at_ends(const WalkedPath& from, const WalkedPath& to)
{
    if (from.system_error != 0 || to.system_error != 0) {
        errno = from.system_error != 0 ? from.system_error : to.system_error;
        return -1;
    }
    return posix_calls.renameat(from.folder.descriptor, from.name.c_str(), to.folder.descriptor,
                                to.name.c_str());
}

bool is_link_at_end(const WalkedPath& walked)
{
    struct stat status {};
    return look_at_end(walked, status) == 0 && S_ISLNK(status.st_mode);
}

bool is_pipe_or_socket_at_end(const WalkedPath& walked)
{
    struct stat status {};
    return look_at_end(walked, status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

// An open with O_NOFOLLOW meets ELOOP at a link in the file's own place.
// ENXIO is a unit the machine lacks, except at a named pipe with no
// reader, opened without waiting for one, or a socket, which no open
// takes: there the file is, and is refused.
Refusal refusal_at_end(int error_number, Call call, const WalkedPath& walked)
{
    if (error_number == ELOOP && is_link_at_end(walked)) {
        return Refusal::link_refused;
    }
    if (error_number == ENXIO && is_pipe_or_socket_at_end(walked)) {
        return Refusal::access_refused;
    }
    return refusal_for_open_errno(error_number, call, walked.path);
}

// Whether the end of the walked path still names the file open at
// `descriptor`: another run may have put a new file in its place between
// the open and the lock.
bool still_named(const WalkedPath& walked, int descriptor)
{
    struct stat named {};
    struct stat opened {};
    return walked.refusal == Refusal::none && look_at_end(walked, named) == 0 &&
           posix_calls.fstat(descriptor, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

// Refused only where the owner could not be given; the system's own mode
// for a new file then stands.
void take_mode(int descriptor, mode_t mode)
{
    (void)posix_calls.fchmod(descriptor, mode & 07777);
}

// The replacement keeps what the file it replaces had: its permission bits,
// and its owner and group where the running user may give them (root may,
// another user only a group of their own), so that a run as root leaves a
// bulletin that a later run as the board's user can still replace.
void take_mode_and_owner(int descriptor, File like)
{
    struct stat status {};
    if (like.handle == kNoFile || posix_calls.fstat(descriptor_of(like), &status) != 0) {
        return;
    }
    if (posix_calls.fchown(descriptor, status.st_uid, status.st_gid) != 0) {
        // Refused for a user who may not give the file away; the group
        // alone may still be theirs to give. Refused too, it stays theirs:
        // nothing more to do either way.
        if (posix_calls.fchown(descriptor, static_cast<uid_t>(-1), status.st_gid) != 0) {
            return take_mode(descriptor, status.st_mode);
        }
    }
    take_mode(descriptor, status.st_mode);
}

// The names of every extended attribute of the open file, each ended by
// NUL as the system lists them; empty when it has none, also when its file
// system keeps none.
std::string attribute_names(int descriptor)
{
    std::string names;
    for (;;) {
        const ssize_t size = posix_calls.flistxattr(descriptor, nullptr, 0);
        if (size <= 0) {
            return {};
        }
        names.resize(static_cast<std::size_t>(size));
        const ssize_t listed = posix_calls.flistxattr(descriptor, names.data(), names.size());
        if (listed >= 0) {
            names.resize(static_cast<std::size_t>(listed));
            return names;
        }
        // Grown since it was measured: measured again.
        if (errno != ERANGE) {
            return {};
        }
    }
}

// The value of one extended attribute; none when it went meanwhile.
std::optional<std::string> attribute_value(int descriptor, const char* name)
{
    std::string value;
    for (;;) {
        const ssize_t size = posix_calls.fgetxattr(descriptor, name, nullptr, 0);
        if (size < 0) {
            return std::nullopt;
        }
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = posix_calls.fgetxattr(descriptor, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
    }
}

// Gives the new file every extended attribute the old one has, its access
// list (system.posix_acl_access) among them, so that whoever could read the
// old bulletin can read the new one: 0, or the error of the copy the file
// system refused. One the new file has already with the same value (a
// security label the folder gives every new file) is left as it is, so
// that a user who may not set it is not refused for it. An old file with
// none, or on a file system that keeps none, has nothing to copy.
int copy_attributes(int descriptor, int like)
{
    const std::string names = attribute_names(like);
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        const std::optional<std::string> value = attribute_value(like, name);
        if (!value || attribute_value(descriptor, name) == value) {
            continue;
        }
        if (posix_calls.fsetxattr(descriptor, name, value->data(), value->size(), 0) != 0) {
            return errno;
        }
    }
    return 0;
}

// A replacement left at its name: one that no run holds was left by a run
// that was killed, and is removed; one a run holds is that run's, and a
// sharing violation. Whatever else stands at the name (a link, a pipe) is
// removed as it is, never opened through.
Refusal remove_left_over(const WalkedPath& walked, int& system_error)
{
    const int descriptor = open_at_end(walked, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor >= 0 && lock_whole_file(descriptor, LOCK_EX) != Refusal::none) {
        posix_calls.close(descriptor);
        system_error = EWOULDBLOCK;
        return Refusal::sharing_violation;
    }
    Refusal refusal = Refusal::none;
    if (remove_at_end(walked) != 0 && errno != ENOENT) {
        system_error = errno;
        refusal = refusal_for_system_error(errno, Call::create);
    }
    if (descriptor >= 0) {
        posix_calls.close(descriptor);
    }
    return refusal;
}

// The refusal for `error_number` at `call`, its code handed to a caller
// that asks for it.
Refusal refused_with(int error_number, Call call, int* system_error)
{
    if (system_error != nullptr) {
        *system_error = error_number;
    }
    return refusal_for_system_error(error_number, call);
}

// The refusal of a walk that would not take a link, its code (ELOOP, as
// the system names a link it does not take) handed to a caller that asks.
Refusal walk_refused(const WalkedPath& walked, int* system_error)
{
    if (system_error != nullptr) {
        *system_error = ELOOP;
    }
    return walked.refusal;
}

// The replacement's bytes on the disk before its name takes the old file's
// place: without it, a power cut soon after the rename can leave the name
// on an empty file on file systems that write the names first.
Refusal flush_to_disk(File file, int* system_error)
{
    int result;
    do {
        result = posix_calls.fsync(descriptor_of(file));
    } while (result != 0 && errno == EINTR);
    return result != 0 ? refused_with(errno, Call::close, system_error) : Refusal::none;
}

// The folder's new entry on the disk, so that the rename itself lasts. The
// new file is in place already and whole: a folder that cannot be opened
// or flushed (some file systems refuse a folder's flush) leaves the rename
// to the system's own time, and is no failure of the run. The folder held
// is opened itself, as a place cannot be flushed.
void flush_folder(const HeldFolder& folder)
{
    int descriptor;
    do {
        descriptor = posix_calls.openat(folder.descriptor, folder.root ? "/" : ".",
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return;
    }
    (void)posix_calls.fsync(descriptor);  // see above
    (void)posix_calls.close(descriptor);  // opened for reading: nothing is lost at close
}

// Tries at a name that another run replaces between the open and the lock;
// more than a few such turns in a row is a run that holds the name.
constexpr int kNameTries = 3;

// Writes all of `bytes`, puts them on the disk and closes: 0, or the first
// error.
int write_whole_file(int descriptor, std::string_view bytes)
{
    int error = write_all(descriptor, bytes);
    if (error == 0 && posix_calls.fsync(descriptor) != 0) {
        error = errno;
    }
    if (error != 0) {
        (void)posix_calls.close(descriptor);  // given up: the caller removes the file
        return error;
    }
    return posix_calls.close(descriptor) == 0 ? 0 : errno;
}

// No open by name waits on another program: a named pipe's open waits for
// a program at its other end, for ever if none comes. Each is made without
// waiting (O_NONBLOCK), and its reads and writes then wait as a device's
// do, the flag taken off again.
bool wait_in_transfers(int descriptor)
{
    const int flags = posix_calls.fcntl(descriptor, F_GETFL, 0);
    return flags >= 0 && posix_calls.fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Whether a named pipe open for reading has a program writing into it, or
// bytes one left: a copy of its first byte into a pipe of the program's
// own, which takes nothing from it, answers 0 only when it is empty and
// nobody writes. A read would then find the end at once, and the run take
// a pipe nobody feeds for an empty log.
bool pipe_has_writer(int descriptor)
{
    int own[2];
    if (posix_calls.pipe2(own, O_CLOEXEC | O_NONBLOCK) != 0) {
        return true;  // not known: read as it stands, as before
    }
    const ssize_t copied = posix_calls.tee(descriptor, own[1], 1, SPLICE_F_NONBLOCK);
    (void)posix_calls.close(own[0]);  // the program's own pipe: nothing is lost at close
    (void)posix_calls.close(own[1]);
    // EAGAIN: empty, with a writer; any other refusal leaves it as it stands.
    return copied != 0;
}

bool is_pipe(int descriptor)
{
    struct stat status {};
    return posix_calls.fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode);
}

// A file just opened for reading, made ready to be read: no folder, no pipe
// that no program writes, then its lock.
Opened taken_for_reading(int descriptor)
{
    if (is_directory(descriptor)) {
        return given_up(descriptor, Refusal::access_refused, EISDIR);
    }
    if (is_pipe(descriptor) && !pipe_has_writer(descriptor)) {
        return given_up(descriptor, Refusal::access_refused, ENXIO);
    }
    if (!wait_in_transfers(descriptor)) {
        return given_up(descriptor, refusal_for_system_error(errno, Call::open_read), errno);
    }
    if (const Refusal refusal = lock_whole_file(descriptor, LOCK_SH); refusal != Refusal::none) {
        return given_up(descriptor, refusal, EWOULDBLOCK);
    }
    return describe_opened(descriptor, false);
}

Opened open_reading_once(const WalkedPath& walked)
{
    // No link is followed by the system: one put at the name since it was
    // walked is refused as any other in the file's place.
    const int descriptor = open_at_end(walked, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        const int error_number = errno;
        // A link at the name that leads nowhere: no such file, as the
        // system says of a name it follows itself.
        const bool dangling = error_number == ENOENT && walked.last_name_linked;
        return refused(
            dangling ? Refusal::no_such_file : refusal_at_end(error_number, Call::open_read, walked),
            error_number);
    }
    return taken_for_reading(descriptor);
}

// A file opened for reading is the one its path led to as it was walked:
// one put at its name between the two (the board renaming its log, or a
// user who may write the folder) is closed, and the path walked again, a
// few times.
Opened open_reading(const SystemName& name, bool follow_last)
{
    for (int tries = 0; tries < kNameTries; ++tries) {
        const WalkedPath walked = walked_path(name.text, follow_last);
        if (walked.refusal != Refusal::none) {
            return refused(walked.refusal, ELOOP);
        }
        Opened opened = open_reading_once(walked);
        if (opened.refusal != Refusal::none || !walked.found.known ||
            same_file(walked.found, opened.identity)) {
            return opened;
        }
        (void)posix_calls.close(descriptor_of(opened.file));  // opened for reading: nothing is lost at close
    }
    return refused(Refusal::link_refused, ELOOP);
}

// While a key is awaited the terminal is out of its modes; a signal that
// ends the process then (a hang-up, kill, the quit key, a user's or a
// timer's signal) would leave it so, under a shell that does not put modes
// back itself. The handler is the one place the system calls back into, so
// what it puts back is kept here rather than passed: set before the modes
// change, cleared once they are back.
struct termios modes_to_restore {};
volatile sig_atomic_t modes_changed = 0;

// The signals whose default action does not end the process; every other
// one does (the real-time signals among them), but SIGKILL, which no
// handler can catch.
constexpr int kSignalsThatDoNotEnd[] = {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU,
                                        SIGCONT, SIGCHLD, SIGURG,  SIGWINCH};

bool ends_by_default(int signal_number)
{
    return std::find(std::begin(kSignalsThatDoNotEnd), std::end(kSignalsThatDoNotEnd), signal_number) ==
           std::end(kSignalsThatDoNotEnd);
}

extern "C" void restore_modes_and_end(int signal_number)
{
    if (modes_changed != 0) {
        // Async-signal-safe; nothing more can be done if it fails.
        (void)posix_calls.tcsetattr(STDIN_FILENO, TCSANOW, &modes_to_restore);
    }
    // Ended by the same signal, with its default action, once the handler
    // returns and the signal is no longer blocked.
    (void)::signal(signal_number, SIG_DFL);  // fails only for a signal number that is no signal
    (void)::raise(signal_number);
}

// The actions the ending signals had, put back after the wait. Only a
// signal left to its default action ends the process: one the process was
// started ignoring (nohup) stays ignored, and one with a handler of its own
// is left to it.
constexpr int kSignalNumbers = 65;  // 1 to SIGRTMAX, 64 on Linux
struct EndingActions {
    struct sigaction previous[kSignalNumbers];
    bool taken[kSignalNumbers];
};

EndingActions restore_modes_on_ending_signals(const struct termios& saved)
{
    modes_to_restore = saved;
    modes_changed = 1;
    EndingActions actions{};
    struct sigaction restoring {};
    restoring.sa_handler = restore_modes_and_end;
    ::sigemptyset(&restoring.sa_mask);
    const int last = std::min(SIGRTMAX, kSignalNumbers - 1);
    for (int signal_number = 1; signal_number <= last; ++signal_number) {
        struct sigaction& previous = actions.previous[signal_number];
        // A number the system keeps for itself is refused; it ends nothing here.
        if (!ends_by_default(signal_number) ||
            posix_calls.sigaction(signal_number, nullptr, &previous) != 0 ||
            (previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) {
            continue;
        }
        actions.taken[signal_number] = posix_calls.sigaction(signal_number, &restoring, nullptr) == 0;
    }
    return actions;
}

void put_back_ending_actions(const EndingActions& actions)
{
    for (int signal_number = 1; signal_number < kSignalNumbers; ++signal_number) {
        if (actions.taken[signal_number]) {
            (void)posix_calls.sigaction(signal_number, &actions.previous[signal_number], nullptr);
        }
    }
    modes_changed = 0;
}

bool set_terminal_modes(const struct termios& modes)
{
    int answer;
    do {
        answer = posix_calls.tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    } while (answer != 0 && errno == EINTR);
    return answer == 0;
}

// Reads the key with the terminal in `raw`; stops as soon as the terminal
// refuses a step.
// The first byte of the key, or -1 when none could be read.
int read_one_key(struct termios raw)
{
    pause_before_key();
    if (posix_calls.tcflush(STDIN_FILENO, TCIFLUSH) != 0) {
        return -1;
    }
    char key[16];
    if (read_retrying(STDIN_FILENO, key, 1) != 1) {
        return -1;
    }
    const int first = static_cast<unsigned char>(key[0]);
    // The rest of a key that sends several bytes belongs to the same key.
    // Without the time limit the next read would wait for another key.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = kKeyTailTenths;
    if (!set_terminal_modes(raw)) {
        return first;
    }
    while (read_retrying(STDIN_FILENO, key, sizeof key) > 0) {
    }
    return first;
}

// The character set the environment's locale names, the process's own
// locale put back afterwards.
std::string locale_character_set()
{
    const char* current = ::setlocale(LC_CTYPE, nullptr);
    const std::string kept = current != nullptr ? current : "C";
    std::string name = "ANSI_X3.4-1968";
    if (::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = ::nl_langinfo(CODESET);
        if (codeset != nullptr && *codeset != '\0') {
            name = codeset;
        }
    }
    // Putting back a locale that was in force cannot fail.
    (void)::setlocale(LC_CTYPE, kept.c_str());
    return name;
}

}  // namespace

Refusal refusal_for_system_error(int system_error, Call call)
{
    for (const ErrorRow& row : kErrorRows) {
        if (row.error_code == system_error && (row.calls & at(call)) != 0) {
            return row.refusal;
        }
    }
    return Refusal::device_fault;
}

Opened open_for_reading(const SystemName& name)
{
    return open_reading(name, true);
}

Opened open_to_view(const SystemName& name)
{
    const int descriptor =
        posix_calls.open(name.text.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
    if (descriptor < 0) {
        const int error_number = errno;
        return refused(refusal_for_open_errno(error_number, Call::open_read, name.text), error_number);
    }
    return taken_for_reading(descriptor);
}

Opened create_for_writing(const SystemName& name)
{
    const WalkedPath walked = walked_path(name.text, false);
    if (walked.refusal != Refusal::none) {
        return refused(walked.refusal, ELOOP);
    }
    // Not O_TRUNC: the file is emptied only once it is locked.
    const int descriptor = open_at_end(walked, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0) {
        const int error_number = errno;
        return refused(refusal_at_end(error_number, Call::create, walked), error_number);
    }
    if (!wait_in_transfers(descriptor)) {
        return given_up(descriptor, refusal_for_system_error(errno, Call::create), errno);
    }
    if (is_disk_device(descriptor)) {
        Opened opened = given_up(descriptor, Refusal::access_refused, 0);
        opened.disk_device = true;
        return opened;
    }
    if (const Refusal refusal = lock_whole_file(descriptor, LOCK_EX); refusal != Refusal::none) {
        return given_up(descriptor, refusal, EWOULDBLOCK);
    }
    if (has_other_names(descriptor)) {
        return with_other_names(given_up(descriptor, Refusal::link_refused, EMLINK));
    }
    if (const Refusal refusal = empty_file(descriptor); refusal != Refusal::none) {
        return given_up(descriptor, refusal, errno);
    }
    return describe_opened(descriptor, false);
}

Opened open_own_file_for_reading(const SystemName& name)
{
    return open_reading(name, false);
}

ReplaceTarget replace_target(const SystemName& name)
{
    ReplaceTarget target;
    target.name = name;
    std::string& path = target.name.text;
    // A name that ends in a folder's separator names no file to replace:
    // it is created as any name is, and refused as it always was.
    if (path.ends_with('/')) {
        target.regular = false;
        return target;
    }
    const WalkedPath walked = walked_path(path, true);
    if (walked.refusal != Refusal::none) {
        target.refusal = walked.refusal;
        target.system_error = ELOOP;
        return target;
    }
    path = walked.path;
    struct stat status {};
    if (look_at_end(walked, status) != 0) {
        const int error_number = errno;
        if (error_number == ENOENT && parent_directory_exists(path)) {
            target.absent = true;
            return target;
        }
        target.system_error = error_number;
        // A link that leads nowhere: the system answers that there is no
        // such file, as a create through it would.
        target.refusal = error_number == ENOENT && walked.last_name_linked
                             ? Refusal::no_such_file
                             : refusal_for_open_errno(error_number, Call::create, path);
        return target;
    }
    target.regular = S_ISREG(status.st_mode);
    return target;
}

Opened open_to_replace(const SystemName& name)
{
    const WalkedPath walked = walked_path(name.text, false);
    if (walked.refusal != Refusal::none) {
        return refused(walked.refusal, ELOOP);
    }
    for (int tries = 0; tries < kNameTries; ++tries) {
        const int descriptor = open_at_end(walked, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (descriptor < 0) {
            const int error_number = errno;
            return refused(refusal_at_end(error_number, Call::create, walked), error_number);
        }
        // Found a file a moment ago; a pipe put in its place since is not
        // replaced.
        if (!is_regular_file(descriptor)) {
            return given_up(descriptor, Refusal::access_refused, ENXIO);
        }
        if (lock_whole_file(descriptor, LOCK_EX) != Refusal::none) {
            return given_up(descriptor, Refusal::sharing_violation, EWOULDBLOCK);
        }
        if (still_named(walked, descriptor)) {
            return describe_opened(descriptor, false);
        }
        // Replaced by another run between the open and the lock: the file
        // now at the name is the one to hold.
        posix_calls.close(descriptor);
    }
    return refused(Refusal::sharing_violation, EWOULDBLOCK);
}

// A leading dot: no name the program takes may begin with one, so the
// replacement can never be a file the run reads or another bulletin.
SystemName replacement_name(const SystemName& name)
{
    const std::string& path = name.text;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    return {path.substr(0, name_start) + "." + path.substr(name_start) + ".new"};
}

Opened create_replacement(const SystemName& name, File like)
{
    const WalkedPath walked = walked_path(name.text, false);
    if (walked.refusal != Refusal::none) {
        return refused(walked.refusal, ELOOP);
    }
    for (int tries = 0; tries < kNameTries; ++tries) {
        // Open for reading too, for a file with other names, whose new
        // bytes are copied from it into the old file.
        const int descriptor = open_at_end(walked, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (descriptor >= 0) {
            // Another run may take a replacement for a killed run's between
            // its create and its lock; it is then no longer at its name.
            if (lock_whole_file(descriptor, LOCK_EX) != Refusal::none || !still_named(walked, descriptor)) {
                return given_up(descriptor, Refusal::sharing_violation, EWOULDBLOCK);
            }
            if (has_other_names(descriptor)) {
                // Linked by another user between the create and the lock:
                // nothing is in it yet, and the name made here goes again.
                (void)remove_at_end(walked);  // refused, the next run removes it
                return with_other_names(given_up(descriptor, Refusal::link_refused, EMLINK));
            }
            take_mode_and_owner(descriptor, like);
            // The access list last: a change of mode after it would narrow
            // its mask to the mode's group bits.
            if (const int error =
                    like.handle == kNoFile ? 0 : copy_attributes(descriptor, descriptor_of(like));
                error != 0) {
                (void)remove_at_end(walked);  // made by this run a moment ago, and given up
                return given_up(descriptor, refusal_for_system_error(error, Call::create), error);
            }
            return describe_opened(descriptor, false);
        }
        const int error_number = errno;
        if (error_number != EEXIST) {
            return refused(refusal_for_open_errno(error_number, Call::create, walked.path), error_number);
        }
        int removal_error = 0;
        if (const Refusal refusal = remove_left_over(walked, removal_error); refusal != Refusal::none) {
            return refused(refusal, removal_error);
        }
    }
    return refused(Refusal::sharing_violation, EEXIST);
}

Refusal put_in_place(File written, const SystemName& from, const SystemName& target, int* system_error)
{
    // Held through a second descriptor of the same open file until it is in
    // place, so that no run finding it at its name meanwhile takes it for
    // one a killed run left.
    const int hold = posix_calls.fcntl(descriptor_of(written), F_DUPFD_CLOEXEC, 0);
    Refusal refusal = flush_to_disk(written, system_error);
    if (refusal != Refusal::none) {
        (void)close_file(written);  // the flush's refusal is the one reported
    } else {
        refusal = close_file(written, system_error);
    }
    // Both names walked again, and the rename made in the folders the
    // walks hold: a folder on the path swapped for a link by a user who may
    // write the folder above it is refused at the walk, or, swapped after
    // it, leads the rename nowhere, as the names are not read again. The
    // new one still where it was made: one moved away meanwhile is not put
    // in place.
    const WalkedPath source = walked_path(from.text, false);
    const WalkedPath destination = walked_path(target.text, false);
    if (refusal == Refusal::none &&
        (source.refusal != Refusal::none || destination.refusal != Refusal::none)) {
        refusal = walk_refused(source.refusal != Refusal::none ? source : destination, system_error);
    }
    if (refusal == Refusal::none && hold >= 0 && !still_named(source, hold)) {
        refusal = Refusal::link_refused;
    }
    if (refusal == Refusal::none && rename_at_ends(source, destination) != 0) {
        refusal = refused_with(errno, Call::replace, system_error);
    }
    if (refusal == Refusal::none) {
        flush_folder(destination.folder);
    }
    if (hold >= 0) {
        posix_calls.close(hold);
    }
    return refusal;
}

bool has_other_names(File file)
{
    return has_other_names(descriptor_of(file));
}

bool is_pipe_or_socket(File file)
{
    struct stat status {};
    return posix_calls.fstat(descriptor_of(file), &status) == 0 &&
           (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

namespace {

// Copies the `size` bytes of `from` into `to` from the start of both: 0, or
// the error of the call that failed (ENOSPC for a write that took nothing).
int copy_from_start(int from, int to, off_t size)
{
    char buffer[kProgramBlock];
    for (off_t at = 0; at < size;) {
        ssize_t count;
        do {
            count = posix_calls.pread(from, buffer, sizeof buffer, at);
        } while (count < 0 && errno == EINTR);
        if (count <= 0) {
            return count < 0 ? errno : EIO;  // shorter than it was a moment ago: a fault
        }
        if (const int error = write_all(to, {buffer, static_cast<std::size_t>(count)}); error != 0) {
            return error;
        }
        at += count;
    }
    return 0;
}

int cut_to(int descriptor, off_t size)
{
    int result;
    do {
        result = posix_calls.ftruncate(descriptor, size);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

}  // namespace

Refusal write_in_place(File written, const SystemName& from, File replaced, int* system_error)
{
    const int source = descriptor_of(written);
    const int target = descriptor_of(replaced);
    struct stat status {};
    int error = posix_calls.fstat(source, &status) == 0 ? 0 : errno;
    if (error == 0 && posix_calls.lseek(target, 0, SEEK_SET) < 0) {
        error = errno;
    }
    if (error == 0) {
        error = copy_from_start(source, target, status.st_size);
    }
    if (error == 0) {
        error = cut_to(target, status.st_size);
    }
    // On the disk before the copy is given up, as a replacement is before
    // its rename.
    if (error == 0 && flush_to_disk(replaced, nullptr) != Refusal::none) {
        error = errno;
    }
    // Both are closed whatever happened; the first error is the one told.
    if (posix_calls.close(target) != 0 && errno != EINTR && error == 0) {
        error = errno;
    }
    if (posix_calls.close(source) != 0 && errno != EINTR && error == 0) {
        error = errno;
    }
    if (error != 0) {
        return refused_with(error, Call::write, system_error);
    }
    // The old file holds the new bytes: the copy they came from is done with.
    return remove_file(from, system_error);
}

Opened hold_current_folder()
{
    const int descriptor = open_retrying(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        const int error_number = errno;
        return refused(refusal_for_system_error(error_number, Call::open_read), error_number);
    }
    int result;
    do {
        result = posix_calls.flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno == EWOULDBLOCK) {
        return given_up(descriptor, Refusal::sharing_violation, EWOULDBLOCK);
    }
    Opened opened;
    opened.file.handle = descriptor;
    return opened;
}

Opened open_terminal_for_writing()
{
    const int descriptor = open_retrying("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return refused(refusal_for_system_error(errno, Call::create), errno);
    }
    return describe_opened(descriptor, true);
}

Opened open_standard_input()
{
    const int descriptor = posix_calls.fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        return refused(refusal_for_system_error(errno, Call::open_read), errno);
    }
    return describe_opened(descriptor, true);
}

Opened open_standard_output()
{
    const int descriptor = posix_calls.fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        return refused(refusal_for_system_error(errno, Call::create), errno);
    }
    return describe_opened(descriptor, true);
}

std::string system_error_text(int system_error)
{
    return std::strerror(system_error);
}

Transfer read_block(File file, char* buffer, std::size_t capacity)
{
    const ssize_t count = read_retrying(descriptor_of(file), buffer, capacity);
    if (count < 0) {
        return {refusal_for_system_error(errno, Call::read), 0, errno};
    }
    return {Refusal::none, static_cast<std::size_t>(count), 0};
}

Transfer write_block(File file, const char* bytes, std::size_t size)
{
    std::size_t taken = 0;
    while (taken < size) {
        const ssize_t written = posix_calls.write(descriptor_of(file), bytes + taken, size - taken);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return {refusal_for_system_error(errno, Call::write), taken, errno};
        }
        // A write that takes nothing is a full disk that gave no error.
        if (written == 0) {
            return {Refusal::partial_write, taken, ENOSPC};
        }
        taken += static_cast<std::size_t>(written);
    }
    return {Refusal::none, taken, 0};
}

Refusal seek_to_end(File file, int* system_error)
{
    if (file.character_device) {
        return Refusal::none;
    }
    if (posix_calls.lseek(descriptor_of(file), 0, SEEK_END) < 0 && errno != ESPIPE) {
        return refused_with(errno, Call::seek, system_error);
    }
    return Refusal::none;
}

Refusal seek_near_end(File file, std::uint64_t bytes, int* system_error)
{
    if (file.character_device) {
        return Refusal::none;
    }
    const off_t size = posix_calls.lseek(descriptor_of(file), 0, SEEK_END);
    if (size < 0) {
        return errno == ESPIPE ? Refusal::none : refused_with(errno, Call::seek, system_error);
    }
    const off_t near_end = static_cast<std::uint64_t>(size) > bytes ? size - static_cast<off_t>(bytes) : 0;
    if (posix_calls.lseek(descriptor_of(file), near_end, SEEK_SET) < 0) {
        return refused_with(errno, Call::seek, system_error);
    }
    return Refusal::none;
}

Refusal close_file(File file, int* system_error)
{
    // On Linux the descriptor is released even when close reports EINTR,
    // so it must not be closed again.
    if (posix_calls.close(descriptor_of(file)) != 0 && errno != EINTR) {
        return refused_with(errno, Call::close, system_error);
    }
    return Refusal::none;
}

namespace {

// The user's name as the system's user database has it, else its number.
std::string user_name(uid_t user)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string text(4096, '\0');
    while (::getpwuid_r(user, &entry, text.data(), text.size(), &found) == ERANGE) {
        text.resize(text.size() * 2);
    }
    return found != nullptr ? std::string(found->pw_name) : "user " + std::to_string(user);
}

// The folder as the sysop finds it: a relative one from the current folder.
std::string shown_folder(const std::string& folder)
{
    if (folder.starts_with('/')) {
        return folder;
    }
    std::string current(4096, '\0');
    if (posix_calls.getcwd(current.data(), current.size()) == nullptr) {
        return folder;
    }
    current.resize(std::char_traits<char>::length(current.c_str()));
    return folder == "." ? current : joined_path(current, folder);
}

}  // namespace

FolderRights folder_rights(const SystemName& name)
{
    FolderRights rights;
    const std::string folder = directory_of(name.text);
    struct stat folder_status {};
    if (posix_calls.stat(folder.c_str(), &folder_status) != 0) {
        return rights;
    }
    rights.known = true;
    rights.folder = shown_folder(folder);
    rights.folder_writable = posix_calls.access(folder.c_str(), W_OK | X_OK) == 0;
    rights.shared_folder = (folder_status.st_mode & S_ISVTX) != 0;
    const std::size_t slash = name.text.find_last_of('/');
    rights.file_name = slash == std::string::npos ? name.text : name.text.substr(slash + 1);
    struct stat status {};
    if (posix_calls.lstat(name.text.c_str(), &status) == 0) {
        rights.file_there = true;
        rights.file_writable = posix_calls.access(name.text.c_str(), W_OK) == 0;
        if (status.st_uid != posix_calls.geteuid()) {
            rights.other_owner = user_name(status.st_uid);
        }
    }
    return rights;
}

FileIdentity identity_of(const SystemName& name)
{
    struct stat status {};
    if (posix_calls.stat(name.text.c_str(), &status) != 0) {
        return {};
    }
    return identity_from(status);
}

Refusal list_matching(const SystemName& pattern_name, std::vector<Match>& matches, int* system_error)
{
    const std::string& pattern_path = pattern_name.text;
    const std::size_t slash = pattern_path.find_last_of('/');
    const std::string directory = directory_of(pattern_path);
    const std::string_view pattern =
        std::string_view(pattern_path).substr(slash == std::string::npos ? 0 : slash + 1);
    DIR* listing = posix_calls.opendir(directory.c_str());
    if (listing == nullptr) {
        return refused_with(errno, Call::list, system_error);
    }
    // readdir answers the end of the listing and a refusal alike with no
    // entry; only errno tells them apart.
    errno = 0;
    while (const struct dirent* entry = posix_calls.readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !name_matches(pattern, name)) {
            continue;
        }
        std::string path = joined_path(directory, name);
        if (!is_directory(path)) {
            matches.push_back({std::string(name), {std::move(path)}});
        }
        errno = 0;
    }
    const int listing_error = errno;
    // A directory opened for reading only holds nothing a close could lose.
    (void)posix_calls.closedir(listing);
    return listing_error == 0 ? Refusal::none : refused_with(listing_error, Call::list, system_error);
}

Refusal remove_file(const SystemName& name, int* system_error)
{
    const WalkedPath walked = walked_path(name.text, false);
    if (walked.refusal != Refusal::none) {
        return walk_refused(walked, system_error);
    }
    if (remove_at_end(walked) != 0) {
        return refused_with(errno, Call::remove, system_error);
    }
    return Refusal::none;
}

DriveFolder current_folder(std::string_view drive)
{
    DriveFolder folder;
    if (!drive.empty() && drive != "C:" && drive != "c:") {
        folder.refusal = Refusal::unit_missing;
        return folder;
    }
    std::string buffer(256, '\0');
    while (posix_calls.getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            folder.system_error = errno;
            folder.refusal = refusal_for_system_error(errno, Call::list);
            return folder;
        }
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    for (char& byte : buffer) {
        if (byte == '/') {
            byte = '\\';
        }
    }
    folder.path = std::move(buffer);
    return folder;
}

// The drive letter goes (C: is the file system itself) and "\" becomes "/".
SystemName system_name(std::string_view name)
{
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) != 0 && name[1] == ':') {
        name.remove_prefix(2);
    }
    if (name.empty()) {
        return {"."};
    }
    std::string path(name);
    for (char& byte : path) {
        if (byte == '\\') {
            byte = '/';
        }
    }
    return {std::move(path)};
}

std::string command_word(std::string_view text)
{
    constexpr std::string_view plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._/-";
    if (!text.empty() && text.find_first_not_of(plain) == std::string_view::npos) {
        return std::string(text);
    }
    // Inside single quotes every byte is itself, but a single quote, which
    // ends them, is written as '\''.
    std::string quoted = "'";
    for (const char byte : text) {
        quoted += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
    }
    return quoted + "'";
}

std::string shown_path(std::string_view full_path)
{
    return system_name(full_path).text;
}

// The machine's ports are not mapped onto this system.
Opened open_port(std::string_view, bool)
{
    return refused(Refusal::unit_missing, ENXIO);
}

bool standard_input_is_terminal()
{
    return posix_calls.isatty(STDIN_FILENO) == 1;
}

bool standard_output_is_terminal()
{
    return posix_calls.isatty(STDOUT_FILENO) == 1;
}

void write_standard_output(std::string_view bytes)
{
    write_all_ignoring_errors(STDOUT_FILENO, bytes);
}

void write_standard_error(std::string_view bytes)
{
    write_all_ignoring_errors(STDERR_FILENO, bytes);
}

// A POSIX terminal takes UTF-8 and ANSI sequences as they come.
TerminalOutputState prepare_terminal_output()
{
    return {};
}

void restore_terminal_output(const TerminalOutputState&) {}

void clear_screen()
{
    if (standard_output_is_terminal()) {
        write_all_ignoring_errors(STDOUT_FILENO, kClearScreenSequence);
        return;
    }
    const int terminal = open_retrying("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (terminal >= 0) {
        write_all_ignoring_errors(terminal, kClearScreenSequence);
        (void)posix_calls.close(terminal);  // its writes' errors are ignored already
    }
}

// A terminal that refuses a step ends the wait there: the program is about
// to end and has reported its failure already, and waiting on would risk
// waiting for ever or echoing the key. Its modes are put back in every case.
KeyPress wait_for_key()
{
    struct termios saved {};
    if (posix_calls.tcgetattr(STDIN_FILENO, &saved) != 0) {
        return KeyPress::other;
    }
    // Echo is off from before the pause, so keys typed during it do not
    // show; with ISIG off the interrupt key is an ordinary key here, so
    // the modes are always put back.
    struct termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    int first = -1;
    const EndingActions actions = restore_modes_on_ending_signals(saved);
    if (set_terminal_modes(raw)) {
        first = read_one_key(raw);
    }
    set_terminal_modes(saved);
    put_back_ending_actions(actions);
    const bool interrupt = saved.c_cc[VINTR] != _POSIX_VDISABLE && first == saved.c_cc[VINTR];
    return interrupt ? KeyPress::interrupt : KeyPress::other;
}

namespace {

// Code page 437 from 0x80 up, as Unicode code points; below 0x80 it is
// ASCII, control bytes included.
constexpr std::size_t kAsciiBytes = 0x80;
constexpr std::array<char32_t, kCodePageBytes - kAsciiBytes> kCodePageUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The characters of the table lie below U+10000: one to three bytes.
std::string in_utf8(char32_t code_point)
{
    constexpr char32_t kTwoByteEnd = 0x800;
    if (code_point < kAsciiBytes) {
        return std::string(1, static_cast<char>(code_point));
    }
    if (code_point < kTwoByteEnd) {
        return {static_cast<char>(0xC0 | (code_point >> 6)), static_cast<char>(0x80 | (code_point & 0x3F))};
    }
    return {static_cast<char>(0xE0 | (code_point >> 12)),
            static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
            static_cast<char>(0x80 | (code_point & 0x3F))};
}

}  // namespace

std::vector<std::string> built_in_code_page_437()
{
    std::vector<std::string> forms(kCodePageBytes);
    for (std::size_t byte = 0; byte < kCodePageBytes; ++byte) {
        forms[byte] = byte < kAsciiBytes ? std::string(1, static_cast<char>(byte))
                                         : in_utf8(kCodePageUpperHalf[byte - kAsciiBytes]);
    }
    return forms;
}

std::optional<std::string> built_in_to_code_page_437(std::string_view text)
{
    // UTF-8 forms are never the start of one another, so the first form
    // that the text goes on with is its next character.
    const std::vector<std::string> forms = built_in_code_page_437();
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t byte = 0;
        while (byte < kCodePageBytes && text.substr(at, forms[byte].size()) != forms[byte]) {
            ++byte;
        }
        if (byte == kCodePageBytes) {
            return std::nullopt;
        }
        out += static_cast<char>(byte);
        at += forms[byte].size();
    }
    return out;
}

std::vector<std::string> code_page_437_in_utf8()
{
#if defined(TALVEK_OWN_CODE_PAGE)
    return built_in_code_page_437();
#else
    iconv_t converter = ::iconv_open("UTF-8", "CP437");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        converter = ::iconv_open("UTF-8", "IBM437");
    }
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return {};
    }
    std::vector<std::string> forms(kCodePageBytes);
    for (std::size_t byte = 0; byte < kCodePageBytes; ++byte) {
        char in = static_cast<char>(byte);
        char out[kLongestUtf8Form];
        char* in_next = &in;
        char* out_next = out;
        std::size_t in_left = 1;
        std::size_t out_left = sizeof out;
        if (::iconv(converter, &in_next, &in_left, &out_next, &out_left) != static_cast<std::size_t>(-1)) {
            forms[byte].assign(out, static_cast<std::size_t>(out_next - out));
        }
    }
    ::iconv_close(converter);
    return forms;
#endif
}

std::vector<std::string> in_locale_character_set(const std::vector<std::string>& characters)
{
    constexpr std::size_t kLongestForm = 16;
    std::vector<std::string> forms(characters.size());
    const iconv_t converter = ::iconv_open(locale_character_set().c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return forms;
    }
    for (std::size_t i = 0; i < characters.size(); ++i) {
        std::string in = characters[i];
        char out[kLongestForm];
        char* in_next = in.data();
        char* out_next = out;
        std::size_t in_left = in.size();
        std::size_t out_left = sizeof out;
        // The shift state starts afresh for each character, and is ended
        // with it, so that each form stands alone.
        (void)::iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (::iconv(converter, &in_next, &in_left, &out_next, &out_left) != static_cast<std::size_t>(-1) &&
            in_left == 0 &&
            ::iconv(converter, nullptr, nullptr, &out_next, &out_left) != static_cast<std::size_t>(-1)) {
            forms[i].assign(out, static_cast<std::size_t>(out_next - out));
        }
    }
    ::iconv_close(converter);
    return forms;
}

std::size_t terminal_columns()
{
    struct winsize size {};
    if (posix_calls.isatty(STDOUT_FILENO) != 1 || posix_calls.window_size(STDOUT_FILENO, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

bool is_closed_pipe(int system_error)
{
    return system_error == EPIPE;
}

std::optional<std::string> to_code_page_437(std::string_view text)
{
#if defined(TALVEK_OWN_CODE_PAGE)
    return built_in_to_code_page_437(text);
#else
    iconv_t converter = ::iconv_open("CP437", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        converter = ::iconv_open("IBM437", "UTF-8");
    }
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // No character takes more than one byte in code page 437.
    std::string in(text);
    std::string out(text.size(), '\0');
    char* in_next = in.data();
    char* out_next = out.data();
    std::size_t in_left = in.size();
    std::size_t out_left = out.size();
    const bool converted =
        ::iconv(converter, &in_next, &in_left, &out_next, &out_left) != static_cast<std::size_t>(-1);
    ::iconv_close(converter);
    if (!converted || in_left != 0) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(out_next - out.data()));
    return out;
#endif
}

std::vector<std::string> command_line_arguments(int argc, char** argv)
{
    // A program started with no arguments at all, not even its own name, has
    // argc 0.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

ProgramImage read_running_program()
{
    const int descriptor = open_retrying(kRunningProgram, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return {refusal_for_system_error(errno, Call::open_read), errno, {}};
    }
    ProgramImage image;
    char buffer[kProgramBlock];
    for (;;) {
        const ssize_t count = read_retrying(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            image = {refusal_for_system_error(errno, Call::read), errno, {}};
            break;
        }
        if (count == 0) {
            break;
        }
        image.bytes.append(buffer, static_cast<std::size_t>(count));
    }
    (void)posix_calls.close(descriptor);  // opened for reading: nothing is lost at close
    return image;
}

SystemName argument_name(std::string_view argument)
{
    return {std::string(argument)};
}

ProgramWritten write_program_file(const SystemName& system_name, std::string_view bytes, bool replace)
{
    const std::string& name = system_name.text;
    struct stat running {};
    if (posix_calls.stat(kRunningProgram, &running) != 0) {
        return {ProgramWrite::failed, errno};
    }
    const mode_t mode = running.st_mode & kPermissionBits;
    struct stat existing {};
    if (posix_calls.stat(name.c_str(), &existing) == 0) {
        if (existing.st_dev == running.st_dev && existing.st_ino == running.st_ino) {
            return {ProgramWrite::running_program, 0};
        }
        if (!replace) {
            return {ProgramWrite::exists, 0};
        }
        if (!S_ISREG(existing.st_mode)) {
            return {ProgramWrite::not_a_file, 0};
        }
    }
    if (!replace) {
        // O_EXCL: a file or a link that appears meanwhile is never written
        // through.
        const int descriptor = open_retrying(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor < 0) {
            return {errno == EEXIST ? ProgramWrite::exists : ProgramWrite::failed, errno};
        }
        const int error = write_whole_file(descriptor, bytes);
        if (error != 0) {
            (void)posix_calls.unlink(
                name.c_str());  // the partial file is ours; the report is the write's error
            return {ProgramWrite::failed, error};
        }
        return {ProgramWrite::written, 0};
    }
    std::string temporary = name + ".XXXXXX";
    const int descriptor = posix_calls.mkstemp(temporary.data());
    if (descriptor < 0) {
        return {ProgramWrite::failed, errno};
    }
    const mode_t mask = posix_calls.umask(0);
    (void)posix_calls.umask(mask);  // only read: the old mask is put back
    int error = posix_calls.fchmod(descriptor, mode & ~mask) == 0 ? 0 : errno;
    if (error != 0) {
        (void)posix_calls.close(descriptor);  // given up: nothing of it is kept
    } else {
        error = write_whole_file(descriptor, bytes);
    }
    if (error == 0 && posix_calls.rename(temporary.c_str(), name.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        (void)posix_calls.unlink(
            temporary.c_str());  // the partial file is ours; the report is the first error
        return {ProgramWrite::failed, error};
    }
    return {ProgramWrite::written, 0};
}

bool processor_runs_neon()
{
#if defined(__aarch64__)
    return (::getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0;
#elif defined(__arm__)
    return (::getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#else
    return false;
#endif
}

void ignore_broken_pipe()
{
    (void)::signal(SIGPIPE, SIG_IGN);  // fails only for a signal number that is no signal
}

void ignore_file_size_signal()
{
    (void)::signal(SIGXFSZ, SIG_IGN);  // fails only for a signal number that is no signal
}

void fill_closed_standard_streams()
{
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (posix_calls.fcntl(descriptor, F_GETFD, 0) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is this one, as the lower ones are open.
        const int opened = open_retrying("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            // Refused (an interrupt), the stream stays closed, as it was
            // given, and the program's own writes to it are ignored.
            (void)posix_calls.dup2(opened, descriptor);
            (void)posix_calls.close(opened);  // /dev/null, opened for this alone
        }
    }
}

namespace {

// The system's user database's entry for a user: its name and its own
// group, where it has one.
struct UserEntry {
    bool listed = false;
    std::string name;
    gid_t group = 0;
};

UserEntry user_entry(uid_t user)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string text(4096, '\0');
    while (::getpwuid_r(user, &entry, text.data(), text.size(), &found) == ERANGE) {
        text.resize(text.size() * 2);
    }
    if (found == nullptr) {
        return {};
    }
    return {true, found->pw_name, found->pw_gid};
}

// Every group the system's user database lists `owner` in, its own group
// among them; none where it has no entry for the owner.
std::vector<gid_t> listed_groups(const UserEntry& owner)
{
    if (!owner.listed) {
        return {};
    }
    int count = 0;
    // Only measures: it answers -1 and the count.
    (void)::getgrouplist(owner.name.c_str(), owner.group, nullptr, &count);
    std::vector<gid_t> listed(static_cast<std::size_t>(count) + 1);
    for (;;) {
        count = static_cast<int>(listed.size());
        if (::getgrouplist(owner.name.c_str(), owner.group, listed.data(), &count) >= 0) {
            break;
        }
        listed.resize(static_cast<std::size_t>(count) + 1);  // grew since it was measured
    }
    listed.resize(static_cast<std::size_t>(count));
    return listed;
}

// The group the run takes for its own, and writes its files in: the
// folder's where the user database lists the owner in it, or has no entry
// for the owner and so nothing else to go by; else the owner's own group.
// A folder given to the board by its owner alone keeps the group it had
// (root's, often), which is no right of the board's.
gid_t board_group(const UserEntry& owner, const std::vector<gid_t>& listed, gid_t folder_group)
{
    if (!owner.listed) {
        return folder_group;
    }
    return std::find(listed.begin(), listed.end(), folder_group) != listed.end() ? folder_group : owner.group;
}

// Whether the process holds the rights of `owner` and `group` alone, with
// none of root's kept anywhere (a saved user or group it could go back to).
bool holds_only(uid_t owner, gid_t group)
{
    uid_t users[3];
    gid_t groups[3];
    if (posix_calls.getresuid(&users[0], &users[1], &users[2]) != 0 ||
        posix_calls.getresgid(&groups[0], &groups[1], &groups[2]) != 0) {
        return false;
    }
    for (int which = 0; which < 3; ++which) {
        if (users[which] != owner || groups[which] != group) {
            return false;
        }
    }
    return true;
}

}  // namespace

int take_board_owners_rights()
{
    if (posix_calls.geteuid() != 0) {
        return 0;
    }
    struct stat folder {};
    if (posix_calls.stat(".", &folder) != 0) {
        return errno;
    }
    if (folder.st_uid == 0) {
        return 0;
    }
    const UserEntry owner = user_entry(folder.st_uid);
    const std::vector<gid_t> listed = listed_groups(owner);
    const gid_t group = board_group(owner, listed, folder.st_gid);
    // Root's group, for an owner the database does not list: nothing tells
    // which group is the board's.
    if (group == 0 && !owner.listed) {
        return EPERM;
    }
    std::vector<gid_t> groups{group};
    std::copy_if(listed.begin(), listed.end(), std::back_inserter(groups),
                 [group](gid_t listed_group) { return listed_group != group; });
    // The groups first and the user last: once the user is taken, root's
    // right to change them is gone.
    if (posix_calls.setgroups(groups.size(), groups.data()) != 0 || posix_calls.setgid(group) != 0 ||
        posix_calls.setuid(folder.st_uid) != 0) {
        return errno;
    }
    return holds_only(folder.st_uid, group) ? 0 : EPERM;
}

namespace {

// Whether the open file's access list lets a user other than root, or a
// group other than root's, write it: a named entry with the write bit, where
// the mask (the mode's group bits, on a file with such a list) keeps it.
bool access_list_lets_others_write(int descriptor, mode_t mode)
{
    if ((mode & S_IWGRP) == 0) {
        return false;
    }
    const std::optional<std::string> list = attribute_value(descriptor, "system.posix_acl_access");
    if (!list) {
        return false;
    }
    // A version word, then entries of a tag, the permissions and an id, each
    // number low byte first.
    constexpr std::size_t kVersionSize = 4;
    constexpr std::size_t kEntrySize = 8;
    constexpr unsigned kNamedUser = 0x02;
    constexpr unsigned kNamedGroup = 0x08;
    constexpr unsigned kWrite = 0x02;
    const auto number = [&list](std::size_t at, std::size_t size) {
        std::uint32_t value = 0;
        for (std::size_t byte = size; byte > 0; --byte) {
            value = value << 8 | static_cast<unsigned char>((*list)[at + byte - 1]);
        }
        return value;
    };
    for (std::size_t at = kVersionSize; at + kEntrySize <= list->size(); at += kEntrySize) {
        const std::uint32_t tag = number(at, 2);
        if ((tag == kNamedUser || tag == kNamedGroup) && (number(at + 2, 2) & kWrite) != 0 &&
            number(at + 4, 4) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool unsafe_for_root(File file)
{
    if (posix_calls.geteuid() != 0) {
        return false;
    }
    struct stat status {};
    if (posix_calls.fstat(descriptor_of(file), &status) != 0) {
        return true;
    }
    const bool group_may_write = (status.st_mode & S_IWGRP) != 0 && status.st_gid != 0;
    return status.st_uid != 0 || group_may_write || (status.st_mode & S_IWOTH) != 0 ||
           access_list_lets_others_write(descriptor_of(file), status.st_mode);
}

void prepare_unattended_run(int) {}

void exit_process(int status)
{
    ::_exit(status);
}

}  // namespace platform
