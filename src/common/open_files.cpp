/*
 * Keeps the run's table of readers, writers and input files, and the checks made on the board
 * folder and on files that give a run its orders. Openers take a record from here and mark it open
 * themselves; the name and identity checks, and the lists of open records, go by that mark. Inputs
 * are stored apart from the records, so they outlast a close. Refusals are thrown as RunFailures
 * carrying the caller's location.
 */
#include "common/open_files.h"

#include "common/failure_for_refusal.h"
#include "common/run_failure.h"

namespace {

// Closed records are taken again before the table grows, so a process that
// opens and closes files without end holds only as many records as it ever
// had open at once.
template <typename Record>
Record& free_record(std::deque<Record>& records)
{
    for (Record& record : records) {
        if (!record.open) {
            // Wipes what the last file left, such as a reader's position, end mark and names,
            // while the record keeps its address. It stays closed here: until the caller sets
            // `open`, another call would return this same record.
            record = Record{};
            return record;
        }
    }
    // Growing a deque at its end moves no element, so references to earlier records stay good.
    return records.emplace_back();
}

template <typename Record>
bool holds_open(const std::deque<Record>& records, std::string_view full_name,
                const platform::FileIdentity& identity)
{
    for (const Record& record : records) {
        // A closed record still carries its old name and identity until reuse, so `open` is tested
        // first. Identity finds a file that was opened under a different name.
        if (record.open &&
            (record.full_name == full_name || platform::same_file(record.identity, identity))) {
            return true;
        }
    }
    return false;
}

template <typename Record>
std::vector<Record*> open_records(std::deque<Record>& records)
{
    // The list is a snapshot of pointers: closing a record while walking it neither shortens nor
    // reorders it.
    std::vector<Record*> open;
    for (Record& record : records) {
        if (record.open) {
            open.push_back(&record);
        }
    }
    return open;
}

}  // namespace

TextLineReader& new_reader_record(OpenFiles& files)
{
    return free_record(files.readers);
}

TextFileWriter& new_writer_record(OpenFiles& files)
{
    return free_record(files.writers);
}

bool is_open_in_program(const OpenFiles& files, std::string_view full_name,
                        const platform::FileIdentity& identity)
{
    return holds_open(files.readers, full_name, identity) || holds_open(files.writers, full_name, identity);
}

void keep_as_input(OpenFiles& files, const TextLineReader& reader)
{
    if (!reader.source.file.character_device) {
        // Copies, because the reader's record may be wiped for another file once it is closed.
        files.inputs.push_back({reader.full_name, reader.identity});
    }
}

bool is_run_input(const OpenFiles& files, std::string_view full_name, const platform::FileIdentity& identity)
{
    for (const InputFile& input : files.inputs) {
        if (input.full_name == full_name || platform::same_file(input.identity, identity)) {
            return true;
        }
    }
    return false;
}

std::vector<TextLineReader*> open_readers(OpenFiles& files)
{
    return open_records(files.readers);
}

std::vector<TextFileWriter*> open_writers(OpenFiles& files)
{
    return open_records(files.writers);
}

void hold_against_other_runs(OpenFiles& files, const std::source_location& where)
{
    const platform::Opened hold = platform::hold_current_folder();
    // Just these two kinds of refusal stop the run; after any other, control falls through and the
    // run goes on without a hold.
    if (hold.refusal == platform::Refusal::sharing_violation || platform::is_device_fault(hold.refusal)) {
        raise_failure(failure_for_open_read(hold.refusal, false),
                      {{},
                       hold.refusal == platform::Refusal::sharing_violation
                           ? "the board's folder is held by another run of talvek"
                           : "the board's folder cannot be held against other runs",
                       hold.system_error,
                       hold.refusal == platform::Refusal::sharing_violation
                           ? "wait for the other run to end; runs in one folder take turns"
                           : std::string()},
                      where);
    }
    files.run_hold = hold.file;
}

namespace {

// The board folder (the current one) as the system's tools show it.
std::string shown_board_folder()
{
    const platform::DriveFolder folder = platform::current_folder({});
    if (folder.refusal != platform::Refusal::none) {
        // Runs while a failure is being worded, so a refusal here yields the relative name instead
        // of raising a second failure over the first.
        return ".";
    }
    return platform::shown_path(std::string(1, folder.drive) + ":" + folder.path);
}

}  // namespace

void take_board_owners_rights(const std::source_location& where)
{
    if (const int system_error = platform::take_board_owners_rights(); system_error != 0) {
        raise_failure(
            failure::permission_denied,
            {shown_board_folder(), "a run by root cannot take the rights of the board folder's owner",
             system_error, "run it as the board's own user"},
            where);
    }
}

void refuse_orders_root_cannot_trust(const TextLineReader& reader, const std::source_location& where)
{
    // Asks about the file already opened, not its path, so the answer concerns the very file the
    // reader's bytes come from.
    if (platform::unsafe_for_root(reader.source.file)) {
        raise_failure(failure::permission_denied,
                      {reader.shown_name, "belongs to another user than root, or others may write it", 0,
                       "a run by root takes its orders only from root: make the file root's and writable by "
                       "root alone, or run as the board's own user"},
                      where);
    }
}
