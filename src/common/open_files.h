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
#include <string_view>
#include <vector>

#include "common/file_writer.h"
#include "common/line_reader.h"
#include "platform/platform.h"

struct OpenFiles {
    std::deque<TextLineReader> readers;
    std::deque<TextFileWriter> writers;
};

// A record that is not open: the first closed one, else a new one.
TextLineReader& new_reader_record(OpenFiles& files);
TextFileWriter& new_writer_record(OpenFiles& files);

// Whether a file of this full form, or this very file by identity, is open
// in the program, for reading or for writing.
bool is_open_in_program(const OpenFiles& files, std::string_view full_name, const platform::FileIdentity& identity);

// The open records, in the order of their places in the table.
std::vector<TextLineReader*> open_readers(OpenFiles& files);
std::vector<TextFileWriter*> open_writers(OpenFiles& files);
