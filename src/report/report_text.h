// talvek --report as text, for the sysop's terminal or a mail: plain ASCII
// lines of at most 80 columns but for long names, ending in LF. The bytes
// the log gave (names, dates, times) are written as `characters` gives
// them: code page 437 in the locale's character set.
#pragma once

#include <string>

#include "common/glyphs.h"
#include "report/drop_stats.h"

std::string report_text(const DropFigures& figures, const DropFindings& findings,
                        const GlyphTable& characters);

// Bytes of the log in the output's character set, by `characters`, made
// inert first as the bulletin makes them (a control byte is "?").
std::string log_text(std::string_view bytes, const GlyphTable& characters);
