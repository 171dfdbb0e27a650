// The SAUCE record the viewer's tests append to display files, apart from
// the viewer runs, so that the suites built for other machines, which run
// no viewer, can write one too.
#include "view_run.h"

#include <algorithm>

namespace view_test {

namespace {

// A field of the record: its bytes, filled out with spaces.
std::string padded(const std::string& text, std::size_t size)
{
    return text.substr(0, size) + std::string(size - std::min(size, text.size()), ' ');
}

}  // namespace

std::string sauce_record(const SauceFields& fields)
{
    std::string block;
    if (!fields.comments.empty()) {
        block = "COMNT";
        for (const std::string& line : fields.comments) {
            block += padded(line, 64);
        }
    }
    std::string record = "SAUCE00" + padded(fields.title, 35) + padded(fields.author, 20) +
                         padded(fields.group, 20) + "20261224";
    record += std::string(4, '\0');  // the file's size, which nothing here reads
    record += static_cast<char>(fields.data_type);
    record += static_cast<char>(fields.file_type);
    record += static_cast<char>(fields.width & 0xFF);
    record += static_cast<char>(fields.width >> 8);
    record += std::string(6, '\0');  // the type's other numbers
    record += static_cast<char>(fields.comments.size());
    record += static_cast<char>(fields.flags);
    record += std::string(22, '\0');  // the font's name
    return block + record;
}

}  // namespace view_test
