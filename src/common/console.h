// The console as the run sees it: looked at once at start, then lines written
// whole, each followed by CR LF, to standard output (the screen when it is
// the terminal). Errors writing to it never end the run.
#pragma once

#include <string_view>

// Whether standard input and standard output are the terminal, as they
// were when the run started.
struct Console {
    bool input_is_terminal = false;
    bool output_is_terminal = false;
};

Console detect_console();

// Both standard input and standard output are the terminal: a person is
// there to press a key.
bool console_is_interactive(const Console& console);

// Blanks the screen and homes the cursor; writes nothing to a redirected
// standard output.
void clear_console_screen();

void write_console_line(std::string_view text);
void write_console(std::string_view bytes);
