/*
 * Turns the program's arguments into a CommandLine with at most one member set; with none set, an
 * ordinary run goes ahead. Nothing is printed or opened here: the texts to print and the copy to
 * write are handed back to the caller. A first pass looks for an option of the copy, and one found
 * anywhere hands the whole list to the strict reader, which refuses what it doesn't know. Failing
 * that, --report hands it to a lenient reader, and last a lone --help or --version is answered.
 */
#include "report/command_line.h"

#include <algorithm>
#include <string_view>

#include "report/board_name.h"

namespace {

// Compared byte for byte, so case counts: "--Help" matches nothing here and leaves the run to go
// ahead.
constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";
constexpr std::string_view kBoardNameOption = "--board-name";
constexpr std::string_view kOutputOption = "--output";
constexpr std::string_view kForceOption = "--force";
constexpr std::string_view kReportOption = "--report";
constexpr std::string_view kHtmlOption = "--html";
constexpr std::string_view kJsonOption = "--json";

// Printed on a terminal, so its lines end in LF alone; the run's own
// console lines keep the board's CR LF. Where the manual is differs between
// the Linux package and the Windows zip (TALVEK_MANUAL, set by the build).
constexpr std::string_view kHelp =
    "Usage: talvek\n"
    "       talvek --report [--html | --json]\n"
    "       talvek --board-name NAME --output FILE [--force]\n"
    "       talvek --help | --version\n"
    "Lists the callers whose modem connection dropped, from a WILDCAT! BBS 3.00\n"
    "log, in a bulletin (a display file in code page 437) for the board.\n"
    "\n"
    "Run it in the board's folder. It reads talvek.cfg there: two lines ending\n"
    "in CR LF, the path of the board's log and the path of the bulletin to\n"
    "write, for instance\n"
    "  WILDCAT.LOG\n"
    "  DROPS.BBS\n"
    "and it keeps workfile.dat there while it runs. Arguments are ignored;\n"
    "--help or --version alone prints this text or the version and the board\n"
    "name built in.\n"
    "\n"
    "On Linux, run by root (a root cron job) in a board folder that belongs\n"
    "to another user, it first takes that user's rights (the folder's group\n"
    "where the user is in it, the user's own groups, then the user), so that\n"
    "it reads and writes only what the board's user may; if it cannot, the\n"
    "run fails with \"Permission denied\" (70) before it opens anything. In a\n"
    "folder of root's, a run by root takes no talvek.cfg that is not root's\n"
    "or that others may write (70). A symbolic link on any path it opens, a\n"
    "folder's included, is followed only when the running user or root made\n"
    "it (only root, for a run by root); one another user made gives 70.\n"
    "\n"
    "--report prints the sysop's drop report instead of running: why callers\n"
    "drop (sessions, drops and their rate per caller, hour, weekday and month,\n"
    "repeats, bursts, and warnings), from the log talvek.cfg names, read as a\n"
    "run reads it. It writes no file and may run beside a run. --html prints\n"
    "it as one web page with charts, --json as one JSON object.\n"
    "\n"
    "--board-name NAME --output FILE writes FILE, a copy of this program whose\n"
    "bulletins carry NAME (at most 30 characters of code page 437), and runs\n"
    "nothing else; the copy's --version shows it. FILE must not exist yet,\n"
    "unless --force is given; this program itself is never replaced. It is\n"
    "no run in a board folder: root writes the copy with root's own rights\n"
    "(to install it in /usr/local/bin, say).\n"
    "\n"
    "Exit status: 0 when the bulletin or the report was written,\n"
    "1 when the run failed (the last line on standard output then says why);\n"
    "2 for --report given both --html and --json; with --board-name, 0 when\n"
    "the copy was written, 2 when it was not (standard error says why).\n"
    "\n"
    "The manual: " TALVEK_MANUAL ".\n";

// Ends its own line, while the label below has no line end because the board name follows it on
// the same line.
constexpr std::string_view kVersion = "TALVEK Version 1.00, for WILDCAT! BBS V3.00\n";
constexpr std::string_view kBoardNameLabel = "Board name: ";
// Neither usage line ends in LF; the code that builds a refusal adds it.
constexpr std::string_view kCopyUsage = "Usage: talvek --board-name NAME --output FILE [--force]";
constexpr std::string_view kReportUsage = "Usage: talvek --report [--html | --json]";

// True for an argument that makes the whole command line a request for a copy. "--force=x" is not
// one, since --force takes no value.
bool is_copy_option(std::string_view argument)
{
    for (const std::string_view option : {kBoardNameOption, kOutputOption}) {
        // The equality test must come first: past it, an argument that starts with the option is
        // longer than it, so the index stays inside the view. "--outputs" fails here, as its next
        // byte is not '='.
        if (argument == option || (argument.starts_with(option) && argument[option.size()] == '=')) {
            return true;
        }
    }
    return argument == kForceOption;
}

// The reason becomes one line behind the program's name, with the usage line under it. The values
// are positional, so their order must follow the members of CommandLine.
CommandLine refused(const std::string& reason)
{
    return {std::nullopt, std::nullopt, "talvek: " + reason + "\n" + std::string(kCopyUsage) + "\n",
            std::nullopt};
}

// --board-name NAME, --board-name=NAME and the same of --output; each at
// most once, nothing else beside them but --force.
CommandLine read_copy(const std::vector<std::string>& arguments)
{
    // Optional, so that a value given as empty differs from one never given: "--board-name=" still
    // counts as given, and a second one is refused.
    std::optional<std::string> board_name;
    std::optional<std::string> output;
    bool replace = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string_view argument = arguments[at];
        if (argument == kForceOption) {
            if (replace) {
                return refused("--force is given twice.");
            }
            replace = true;
            continue;
        }
        if (!is_copy_option(argument)) {
            return refused("\"" + std::string(argument) + "\" does not go with --board-name and --output.");
        }
        // is_copy_option has let through only the two options that take a value, so what does not
        // start with --board-name is --output.
        const bool is_name = argument.starts_with(kBoardNameOption);
        const std::string_view option = is_name ? kBoardNameOption : kOutputOption;
        std::optional<std::string>& value = is_name ? board_name : output;
        if (value) {
            return refused(std::string(option) + " is given twice.");
        }
        // Longer than the option means the form with '=', which is skipped with it: "--output=new"
        // has an option of 8 bytes, and substr(9) gives "new". "--output=" gives an empty value.
        if (argument.size() > option.size()) {
            value = std::string(argument.substr(option.size() + 1));
        } else if (at + 1 < arguments.size()) {
            // Steps over the value, so the loop does not read it as an option. It is taken
            // whatever it looks like: "--output --force" names a file "--force" and does not set
            // replace.
            value = arguments[++at];
        } else {
            return refused(std::string(option) +
                           (is_name ? " needs the board's name." : " needs a file name."));
        }
    }
    // Checked after the loop because the two options may come in either order.
    if (!board_name || !output) {
        return refused(board_name ? "--board-name needs --output, the file to write the copy to."
                                  : "--output needs --board-name, the name the copy carries.");
    }
    // Catches both "--output=" and an empty argument behind --output. An empty board name is not
    // refused here but passed on in the copy.
    if (output->empty()) {
        return refused("--output needs a file name.");
    }
    return {std::nullopt, BoardNameCopy{*board_name, *output, replace}, std::nullopt, std::nullopt};
}

// --report with --html or --json (not both) among the arguments; any
// others are ignored, as they are for a run.
CommandLine read_report(const std::vector<std::string>& arguments)
{
    // Looks through the whole list, so --html may stand before --report, and giving it twice is
    // the same as once.
    const auto given = [&](std::string_view option) {
        return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
    };
    CommandLine command;
    if (given(kHtmlOption) && given(kJsonOption)) {
        command.refusal =
            "talvek: --html and --json do not go together.\n" + std::string(kReportUsage) + "\n";
        return command;
    }
    // Both together have been refused above, so the order of these tests decides nothing; with
    // neither, the report is text.
    command.report = given(kHtmlOption)   ? ReportForm::html
                     : given(kJsonOption) ? ReportForm::json
                                          : ReportForm::text;
    return command;
}

}  // namespace

// The order of the checks ranks the requests: "--help --force" goes to read_copy and is refused
// there, and "--report --help" gives the report.
CommandLine read_command_line(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        if (is_copy_option(argument)) {
            return read_copy(arguments);
        }
    }
    if (std::find(arguments.begin(), arguments.end(), kReportOption) != arguments.end()) {
        return read_report(arguments);
    }
    // --help beside another argument is not answered: the empty result lets the run go ahead.
    if (arguments.size() != 1) {
        return {};
    }
    if (arguments.front() == kHelpOption) {
        return {std::string(kHelp), std::nullopt, std::nullopt, std::nullopt};
    }
    if (arguments.front() == kVersionOption) {
        // The first piece is made a string because two string views cannot be joined with +.
        return {std::string(kVersion) + std::string(kBoardNameLabel) +
                    board_name_for_terminal(built_in_board_name()) + "\n",
                std::nullopt, std::nullopt, std::nullopt};
    }
    // A single argument that matched nothing, such as --html without --report, is ignored.
    return {};
}
