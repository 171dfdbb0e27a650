// The configuration stage: the two paths from talvek.cfg in the current
// directory. The file stays open until close_config, so it is open while
// the log is scanned.
#pragma once

#include <string>

inline constexpr const char* kConfigFileName = "talvek.cfg";

struct RunConfig {
    std::string log_path;       // line 1: the BBS log to scan
    std::string bulletin_path;  // line 2: the bulletin to write
};

// Opens talvek.cfg and reads its first two lines exactly as they stand.
// Raises 53 when the file is missing and 62 when it holds fewer than two
// lines; the paths themselves are tested where they are opened.
RunConfig read_config();

void close_config();
