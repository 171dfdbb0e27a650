// talvek-view: shows a board display file as the board's callers see it,
// at the terminal or as a web page. A plain tool of the shell: its failures
// go to standard error as "talvek-view: FILE: reason", with exit status 2.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_bytes.h"
#include "platform/platform.h"
#include "view/display_codes.h"
#include "view/rendering.h"
#include "view/view_options.h"

namespace {

constexpr int kExitShown = 0;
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

ViewForm form_for(const ViewOptions& options)
{
    if (options.html) {
        return ViewForm::web_page;
    }
    const bool coloured =
        options.colour == ColourChoice::always ||
        (options.colour == ColourChoice::automatic && platform::standard_output_is_terminal());
    return coloured ? ViewForm::terminal_colours : ViewForm::plain_text;
}

// Somebody is there to press a key: the keyboard and the screen are the
// terminal, and the file does not come in through the keyboard.
bool person_at_terminal(const ViewOptions& options)
{
    return options.path != kStandardInputName && platform::standard_input_is_terminal() &&
           platform::standard_output_is_terminal();
}

// The last part of a path, after "/" or a Windows "\\": what the page's
// title shows.
std::string file_name_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

struct Streams {
    platform::File input;
    platform::File output;
    std::string input_name;
};

// Empty when all of the output was taken, else the system's reason.
std::string hand_on(Streams& streams, Rendering& rendering)
{
    const std::string_view bytes = pending_output(rendering);
    const platform::Transfer transfer = platform::write_block(streams.output, bytes.data(), bytes.size());
    clear_pending_output(rendering);
    return transfer.refusal == platform::Refusal::none ? std::string()
                                                       : platform::system_error_text(transfer.system_error);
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
            if (const std::string reason = hand_on(streams, rendering); !reason.empty()) {
                return complain(kOutputName, reason);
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

int view(const ViewOptions& options)
{
    const std::vector<std::string> utf8 = platform::code_page_437_in_utf8();
    if (utf8.empty()) {
        return complain("code page 437", "the system has no converter for it");
    }
    const bool from_standard_input = options.path == kStandardInputName;
    const platform::Opened input =
        from_standard_input ? platform::open_standard_input()
                            : platform::open_for_reading(platform::command_line_name(options.path));
    if (input.refusal != platform::Refusal::none) {
        return complain(options.path, platform::system_error_text(input.system_error));
    }
    const platform::Opened output = platform::open_standard_output();
    if (output.refusal != platform::Refusal::none) {
        return complain(kOutputName, platform::system_error_text(output.system_error));
    }
    Streams streams{input.file, output.file, options.path};
    const std::string title =
        from_standard_input ? std::string("standard input") : file_name_of(options.path);
    Rendering rendering = start_rendering(form_for(options), person_at_terminal(options), utf8, title);
    int status = show(streams, rendering);
    // What was shown before a failure stays shown, as far as it can be.
    if (status == kExitShown || status == kExitInterrupted) {
        finish_rendering(rendering);
    }
    if (const std::string reason = hand_on(streams, rendering); !reason.empty() && status == kExitShown) {
        status = complain(kOutputName, reason);
    }
    // Only read from: a refused close of it loses nothing that was shown.
    (void)platform::close_file(streams.input);
    const platform::Refusal closed = platform::close_file(streams.output);
    if (status == kExitShown && closed != platform::Refusal::none) {
        status = complain(kOutputName, "the output could not be written out");
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    // A program started with no arguments at all, not even its own name, has
    // argc 0.
    const ViewOptions options =
        parse_view_options(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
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
    const platform::TerminalOutputState terminal = platform::prepare_terminal_output();
    const int status = view(options);
    platform::restore_terminal_output(terminal);
    return status;
}
