// talvek --report --json, the report as one JSON object, UTF-8, for a sysop's
// own scripts. Its fields are documented in the manual (talvek.1) and keep
// their names and meanings from this version on; fields may be added.
#pragma once

#include <string>

#include "common/glyphs.h"
#include "report/drop_stats.h"

// `characters` gives each byte of the log's text (code page 437) in UTF-8.
std::string report_json(const DropFigures& figures, const DropFindings& findings,
                        const GlyphTable& characters);
