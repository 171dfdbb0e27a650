// The configuration stage: the two paths from talvek.cfg in the current
// directory. The file stays open until close_config, so it is open while
// the log is scanned.
#pragma once

#include <string>

#include "common/open_files.h"
#include "report/run_files.h"

struct RunConfig {
    std::string log_path;       // line 1: the BBS log to scan
    std::string bulletin_path;  // line 2: the bulletin to write
};

// What read_config gives: the paths, and talvek.cfg still open.
struct ConfigRead {
    RunConfig config;
    TextLineReader* file = nullptr;
};

// Opens talvek.cfg in `files` and reads its first two lines exactly as they
// stand. Raises 53 when the file is missing and 62 when it holds fewer than
// two lines (talvek.cfg then stays open); the paths themselves are tested
// where they are opened.
ConfigRead read_config(OpenFiles& files);

// Closes talvek.cfg; raises what close_reader raises.
void close_config(const ConfigRead& read);
