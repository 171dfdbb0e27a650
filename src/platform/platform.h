// The operating system behind one narrow seam. Everything above this layer
// speaks in refusal kinds, never in system error codes; this layer knows
// nothing of failure numbers. One file per system implements it
// (platform_posix.cpp, platform_win32.cpp); they are the only code that
// includes system headers, and they make every system call through a table
// a test can change (posix_calls.h, win32_calls.h).
//
// Each call below states its contract: what it does, what it returns, the
// refusals it can answer. Which system error gives which refusal is each
// file's error table (refusal_for_system_error); docs/faults.md lists every
// failure kind with the system errors behind it and how each is tested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What the file system answered, in the terms the program's failure kinds
// are decided on.
enum class Refusal : std::uint8_t {
    none,
    no_such_file,
    no_such_directory,
    access_refused,
    sharing_violation,
    directory_full,
    no_handle_left,
    partial_write,
    // A symbolic link where the program opens no link: in place of the work
    // file, or in the bulletin's path when a user other than the one running
    // the program (or root) made it; or a second name (a hard link) of a
    // file the program writes new (the work file, a replacement).
    link_refused,
    // Device-level faults.
    write_protected,
    not_ready,
    unknown_medium,
    unit_missing,
    out_of_paper,
    write_fault,
    device_fault,
};

// The refusals that come from the device rather than from the file system's
// bookkeeping: the kinds listed last.
inline bool is_device_fault(Refusal refusal)
{
    return refusal >= Refusal::write_protected;
}

// The calls a refusal can come from; one system error can mean different
// things depending on the call (ENOSPC, ERROR_DISK_FULL: a full directory at
// a create, a partial write at a write).
enum class Call : std::uint8_t { open_read, create, read, write, close, seek, list, remove, replace };

// The calls a row of a side's error table holds at: at(Call::create), two
// of them joined with "|", or kAnyCall.
using Calls = std::uint16_t;
constexpr Calls at(Call call)
{
    return static_cast<Calls>(1U << static_cast<unsigned>(call));
}
inline constexpr Calls kAnyCall = 0xFFFF;
// The opens, for reading or for writing.
inline constexpr Calls kOpening = at(Call::open_read) | at(Call::create);
// A write, a flush at a close, and the replacing of a file by its new one.
inline constexpr Calls kWriting = at(Call::write) | at(Call::close) | at(Call::replace);

// Each side's one table of {system error code, calls, refusal} rows (errno
// on POSIX, GetLastError on Windows), read by one lookup: the row of the
// code at the call. A code no row names is a device_fault. On POSIX an
// ENOENT from an open is refined by the caller (no such file, or no such
// directory); Windows tells them apart.
Refusal refusal_for_system_error(int system_error, Call call);

// Same device and inode (volume and file index): two names of one existing
// file.
struct FileIdentity {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
inline bool same_file(const FileIdentity& a, const FileIdentity& b)
{
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// An open file as the system identifies it: a POSIX descriptor or a Win32
// handle, held in an integer wide enough for either.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

struct File {
    FileHandle handle = kNoFile;
    // Opened as one of the program's devices (the terminal or standard
    // input); a file opened by path is never one, whatever it names.
    bool character_device = false;
};

struct Opened {
    Refusal refusal = Refusal::none;
    File file;
    FileIdentity identity;
    int system_error = 0;  // the system's own code for a refusal, 0 for none
    // A link_refused for a file that has a second name (a hard link), not
    // for a symbolic link.
    bool other_names = false;
    // An access_refused for a named pipe with no program at its other end,
    // or a socket, which no open waits on.
    bool lone_pipe = false;
    // An access_refused for a disk itself (a block device) at a name a file
    // is created at: nothing the run writes may go over a disk.
    bool disk_device = false;
};

// A name as the system's own calls take it, made once by system_name or
// argument_name and handed unchanged to every call of this layer that
// takes a path: UTF-16 on Windows, bytes on POSIX. It is never turned back
// into bytes to be opened, so a folder whose name the board's code page
// cannot write is opened as it is.
#if defined(_WIN32)
using SystemChar = wchar_t;
#else
using SystemChar = char;
#endif
struct SystemName {
    std::basic_string<SystemChar> text;
    // A "." or ".." of the name stands after something that is no folder
    // ("NODIR\..\X"). Windows would drop both as text and open what lies
    // beside; POSIX refuses such a name, and so do the calls here, as
    // no_such_directory. Only Windows sets it: the POSIX kernel does that
    // work itself.
    bool through_no_folder = false;
};

// Every call that takes a name opens a file, never a device: a name the
// system keeps for a device ("NUL.LOG", "LOGS\CON") is no_such_file, and
// creating one access_refused. No open waits on another program: a named
// pipe with nobody at its other end, or a socket, is access_refused at once
// (lone_pipe); a pipe with a program there is read or written as a device.

// Opens an existing file for reading, locked against other runs of the
// program while it is open (a file one of them holds, or whose lock the
// system refuses: sharing_violation);
// a writer that takes no locks, as the board writing its log, is not
// stopped, nor its renaming or deleting of the file. A directory is
// access_refused.
[[nodiscard]] Opened open_for_reading(const SystemName& name);

// open_for_reading for talvek-view, which writes nothing and reads with its
// user's own rights alone: the name is opened as any program that shows a
// file opens it, every link followed by the system, so that a link the
// board's account made, /dev/stdin and a shell's <(...) can be viewed.
[[nodiscard]] Opened open_to_view(const SystemName& name);

// Creates a file for writing, or empties an existing one, and holds it
// against every other run of the program while it is open. A file another
// run holds, for reading or for writing, is a sharing_violation and is left
// as it is. Nothing is written through a link: a symbolic link in the
// file's place is link_refused and is left as it is, as is a regular file
// that has more than one name.
[[nodiscard]] Opened create_for_writing(const SystemName& name);

// Opens a file the program made itself (the work file) for reading, as
// open_for_reading but never through a link: a symbolic link in its place
// is link_refused.
[[nodiscard]] Opened open_own_file_for_reading(const SystemName& name);

// A file the program replaces whole (the bulletin): where it is, and
// whether it can be replaced at all.
struct ReplaceTarget {
    Refusal refusal = Refusal::none;
    // The name itself, or the file a symbolic link at it leads to when the
    // running user or root made the link (and every link after it):
    // replacing that file keeps the link. A link another user made is
    // link_refused, wherever it stands.
    SystemName name;
    // Nothing is there yet: the replacement is put in place by its name.
    bool absent = false;
    // A device, a pipe or the like is written in place, as it cannot be
    // replaced.
    bool regular = true;
    int system_error = 0;  // the system's own code for a refusal, 0 for none
};
[[nodiscard]] ReplaceTarget replace_target(const SystemName& name);

// Opens the existing file a replacement is made for (never through a link),
// for writing and without emptying it, and holds it against every other run
// of the program until it is closed; the refusals are create_for_writing's.
[[nodiscard]] Opened open_to_replace(const SystemName& name);

// The name the replacement for a file is written under until it takes the
// file's place: in the same folder, and one no name the program accepts can
// reach.
SystemName replacement_name(const SystemName& name);

// Creates the replacement `name` exclusively, never through an existing
// name, held against other runs, with the mode and owner of `like` when
// that is open, and its access list and other extended attributes; an
// attribute the file system refuses to copy is that refusal, and nothing
// is left at `name`. One a killed run left there is removed first; one
// another run is writing is a sharing_violation; one that has gained a
// second name meanwhile is removed again, as link_refused.
[[nodiscard]] Opened create_replacement(const SystemName& name, File like);

// Flushes the replacement `written` to the disk, closes it and puts it in
// place of the file at `target` in one step (a reader sees the old file
// whole or the new one whole), then flushes the folder. On Windows the old
// file's name as the folder holds it and its attributes are kept, and a
// reader's open file in the way is waited on briefly before it is a
// sharing_violation. After a refusal the replacement is still at `from`.
//
// The calls from here on that answer a bare Refusal also give the system's
// own code for it through `system_error` when asked (0 for none, or for a
// refusal of the program's own).
[[nodiscard]] Refusal put_in_place(File written, const SystemName& from, const SystemName& target,
                                   int* system_error = nullptr);

// Whether the open file `file` has more than one name (hard links): it is
// then written in place by write_in_place, so that every name shows the
// new bytes, rather than replaced by a new file under one of them.
bool has_other_names(File file);

// Whether an open file is a named pipe or a socket, whose bytes another
// program takes: never the work file, which the run reads back.
bool is_pipe_or_socket(File file);

// Copies the finished replacement `written` into the file it was made for,
// `replaced` (open_to_replace), from its start, cuts that file's old tail,
// closes both and removes the replacement at `from`. Not whole-or-nothing:
// a refusal part of the way leaves the old file partly rewritten, and the
// replacement still at `from`.
[[nodiscard]] Refusal write_in_place(File written, const SystemName& from, File replaced,
                                     int* system_error = nullptr);

// Holds the current folder, where the work file is, against every other run
// of the program until the process ends: a second run meets a
// sharing_violation. Another refusal leaves the run unheld, as a file system
// that cannot lock leaves a file unlocked.
[[nodiscard]] Opened hold_current_folder();

// The terminal for writing, and standard input for reading, as device files.
[[nodiscard]] Opened open_terminal_for_writing();
[[nodiscard]] Opened open_standard_input();
// Standard output as a file for writing (a duplicate of its descriptor).
[[nodiscard]] Opened open_standard_output();

struct Transfer {
    Refusal refusal = Refusal::none;
    std::size_t count = 0;  // bytes delivered or taken
    int system_error = 0;   // the system's own code for a refusal, 0 for none
};

// The system's own words for a system_error ("No such file or directory"),
// for tools that report a failure as the system states it: one line, with
// no line end and no full stop at its end.
std::string system_error_text(int system_error);

// Reads up to `capacity` bytes; count 0 with no refusal is the end of the file.
[[nodiscard]] Transfer read_block(File file, char* buffer, std::size_t capacity);

// Writes all of `size` bytes, or tells how many were taken before the
// refusal. A write that the file system takes only in part is partial_write.
[[nodiscard]] Transfer write_block(File file, const char* bytes, std::size_t size);

// Moves to the end of a file open for writing (a no-op on devices).
[[nodiscard]] Refusal seek_to_end(File file, int* system_error = nullptr);

// Moves to `bytes` before the end of a file open for reading, or to its
// start when it is shorter, so that its end can be read without reading it
// through (talvek-view's SAUCE record); a no-op on a device or a pipe.
[[nodiscard]] Refusal seek_near_end(File file, std::uint64_t bytes, int* system_error = nullptr);

[[nodiscard]] Refusal close_file(File file, int* system_error = nullptr);

// Identity of an existing file by name; known is false when there is none.
FileIdentity identity_of(const SystemName& name);

// What the system tells of why the running user may be refused creating,
// replacing or removing the file at `name`, for the words that say how to
// mend it: whether the user may write in its folder, whether the folder is
// shared (anyone may add a file, only a file's owner remove or rename it:
// the sticky bit), and whether the file there is the user's own. Not known
// where the system keeps no such rights (Windows, whose refusals say it
// themselves) or the folder cannot be looked at.
struct FolderRights {
    bool known = false;
    std::string folder;     // the file's folder, whole, as the system shows it
    std::string file_name;  // the file's own name in it
    bool folder_writable = true;
    bool shared_folder = false;
    bool file_there = false;
    bool file_writable = true;
    std::string other_owner;  // the owner of the file there, when another user
};
FolderRights folder_rights(const SystemName& name);

// The regular files that the last component of `pattern` matches, with "*"
// for any run and "?" for one character, each with its name and its system
// name, in the order the directory lists them. On
// POSIX the match is byte for byte; on Windows it is the system's own,
// blind to letter case. no_such_directory when the directory cannot be
// listed.
struct Match {
    std::string name;  // in the board's code page, for the full form
    SystemName path;
};
[[nodiscard]] Refusal list_matching(const SystemName& pattern, std::vector<Match>& matches,
                                    int* system_error = nullptr);

// A file another program holds without sharing its deletion is tried again
// for a moment (on Windows; POSIX has no such holds) before its
// sharing_violation stands.
[[nodiscard]] Refusal remove_file(const SystemName& name, int* system_error = nullptr);

// Names as the board writes them: an optional drive letter and colon, then
// components separated by "\" or "/".

// The current folder of a drive (`drive` is "C:" or the like, empty for the
// current drive), for the full form only, never opened: `drive` in
// capitals and `path` after the colon with "\" separators, in the letter
// case the system keeps and in the board's code page, a character it lacks
// as one "?". unit_missing when the machine has no such drive; another
// refusal when the folder cannot be found (`drive` is set all the same).
struct DriveFolder {
    Refusal refusal = Refusal::none;
    char drive = 'C';
    std::string path;
    int system_error = 0;  // the system's own code for a refusal, 0 for none
};
[[nodiscard]] DriveFolder current_folder(std::string_view drive);

// The system's name for a name as the board writes it (bytes in the board's
// code page, the OEM one on Windows; see "Names as the board writes them").
SystemName system_name(std::string_view name);

// `text` as one word of a command the sysop is told to type, quoted as the
// system's shell takes it word for word (POSIX sh, the Windows command
// prompt) unless it holds only characters no shell treats apart.
std::string command_word(std::string_view text);

// A whole path as the board writes it ("C:\SRV\BBS\DROPS.BBS"), as the
// system's own tools show it to the sysop: on POSIX without the drive and
// with "/" ("/SRV/BBS/DROPS.BBS"); on Windows as it is. Never opened.
std::string shown_path(std::string_view full_path);

// A port of the machine ("LPT1", "COM2"), for writing or for reading;
// unit_missing when the machine has no such port.
[[nodiscard]] Opened open_port(std::string_view unit, bool for_writing);

// Console.
bool standard_input_is_terminal();
bool standard_output_is_terminal();
// Writes to standard output; every error is ignored.
void write_standard_output(std::string_view bytes);
// Writes to standard error; every error is ignored.
void write_standard_error(std::string_view bytes);
// What prepare_terminal_output changed, for restore_terminal_output.
struct TerminalOutputState {
    bool changed = false;
    std::uint32_t code_page = 0;
    std::uint32_t mode = 0;
};
// Where standard output is a terminal that must be told (a Windows
// console), sets it to show UTF-8 and to act on ANSI colour sequences;
// elsewhere (a POSIX terminal, a file, a pipe) does nothing.
TerminalOutputState prepare_terminal_output();
void restore_terminal_output(const TerminalOutputState& state);
// Clears the terminal screen and homes the cursor, through standard output
// when it is the terminal, else through the controlling terminal when there
// is one; never writes to a redirected standard output.
void clear_screen();
// What clears the screen of a terminal that takes ANSI sequences: the cursor
// homed, then the screen erased.
inline constexpr std::string_view kClearScreenSequence = "\x1b[H\x1b[2J";
// Pauses briefly, discards pending key presses, then waits for one key press
// on standard input and takes it whole (all the bytes of an arrow or a
// function key) without echo. The terminal's modes are restored before it
// returns; the interrupt key counts as a key press here, and is told apart
// for a caller that stops at it.
enum class KeyPress : std::uint8_t { other, interrupt };
KeyPress wait_for_key();

// Characters. The UTF-8 form of each of the 256 code page 437 bytes, in
// byte order, as the system's own converter gives it (a control byte gives
// the same control character). Empty when the system has no converter for
// code page 437.
std::vector<std::string> code_page_437_in_utf8();
// The characters the user's locale writes: each of `characters` (one
// character each, in UTF-8) in the locale's character set, through the
// system's converter; empty for a character the set lacks. The locale is
// read from the environment (LC_ALL, LC_CTYPE, LANG) and left as it was.
// On Windows the set is UTF-8, which prepare_terminal_output gives the
// console.
std::vector<std::string> in_locale_character_set(const std::vector<std::string>& characters);
// The width of the terminal that standard output is, in columns; 0 when
// standard output is no terminal or the terminal does not tell.
std::size_t terminal_columns();
// The system error of a write that found the reading end of its pipe
// closed (a pager quit, `head` done).
bool is_closed_pipe(int system_error);

// `text`, in the system's character set (UTF-8), in code page 437 through
// the system's converter, with no character swapped for a look-alike; none
// when a character has no place in code page 437 or the text is not UTF-8.
std::optional<std::string> to_code_page_437(std::string_view text);
#if !defined(_WIN32)
// Code page 437 as the program carries it, for a program that cannot load
// the system's converter (one linked statically, whose converter would be
// another C library's): code_page_437_in_utf8 and to_code_page_437 give
// these there, and they are the system converter's answers elsewhere.
std::vector<std::string> built_in_code_page_437();
std::optional<std::string> built_in_to_code_page_437(std::string_view text);
#endif

// The program's own command line and file.

// The arguments after the program's name, in the system's character set:
// on POSIX as given; on Windows taken from the wide command line and made
// UTF-8, so that no character is lost to the ANSI code page.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The running program's own file, read whole.
struct ProgramImage {
    Refusal refusal = Refusal::none;
    int system_error = 0;
    std::string bytes;
};
ProgramImage read_running_program();

// The system's name for an argument as command_line_arguments gives it.
SystemName argument_name(std::string_view argument);

// Writes `bytes` as a program file named `name`, runnable as the running program
// is (on POSIX its permission bits, less the umask). A file already there is
// left alone unless `replace`: the new file is then written beside it and
// put in its place in one step, so that a failure leaves the old one whole.
// Never the running program's own file, nor anything but a regular file; a
// write that fails leaves nothing behind.
enum class ProgramWrite : std::uint8_t { written, exists, running_program, not_a_file, failed };
struct ProgramWritten {
    ProgramWrite outcome = ProgramWrite::written;
    int system_error = 0;  // the system's own code when it failed
};
ProgramWritten write_program_file(const SystemName& name, std::string_view bytes, bool replace);

// Processor. Whether it runs NEON (ARM's Advanced SIMD), as the system
// reports it (on Linux, the hardware capabilities it hands the program at
// start); false on processors of any other family.
bool processor_runs_neon();

// Process.
void ignore_broken_pipe();
// A write past the file size limit then fails as on a full disk, instead
// of the system ending the process in the middle of it.
void ignore_file_size_signal();
// Opens /dev/null in place of a standard stream that is closed at start, so
// that no file the run opens takes that stream's descriptor (and gets the
// console lines or the failure report written into it).
void fill_closed_standard_streams();
// For the rest of the process, on Windows: the system's dialogs for a drive
// without its medium are off (they are refusals instead, and no unattended
// run waits on a question), and Ctrl-C or Ctrl-Break ends the process with
// `interrupted_status`, which "IF ERRORLEVEL 1" sees. Nothing on POSIX.
void prepare_unattended_run(int interrupted_status);
// For a run by root in a current folder another user owns: takes that
// user's rights for good (the folder's group where the user is in it, else
// the user's own; the user's groups from the user database; then the user),
// so that every path and file is judged as for the board. Refused (EPERM)
// for a folder in root's group whose owner the user database does not list. 0 when taken or when there is
// nothing to take (another user's run, a folder of root's, Windows); else the system's code of the step
// refused.
[[nodiscard]] int take_board_owners_rights();
// Whether a run by root must not take its orders from the open file: it
// belongs to another user, or a user other than root may write it (its
// group's write bit for a group other than root's, the write bit for all,
// or its access list's for another user or group). False for a run by any other user, and on Windows.
bool unsafe_for_root(File file);
[[noreturn]] void exit_process(int status);

}  // namespace platform
