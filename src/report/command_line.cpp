#include "report/command_line.h"

#include "board_name.h"

namespace {

constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";

// Printed on a Linux terminal, so its lines end in LF alone; the run's own
// console lines keep the board's CR LF.
constexpr std::string_view kHelp =
    "Usage: talvek\n"
    "Lists the callers whose modem connection dropped, from a WILDCAT! BBS 3.00\n"
    "log, in a bulletin (a display file in code page 437) for the board.\n"
    "\n"
    "Run it in the board's folder. It reads talvek.cfg there: two lines ending\n"
    "in CR LF, the path of the board's log and the path of the bulletin to\n"
    "write, for instance\n"
    "  WILDCAT.LOG\n"
    "  DROPS.BBS\n"
    "and it keeps workfile.dat there while it runs. Arguments are ignored;\n"
    "--help or --version alone prints this text or the version.\n"
    "\n"
    "Exit status: 0 when the bulletin was written, 1 when the run failed (the\n"
    "last line on standard output then says why).\n"
    "\n"
    "The manual: man talvek (in the source tree: man -l talvek.1).\n";

constexpr std::string_view kVersion = "TALVEK Version 1.00, for WILDCAT! BBS V3.00\n";
constexpr std::string_view kBoardNameLabel = "Board name: ";

}  // namespace

std::optional<std::string> lone_option_answer(const std::vector<std::string_view>& arguments)
{
    if (arguments.size() != 1) {
        return std::nullopt;
    }
    if (arguments.front() == kHelpOption) {
        return std::string(kHelp);
    }
    if (arguments.front() == kVersionOption) {
        return std::string(kVersion) + std::string(kBoardNameLabel) + std::string(kBoardNameAsConfigured) +
               "\n";
    }
    return std::nullopt;
}
