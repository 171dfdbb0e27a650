#include "common/console.h"

#include "common/file_writer.h"
#include "platform/platform.h"

namespace {

struct ConsoleState {
    bool input_is_terminal = false;
    bool output_is_terminal = false;
};

ConsoleState console_state;

}  // namespace

void detect_console()
{
    console_state.input_is_terminal = platform::standard_input_is_terminal();
    console_state.output_is_terminal = platform::standard_output_is_terminal();
}

bool console_is_interactive()
{
    return console_state.input_is_terminal && console_state.output_is_terminal;
}

void clear_console_screen()
{
    platform::clear_screen();
}

void write_console(std::string_view bytes)
{
    platform::write_standard_output(bytes);
}

// The terminal gets the same bytes as a redirected output: CR LF moves its
// cursor to the first column of the next row, and it wraps long lines.
void write_console_line(std::string_view text)
{
    std::string line;
    line.reserve(text.size() + kLineEnd.size());
    line.append(text);
    line.append(kLineEnd);
    platform::write_standard_output(line);
}
