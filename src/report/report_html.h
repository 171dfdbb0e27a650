// talvek --report --html, the report as one self-contained web page, UTF-8:
// its charts are SVG drawn in the page, it holds no script and fetches
// nothing (its security policy forbids both), so it can be mailed or opened
// from a disk.
#pragma once

#include <string>

#include "common/glyphs.h"
#include "report/drop_stats.h"

// `characters` gives each byte of the log's text (code page 437) in UTF-8.
std::string report_html(const DropFigures& figures, const DropFindings& findings,
                        const GlyphTable& characters);
