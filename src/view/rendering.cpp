#include "view/rendering.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "view/html_form.h"
#include "view/terminal_form.h"

namespace {

constexpr char kNewLine = '\n';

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

void put_new_line(Rendering& rendering)
{
    put(rendering, std::string_view(&kNewLine, 1));
    rendering.column = 0;
}

// Colours reach the output only where they colour something: the terminal
// gets a sequence at each change, the page a span around each run.
void show_colour(Rendering& rendering)
{
    if (rendering.shown_colour == rendering.colour) {
        return;
    }
    if (rendering.form == ViewForm::terminal_colours) {
        put(rendering, terminal_colour_sequence(rendering.colour));
    } else if (rendering.form == ViewForm::web_page) {
        if (rendering.shown_colour >= 0) {
            put(rendering, kHtmlSpanEnd);
        }
        put(rendering, html_colour_span(rendering.colour));
    } else {
        return;
    }
    rendering.shown_colour = rendering.colour;
}

void close_span(Rendering& rendering)
{
    if (rendering.form == ViewForm::web_page && rendering.shown_colour >= 0) {
        put(rendering, kHtmlSpanEnd);
        rendering.shown_colour = -1;
    }
}

void end_row_if_begun(Rendering& rendering)
{
    if (rendering.column > 0) {
        put_new_line(rendering);
    }
}

// Characters fill the row; the one that does not fit starts the next row,
// so that a line of exactly 80 columns and its line end make one row.
void put_text(Rendering& rendering, std::string_view text)
{
    show_colour(rendering);
    rendering.screen_written = true;
    // Room for the longest form of every byte and a row break before each.
    char* at = room_for(rendering, text.size() * (sizeof(Glyph::bytes) + 1));
    char* const start = at;
    std::size_t column = rendering.column;
    std::size_t next = 0;
    while (next < text.size()) {
        // Most bytes of a bulletin are plain ASCII: copied a run at a time.
        const std::size_t limit = std::min(text.size() - next, kScreenColumns - column);
        std::size_t run = 0;
        while (run < limit && rendering.glyphs.verbatim[static_cast<unsigned char>(text[next + run])]) {
            ++run;
        }
        if (run > 0) {
            std::memcpy(at, text.data() + next, run);
            at += run;
            column += run;
            next += run;
            continue;
        }
        const Glyph& glyph = rendering.glyphs.forms[static_cast<unsigned char>(text[next])];
        if (column + glyph.columns > kScreenColumns) {
            *at++ = kNewLine;
            column = 0;
            continue;
        }
        std::memcpy(at, glyph.bytes.data(), sizeof(Glyph::bytes));
        at += glyph.size;
        column += glyph.columns;
        ++next;
    }
    rendering.output_used += static_cast<std::size_t>(at - start);
    rendering.column = column;
}

void put_tab(Rendering& rendering)
{
    const std::size_t spaces = kTabColumns - rendering.column % kTabColumns;
    put_text(rendering, std::string(spaces, ' '));
}

void put_line_end(Rendering& rendering)
{
    rendering.screen_written = true;
    put_new_line(rendering);
}

void clear_screen(Rendering& rendering)
{
    switch (rendering.form) {
    case ViewForm::plain_text:
        end_row_if_begun(rendering);
        break;
    case ViewForm::terminal_colours:
        put(rendering, platform::kClearScreenSequence);
        break;
    case ViewForm::web_page:
        // Clearing a screen that shows nothing yet starts no new one.
        if (rendering.screen_written) {
            close_span(rendering);
            put(rendering, kHtmlScreenBreak);
            rendering.screen_written = false;
        }
        break;
    }
    rendering.column = 0;
}

// The prompt stands where the cursor is, as the board shows it, unless
// it would not fit on the row.
AfterToken prompt_for_key(Rendering& rendering)
{
    if (rendering.column + kPausePrompt.size() > kScreenColumns) {
        end_row_if_begun(rendering);
    }
    show_colour(rendering);
    put(rendering, kPausePrompt);
    return AfterToken::wait_for_key;
}

void mark_pause(Rendering& rendering)
{
    end_row_if_begun(rendering);
    if (rendering.form == ViewForm::web_page) {
        close_span(rendering);
        put(rendering, kHtmlPauseBar);
        rendering.screen_written = true;
    } else {
        show_colour(rendering);
        put(rendering, kPauseMarker);
        put_new_line(rendering);
    }
    rendering.pause_line_open = true;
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
        if (!after_pause_line) {
            put_line_end(rendering);
        }
        break;
    case TokenKind::tab:
        put_tab(rendering);
        break;
    case TokenKind::colour:
        rendering.colour = token.colour;
        if (rendering.form == ViewForm::terminal_colours) {
            show_colour(rendering);
        }
        break;
    case TokenKind::clear_screen:
        clear_screen(rendering);
        break;
    case TokenKind::pause:
        if (rendering.waits_at_pause) {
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

Rendering start_rendering(ViewForm form, bool waits_at_pause, const std::vector<std::string>& utf8,
                          std::string_view title)
{
    Rendering rendering;
    rendering.form = form;
    rendering.waits_at_pause = waits_at_pause && form != ViewForm::web_page;
    rendering.glyphs =
        make_glyph_table(utf8, form == ViewForm::web_page ? GlyphMarkup::html : GlyphMarkup::none);
    if (form == ViewForm::web_page) {
        put(rendering, html_page_start(title));
    } else if (form == ViewForm::terminal_colours) {
        show_colour(rendering);
    }
    return rendering;
}

void wipe_pause_prompt(Rendering& rendering)
{
    put(rendering, prompt_wipe(kPausePrompt.size()));
}

Rendered render_bytes(Rendering& rendering, std::string_view unread, bool final, std::size_t output_limit)
{
    Rendered rendered;
    for (;;) {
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
    switch (rendering.form) {
    case ViewForm::plain_text:
        end_row_if_begun(rendering);
        break;
    case ViewForm::terminal_colours:
        put(rendering, kResetColourSequence);
        end_row_if_begun(rendering);
        break;
    case ViewForm::web_page:
        close_span(rendering);
        put(rendering, kHtmlPageEnd);
        break;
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
