#include "report/config.h"

#include "common/line_reader.h"
#include "common/open_files.h"

// talvek.cfg is read with the reader's byte rules: a line ends at CR, an LF
// right behind it going with it, so a file with LF line ends alone is one
// line and the second read_line gives 62. Nothing after the second line is
// read.
ConfigRead read_config(OpenFiles& files)
{
    ConfigRead read;
    // Held open in the table until close_config, through the scan.
    read.file = &open_reader(files, kConfigFileName);
    // It names the files a run by root reads and replaces.
    refuse_orders_root_cannot_trust(*read.file);
    keep_as_input(files, *read.file);
    RunConfig& config = read.config;
    // Both lines exactly as they stand: spaces and tabs stay part of a path.
    config.log_path = read_line(*read.file);
    config.bulletin_path = read_line(*read.file);
    return read;
}

// A refused close lets the file go before it raises.
void close_config(const ConfigRead& read)
{
    close_reader(*read.file);
}
