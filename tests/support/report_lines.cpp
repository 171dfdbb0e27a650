/*
 * One pattern finds a location at the end of a line; masking writes fixed text over it, while the
 * listing keeps just its digits.
 */
#include "support/report_lines.h"

#include <regex>

namespace test_support {

namespace {

constexpr const char* kMasked = " at address XXXX:XXXX";

// A terminal may show a line end without its CR.
const std::regex& location_pattern()
{
    // The lookahead demands a line end without consuming it, so masking leaves CR LF or a bare LF
    // as it was.
    static const std::regex location(" at address ([0-9A-F]{4}:[0-9A-F]{4})(?=\r?\n)");
    return location;
}

}  // namespace

std::string report_line(const std::string& message)
{
    return "\r\n" + message + " in module TALVEK  " + kMasked + "\r\n";
}

std::string masked_locations(const std::string& output)
{
    return std::regex_replace(output, location_pattern(), kMasked);
}

std::vector<std::string> report_locations(const std::string& output)
{
    std::vector<std::string> locations;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), location_pattern());
         it != std::sregex_iterator(); ++it) {
        locations.push_back((*it)[1]);
    }
    return locations;
}

}  // namespace test_support
