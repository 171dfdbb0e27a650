// The two questions the program answers instead of running: --help and
// --version, each given alone. Any other arguments are ignored and the run
// goes ahead as without them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text to print for `arguments` (those after the program's name), or
// none when the run should go ahead.
std::optional<std::string> lone_option_answer(const std::vector<std::string_view>& arguments);
