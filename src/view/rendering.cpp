#include "view/rendering.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "view/html_form.h"
#include "view/terminal_form.h"

namespace {

constexpr char kNewLine = '\n';
// The most a cell can add to the output: a colour change and the longest
// form of a character.
constexpr std::size_t kLongestCellOutput = 64;

enum class AfterToken : std::uint8_t { go_on, wait_for_key };

char* room_for(Rendering& rendering, std::size_t size)
{
    const std::size_t needed = rendering.output_used + size;
    if (needed > rendering.output.size()) {
        rendering.output.resize(std::max(needed, rendering.output.size() * 2));
    }
    return rendering.output.data() + rendering.output_used;
}

void put(Rendering& rendering, std::string_view bytes)
{
    std::memcpy(room_for(rendering, bytes.size()), bytes.data(), bytes.size());
    rendering.output_used += bytes.size();
}

bool is_page(const Rendering& rendering)
{
    return rendering.choices.form == ViewForm::web_page;
}

// Each line of the output ends with the colours put back, so that every
// line starts afresh with its own: a pager that forgets the colours at
// each line end (less -R) shows what the terminal shows.
void end_output_line(Rendering& rendering)
{
    if (rendering.shown_colour >= 0) {
        put(rendering, is_page(rendering) ? kHtmlSpanEnd : kResetColourSequence);
        rendering.shown_colour = -1;
    }
    put(rendering, std::string_view(&kNewLine, 1));
    rendering.output_column = 0;
}

// What changes the colour in force to `colour`: on the page the span in
// force is closed first.
std::string_view colour_change(const Rendering& rendering, std::uint8_t colour)
{
    const std::string& change = rendering.colour_changes[colour];
    return is_page(rendering) && rendering.shown_colour < 0
               ? std::string_view(change).substr(kHtmlSpanEnd.size())
               : std::string_view(change);
}

void show_colour(Rendering& rendering, std::uint8_t colour)
{
    if (rendering.shown_colour == colour || rendering.choices.form == ViewForm::plain_text) {
        return;
    }
    put(rendering, colour_change(rendering, colour));
    rendering.shown_colour = colour;
}

void open_screen(Rendering& rendering)
{
    if (is_page(rendering) && !rendering.screen_open) {
        put(rendering, html_screen_start(rendering.screen.clear_colour, rendering.choices.blink_bit));
        rendering.screen_open = true;
    }
}

// The columns of a row there are to show. A screen cleared in a colour
// other than black is that colour to its right edge: at a terminal every
// row of it is shown whole (a page paints its screens in their colour).
std::size_t shown_columns(const Rendering& rendering, const ScreenRow& row)
{
    const bool coloured_screen =
        shown_background(rendering.screen.clear_colour, rendering.choices.blink_bit) != 0;
    return rendering.choices.form == ViewForm::terminal_colours && coloured_screen ? rendering.screen.columns
                                                                                   : row.extent;
}

// Most of a file's time is spent here and in put_text: a run of cells is
// written with room made for it once, each cell's colour compared with
// the one in force, and each character copied whole from its table.
void hand_on_cells(Rendering& rendering, const ScreenRow& row, std::size_t from, std::size_t to)
{
    open_screen(rendering);
    bool broken = false;
    while (from < to) {
        if (rendering.output_column >= rendering.choices.width) {
            end_output_line(rendering);
            broken = true;
        }
        const std::size_t end = std::min(to, from + (rendering.choices.width - rendering.output_column));
        char* const start = room_for(rendering, (end - from) * kLongestCellOutput);
        char* at = start;
        // Plain text shows no colour: every cell is taken to be in it.
        const bool coloured = rendering.choices.form != ViewForm::plain_text;
        for (std::size_t column = from; column < end; ++column) {
            const Cell cell = row.cells[column];
            if (coloured && cell.colour != rendering.shown_colour) {
                const std::string_view change = colour_change(rendering, cell.colour);
                std::memcpy(at, change.data(), change.size());
                at += change.size();
                rendering.shown_colour = cell.colour;
            }
            const Glyph& glyph = rendering.glyphs.forms[cell.byte];
            std::memcpy(at, glyph.bytes.data(), sizeof(Glyph::bytes));
            at += glyph.size;
        }
        rendering.output_used += static_cast<std::size_t>(at - start);
        rendering.output_column += end - from;
        from = end;
    }
    rendering.broken_rows += broken ? 1 : 0;
}

// The rest of the screen row `index`, the first row not yet handed on
// whole, and its line end.
void hand_on_row_rest(Rendering& rendering, std::size_t index)
{
    const ScreenRow& row = screen_row(rendering.screen, index);
    const std::size_t from = index == rendering.handed_rows ? rendering.handed_columns : 0;
    hand_on_cells(rendering, row, from, std::max(from, shown_columns(rendering, row)));
    end_output_line(rendering);
    rendering.handed_columns = 0;
}

void hand_on_rows_before(Rendering& rendering, std::size_t end)
{
    for (std::size_t index = rendering.handed_rows; index < end; ++index) {
        hand_on_row_rest(rendering, index);
        rendering.handed_rows = index + 1;
    }
}

// Everything the screen shows, up to the cursor's row or the last row drawn
// on, whichever is lower.
void hand_on_screen(Rendering& rendering)
{
    std::size_t end = rendering.screen.row;
    for (std::size_t index = 0; index < kScreenRows; ++index) {
        if (screen_row(rendering.screen, index).extent > 0) {
            end = std::max(end, index + 1);
        }
    }
    if (rendering.handed_columns > 0 || rendering.output_column > 0) {
        end = std::max(end, rendering.handed_rows + 1);
    }
    hand_on_rows_before(rendering, end);
}

// The rows above the cursor and its own row up to it: what the screen
// shows where a prompt or a marker comes.
void hand_on_up_to_cursor(Rendering& rendering)
{
    const PcScreen& screen = rendering.screen;
    hand_on_rows_before(rendering, screen.row);
    if (rendering.handed_rows != screen.row) {
        return;  // the cursor went back up into rows already handed on
    }
    const std::size_t cursor = screen.wrap_pending ? screen.columns : screen.column;
    if (cursor > rendering.handed_columns) {
        hand_on_cells(rendering, screen_row(screen, screen.row), rendering.handed_columns, cursor);
        rendering.handed_columns = cursor;
    }
}

// A row the file draws on again after it was handed on (the cursor went
// back up after a pause) is handed on again from its start, and so is each
// row after it: nothing drawn is lost, and what follows shows the screen
// as it then is.
void reopen_from(Rendering& rendering, std::size_t row, std::size_t column)
{
    const bool handed =
        row < rendering.handed_rows || (row == rendering.handed_rows && column < rendering.handed_columns);
    if (!handed) {
        return;
    }
    if (rendering.output_column > 0) {
        end_output_line(rendering);
    }
    rendering.handed_rows = row;
    rendering.handed_columns = 0;
}

void next_row(Rendering& rendering)
{
    PcScreen& screen = rendering.screen;
    screen.wrap_pending = false;
    if (screen.row + 1 < kScreenRows) {
        ++screen.row;
        return;
    }
    if (rendering.handed_rows > 0) {
        --rendering.handed_rows;
    } else {
        hand_on_row_rest(rendering, 0);
    }
    scroll_up(screen);
}

// Characters fill the row from the cursor; the wrap rule decides where
// the cursor goes after the last column.
void put_text(Rendering& rendering, std::string_view text)
{
    PcScreen& screen = rendering.screen;
    std::size_t next = 0;
    while (next < text.size()) {
        if (screen.wrap_pending) {
            screen.column = 0;
            next_row(rendering);
        }
        reopen_from(rendering, screen.row, screen.column);
        ScreenRow& row = screen_row(screen, screen.row);
        const std::size_t count = std::min(text.size() - next, screen.columns - screen.column);
        for (std::size_t i = 0; i < count; ++i) {
            row.cells[screen.column + i] = Cell{static_cast<std::uint8_t>(text[next + i]), screen.colour};
        }
        screen.column += count;
        row.extent = std::max(row.extent, screen.column);
        next += count;
        if (screen.column == screen.columns) {
            if (screen.wrap == WrapRule::pc) {
                screen.column = 0;
                next_row(rendering);
            } else {
                screen.column = screen.columns - 1;
                screen.wrap_pending = true;
            }
        }
    }
}

void put_tab(Rendering& rendering)
{
    const std::size_t column =
        rendering.screen.wrap_pending ? rendering.screen.columns : rendering.screen.column;
    put_text(rendering, std::string(kTabColumns - column % kTabColumns, static_cast<char>(kBlank)));
}

// The screen is handed on and starts afresh in the colour in force: a new
// screen on the page; at a terminal, the terminal's own screen cleared in
// that colour.
void clear_screen(Rendering& rendering)
{
    hand_on_screen(rendering);
    if (is_page(rendering) && rendering.screen_open) {
        put(rendering, kHtmlScreenEnd);
        rendering.screen_open = false;
    }
    if (rendering.choices.controls_screen) {
        put(rendering, terminal_colour_sequence(rendering.screen.colour, rendering.choices.blink_bit));
        put(rendering, platform::kClearScreenSequence);
        put(rendering, kResetColourSequence);
    }
    clear_screen_cells(rendering.screen);
    rendering.handed_rows = 0;
    rendering.handed_columns = 0;
}

// The prompt stands where the cursor is, as the board shows it; one that
// would not fit on the line goes to the next, and the cursor comes back
// when it is taken away.
AfterToken prompt_for_key(Rendering& rendering)
{
    hand_on_up_to_cursor(rendering);
    rendering.prompt_column = rendering.output_column;
    rendering.prompt_below = rendering.output_column + kPausePrompt.size() > rendering.choices.width;
    if (rendering.prompt_below) {
        end_output_line(rendering);
    }
    show_colour(rendering, rendering.screen.colour);
    put(rendering, kPausePrompt);
    return AfterToken::wait_for_key;
}

void mark_pause(Rendering& rendering)
{
    hand_on_up_to_cursor(rendering);
    // Nothing of the cursor's row is left to show: a line end right after
    // the marker ends the marker's line.
    const bool row_done =
        rendering.handed_rows == rendering.screen.row &&
        screen_row(rendering.screen, rendering.screen.row).extent <= rendering.handed_columns;
    if (rendering.output_column > 0) {
        end_output_line(rendering);
    }
    if (is_page(rendering)) {
        open_screen(rendering);
        put(rendering, kHtmlPauseBar);
    } else {
        show_colour(rendering, rendering.screen.colour);
        put(rendering, kPauseMarker);
        end_output_line(rendering);
    }
    rendering.pause_line_open = row_done;
}

void render_ansi(Rendering& rendering, const Token& token)
{
    const PcScreen& screen = rendering.screen;
    const std::uint16_t part = token.parameter_count > 0 ? token.parameters[0] : 0;
    if (clears_whole_screen(token)) {
        clear_screen(rendering);
        return;
    }
    if (token.command == 'J' || token.command == 'K') {
        const bool from_cursor = part == 0;
        const bool from_top = token.command == 'J' && part == 1;
        reopen_from(rendering, from_top ? 0 : screen.row, from_cursor ? screen.column : 0);
    }
    apply_ansi(rendering.screen, token);
}

// Writes one token; `bytes` are the input bytes from the token on.
AfterToken render_token(Rendering& rendering, const Token& token, std::string_view bytes)
{
    const bool after_pause_line = rendering.pause_line_open;
    rendering.pause_line_open = false;
    switch (token.kind) {
    case TokenKind::text:
        put_text(rendering, bytes.substr(0, token.size));
        break;
    case TokenKind::line_end:
    case TokenKind::line_feed:
        // The marker's line stood for the row this line end leaves.
        if (after_pause_line) {
            rendering.handed_rows = std::max(rendering.handed_rows, rendering.screen.row + 1);
            rendering.handed_columns = 0;
        }
        if (token.kind == TokenKind::line_end) {
            return_to_row_start(rendering.screen);
        }
        next_row(rendering);
        break;
    case TokenKind::carriage_return:
        return_to_row_start(rendering.screen);
        break;
    case TokenKind::backspace:
        back_one_column(rendering.screen);
        break;
    case TokenKind::tab:
        put_tab(rendering);
        break;
    case TokenKind::colour:
        use_colour(rendering.screen, token.colour);
        break;
    case TokenKind::clear_screen:
        clear_screen(rendering);
        break;
    case TokenKind::ansi:
        render_ansi(rendering, token);
        break;
    case TokenKind::music:
        rendering.in_music = true;
        break;
    case TokenKind::pause:
        if (rendering.choices.waits_at_pause) {
            return prompt_for_key(rendering);
        }
        mark_pause(rendering);
        break;
    case TokenKind::end_of_file:
    case TokenKind::need_more:
        break;
    }
    return AfterToken::go_on;
}

}  // namespace

Rendering start_rendering(const RenderChoices& choices, const std::vector<std::string>& forms,
                          std::string_view replacement, std::string_view title)
{
    Rendering rendering;
    rendering.choices = choices;
    rendering.choices.waits_at_pause = choices.waits_at_pause && choices.form != ViewForm::web_page;
    rendering.screen.columns = std::clamp<std::size_t>(choices.columns, 1, kWidestScreen);
    rendering.choices.columns = rendering.screen.columns;
    rendering.choices.width = std::min(std::max(choices.width, kNarrowestOutput), rendering.screen.columns);
    rendering.screen.wrap = choices.wrap;
    rendering.glyphs =
        make_glyph_table(forms, replacement, is_page(rendering) ? GlyphMarkup::html : GlyphMarkup::none);
    for (std::size_t colour = 0; colour < rendering.colour_changes.size(); ++colour) {
        const auto pc_colour = static_cast<std::uint8_t>(colour);
        rendering.colour_changes[colour] =
            is_page(rendering) ? std::string(kHtmlSpanEnd) + html_colour_span(pc_colour, choices.blink_bit)
                               : terminal_colour_sequence(pc_colour, choices.blink_bit);
    }
    if (is_page(rendering)) {
        put(rendering, html_page_start(title, rendering.screen.columns));
    }
    return rendering;
}

void wipe_pause_prompt(Rendering& rendering)
{
    put(rendering, prompt_wipe(kPausePrompt.size()));
    if (rendering.prompt_below) {
        put(rendering, cursor_up_to_column(rendering.prompt_column));
        rendering.output_column = rendering.prompt_column;
        rendering.prompt_below = false;
    }
}

Rendered render_bytes(Rendering& rendering, std::string_view unread, bool final, std::size_t output_limit)
{
    Rendered rendered;
    for (;;) {
        // Notes that do not end here end with the bytes or at the end mark:
        // the token then tells which.
        if (rendering.in_music) {
            const MusicNotes notes = music_notes(unread.substr(rendered.taken));
            rendered.taken += notes.size;
            rendering.in_music = !notes.ended;
        }
        const Token token = next_token(unread.substr(rendered.taken), final);
        if (token.kind == TokenKind::need_more) {
            rendered.stop = RenderStop::need_more;
            return rendered;
        }
        if (token.kind == TokenKind::end_of_file) {
            rendered.stop = RenderStop::end_of_file;
            return rendered;
        }
        const AfterToken after = render_token(rendering, token, unread.substr(rendered.taken));
        rendered.taken += token.size;
        if (after == AfterToken::wait_for_key) {
            rendered.stop = RenderStop::wait_for_key;
            return rendered;
        }
        if (rendering.output_used >= output_limit) {
            rendered.stop = RenderStop::output_full;
            return rendered;
        }
    }
}

void finish_rendering(Rendering& rendering)
{
    hand_on_screen(rendering);
    if (is_page(rendering)) {
        open_screen(rendering);
        put(rendering, kHtmlScreenEnd);
        put(rendering, kHtmlPageEnd);
    } else if (rendering.shown_colour >= 0) {
        put(rendering, kResetColourSequence);
        rendering.shown_colour = -1;
    }
}

std::string_view pending_output(const Rendering& rendering)
{
    return {rendering.output.data(), rendering.output_used};
}

void clear_pending_output(Rendering& rendering)
{
    rendering.output_used = 0;
}
