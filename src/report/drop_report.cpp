#include "report/drop_report.h"

#include <string>
#include <vector>

#include "common/glyphs.h"
#include "common/open_files.h"
#include "platform/platform.h"
#include "report/config.h"
#include "report/drop_stats.h"
#include "report/report_html.h"
#include "report/report_json.h"
#include "report/report_text.h"

namespace {

// Each byte of code page 437 as the page and the JSON hold it (UTF-8) or
// as the terminal's locale writes it; "?" for every byte from 0x80 when the
// system has no converter for code page 437. Names reach the forms inert,
// so no control byte is looked up.
GlyphTable name_characters(ReportForm form)
{
    const std::vector<std::string> code_page = platform::code_page_437_in_utf8();
    std::vector<std::string> characters =
        code_page.empty() ? std::vector<std::string>(256) : pc_characters_in_utf8(code_page);
    characters.emplace_back(kReplacementCharacter);
    if (form == ReportForm::text) {
        characters = platform::in_locale_character_set(characters);
    }
    const std::string replacement = characters.back();
    characters.pop_back();
    // ASCII is written as it is, whatever the converter says.
    for (std::size_t byte = kFirstPrintable; byte < kDelete; ++byte) {
        characters[byte] = std::string(1, static_cast<char>(byte));
    }
    return make_glyph_table(characters, code_page.empty() ? std::string_view() : replacement,
                            GlyphMarkup::none);
}

std::string report_in_form(const DropFigures& figures, ReportForm form)
{
    const DropFindings findings = find_drop_findings(figures);
    const GlyphTable characters = name_characters(form);
    switch (form) {
    case ReportForm::html:
        return report_html(figures, findings, characters);
    case ReportForm::json:
        return report_json(figures, findings, characters);
    case ReportForm::text:
        break;
    }
    return report_text(figures, findings, characters);
}

}  // namespace

void print_drop_report(OpenFiles& files, ReportForm form)
{
    // As a run: a report by root must not show what only root may read.
    take_board_owners_rights();
    const ConfigRead read = read_config(files);
    TextLineReader& log = open_reader(files, read.config.log_path);
    DropFigures figures;
    tally_log_in_bulk(log, figures);
    close_reader(log);
    close_config(read);
    const std::string report = report_in_form(figures, form);
    // The names are UTF-8 on a Windows console as talvek-view writes them:
    // the console shows UTF-8 while the report is written.
    const platform::TerminalOutputState terminal = platform::prepare_terminal_output();
    platform::write_standard_output(report);
    platform::restore_terminal_output(terminal);
}
