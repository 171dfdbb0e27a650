// talvek-view: shows a board display file as the board's callers see it,
// at the terminal or as a web page, or checks display files for what will
// not show on the callers' screens as it reads. A plain tool of the shell:
// its failures go to standard error as "talvek-view: FILE: reason", with
// exit status 2.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_bytes.h"
#include "platform/platform.h"
#include "view/display_check.h"
#include "view/display_codes.h"
#include "view/rendering.h"
#include "view/sauce.h"
#include "view/view_options.h"

namespace {

constexpr int kExitShown = 0;
constexpr int kExitFound = 1;
constexpr int kExitTrouble = 2;
// The interrupt key at a pause stops the showing, with the status a shell
// gives a command the interrupt ended.
constexpr int kExitInterrupted = 130;
constexpr std::string_view kProgramName = "talvek-view";
constexpr std::string_view kOutputName = "standard output";
// Output is handed on in blocks of about this size, and at each pause.
constexpr std::size_t kWriteOutSize = 64 * 1024;

int complain(std::string_view subject, std::string_view reason)
{
    platform::write_standard_error(std::string(kProgramName) + ": " + std::string(subject) + ": " +
                                   std::string(reason) + "\n");
    return kExitTrouble;
}

int complain_of_usage(const std::string& reason)
{
    platform::write_standard_error(std::string(kProgramName) + ": " + reason + "\nTry '" +
                                   std::string(kProgramName) + " --help' for more information.\n");
    return kExitTrouble;
}

// What the environment says of the terminal: NO_COLOR (set and not
// empty) asks for no colours, TERM=dumb names a terminal that has none.
struct TerminalEnvironment {
    bool no_colour = false;
    bool dumb = false;
};

TerminalEnvironment read_environment()
{
    const char* no_colour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return {no_colour != nullptr && *no_colour != '\0', term != nullptr && std::string_view(term) == "dumb"};
}

ViewForm form_for(const ViewOptions& options, const TerminalEnvironment& environment)
{
    if (options.html) {
        return ViewForm::web_page;
    }
    const bool coloured =
        options.colour == ColourChoice::always ||
        (options.colour == ColourChoice::automatic && platform::standard_output_is_terminal() &&
         !environment.no_colour && !environment.dumb);
    return coloured ? ViewForm::terminal_colours : ViewForm::plain_text;
}

// The columns rows are broken at: the ones asked for, else the terminal's
// own; a file or a pipe takes the screen's `screen_columns`.
std::size_t output_width(const ViewOptions& options, std::size_t screen_columns)
{
    if (options.width > 0) {
        return options.width;
    }
    const std::size_t columns = platform::terminal_columns();
    return columns > 0 ? columns : screen_columns;
}

// Somebody is there to press a key: the keyboard and the screen are the
// terminal, and the file does not come in through the keyboard.
bool person_at_terminal(const ViewOptions& options)
{
    return options.paths.front() != kStandardInputName && platform::standard_input_is_terminal() &&
           platform::standard_output_is_terminal();
}

// The last part of a path, after "/" or a Windows "\\": what the page's
// title shows.
std::string file_name_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

// A file named on the command line, "-" for standard input.
platform::Opened open_input(const std::string& path)
{
    return path == kStandardInputName ? platform::open_standard_input()
                                      : platform::open_to_view(platform::argument_name(path));
}

struct Streams {
    platform::File input;
    platform::File output;
    std::string input_name;
};

struct HandedOn {
    bool written = true;
    bool reader_gone = false;  // the pipe's reader closed it: nothing to tell anyone
    std::string reason;        // the system's reason for another failure
};

HandedOn hand_on(Streams& streams, Rendering& rendering)
{
    const std::string_view bytes = pending_output(rendering);
    const platform::Transfer transfer = platform::write_block(streams.output, bytes.data(), bytes.size());
    clear_pending_output(rendering);
    if (transfer.refusal == platform::Refusal::none) {
        return {};
    }
    if (platform::is_closed_pipe(transfer.system_error)) {
        return {false, true, {}};
    }
    return {false, false, platform::system_error_text(transfer.system_error)};
}

// A closed output ends the showing at once and without a word: whoever
// closed it has seen all they wanted.
int output_failure(const HandedOn& handed)
{
    return handed.reader_gone ? kExitTrouble : complain(kOutputName, handed.reason);
}

// The file from front to end through the rendering. The block keeps the
// bytes the scan could not yet decide on at its front, so no code is cut.
int show(Streams& streams, Rendering& rendering)
{
    std::vector<char> block(kReadBlockSize + kLongestDisplayCode);
    std::size_t begin = 0;
    std::size_t end = 0;
    bool final = false;
    for (;;) {
        const std::string_view unread(block.data() + begin, end - begin);
        const Rendered rendered = render_bytes(rendering, unread, final, kWriteOutSize);
        begin += rendered.taken;
        switch (rendered.stop) {
        case RenderStop::end_of_file:
            return kExitShown;
        case RenderStop::need_more: {
            const std::size_t kept = end - begin;
            std::memmove(block.data(), block.data() + begin, kept);
            begin = 0;
            end = kept;
            const platform::Transfer transfer =
                platform::read_block(streams.input, block.data() + end, block.size() - end);
            if (transfer.refusal != platform::Refusal::none) {
                return complain(streams.input_name, platform::system_error_text(transfer.system_error));
            }
            final = transfer.count == 0;
            end += transfer.count;
            break;
        }
        case RenderStop::output_full:
        case RenderStop::wait_for_key:
            if (const HandedOn handed = hand_on(streams, rendering); !handed.written) {
                return output_failure(handed);
            }
            if (rendered.stop == RenderStop::wait_for_key) {
                const platform::KeyPress key = platform::wait_for_key();
                wipe_pause_prompt(rendering);
                if (key == platform::KeyPress::interrupt) {
                    return kExitInterrupted;
                }
            }
            break;
        }
    }
}

// The SAUCE record at the end of a file named on the command line, which
// says how the file is to be shown. It stands at the very end: its last
// kLongestSauce bytes are read for it before the file is shown; standard
// input and a named pipe, read only once, are shown as a file without one.
struct RecordRead {
    SauceRecord record;
    std::string read_failure;  // the system's reason when the file cannot be read
};

RecordRead read_record(platform::File input)
{
    std::vector<char> block(kReadBlockSize);
    std::string file_end;
    for (;;) {
        const platform::Transfer transfer = platform::read_block(input, block.data(), block.size());
        if (transfer.refusal != platform::Refusal::none) {
            return {{}, platform::system_error_text(transfer.system_error)};
        }
        if (transfer.count == 0) {
            return {read_sauce(file_end), {}};
        }
        file_end.append(block.data(), transfer.count);
        if (file_end.size() > kLongestSauce) {
            file_end.erase(0, file_end.size() - kLongestSauce);
        }
    }
}

RecordRead record_of(const std::string& path)
{
    if (path == kStandardInputName) {
        return {};
    }
    const platform::Opened input = open_input(path);
    if (input.refusal != platform::Refusal::none) {
        return {{}, platform::system_error_text(input.system_error)};
    }
    int system_error = 0;
    if (const platform::Refusal refusal = platform::seek_near_end(input.file, kLongestSauce, &system_error);
        refusal != platform::Refusal::none) {
        (void)platform::close_file(input.file);  // only read from: nothing is lost
        return {{}, platform::system_error_text(system_error)};
    }
    const RecordRead read = read_record(input.file);
    // Only read from: a refused close of it loses nothing that was read.
    (void)platform::close_file(input.file);
    return read;
}

// Each byte's character in the output's character set: the page is UTF-8,
// the terminal the locale's.
struct OutputCharacters {
    std::vector<std::string> forms;
    std::string replacement;
};

OutputCharacters output_characters(const std::vector<std::string>& pc_characters, bool page)
{
    std::vector<std::string> characters = pc_characters;
    characters.emplace_back(kReplacementCharacter);
    if (!page) {
        characters = platform::in_locale_character_set(characters);
    }
    OutputCharacters output{characters, characters.back()};
    output.forms.pop_back();
    return output;
}

int view(const ViewOptions& options, const std::vector<std::string>& pc_characters)
{
    const std::string& path = options.paths.front();
    const bool from_standard_input = path == kStandardInputName;
    const platform::Opened input = open_input(path);
    if (input.refusal != platform::Refusal::none) {
        return complain(path, platform::system_error_text(input.system_error));
    }
    // A named pipe gives its bytes once, as standard input does: it is
    // shown as a file without a record.
    const RecordRead record =
        from_standard_input || platform::is_pipe_or_socket(input.file) ? RecordRead{} : record_of(path);
    if (!record.read_failure.empty()) {
        return complain(path, record.read_failure);
    }
    const platform::Opened output = platform::open_standard_output();
    if (output.refusal != platform::Refusal::none) {
        return complain(kOutputName, platform::system_error_text(output.system_error));
    }
    Streams streams{input.file, output.file, path};
    const std::string title = from_standard_input ? std::string("standard input") : file_name_of(path);
    RenderChoices choices;
    choices.form = form_for(options, read_environment());
    choices.waits_at_pause = person_at_terminal(options);
    choices.controls_screen =
        choices.form == ViewForm::terminal_colours && platform::standard_output_is_terminal();
    // A file's record may ask for a screen of other than 80 columns; a
    // page's screens are as wide as that whatever the terminal.
    const std::size_t record_width = record.record.width;
    choices.columns = record_width > 0 && record_width <= kWidestScreen ? record_width : kScreenColumns;
    choices.width =
        choices.form == ViewForm::web_page ? choices.columns : output_width(options, choices.columns);
    choices.wrap = options.wrap;
    choices.blink_bit = record.record.ice_colours ? BlinkBit::bright_background : BlinkBit::blinks;
    const OutputCharacters characters = output_characters(pc_characters, choices.form == ViewForm::web_page);
    Rendering rendering = start_rendering(choices, characters.forms, characters.replacement, title);
    int status = show(streams, rendering);
    // What was shown before a failure stays shown, as far as it can be.
    if (status == kExitShown || status == kExitInterrupted) {
        finish_rendering(rendering);
    }
    if (const HandedOn handed = hand_on(streams, rendering); !handed.written && status == kExitShown) {
        status = output_failure(handed);
    }
    // Only read from: a refused close of it loses nothing that was shown.
    (void)platform::close_file(streams.input);
    const platform::Refusal closed = platform::close_file(streams.output);
    if (status == kExitShown && closed != platform::Refusal::none) {
        status = complain(kOutputName, "the output could not be written out");
    }
    if (status == kExitShown && rendering.broken_rows > 0) {
        platform::write_standard_error(
            std::string(kProgramName) + ": rows wider than the output's " +
            std::to_string(rendering.choices.width) +
            " columns were broken to fit: " + std::to_string(rendering.broken_rows) + "\n");
    }
    return status;
}

// One file's findings, or the system's reason when it cannot be read.
struct FileChecked {
    std::string report;
    std::size_t findings = 0;
    std::string read_failure;
};

FileChecked check_file(platform::File input, const std::string& name)
{
    DisplayCheck check = start_check(name);
    std::vector<char> block(kReadBlockSize + kLongestDisplayCode);
    std::size_t kept = 0;
    bool final = false;
    for (;;) {
        const platform::Transfer transfer =
            platform::read_block(input, block.data() + kept, block.size() - kept);
        if (transfer.refusal != platform::Refusal::none) {
            return {{}, 0, platform::system_error_text(transfer.system_error)};
        }
        final = transfer.count == 0;
        const std::size_t end = kept + transfer.count;
        const Checked checked = check_bytes(check, std::string_view(block.data(), end), final);
        if (checked.done || final) {
            break;
        }
        kept = end - checked.taken;
        std::memmove(block.data(), block.data() + checked.taken, kept);
    }
    finish_check(check);
    return {check.report, check.findings, {}};
}

// Each file's findings on standard output, as "FILE:LINE: what".
int check(const ViewOptions& options)
{
    const platform::Opened output = platform::open_standard_output();
    if (output.refusal != platform::Refusal::none) {
        return complain(kOutputName, platform::system_error_text(output.system_error));
    }
    int status = kExitShown;
    for (const std::string& path : options.paths) {
        const platform::Opened input = open_input(path);
        if (input.refusal != platform::Refusal::none) {
            status = complain(path, platform::system_error_text(input.system_error));
            continue;
        }
        const FileChecked result = check_file(input.file, path);
        // Only read from: a refused close of it loses nothing that was read.
        (void)platform::close_file(input.file);
        if (!result.read_failure.empty()) {
            status = complain(path, result.read_failure);
            continue;
        }
        const platform::Transfer written =
            platform::write_block(output.file, result.report.data(), result.report.size());
        if (written.refusal != platform::Refusal::none) {
            // The write failed already: that is what is told.
            (void)platform::close_file(output.file);
            return platform::is_closed_pipe(written.system_error)
                       ? kExitTrouble
                       : complain(kOutputName, platform::system_error_text(written.system_error));
        }
        if (result.findings > 0 && status == kExitShown) {
            status = kExitFound;
        }
    }
    if (platform::close_file(output.file) != platform::Refusal::none && status != kExitTrouble) {
        status = complain(kOutputName, "the output could not be written out");
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    const ViewOptions options = parse_view_options(platform::command_line_arguments(argc, argv));
    if (!options.usage_error.empty()) {
        return complain_of_usage(options.usage_error);
    }
    if (options.help) {
        platform::write_standard_output(view_usage());
        return kExitShown;
    }
    if (options.version) {
        platform::write_standard_output(std::string(kProgramName) + " " + TALVEK_VERSION + "\n");
        return kExitShown;
    }
    platform::ignore_broken_pipe();
    if (options.check) {
        return check(options);
    }
    const std::vector<std::string> code_page = platform::code_page_437_in_utf8();
    if (code_page.empty()) {
        return complain("code page 437", "the system has no converter for it");
    }
    const std::vector<std::string> pc_characters = pc_characters_in_utf8(code_page);
    const platform::TerminalOutputState terminal = platform::prepare_terminal_output();
    const int status = view(options, pc_characters);
    platform::restore_terminal_output(terminal);
    return status;
}
