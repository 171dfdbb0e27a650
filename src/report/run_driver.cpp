/*
 * Writes the banner, reads the configuration, scans the log into the work file and writes the
 * bulletin, with a console line before each long stage. The configuration comes first because it
 * gives the paths of both later stages. Those stages share no result directly: each gets the
 * caller's `files` and the same `config`.
 */
#include "report/run_driver.h"

#include <string>
#include <string_view>

#include "common/console.h"
#include "common/file_names.h"
#include "common/open_files.h"
#include "report/bulletin.h"
#include "report/config.h"
#include "report/scan_log.h"

namespace {

struct IndentedText {
    std::size_t indent;
    std::string_view text;
};

constexpr IndentedText kTitle = {30, "TALVEK Version 1.00"};
constexpr IndentedText kHostLine = {30, "For WILDCAT! BBS V3.00"};
constexpr IndentedText kNoticeLine1 = {24, "Copyright (C) 2026 Tessaly Software"};
constexpr IndentedText kNoticeLine2 = {31, "All Rights Reserved"};
// The rule ends at column 1 + 78 = 79, one short of a full 80-column row.
constexpr std::size_t kRuleIndent = 1;
constexpr std::size_t kRuleLength = 78;
constexpr std::string_view kBlank = " ";
constexpr std::size_t kProgressIndent = 26;
constexpr std::string_view kScanning = "Scanning ";
constexpr std::string_view kWaiting = "Please wait......";
constexpr std::string_view kCreating = "Creating ";
constexpr IndentedText kFarewell = {24, "Thank you for using Tessaly Software!"};

void show(std::size_t indent, std::string_view text)
{
    write_console_line(std::string(indent, ' ') + std::string(text));
}

void show(const IndentedText& line)
{
    show(line.indent, line.text);
}

// A count of zero or less writes nothing.
void show_blank_lines(int count)
{
    for (int i = 0; i < count; ++i) {
        write_console_line(kBlank);
    }
}

// A path is shown in capitals but opened as it is written.
void show_progress(std::string_view action, std::string_view path)
{
    show(kProgressIndent, std::string(action) + upper_cased(path));
}

void show_banner()
{
    show(kTitle);
    show(kHostLine);
    show(kNoticeLine1);
    show(kNoticeLine2);
    show(kRuleIndent, std::string(kRuleLength, '_'));
    show_blank_lines(2);
}

}  // namespace

void run_report(OpenFiles& files)
{
    // Before anything is opened, the screen included.
    take_board_owners_rights();
    clear_console_screen();
    show_banner();

    // `config` refers into `read`, so `read` must stay in scope until the bulletin is written.
    const ConfigRead read = read_config(files);
    const RunConfig& config = read.config;
    // Shown before the log is opened, so if that fails the screen already names the path.
    show_progress(kScanning, config.log_path);
    show_blank_lines(1);
    show(kProgressIndent, kWaiting);

    // From before the work file is emptied until the process ends.
    hold_against_other_runs(files);
    scan_log(files, config);
    // Only `config.log_path` is finished with here: `config.bulletin_path` is still read below.
    close_config(read);
    show_blank_lines(2);
    show_progress(kCreating, config.bulletin_path);

    write_bulletin(files, config);
    show_blank_lines(2);
    show(kFarewell);
    show_blank_lines(1);
}
