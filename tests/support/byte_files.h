// Readers over bytes and writers into bytes, for the tests and the fuzz
// targets: the bytes pass through a file in memory, read and written through
// the platform as the program reads and writes its files, so that the reader
// and the writer under test are the program's own. The file is gone once the
// record is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/file_writer.h"
#include "common/line_reader.h"

// A reader over `bytes`, handed over `block_size` bytes at a time, open
// until closed (and closed, if still open, when the record goes); it
// belongs to no open-file table. Passed where a TextLineReader is taken.
struct BytesReader {
    TextLineReader reader;

    explicit BytesReader(std::string_view bytes, std::size_t block_size = kReadBlockSize);
    BytesReader(const BytesReader&) = delete;
    BytesReader& operator=(const BytesReader&) = delete;
    ~BytesReader();
    operator TextLineReader&() { return reader; }
};

// A writer into a file of its own, open until closed; it belongs to
// no open-file table. Passed where a TextFileWriter is taken.
struct BytesWriter {
    TextFileWriter writer;

    BytesWriter();
    BytesWriter(const BytesWriter&) = delete;
    BytesWriter& operator=(const BytesWriter&) = delete;
    ~BytesWriter();
    operator TextFileWriter&() { return writer; }
};

// Every byte the writer handed the file: all of them once it is closed,
// what it flushed before then.
std::string written_bytes(const BytesWriter& written);
