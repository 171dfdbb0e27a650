// talvek-view's command line:
//
//     talvek-view [--html] [--color[=WHEN]] FILE      ("-" for standard input)
//     talvek-view --help | --version
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ColourChoice : std::uint8_t { automatic, always, never };

struct ViewOptions {
    bool html = false;
    ColourChoice colour = ColourChoice::automatic;
    bool help = false;
    bool version = false;
    std::string path;
    std::string usage_error;  // empty when the command line is sound
};

inline constexpr const char* kStandardInputName = "-";

// The options in `arguments` (without the program name). A command line
// that cannot be followed sets usage_error to the reason.
ViewOptions parse_view_options(const std::vector<std::string>& arguments);

// The text --help prints.
std::string view_usage();
