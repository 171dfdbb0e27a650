// The failure report's line as the tests hold output against it. A
// location depends on the build, its form does not: only a location of two
// groups of four capital hexadecimal digits is masked, so one of any other
// form still shows in a comparison.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// The report line for `message`, CR LF before and after it, with its
// location masked.
std::string report_line(const std::string& message);

// `output` with the location of every report line masked.
std::string masked_locations(const std::string& output);

// The locations of the report lines in `output` ("0003:000D"), in order.
std::vector<std::string> report_locations(const std::string& output);

}  // namespace test_support
