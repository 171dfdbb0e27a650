/*
 * fault_inject: makes chosen POSIX calls of talvek fail with a chosen errno,
 * so that every refusal the program handles can be produced on demand.
 *
 * It wraps open, open64, openat, openat64, read, write, close, lseek,
 * lseek64, unlink, unlinkat, rename, renameat and opendir (and the
 * fortified __open_2, __read_chk variants), and the terminal's tcsetattr
 * and tcflush, and forwards every call it lets through to the next
 * definition (dlsym RTLD_NEXT). A call relative to a folder the shim saw
 * opened (openat, unlinkat, renameat) goes by that folder's path joined
 * with the name, the whole path an open by name would have been given; a
 * folder opened as a place only (O_PATH), as a walk down a path opens
 * each, is no operation: it is neither logged nor counted, nor is its
 * close. Two ways in:
 *   - LD_PRELOAD=libtalvek_fault.so for the real binary (under ASan add
 *     ASAN_OPTIONS=verify_asan_link_order=0);
 *   - linked into a test binary, driven by talvek_fault_set().
 *
 * Rules: TALVEK_FAULTS (read at the first intercepted call) or
 * talvek_fault_set(rules), which replaces the rules and resets all counters.
 * Rules are separated by ";", each a comma-separated list of key=value:
 *   call=    open (open for reading), create (O_CREAT or open for writing),
 *            read, write, close, lseek, unlink, rename (by the name
 *            moved), opendir, tcsetattr, tcflush               (required)
 *   path=    substring of the path given to open/create/unlink/opendir
 *            (whole, for a call relative to a folder: see above), or
 *            for read/write/close/lseek the path the descriptor was opened
 *            under. Calls on descriptors the shim did not see opened
 *            (0, 1, 2, ...) never match, with or without path=. The
 *            terminal's calls go by the name "(terminal)".
 *   nth=     the N-th matching call fails (1-based, default 1)
 *   lasting=1  every matching call from the N-th on fails
 *   errno=   a name (ENOSPC, EACCES, EIO, ...) or a number (default EIO)
 *   hold=    a named pipe: instead of failing, the call waits until the
 *            test has opened the pipe for writing and closed it again,
 *            then goes through (errno= and taken= do not apply)
 *   taken=   write only: the failing write really writes that many bytes
 *            and returns that short count; the next write on that
 *            descriptor then fails with the errno.
 * Example: the third write-out of the bulletin fails with ENOSPC after 100
 * bytes: call=write,path=BULL,nth=3,errno=ENOSPC,taken=100
 *
 * TALVEK_FAULT_LOG=<file>: one line "<call> <path>" is appended for every
 * intercepted call on a file the program opened by name (and on the
 * terminal, as "(terminal)"), and a line "FIRED <call> <path>" when a rule
 * fires.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include "fault_inject.h"

enum call_kind {
    CALL_OPEN,
    CALL_CREATE,
    CALL_READ,
    CALL_WRITE,
    CALL_CLOSE,
    CALL_LSEEK,
    CALL_UNLINK,
    CALL_RENAME,
    CALL_OPENDIR,
    CALL_TCSETATTR,
    CALL_TCFLUSH,
    CALL_KINDS
};

static const char* const call_names[CALL_KINDS] = {"open",    "create",    "read",   "write",
                                                   "close",   "lseek",     "unlink", "rename",
                                                   "opendir", "tcsetattr", "tcflush"};

/* The terminal's calls name no file; this stands for it in rules and log. */
static const char* const terminal_path = "(terminal)";

#define MAX_RULES 32
#define MAX_PATTERN 256
#define MAX_TRACKED_FDS 4096
#define NO_TAKEN (-1L)

struct rule {
    enum call_kind call;
    char path[MAX_PATTERN]; /* empty: any path */
    long nth;
    int lasting;
    int error_number;
    long taken;
    char hold[MAX_PATTERN]; /* a named pipe to wait at instead of failing; empty: fail */
    long seen;              /* matching calls so far */
};

struct errno_name {
    const char* name;
    int value;
};

static const struct errno_name errno_names[] = {
    {"EPERM", EPERM},
    {"ENOENT", ENOENT},
    {"EINTR", EINTR},
    {"EIO", EIO},
    {"ENXIO", ENXIO},
    {"EBADF", EBADF},
    {"EAGAIN", EAGAIN},
    {"EWOULDBLOCK", EWOULDBLOCK},
    {"ENOMEM", ENOMEM},
    {"EACCES", EACCES},
    {"EBUSY", EBUSY},
    {"EEXIST", EEXIST},
    {"ENODEV", ENODEV},
    {"ENOTDIR", ENOTDIR},
    {"EISDIR", EISDIR},
    {"EINVAL", EINVAL},
    {"ENFILE", ENFILE},
    {"EMFILE", EMFILE},
    {"ETXTBSY", ETXTBSY},
    {"EFBIG", EFBIG},
    {"ENOSPC", ENOSPC},
    {"ESPIPE", ESPIPE},
    {"EROFS", EROFS},
    {"EPIPE", EPIPE},
    {"ENAMETOOLONG", ENAMETOOLONG},
    {"ELOOP", ELOOP},
    {"EDQUOT", EDQUOT},
    {"ENOMEDIUM", ENOMEDIUM},
    {"EMEDIUMTYPE", EMEDIUMTYPE},
    {"EOVERFLOW", EOVERFLOW},
    {"ENOLCK", ENOLCK},
};

static struct rule rules[MAX_RULES];
static int rule_count;
static int rules_loaded;

/* The path each descriptor was opened under, for descriptors seen opened. */
static char* tracked_paths[MAX_TRACKED_FDS];
/* Descriptors opened as places only (O_PATH): named, never intercepted. */
static char place_only[MAX_TRACKED_FDS];
/* errno for the next write on a descriptor whose last write was cut short
 * by taken=; 0 when none is armed. */
static int armed_write_errno[MAX_TRACKED_FDS];

static int log_descriptor = -1;
static int log_checked;
/* Calls the shim makes itself (its log) are not intercepted again. */
static __thread int inside_shim;

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef ssize_t (*read_fn)(int, void*, size_t);
typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef int (*close_fn)(int);
typedef off_t (*lseek_fn)(int, off_t, int);
typedef int (*unlink_fn)(const char*);
typedef int (*unlinkat_fn)(int, const char*, int);
typedef int (*rename_fn)(const char*, const char*);
typedef int (*renameat_fn)(int, const char*, int, const char*);
typedef DIR* (*opendir_fn)(const char*);
typedef int (*open2_fn)(const char*, int);
typedef int (*openat2_fn)(int, const char*, int);
typedef ssize_t (*read_chk_fn)(int, void*, size_t, size_t);
typedef int (*tcsetattr_fn)(int, int, const struct termios*);
typedef int (*tcflush_fn)(int, int);

static void* next_definition(const char* name)
{
    void* found = dlsym(RTLD_NEXT, name);
    if (found == NULL) {
        abort();
    }
    return found;
}

/* POSIX makes dlsym's object pointer a function pointer; ISO C does not,
 * hence __extension__. */
#define REAL(type, name) (__extension__(type) real_symbol(&real_##name, #name))
static void *real_open, *real_open64, *real_openat, *real_openat64, *real_read, *real_write, *real_close,
    *real_lseek, *real_lseek64, *real_unlink, *real_unlinkat, *real_rename, *real_renameat, *real_opendir,
    *real___open_2, *real___open64_2, *real___openat_2, *real___openat64_2, *real___read_chk, *real_tcsetattr,
    *real_tcflush;

static void* real_symbol(void** slot, const char* name)
{
    if (*slot == NULL) {
        *slot = next_definition(name);
    }
    return *slot;
}

static int parse_errno(const char* text)
{
    for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; ++i) {
        if (strcmp(errno_names[i].name, text) == 0) {
            return errno_names[i].value;
        }
    }
    return atoi(text);
}

static int parse_call(const char* text, enum call_kind* call)
{
    for (int i = 0; i < CALL_KINDS; ++i) {
        if (strcmp(call_names[i], text) == 0) {
            *call = (enum call_kind)i;
            return 1;
        }
    }
    return 0;
}

/* Sets one key of a rule; a rule with an unknown key or call is dropped. */
static int parse_setting(struct rule* rule, const char* key, const char* value, int* has_call)
{
    if (strcmp(key, "call") == 0) {
        *has_call = parse_call(value, &rule->call);
        return *has_call;
    }
    if (strcmp(key, "path") == 0) {
        strncpy(rule->path, value, MAX_PATTERN - 1);
        rule->path[MAX_PATTERN - 1] = '\0';
        return 1;
    }
    if (strcmp(key, "nth") == 0) {
        rule->nth = atol(value);
        return rule->nth >= 1;
    }
    if (strcmp(key, "lasting") == 0) {
        rule->lasting = atoi(value) != 0;
        return 1;
    }
    if (strcmp(key, "errno") == 0) {
        rule->error_number = parse_errno(value);
        return rule->error_number > 0;
    }
    if (strcmp(key, "hold") == 0) {
        strncpy(rule->hold, value, MAX_PATTERN - 1);
        rule->hold[MAX_PATTERN - 1] = '\0';
        return 1;
    }
    if (strcmp(key, "taken") == 0) {
        rule->taken = atol(value);
        return rule->taken >= 0;
    }
    return 0;
}

static void parse_rule(char* text)
{
    struct rule rule;
    memset(&rule, 0, sizeof rule);
    rule.nth = 1;
    rule.error_number = EIO;
    rule.taken = NO_TAKEN;
    int has_call = 0;
    char* save = NULL;
    for (char* item = strtok_r(text, ",", &save); item != NULL; item = strtok_r(NULL, ",", &save)) {
        char* equals = strchr(item, '=');
        if (equals == NULL) {
            return;
        }
        *equals = '\0';
        if (!parse_setting(&rule, item, equals + 1, &has_call)) {
            return;
        }
    }
    if (has_call && rule_count < MAX_RULES) {
        rules[rule_count++] = rule;
    }
}

static void parse_rules(const char* text)
{
    rule_count = 0;
    if (text == NULL) {
        return;
    }
    char* copy = strdup(text);
    if (copy == NULL) {
        return;
    }
    char* save = NULL;
    for (char* item = strtok_r(copy, ";", &save); item != NULL; item = strtok_r(NULL, ";", &save)) {
        parse_rule(item);
    }
    free(copy);
}

static void load_rules_once(void)
{
    if (!rules_loaded) {
        rules_loaded = 1;
        parse_rules(getenv("TALVEK_FAULTS"));
    }
}

static void disarm_all_writes(void)
{
    memset(armed_write_errno, 0, sizeof armed_write_errno);
}

void talvek_fault_set(const char* text)
{
    rules_loaded = 1;
    parse_rules(text);
    disarm_all_writes();
}

void talvek_fault_clear(void)
{
    talvek_fault_set(NULL);
}

static void write_log_line(const char* prefix, enum call_kind call, const char* path)
{
    if (!log_checked) {
        log_checked = 1;
        const char* log_path = getenv("TALVEK_FAULT_LOG");
        if (log_path != NULL && *log_path != '\0') {
            log_descriptor = REAL(open_fn, open)(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        }
    }
    if (log_descriptor < 0) {
        return;
    }
    char line[4096 + 64];
    size_t length = 0;
    const char* parts[] = {prefix, call_names[call], " ", path, "\n"};
    for (size_t i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
        size_t part = strlen(parts[i]);
        if (part > sizeof line - length) {
            part = sizeof line - length;
        }
        memcpy(line + length, parts[i], part);
        length += part;
    }
    /* One write per line so that lines of several processes do not mix. */
    (void)REAL(write_fn, write)(log_descriptor, line, length);
}

/* The rule that fires for this call, counting the call for every rule it
 * matches; NULL when none fires. */
static struct rule* firing_rule(enum call_kind call, const char* path)
{
    struct rule* fired = NULL;
    for (int i = 0; i < rule_count; ++i) {
        struct rule* rule = &rules[i];
        if (rule->call != call || (rule->path[0] != '\0' && strstr(path, rule->path) == NULL)) {
            continue;
        }
        ++rule->seen;
        const int fires = rule->lasting ? rule->seen >= rule->nth : rule->seen == rule->nth;
        if (fires && fired == NULL) {
            fired = rule;
        }
    }
    return fired;
}

/* The counts a coverage build writes at exit: no operation of the run. */
static int is_coverage_counts(const char* path)
{
    static const char suffix[] = ".profraw";
    const size_t length = strlen(path);
    return length >= sizeof suffix - 1 && strcmp(path + length - (sizeof suffix - 1), suffix) == 0;
}

/* A hold= rule's pipe: opened for reading, which waits until the test opens
 * it for writing, then read until the test closes it. The call is held
 * there for as long as the test wants, at a moment it knows. */
static void wait_at(const char* pipe_path)
{
    const int descriptor = REAL(open_fn, open)(pipe_path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return;
    }
    char bytes[64];
    for (;;) {
        const ssize_t count = REAL(read_fn, read)(descriptor, bytes, sizeof bytes);
        if (count == 0 || (count < 0 && errno != EINTR)) {
            break;
        }
    }
    (void)REAL(close_fn, close)(descriptor);
}

/* Logs the call and decides whether it fails: the rule that fires, or NULL
 * to let the call through. Calls without a path (descriptors the shim did
 * not see opened) are neither logged nor counted, nor are those on the
 * coverage counts. A hold= rule that fires waits at its pipe and then lets
 * the call through. */
static struct rule* intercept(enum call_kind call, const char* path)
{
    if (inside_shim || path == NULL || is_coverage_counts(path)) {
        return NULL;
    }
    inside_shim = 1;
    load_rules_once();
    write_log_line("", call, path);
    struct rule* fired = firing_rule(call, path);
    if (fired != NULL) {
        write_log_line("FIRED ", call, path);
        if (fired->hold[0] != '\0') {
            const int saved_errno = errno;
            wait_at(fired->hold);
            errno = saved_errno;
            fired = NULL;
        }
    }
    inside_shim = 0;
    return fired;
}

static const char* tracked_path(int descriptor)
{
    if (descriptor < 0 || descriptor >= MAX_TRACKED_FDS) {
        return NULL;
    }
    return tracked_paths[descriptor];
}

static void forget_descriptor(int descriptor)
{
    if (descriptor >= 0 && descriptor < MAX_TRACKED_FDS) {
        free(tracked_paths[descriptor]);
        tracked_paths[descriptor] = NULL;
        armed_write_errno[descriptor] = 0;
        place_only[descriptor] = 0;
    }
}

static void track_descriptor(int descriptor, const char* path, int flags)
{
    if (descriptor >= 0 && descriptor < MAX_TRACKED_FDS && !inside_shim) {
        forget_descriptor(descriptor);
        tracked_paths[descriptor] = strdup(path);
        place_only[descriptor] = (flags & O_PATH) != 0;
    }
}

static int is_place_only(int descriptor)
{
    return descriptor >= 0 && descriptor < MAX_TRACKED_FDS && place_only[descriptor];
}

/* Room for a folder's path joined with a name. */
#define JOINED_SIZE (2 * 4096 + 2)

/* The whole path a call relative to `directory` names: `path` itself when
 * it is absolute or relative to the current folder, or when the shim did
 * not see the folder opened; else the folder's path, joined with `path`
 * ("." being the folder itself), as the program names the file whole. */
static const char* path_at(int directory, const char* path, char* joined)
{
    const char* folder = path[0] == '/' || directory == AT_FDCWD ? NULL : tracked_path(directory);
    if (folder == NULL) {
        return path;
    }
    if (strcmp(path, ".") == 0) {
        return folder;
    }
    const size_t length = strlen(folder);
    const char* separator = length > 0 && folder[length - 1] == '/' ? "" : "/";
    (void)snprintf(joined, JOINED_SIZE, "%s%s%s", folder, separator, path);
    return joined;
}

static enum call_kind open_kind(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_ACCMODE) != O_RDONLY ? CALL_CREATE : CALL_OPEN;
}

static int mode_argument(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, int) : 0;
}

/* The shared body of every open variant: `forward` makes the real call. A
 * place only (O_PATH) is no operation on a file: it is named, not
 * intercepted. */
#define OPEN_BODY(path, flags, forward)                             \
    do {                                                            \
        if (((flags)&O_PATH) == 0) {                                \
            struct rule* fired = intercept(open_kind(flags), path); \
            if (fired != NULL) {                                    \
                errno = fired->error_number;                        \
                return -1;                                          \
            }                                                       \
        }                                                           \
        const int descriptor = (forward);                           \
        if (descriptor >= 0) {                                      \
            track_descriptor(descriptor, path, flags);              \
        }                                                           \
        return descriptor;                                          \
    } while (0)

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int mode = mode_argument(flags, arguments);
    va_end(arguments);
    OPEN_BODY(path, flags, REAL(open_fn, open)(path, flags, mode));
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int mode = mode_argument(flags, arguments);
    va_end(arguments);
    OPEN_BODY(path, flags, REAL(open_fn, open64)(path, flags, mode));
}

int openat(int directory, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int mode = mode_argument(flags, arguments);
    va_end(arguments);
    char joined[JOINED_SIZE];
    OPEN_BODY(path_at(directory, path, joined), flags, REAL(openat_fn, openat)(directory, path, flags, mode));
}

int openat64(int directory, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int mode = mode_argument(flags, arguments);
    va_end(arguments);
    char joined[JOINED_SIZE];
    OPEN_BODY(path_at(directory, path, joined), flags,
              REAL(openat_fn, openat64)(directory, path, flags, mode));
}

int __open_2(const char* path, int flags)
{
    OPEN_BODY(path, flags, REAL(open2_fn, __open_2)(path, flags));
}

int __open64_2(const char* path, int flags)
{
    OPEN_BODY(path, flags, REAL(open2_fn, __open64_2)(path, flags));
}

int __openat_2(int directory, const char* path, int flags)
{
    char joined[JOINED_SIZE];
    OPEN_BODY(path_at(directory, path, joined), flags, REAL(openat2_fn, __openat_2)(directory, path, flags));
}

int __openat64_2(int directory, const char* path, int flags)
{
    char joined[JOINED_SIZE];
    OPEN_BODY(path_at(directory, path, joined), flags,
              REAL(openat2_fn, __openat64_2)(directory, path, flags));
}

/* For calls on a descriptor: fails it when a rule fires. */
#define FAIL_IF_FIRED(call, descriptor, failed)                         \
    do {                                                                \
        struct rule* fired = intercept(call, tracked_path(descriptor)); \
        if (fired != NULL) {                                            \
            errno = fired->error_number;                                \
            return failed;                                              \
        }                                                               \
    } while (0)

ssize_t read(int descriptor, void* buffer, size_t size)
{
    FAIL_IF_FIRED(CALL_READ, descriptor, -1);
    return REAL(read_fn, read)(descriptor, buffer, size);
}

ssize_t __read_chk(int descriptor, void* buffer, size_t size, size_t buffer_size)
{
    FAIL_IF_FIRED(CALL_READ, descriptor, -1);
    return REAL(read_chk_fn, __read_chk)(descriptor, buffer, size, buffer_size);
}

ssize_t write(int descriptor, const void* bytes, size_t size)
{
    const char* path = tracked_path(descriptor);
    if (path != NULL && armed_write_errno[descriptor] != 0) {
        /* The second half of a taken= fault: not counted as a new call. */
        write_log_line("", CALL_WRITE, path);
        write_log_line("FIRED ", CALL_WRITE, path);
        errno = armed_write_errno[descriptor];
        armed_write_errno[descriptor] = 0;
        return -1;
    }
    struct rule* fired = intercept(CALL_WRITE, path);
    if (fired == NULL) {
        return REAL(write_fn, write)(descriptor, bytes, size);
    }
    if (fired->taken == NO_TAKEN) {
        errno = fired->error_number;
        return -1;
    }
    const size_t part = (size_t)fired->taken < size ? (size_t)fired->taken : size;
    armed_write_errno[descriptor] = fired->error_number;
    return part == 0 ? 0 : REAL(write_fn, write)(descriptor, bytes, part);
}

int close(int descriptor)
{
    const char* path = tracked_path(descriptor);
    struct rule* fired = is_place_only(descriptor) ? NULL : intercept(CALL_CLOSE, path);
    if (path != NULL) {
        forget_descriptor(descriptor);
    }
    /* A refused close still releases the descriptor, as Linux does. */
    const int result = REAL(close_fn, close)(descriptor);
    if (fired != NULL) {
        errno = fired->error_number;
        return -1;
    }
    return result;
}

off_t lseek(int descriptor, off_t offset, int whence)
{
    FAIL_IF_FIRED(CALL_LSEEK, descriptor, (off_t)-1);
    return REAL(lseek_fn, lseek)(descriptor, offset, whence);
}

off_t lseek64(int descriptor, off_t offset, int whence)
{
    FAIL_IF_FIRED(CALL_LSEEK, descriptor, (off_t)-1);
    return REAL(lseek_fn, lseek64)(descriptor, offset, whence);
}

int unlink(const char* path)
{
    struct rule* fired = intercept(CALL_UNLINK, path);
    if (fired != NULL) {
        errno = fired->error_number;
        return -1;
    }
    return REAL(unlink_fn, unlink)(path);
}

int unlinkat(int directory, const char* path, int flags)
{
    char joined[JOINED_SIZE];
    struct rule* fired = intercept(CALL_UNLINK, path_at(directory, path, joined));
    if (fired != NULL) {
        errno = fired->error_number;
        return -1;
    }
    return REAL(unlinkat_fn, unlinkat)(directory, path, flags);
}

int rename(const char* from, const char* to)
{
    struct rule* fired = intercept(CALL_RENAME, from);
    if (fired != NULL) {
        errno = fired->error_number;
        return -1;
    }
    return REAL(rename_fn, rename)(from, to);
}

int renameat(int from_directory, const char* from, int to_directory, const char* to)
{
    char joined[JOINED_SIZE];
    struct rule* fired = intercept(CALL_RENAME, path_at(from_directory, from, joined));
    if (fired != NULL) {
        errno = fired->error_number;
        return -1;
    }
    return REAL(renameat_fn, renameat)(from_directory, from, to_directory, to);
}

int tcsetattr(int descriptor, int when, const struct termios* modes)
{
    struct rule* fired = intercept(CALL_TCSETATTR, terminal_path);
    if (fired != NULL) {
        errno = fired->error_number;
        return -1;
    }
    return REAL(tcsetattr_fn, tcsetattr)(descriptor, when, modes);
}

int tcflush(int descriptor, int queue)
{
    struct rule* fired = intercept(CALL_TCFLUSH, terminal_path);
    if (fired != NULL) {
        errno = fired->error_number;
        return -1;
    }
    return REAL(tcflush_fn, tcflush)(descriptor, queue);
}

DIR* opendir(const char* path)
{
    struct rule* fired = intercept(CALL_OPENDIR, path);
    if (fired != NULL) {
        errno = fired->error_number;
        return NULL;
    }
    return REAL(opendir_fn, opendir)(path);
}
