#include "report/config.h"

#include "common/line_reader.h"

namespace {

TextLineReader* config_reader = nullptr;

}  // namespace

RunConfig read_config()
{
    TextLineReader& reader = open_reader(kConfigFileName);
    config_reader = &reader;
    RunConfig config;
    config.log_path = read_line(reader);
    config.bulletin_path = read_line(reader);
    return config;
}

void close_config()
{
    if (config_reader != nullptr) {
        close_reader(*config_reader);
    }
}
