#include "common/console.h"

#include "common/text_bytes.h"
#include "platform/platform.h"

Console detect_console()
{
    return {platform::standard_input_is_terminal(), platform::standard_output_is_terminal()};
}

bool console_is_interactive(const Console& console)
{
    return console.input_is_terminal && console.output_is_terminal;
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
