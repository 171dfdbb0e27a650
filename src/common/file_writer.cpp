#include "common/file_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/failure_for_refusal.h"
#include "common/file_names.h"
#include "common/open_files.h"
#include "common/run_failure.h"

namespace {

constexpr std::string_view kSpaces = "                                                                ";

void require_open(const TextFileWriter& writer, const std::source_location& where)
{
    if (!writer.open) {
        raise_failure(failure::bad_file_name_or_number,
                      {writer.shown_name, "is written to after it was closed", 0, {}}, where);
    }
}

// Lets go of the file without writing anything more to it.
void release(TextFileWriter& writer)
{
    writer.open = false;
    // Swapping with an empty vector gives the buffer back; "= {}" would
    // keep its capacity.
    std::vector<char>().swap(writer.pending);
    writer.pending_size = 0;
}

platform::Transfer hand_pending_to_file(TextFileWriter& writer)
{
    platform::Transfer transfer;
    if (writer.pending_size > 0) {
        transfer = platform::write_block(writer.file, writer.pending.data(), writer.pending_size);
        writer.pending_size = 0;
    }
    return transfer;
}

bool is_replacing(const TextFileWriter& writer)
{
    return !writer.replacement_name.text.empty();
}

// Closes the file a replacing writer replaces, as it was: nothing was
// written through it, so its close can lose nothing.
void close_replaced(TextFileWriter& writer)
{
    if (writer.replaced.handle != platform::kNoFile) {
        (void)platform::close_file(writer.replaced);
        writer.replaced = {};
    }
}

// The new file of a replacing writer whose file is already released,
// removed: a refused removal leaves it to the next run, which replaces it.
void remove_replacement(TextFileWriter& writer)
{
    (void)platform::remove_file(writer.replacement_name);
    close_replaced(writer);
}

std::uint16_t failure_for_flush(const TextFileWriter& writer, const platform::Transfer& transfer)
{
    return failure_for_transfer(transfer.refusal, writer.file.character_device);
}

FailureReason refused_flush(const TextFileWriter& writer, const platform::Transfer& transfer)
{
    const bool partly = transfer.refusal == platform::Refusal::partial_write;
    return {writer.shown_name,
            partly ? "cannot be written in full" : "cannot be written",
            transfer.system_error,
            {}};
}

// A flush in the course of writing: a refused one drops its bytes and
// leaves the file open, but a full disk gives the file up at once, keeping
// what it took, so the failure report has nothing more to write into it.
void flush_pending(TextFileWriter& writer, const std::source_location& where)
{
    const platform::Transfer transfer = hand_pending_to_file(writer);
    if (transfer.refusal == platform::Refusal::none) {
        return;
    }
    if (transfer.refusal == platform::Refusal::partial_write) {
        release(writer);
        // The full disk is the failure reported; a close refused as well adds nothing to it.
        (void)platform::close_file(writer.file);
        if (is_replacing(writer)) {
            remove_replacement(writer);
        }
    }
    raise_failure(failure_for_flush(writer, transfer), refused_flush(writer, transfer), where);
}

void append_pending(TextFileWriter& writer, std::string_view bytes, const std::source_location& where)
{
    while (!bytes.empty()) {
        const std::size_t room = kWriteBufferSize - writer.pending_size;
        if (room == 0) {
            flush_pending(writer, where);
            continue;
        }
        const std::size_t taken = std::min(room, bytes.size());
        std::memcpy(writer.pending.data() + writer.pending_size, bytes.data(), taken);
        writer.pending_size += taken;
        bytes.remove_prefix(taken);
    }
}

// What the run does to a file that the system may refuse for access: write
// into it, add it to its folder (a new bulletin beside the old one), or
// rename or remove it.
enum class Change : std::uint8_t { write, add, rename_or_remove };

// What mends a refusal for access at `name`, as far as its folder tells;
// empty when it tells nothing.
std::string fix_for_access(const platform::SystemName& name, Change change)
{
    const platform::FolderRights rights = platform::folder_rights(name);
    if (!rights.known) {
        return {};
    }
    const std::string& owner = rights.other_owner;
    // Root may remove any file; another owner and root may remove theirs.
    const std::string who = owner == "root" ? owner : owner + " or root";
    if (rights.file_there && !owner.empty() && rights.shared_folder && change != Change::write) {
        if (change == Change::add) {
            return "a " + rights.file_name + " that a run as " + owner +
                   " left is in the way, and the folder is shared: " + who + " must remove it";
        }
        return "the folder is shared and the file belongs to " + owner + ": only " + who +
               " may replace or remove it";
    }
    if (rights.file_there && !rights.file_writable && change == Change::write) {
        return "the file is read-only to the user the run is made as";
    }
    if (!rights.folder_writable) {
        return "the user the run is made as may not write in " + rights.folder +
               ": give it the right to write and create files there";
    }
    return {};
}

// Why a create was refused, with what mends it where the folder tells.
FailureReason refused_creating(std::string_view shown_name, const platform::Opened& opened)
{
    if (opened.lone_pipe) {
        return {std::string(shown_name),
                "is a named pipe that no program reads, or a socket, which the run never waits on", 0,
                "name a file, or start the program that reads the pipe before the run"};
    }
    if (opened.disk_device) {
        return {std::string(shown_name), "is a disk (a block device), which the run never writes over", 0,
                "name a file in talvek.cfg"};
    }
    if (opened.refusal == platform::Refusal::link_refused && opened.other_names) {
        return {std::string(shown_name), "has a second name (a hard link), under which another could read it",
                0, "remove the file; the run makes it new"};
    }
    if (opened.refusal == platform::Refusal::link_refused) {
        return {std::string(shown_name), "is, or is reached through, a symbolic link the run may not follow",
                0,
                "remove the link; a run follows only the links its own user or root made (a run by root only "
                "root's), and never one at the work file's name"};
    }
    return {std::string(shown_name), "cannot be created", opened.system_error,
            held_elsewhere(opened.refusal)};
}

// refused_creating for a resolved name, told which folder of its path is
// not there when that is the refusal.
FailureReason refused_creating_named(const ResolvedName& name, const platform::Opened& opened)
{
    FailureReason reason = refused_creating(name.shown_name, opened);
    if (opened.refusal == platform::Refusal::no_such_directory) {
        reason.fix = missing_folder_of(name.whole_path);
    }
    return reason;
}

// refused_creating of the file at `name`, told what mends a refusal for
// access where its folder tells.
FailureReason refused_creating_at(std::string_view shown_name, const platform::Opened& opened,
                                  const platform::SystemName& name, Change change)
{
    FailureReason reason = refused_creating(shown_name, opened);
    if (opened.refusal == platform::Refusal::access_refused && !opened.lone_pipe && !opened.disk_device) {
        reason.fix = fix_for_access(name, change);
    }
    return reason;
}

platform::Opened create_device(const OpenFiles& files, const ResolvedName& name,
                               const std::source_location& where)
{
    check_device_direction(name, DeviceDirection::writing, where);
    if (is_open_in_program(files, name.full_name, {})) {
        raise_failure(failure::file_already_open, {name.shown_name, "is already open in this run", 0, {}},
                      where);
    }
    const platform::Opened opened = open_device(name, DeviceDirection::writing);
    if (opened.refusal != platform::Refusal::none) {
        raise_failure(failure_for_create(opened.refusal, true), refused_creating(name.shown_name, opened),
                      where);
    }
    return opened;
}

// Open in the program, or one of the run's inputs, closed by now: either
// way creating it would empty a file the run still needs or was given.
void refuse_run_files(const OpenFiles& files, const ResolvedName& name, const std::source_location& where)
{
    const platform::FileIdentity identity = platform::identity_of(name.open_name);
    if (is_open_in_program(files, name.full_name, identity) ||
        is_run_input(files, name.full_name, identity)) {
        raise_failure(failure::file_already_open,
                      {name.shown_name, "is a file this run reads or already writes, which it never empties",
                       0, "name the bulletin apart from the log, talvek.cfg and workfile.dat"},
                      where);
    }
}

platform::Opened create_in_place(const platform::SystemName& name, std::string_view shown_name,
                                 const std::source_location& where)
{
    const platform::Opened opened = platform::create_for_writing(name);
    if (opened.refusal != platform::Refusal::none) {
        raise_failure(failure_for_create(opened.refusal, false),
                      refused_creating_at(shown_name, opened, name, Change::write), where);
    }
    return opened;
}

// A file the run writes and then reads back (the work file) is never a
// named pipe or a socket: a program reading it would take the drops away,
// and leave nothing to read back.
platform::Opened create_file(const OpenFiles& files, const ResolvedName& name,
                             const std::source_location& where)
{
    refuse_run_files(files, name, where);
    const platform::Opened opened = create_in_place(name.open_name, name.shown_name, where);
    if (platform::is_pipe_or_socket(opened.file)) {
        // The refusal is the one reported; the file was given nothing.
        (void)platform::close_file(opened.file);
        raise_failure(failure::path_file_access_error,
                      {std::string(name.shown_name), "is a named pipe or a socket, not a file", 0,
                       "remove it; the run makes the file new"},
                      where);
    }
    return opened;
}

// Where a replacing writer writes, and what it replaces.
struct Replacing {
    platform::Opened written;
    platform::SystemName replacement_name;  // empty: written in place
    platform::SystemName replaced_name;
    platform::Opened replaced;
};

// The old file opened as a create would open it, without emptying it, so
// that it refuses what a create refuses; none when nothing is there.
platform::Opened hold_replaced(const platform::ReplaceTarget& target, std::string_view shown_name,
                               const std::source_location& where)
{
    platform::Opened replaced;
    if (target.absent) {
        return replaced;
    }
    replaced = platform::open_to_replace(target.name);
    if (replaced.refusal != platform::Refusal::none) {
        FailureReason reason = refused_creating_at(shown_name, replaced, target.name, Change::write);
        reason.step = "cannot be opened to be replaced";
        raise_failure(failure_for_create(replaced.refusal, false), std::move(reason), where);
    }
    return replaced;
}

Replacing create_replacing(const OpenFiles& files, const ResolvedName& name,
                           const std::source_location& where)
{
    refuse_run_files(files, name, where);
    const platform::ReplaceTarget target = platform::replace_target(name.open_name);
    if (target.refusal != platform::Refusal::none) {
        raise_failure(failure_for_create(target.refusal, false),
                      refused_creating_named(name, {target.refusal, {}, {}, target.system_error}), where);
    }
    Replacing replacing;
    if (!target.regular) {
        replacing.written = create_in_place(target.name, name.shown_name, where);
        return replacing;
    }
    replacing.replaced = hold_replaced(target, name.shown_name, where);
    platform::SystemName replacement_name = platform::replacement_name(target.name);
    replacing.written = platform::create_replacement(replacement_name, replacing.replaced.file);
    // A folder that takes no new file refuses the bulletin, also where the
    // old one may be written: it cannot be replaced whole.
    const platform::Refusal refusal = replacing.written.refusal;
    if (refusal != platform::Refusal::none) {
        if (replacing.replaced.file.handle != platform::kNoFile) {
            (void)platform::close_file(replacing.replaced.file);
        }
        FailureReason reason =
            refused_creating_at(name.shown_name, replacing.written, replacement_name, Change::add);
        reason.step = "its new copy cannot be created beside it";
        raise_failure(failure_for_create(refusal, false), std::move(reason), where);
    }
    replacing.replacement_name = std::move(replacement_name);
    replacing.replaced_name = target.name;
    return replacing;
}

// A writer record for an opened file, with its buffer; when there is no
// memory for it, the file is closed (and a replacement removed) before 7
// is raised.
TextFileWriter& new_writer(OpenFiles& files, const ResolvedName& name, const Replacing& replacing,
                           const std::source_location& where)
{
    TextFileWriter& writer = new_writer_record(files);
    writer.file = replacing.written.file;
    writer.replacement_name = replacing.replacement_name;
    writer.replaced_name = replacing.replaced_name;
    writer.replaced = replacing.replaced.file;
    try {
        writer.pending.resize(kWriteBufferSize);
    } catch (const std::bad_alloc&) {
        // Nothing was written into it; the want of memory is the failure reported.
        (void)platform::close_file(writer.file);
        if (is_replacing(writer)) {
            remove_replacement(writer);
        }
        raise_failure(failure::out_of_memory,
                      memory_reason(name.shown_name, "no memory is left to write it with"), where);
    }
    const bool holds_replaced = replacing.replaced.file.handle != platform::kNoFile;
    writer.identity = holds_replaced ? replacing.replaced.identity : replacing.written.identity;
    writer.full_name = name.full_name;
    writer.shown_name = name.shown_name;
    writer.pending_size = 0;
    writer.open = true;
    return writer;
}

}  // namespace

TextFileWriter& create_writer(OpenFiles& files, std::string_view path, const std::source_location& where)
{
    const ResolvedName name = resolve_file_name(path, where);
    Replacing in_place;
    in_place.written =
        name.device != DeviceName::none ? create_device(files, name, where) : create_file(files, name, where);
    return new_writer(files, name, in_place, where);
}

TextFileWriter& create_replacing_writer(OpenFiles& files, std::string_view path,
                                        const std::source_location& where)
{
    const ResolvedName name = resolve_file_name(path, where);
    if (name.device != DeviceName::none) {
        Replacing in_place;
        in_place.written = create_device(files, name, where);
        return new_writer(files, name, in_place, where);
    }
    return new_writer(files, name, create_replacing(files, name, where), where);
}

void write_text(TextFileWriter& writer, std::string_view text, const std::source_location& where)
{
    require_open(writer, where);
    append_pending(writer, text, where);
}

void write_spaces(TextFileWriter& writer, std::size_t count, const std::source_location& where)
{
    while (count > 0) {
        const std::size_t run = std::min(count, kSpaces.size());
        write_text(writer, kSpaces.substr(0, run), where);
        count -= run;
    }
}

void end_line(TextFileWriter& writer, const std::source_location& where)
{
    write_text(writer, kLineEnd, where);
}

std::size_t column_after(std::size_t column, std::string_view text)
{
    const std::size_t last_cr = text.rfind(static_cast<char>(kCR));
    if (last_cr != std::string_view::npos) {
        column = 0;
        text.remove_prefix(last_cr + 1);
    }
    const auto printable = std::count_if(text.begin(), text.end(), [](char byte) {
        return static_cast<unsigned char>(byte) >= kFirstPrintable;
    });
    return column + static_cast<std::size_t>(printable);
}

namespace {

// Releases the file and, for a replacing writer, removes its new file, then
// raises the failure.
[[noreturn]] void fail_closing(TextFileWriter& writer, std::uint16_t number, FailureReason reason,
                               bool file_closed, const std::source_location& where)
{
    if (!file_closed) {
        // The failure being raised is the one reported; the file is closed
        // whatever its close says.
        (void)platform::close_file(writer.file);
    }
    if (is_replacing(writer)) {
        remove_replacement(writer);
    }
    raise_failure(number, std::move(reason), where);
}

// A file with other names (hard links) gets the new bytes in place, from
// the finished new file, as editors write such a file, so that every name
// shows them; any other is replaced whole by the new file.
platform::Refusal put_in_place_of_replaced(TextFileWriter& writer, int& system_error)
{
    if (writer.replaced.handle != platform::kNoFile && platform::has_other_names(writer.replaced)) {
        return platform::write_in_place(writer.file, writer.replacement_name,
                                        std::exchange(writer.replaced, {}), &system_error);
    }
    // The old file is closed only now, as the new one takes its place: the
    // system may not replace a file the program itself holds open.
    close_replaced(writer);
    return platform::put_in_place(writer.file, writer.replacement_name, writer.replaced_name, &system_error);
}

}  // namespace

void close_writer(TextFileWriter& writer, const std::source_location& where)
{
    if (!writer.open) {
        return;
    }
    const platform::Transfer transfer = hand_pending_to_file(writer);
    release(writer);
    if (transfer.refusal != platform::Refusal::none) {
        fail_closing(writer, failure_for_flush(writer, transfer), refused_flush(writer, transfer), false,
                     where);
    }
    int system_error = 0;
    if (platform::seek_to_end(writer.file, &system_error) != platform::Refusal::none) {
        fail_closing(writer, failure::bad_record_number,
                     {writer.shown_name, "cannot be closed at its end", system_error, {}}, false, where);
    }
    const platform::Refusal refusal = is_replacing(writer) ? put_in_place_of_replaced(writer, system_error)
                                                           : platform::close_file(writer.file, &system_error);
    if (refusal != platform::Refusal::none) {
        const bool replacing = is_replacing(writer);
        const bool for_access = replacing && refusal == platform::Refusal::access_refused;
        fail_closing(
            writer, failure_for_transfer(refusal, writer.file.character_device),
            {writer.shown_name,
             replacing ? "the old file cannot be replaced by the new one" : "cannot be closed", system_error,
             for_access ? fix_for_access(writer.replaced_name, Change::rename_or_remove)
                        : held_elsewhere(refusal)},
            true, where);
    }
}

void abandon_replacement(TextFileWriter& writer)
{
    if (!writer.open || !is_replacing(writer)) {
        return;
    }
    release(writer);
    // Its bytes are given up whatever the close says.
    (void)platform::close_file(writer.file);
    remove_replacement(writer);
}

void delete_file(const OpenFiles& files, std::string_view path, const std::source_location& where)
{
    const ResolvedPattern pattern = resolve_delete_pattern(path, where);
    std::vector<platform::Match> matches;
    int system_error = 0;
    const platform::Refusal listing = platform::list_matching(pattern.pattern, matches, &system_error);
    if (platform::is_device_fault(listing)) {
        raise_failure(failure_for_remove(listing),
                      {pattern.shown_name, "its folder cannot be listed", system_error, {}}, where);
    }
    if (listing != platform::Refusal::none || matches.empty()) {
        raise_failure(
            failure::file_not_found,
            {pattern.shown_name,
             listing != platform::Refusal::none ? "its folder cannot be listed" : "is not there to delete",
             system_error,
             {}},
            where);
    }
    for (const platform::Match& match : matches) {
        if (is_open_in_program(files, pattern.directory_full_name + upper_cased(match.name),
                               platform::identity_of(match.path))) {
            raise_failure(failure::file_already_open,
                          {pattern.shown_name, "cannot be deleted while this run has it open", 0, {}}, where);
        }
        if (const platform::Refusal refusal = platform::remove_file(match.path, &system_error);
            refusal != platform::Refusal::none) {
            raise_failure(failure_for_remove(refusal),
                          {pattern.shown_name, "cannot be deleted", system_error,
                           refusal == platform::Refusal::access_refused
                               ? fix_for_access(match.path, Change::rename_or_remove)
                               : std::string()},
                          where);
        }
    }
}
