#include "view/view_options.h"

#include <string_view>

namespace {

constexpr std::string_view kColourOption = "--color";

bool parse_colour_choice(std::string_view when, ColourChoice& choice)
{
    if (when == "auto") {
        choice = ColourChoice::automatic;
    } else if (when == "always") {
        choice = ColourChoice::always;
    } else if (when == "never") {
        choice = ColourChoice::never;
    } else {
        return false;
    }
    return true;
}

// Takes one argument that starts with "-" and is not "-" alone.
void take_option(ViewOptions& options, const std::string& argument)
{
    if (argument == "--html") {
        options.html = true;
    } else if (argument == "--help") {
        options.help = true;
    } else if (argument == "--version") {
        options.version = true;
    } else if (argument == kColourOption) {
        options.colour = ColourChoice::always;
    } else if (argument.starts_with(std::string(kColourOption) + "=")) {
        if (!parse_colour_choice(std::string_view(argument).substr(kColourOption.size() + 1),
                                 options.colour)) {
            options.usage_error = "invalid argument for --color: '" +
                                  argument.substr(kColourOption.size() + 1) + "' (auto, always or never)";
        }
    } else {
        options.usage_error = "unknown option '" + argument + "'";
    }
}

}  // namespace

ViewOptions parse_view_options(const std::vector<std::string>& arguments)
{
    ViewOptions options;
    std::vector<std::string> files;
    bool options_ended = false;
    for (const std::string& argument : arguments) {
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && argument.size() > 1 && argument[0] == '-') {
            take_option(options, argument);
        } else {
            files.push_back(argument);
        }
        if (!options.usage_error.empty()) {
            return options;
        }
    }
    if (options.help || options.version) {
        return options;
    }
    if (files.size() != 1) {
        options.usage_error = files.empty() ? "no file named" : "more than one file named";
        return options;
    }
    options.path = files.front();
    return options;
}

std::string view_usage()
{
    return "Usage: talvek-view [--html] [--color[=WHEN]] FILE\n"
           "Shows a board display file as its callers see it: code page 437 characters,\n"
           "the board's colour codes, @CLS@ and @PAUSE@. FILE - reads standard input.\n"
           "\n"
           "  --html          write one self-contained web page of the file instead\n"
           "  --color[=WHEN]  colours and screen clearing: auto (at a terminal, the\n"
           "                  default), always (also --color alone), or never\n"
           "  --help          show this text and stop\n"
           "  --version       show the version and stop\n"
           "\n"
           "At a terminal, @PAUSE@ waits for a key as the board does (the interrupt\n"
           "key stops there); otherwise it is shown as the line \"-- pause --\".\n"
           "Exit status: 0 when the file was shown, 2 for a file that cannot be read,\n"
           "an output that cannot be written, or a command line that cannot be\n"
           "followed, 130 when stopped at a pause.\n";
}
