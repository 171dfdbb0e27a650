// talvek-view's command line:
//
//     talvek-view [--html] [--color[=WHEN]] [--width=COLUMNS] [--wrap=RULE] FILE
//     talvek-view --check FILE...                       ("-" for standard input)
//     talvek-view -h | --help | --version
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "view/pc_screen.h"

enum class ColourChoice : std::uint8_t { automatic, always, never };

struct ViewOptions {
    bool html = false;
    bool check = false;
    ColourChoice colour = ColourChoice::automatic;
    std::size_t width = 0;  // 0: the terminal's own, or 80 away from one
    WrapRule wrap = WrapRule::pc;
    bool help = false;
    bool version = false;
    std::vector<std::string> paths;  // one, but with --check any number
    std::string usage_error;         // empty when the command line is sound
};

inline constexpr const char* kStandardInputName = "-";

// The options in `arguments` (without the program name). A command line
// that cannot be followed sets usage_error to the reason.
ViewOptions parse_view_options(const std::vector<std::string>& arguments);

// The text --help prints.
std::string view_usage();
