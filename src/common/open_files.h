// The open-file table. It owns the record of every reader and writer the
// run opens, so that a failure travelling to the entry point leaves each
// file exactly as it was: nothing is closed or flushed on the way, and the
// failure report closes what is still open. Stage code holds the records by
// reference; a closed record stays in the table, marked not open, until the
// process ends.
#pragma once

#include <string_view>
#include <vector>

#include "platform/platform.h"

struct TextLineReader;
struct TextFileWriter;

TextLineReader& new_reader_record();
TextFileWriter& new_writer_record();

// Whether a file of this full form, or this very file by identity, is open
// in the program, for reading or for writing.
bool is_open_in_program(std::string_view full_name, const platform::FileIdentity& identity);

std::vector<TextLineReader*> open_readers();
std::vector<TextFileWriter*> open_writers();
