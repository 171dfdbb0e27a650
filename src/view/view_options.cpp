/*
 * Turns the command line's arguments into one ViewOptions value. The arguments are walked once,
 * left to right: file names are gathered in order, and an option goes to take_option, which passes
 * the text after "=" to the parser for that kind of value. Nothing is printed or thrown here; a
 * problem becomes text in usage_error, which ends the walk. The caller has to look at that field
 * first, since the others may then be only partly filled. Rules that join several arguments are
 * judged after the walk, so the order they were given in does not matter there.
 */
#include "view/view_options.h"

#include <charconv>
#include <string_view>

#include "view/rendering.h"

namespace {

// These names carry no "=": value_of looks for it itself, and the error messages print the bare
// name.
constexpr std::string_view kColourOption = "--color";
constexpr std::string_view kWidthOption = "--width";
constexpr std::string_view kWrapOption = "--wrap";

// Matches whole lower-case words only; on false, `choice` keeps what it held.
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

// Leaves `width` untouched on false. As 0 lies below the narrowest output it is refused, so a
// width of 0 can go on meaning that none was asked for.
bool parse_width(std::string_view text, std::size_t& width)
{
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "80x" parses as 80 and only the
    // check of `end` refuses it. Empty text, a sign and a number too large for size_t come back as
    // errors.
    if (error != std::errc() || end != text.data() + text.size() || value < kNarrowestOutput) {
        return false;
    }
    width = value;
    return true;
}

bool parse_wrap_rule(std::string_view rule, WrapRule& wrap)
{
    if (rule == "pc") {
        wrap = WrapRule::pc;
    } else if (rule == "terminal") {
        wrap = WrapRule::terminal;
    } else {
        return false;
    }
    return true;
}

// The value of "--name=VALUE", or nullptr when `argument` is another option.
const char* value_of(const std::string& argument, std::string_view name)
{
    // The "=" must follow the name directly: "--widths=80" is not taken for "--width", and
    // "--width" alone gives nullptr too. "--width=" gives an empty value, which its parser then
    // refuses.
    if (argument.size() <= name.size() || !argument.starts_with(name) || argument[name.size()] != '=') {
        return nullptr;
    }
    // Points into `argument` itself, so it holds only as long as that string lives unchanged. For
    // "--width=100" it skips 7 + 1 characters and leaves "100".
    return argument.c_str() + name.size() + 1;
}

// Takes one argument that starts with "-" and is not "-" alone.
void take_option(ViewOptions& options, const std::string& argument)
{
    // Filling usage_error is what stops the walk in parse_view_options; nothing is returned from
    // here.
    const auto refuse_value = [&](std::string_view name, const char* value, std::string_view allowed) {
        options.usage_error =
            "invalid argument for " + std::string(name) + ": '" + value + "' (" + std::string(allowed) + ")";
    };
    if (argument == "--html") {
        options.html = true;
    } else if (argument == "--check") {
        options.check = true;
    } else if (argument == "--help" || argument == "-h") {
        options.help = true;
    } else if (argument == "--version") {
        options.version = true;
    } else if (argument == kColourOption) {
        // The bare option needs its own branch, as value_of answers only to the form with "=".
        // When the option is repeated, the last one wins.
        options.colour = ColourChoice::always;
    } else if (const char* when = value_of(argument, kColourOption)) {
        if (!parse_colour_choice(when, options.colour)) {
            refuse_value(kColourOption, when, "auto, always or never");
        }
    } else if (const char* columns = value_of(argument, kWidthOption)) {
        if (!parse_width(columns, options.width)) {
            refuse_value(kWidthOption, columns,
                         "a number of columns, " + std::to_string(kNarrowestOutput) + " or more");
        }
    } else if (const char* rule = value_of(argument, kWrapOption)) {
        if (!parse_wrap_rule(rule, options.wrap)) {
            refuse_value(kWrapOption, rule, "pc or terminal");
        }
    } else {
        // Options that need a value land here when it is missing: "--width 80" is refused at
        // "--width".
        options.usage_error = "unknown option '" + argument + "'";
    }
}

}  // namespace

ViewOptions parse_view_options(const std::vector<std::string>& arguments)
{
    ViewOptions options;
    bool options_ended = false;
    for (const std::string& argument : arguments) {
        // Only the first "--" is dropped; a second one is taken as a file name. After it, "-x"
        // names a file too.
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && argument.size() > 1 && argument[0] == '-') {
            // The size test lets "-" alone through as a path, and keeps an empty argument from
            // being looked at as an option.
            take_option(options, argument);
        } else {
            options.paths.push_back(argument);
        }
        // The first problem is the one told. It also outranks help, wherever that stands: "--help
        // --bogus" is still an error.
        if (!options.usage_error.empty()) {
            return options;
        }
    }
    // Has to come before the checks on files, or "--help" without a file would be refused.
    if (options.help || options.version) {
        return options;
    }
    if (options.check && options.html) {
        options.usage_error = "--check and --html cannot be given together";
    } else if (options.paths.empty()) {
        // Showing a file takes the first path without looking whether there is one, so an empty
        // list must not get past here.
        options.usage_error = "no file named";
    } else if (options.paths.size() > 1 && !options.check) {
        // Only the check goes through the whole list; showing would pass over the files after the
        // first.
        options.usage_error = "more than one file named";
    }
    return options;
}

std::string view_usage()
{
    // The numbers in this text are typed in, not taken from the constants: the 30 for the width
    // has to be kept in step with kNarrowestOutput by hand.
    return "Usage: talvek-view [OPTION...] FILE\n"
           "       talvek-view --check FILE...\n"
           "Shows a board display file as its callers see it on the PC's 80 by 25 text\n"
           "screen: code page 437 characters, the board's codes and ANSI sequences.\n"
           "FILE - reads standard input.\n"
           "\n"
           "  --html            write one self-contained web page of the file instead\n"
           "  --color[=WHEN]    colours and screen clearing: auto (at a terminal, the\n"
           "                    default), always (also --color alone), or never;\n"
           "                    a pager needs always:\n"
           "                        talvek-view --color=always FILE | less -R\n"
           "  --width=COLUMNS   break rows at COLUMNS (30 or more) instead of the\n"
           "                    terminal's own width\n"
           "  --wrap=RULE       after a character in the 80th column the cursor goes to\n"
           "                    the next row at once (pc, the default: a line of 80\n"
           "                    columns and its line end leave an empty row), or waits\n"
           "                    for the next character as terminal programs do (terminal)\n"
           "  --check           show nothing; report per file and line what will break\n"
           "                    on callers' screens (status 1 when anything is found)\n"
           "  -h, --help        show this text and stop\n"
           "  --version         show the version and stop\n"
           "\n"
           "The board's codes:  @XY@  colour, X the background and Y the foreground,\n"
           "                          hexadecimal digits 0 to F: @1E@ yellow on blue\n"
           "                    @CLS@    clear the screen\n"
           "                    @PAUSE@  wait for a key\n"
           "ANSI sequences:     ESC[...m colours, ESC[row;colH and ESC[nA/B/C/D the\n"
           "                    cursor, ESC[2J and ESC[K clear, ESC[s and ESC[u keep and\n"
           "                    take back the cursor's place, ESC[M and ESC[N ANSI music\n"
           "                    (not shown, up to its 0x0E). Anything else is text.\n"
           "Lines end in CR LF; a CR alone goes back to the row's start, an LF alone down\n"
           "a row in the same column, a backspace one column left. Other control bytes\n"
           "show as the PC's pictures of them. A file's SAUCE record after the end mark\n"
           "0x1A is not shown; its width and iCE colours (bright backgrounds, no blink)\n"
           "are used.\n"
           "\n"
           "At a terminal, @PAUSE@ waits for a key as the board does (the interrupt\n"
           "key stops there); otherwise it is shown as the line \"-- pause --\".\n"
           "NO_COLOR in the environment, or TERM=dumb, gives text without colours\n"
           "unless --color=always is given. Characters are written in the locale's\n"
           "character set; one it lacks is shown as a replacement character.\n"
           "Exit status: 0 when the file was shown (or --check found nothing), 1 when\n"
           "--check found something, 2 for a file that cannot be read, an output that\n"
           "cannot be written or is closed, or a command line that cannot be followed,\n"
           "130 when stopped at a pause.\n";
}
