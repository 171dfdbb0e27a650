#include "report/bulletin.h"

#include <optional>
#include <string>

#include "board_name.h"
#include "report/run_files.h"

namespace {

constexpr std::string_view kScreenAndColour = "@CLS@@0B@";
constexpr std::string_view kCreditLine = "TALVEK 1.00 drop carrier report by Tessaly Software";
constexpr std::string_view kUsersWhoDrop = "Users Who DROP CARRIER on ";
constexpr std::string_view kSince = "SINCE: ";
constexpr std::string_view kTotal = "Total users DROPPING CARRIER: ";
constexpr std::string_view kDroppedAt = " DROPPED CARRIER at: ";
constexpr std::string_view kOn = " ON ";
constexpr std::string_view kPause = "@PAUSE@";
constexpr std::string_view kOneSpace = " ";
constexpr std::size_t kHeadingIndent = 9;
constexpr std::size_t kSinceIndent = 30;
constexpr std::size_t kRuleIndent = 13;
constexpr std::size_t kRuleLength = 56;
constexpr char kDoubleRule = '\xCD';
constexpr std::size_t kTotalIndent = 12;
constexpr std::size_t kUserIndent = 12;
// The fixed text of a user line starts at column 32.
constexpr std::size_t kLastNameColumn = 31;
constexpr std::size_t kTimeLength = 5;
constexpr std::size_t kDateLength = 8;
constexpr std::size_t kSinceDateLength = 13;
constexpr std::size_t kNameStart = 6;  // the seventh byte
constexpr char kNameEnd = '[';
constexpr std::string_view kSkipMarker = "[WC1000]";
constexpr std::string_view kDayMarkers[] = {"Sun,", "Mon,", "Tue,", "Wed,", "Thu,", "Fri,", "Sat,"};

bool contains(std::string_view line, std::string_view marker)
{
    return line.find(marker) != std::string_view::npos;
}

bool is_dated(std::string_view line)
{
    for (const std::string_view marker : kDayMarkers) {
        if (contains(line, marker)) {
            return true;
        }
    }
    return false;
}

std::string_view last_bytes(std::string_view line, std::size_t count)
{
    return line.size() <= count ? line : line.substr(line.size() - count);
}

void write_line(TextFileWriter& bulletin, std::size_t indent, std::string_view text)
{
    write_spaces(bulletin, indent);
    write_text(bulletin, text);
    end_line(bulletin);
}

// Lines 1 to 5: the board's screen codes, the credit line, the board name,
// the since-date and the double rule.
void write_heading(TextFileWriter& bulletin, std::string_view since_date)
{
    write_line(bulletin, 0, kScreenAndColour);
    write_line(bulletin, kHeadingIndent, kCreditLine);
    write_line(bulletin, kHeadingIndent, std::string(kUsersWhoDrop) + std::string(kBoardName));
    write_line(bulletin, kSinceIndent, std::string(kSince) + std::string(since_date));
    write_line(bulletin, kRuleIndent, std::string(kRuleLength, kDoubleRule));
}

// The last three lines: one space, the total of user lines written, and the
// pause code that holds the bulletin on the caller's screen.
void write_total(TextFileWriter& bulletin, std::uint64_t drops)
{
    write_line(bulletin, 0, kOneSpace);
    write_line(bulletin, kTotalIndent, std::string(kTotal) + count_text(drops));
    write_line(bulletin, 0, kPause);
}

// The column the fixed text would follow: the user line's indent, then the
// name, by the writer's column rule. Control bytes in the name are written
// but take no column, and a CR in it starts the count again from 0, as on
// the screen that shows the bulletin. The count is taken in full and not in
// the writer's eight bits, so that a name past 255 columns still pushes the
// fixed text onto the next line; the user line goes to the writer in one
// piece, so its column is worked out here, before it is written.
std::size_t column_after_name(std::string_view name)
{
    return column_after(kUserIndent, name);
}

// The bytes of a work-file line that name its caller: from the seventh up
// to the first "[" at or after it. None when the line gives no user line:
// no such "[", or it holds "[WC1000]".
std::optional<std::string_view> name_bytes(std::string_view line)
{
    if (line.size() <= kNameStart) {
        return std::nullopt;
    }
    const std::size_t end = line.find(kNameEnd, kNameStart);
    if (end == std::string_view::npos || contains(line, kSkipMarker)) {
        return std::nullopt;
    }
    return line.substr(kNameStart, end - kNameStart);
}

// The user line for a work-file line and its listed name, line ends
// included, in `text`: a bulletin may list millions of drops, and the
// writer's cost is per text more than per byte, so each user line goes to
// it in one piece, built in a buffer used again for every line.
void build_user_line(std::string& text, std::string_view line, std::string_view name)
{
    text.assign(kUserIndent, ' ');
    text.append(name);
    const std::size_t column = column_after_name(name);
    if (column <= kLastNameColumn) {
        text.append(kLastNameColumn - column, ' ');
    } else {
        text.append(kLineEnd);
        text.append(kLastNameColumn, ' ');
    }
    text.append(kDroppedAt);
    text.append(line.substr(0, kTimeLength));
    text.append(kOn);
    text.append(last_bytes(line, kDateLength));
    text.append(kLineEnd);
}

// The body: one user line for every work-file line that names a caller.
// Returns how many it wrote.
std::uint64_t write_user_lines(TextLineReader& work, TextFileWriter& bulletin)
{
    std::uint64_t drops = 0;
    std::string name;
    std::string text;
    while (!at_end(work)) {
        const std::string_view line = read_line(work);
        if (const std::optional<std::string_view> bytes = name_bytes(line)) {
            name.assign(kOneSpace).append(*bytes);
            build_user_line(text, line, name);
            write_text(bulletin, text);
            ++drops;
        }
    }
    return drops;
}

}  // namespace

std::string find_since_date(TextLineReader& work)
{
    while (!at_end(work)) {
        const std::string_view line = read_line(work);
        if (is_dated(line)) {
            return std::string(last_bytes(line, kSinceDateLength));
        }
    }
    return {};
}

std::string listed_name(std::string_view line)
{
    const std::optional<std::string_view> name = name_bytes(line);
    if (!name) {
        return {};
    }
    std::string listed;
    listed.reserve(kOneSpace.size() + name->size());
    listed.append(kOneSpace).append(*name);
    return listed;
}

void write_user_line(TextFileWriter& bulletin, std::string_view line, std::string_view name)
{
    std::string text;
    build_user_line(text, line, name);
    write_text(bulletin, text);
}

std::string count_text(std::uint64_t count)
{
    return std::string(kOneSpace) + std::to_string(count) + std::string(kOneSpace);
}

void write_bulletin(OpenFiles& files, const RunConfig& config)
{
    TextLineReader& first_pass = open_reader(files, kWorkFileName);
    // Created before anything is read for it, so the work file named as the
    // bulletin fails here with the work file still open.
    TextFileWriter& bulletin = create_writer(files, config.bulletin_path);
    const std::string since_date = find_since_date(first_pass);
    close_reader(first_pass);

    TextLineReader& work = open_reader(files, kWorkFileName);
    write_heading(bulletin, since_date);
    const std::uint64_t drops = write_user_lines(work, bulletin);
    write_total(bulletin, drops);
    close_reader(work);
    close_writer(bulletin);
    delete_file(files, kWorkFileName);
}
