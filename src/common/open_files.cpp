#include "common/open_files.h"

#include <deque>

#include "common/file_writer.h"
#include "common/line_reader.h"

namespace {

// A deque keeps every record where it is while more are added, so the
// references stage code holds stay good for the whole run.
std::deque<TextLineReader>& reader_records()
{
    static std::deque<TextLineReader> records;
    return records;
}

std::deque<TextFileWriter>& writer_records()
{
    static std::deque<TextFileWriter> records;
    return records;
}

template <typename Record>
bool holds_open(const std::deque<Record>& records, std::string_view full_name,
                const platform::FileIdentity& identity)
{
    for (const Record& record : records) {
        if (record.open && (record.full_name == full_name || platform::same_file(record.identity, identity))) {
            return true;
        }
    }
    return false;
}

template <typename Record>
std::vector<Record*> open_records(std::deque<Record>& records)
{
    std::vector<Record*> open;
    for (Record& record : records) {
        if (record.open) {
            open.push_back(&record);
        }
    }
    return open;
}

}  // namespace

TextLineReader& new_reader_record()
{
    return reader_records().emplace_back();
}

TextFileWriter& new_writer_record()
{
    return writer_records().emplace_back();
}

bool is_open_in_program(std::string_view full_name, const platform::FileIdentity& identity)
{
    return holds_open(reader_records(), full_name, identity) || holds_open(writer_records(), full_name, identity);
}

std::vector<TextLineReader*> open_readers()
{
    return open_records(reader_records());
}

std::vector<TextFileWriter*> open_writers()
{
    return open_records(writer_records());
}
