// The open-file table: the record of every reader and writer a run opens.
// The entry point owns it and hands it to the stages that open files, so a
// failure travelling to the entry point leaves each file exactly as it was:
// nothing is closed or flushed on the way, and the failure report closes
// what is still open. Records stay where they are while others are added,
// so stage code holds them by reference; a closed record is handed out
// again by the next open of its kind, and a reference to it is good only
// until it is closed.
#pragma once

#include <deque>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "platform/platform.h"

// A file the run takes its input from (the board's log, talvek.cfg). The
// run never empties one, also after it is closed: a bulletin path that names
// the log by mistake must not replace years of the board's history.
struct InputFile {
    std::string full_name;
    platform::FileIdentity identity;
};

struct OpenFiles {
    std::deque<TextLineReader> readers;
    std::deque<TextFileWriter> writers;
    std::vector<InputFile> inputs;
    // The current folder, held against other runs from the scan to the end
    // of the process, which closes it.
    platform::File run_hold;
};

// Holds the current folder, where the work file is, against every other
// run of the program for the rest of this one, so that no run can take or
// remove the work file between the steps of another. Raises 70 when
// another run holds it, and a device fault's kind; a folder that cannot be
// held otherwise leaves the run unheld.
void hold_against_other_runs(OpenFiles& files,
                             const std::source_location& where = std::source_location::current());

// A run by root in a board folder another user owns takes that user's
// rights before it opens anything (platform::take_board_owners_rights).
// Raises 70 when they cannot be taken, before anything is touched.
void take_board_owners_rights(const std::source_location& where = std::source_location::current());

// A run by root takes no orders from a file another user could have
// written: raises 70 when `reader` reads one that is not root's, or that a
// user other than root may write. Any other user's run takes it as it is.
void refuse_orders_root_cannot_trust(const TextLineReader& reader,
                                     const std::source_location& where = std::source_location::current());

// A record that is not open: the first closed one, else a new one.
TextLineReader& new_reader_record(OpenFiles& files);
TextFileWriter& new_writer_record(OpenFiles& files);

// Whether a file of this full form, or this very file by identity, is open
// in the program, for reading or for writing.
bool is_open_in_program(const OpenFiles& files, std::string_view full_name,
                        const platform::FileIdentity& identity);

// Records the file `reader` reads as one of the run's inputs. The program's
// own devices (standard input as "KYBD:") are no file of the board's and
// are not recorded.
void keep_as_input(OpenFiles& files, const TextLineReader& reader);

// Whether a file of this full form, or this very file by identity, is one
// of the run's inputs.
bool is_run_input(const OpenFiles& files, std::string_view full_name, const platform::FileIdentity& identity);

// The open records, in the order of their places in the table.
std::vector<TextLineReader*> open_readers(OpenFiles& files);
std::vector<TextFileWriter*> open_writers(OpenFiles& files);
