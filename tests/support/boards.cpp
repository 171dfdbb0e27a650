/*
 * Builds boards in memory as maps from file name to bytes, lays them out in a scratch folder, runs
 * the program there and gathers its result with the files it left. Boards start from the example
 * board in the source tree, and board_with lays a config and further files over it. run_on carries
 * a board through layout, run and collection, and expect_same compares two such outcomes. The two
 * functions that list boards supply inputs: one those that must fail, each with its message, the
 * other logs drawn from a seeded generator.
 */
#include "support/boards.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>

#include "common/line_reader.h"

namespace test_support {

namespace fs = std::filesystem;

// Splits at each bar and keeps empty names between bars: "a||b" gives three entries, the middle
// one empty. A bar at the very end adds nothing, so "a|" gives one entry, and an empty list gives
// none.
std::vector<std::string> programs_in(std::string_view list)
{
    std::vector<std::string> programs;
    while (!list.empty()) {
        const std::size_t end = list.find('|');
        programs.emplace_back(list.substr(0, end));
        // The last name has no bar after it, and adding 1 to npos would wrap to 0: nothing would
        // be removed and the loop would not end.
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    }
    return programs;
}

// Reads the example folder again at each call, so the caller may change its board freely. Entries
// are all read as files, so that folder must hold no subfolders.
Board sample_board()
{
    Board board;
    for (const fs::directory_entry& entry : fs::directory_iterator(TALVEK_SOURCE_DIR "/examples/board")) {
        board.files[entry.path().filename().string()] = read_file(entry.path().string());
    }
    return board;
}

// The given files go in after the config, so an entry named talvek.cfg among them wins over it.
// Names the example board already has are replaced, and its other files stay.
Board board_with(const std::string& config, std::map<std::string, std::string> files,
                 std::vector<std::string> folders)
{
    Board board = sample_board();
    board.files["talvek.cfg"] = config;
    for (auto& [name, bytes] : files) {
        board.files[name] = std::move(bytes);
    }
    board.folders = std::move(folders);
    return board;
}

void lay_out(const std::string& folder, const Board& board)
{
    fs::permissions(folder, fs::perms::all);
    for (const auto& [name, bytes] : board.files) {
        write_file(folder + "/" + name, bytes);
        // Open to every user, so a run as another user meets no refusal the
        // case did not ask for; but talvek.cfg is writable by its owner
        // alone, as a run by root takes its orders from no other file.
        const fs::perms others_write =
            name == "talvek.cfg" ? fs::perms::group_write | fs::perms::others_write : fs::perms::none;
        // The modes come out as 0644 for talvek.cfg (0777 less 0111 and 0022) and 0666 for the
        // rest. They are set after the write because the mode a new file gets is cut down by the
        // umask, while one set here is not.
        fs::permissions(folder + "/" + name,
                        fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                           fs::perms::others_exec | others_write));
    }
    for (const std::string& name : board.folders) {
        fs::create_directory(folder + "/" + name);
        fs::permissions(folder + "/" + name, fs::perms::all);
    }
}

// Looks at the top level only. A folder stands in the map under a fixed text, so one that appears
// or vanishes is noticed, but a change inside it is not.
std::map<std::string, std::string> files_in(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        files[name] = entry.is_directory() ? "<folder>" : read_file(entry.path().string());
    }
    return files;
}

// The files are read into memory before the function returns, as the scratch directory lasts no
// longer than this call.
Outcome run_on(const Board& board, const RunOptions& options)
{
    ScratchDirectory scratch;
    lay_out(scratch.path(), board);
    Outcome outcome;
    outcome.run = run_talvek(scratch.path(), options);
    outcome.files = files_in(scratch.path());
    return outcome;
}

void expect_same(const Outcome& linux_outcome, const Outcome& other_outcome)
{
    EXPECT_EQ(other_outcome.run.exit_status, linux_outcome.run.exit_status);
    EXPECT_BYTES_EQ(linux_outcome.run.output, other_outcome.run.output);
    // Equal counts here, and each Linux name found below, together prove that both sides hold the
    // same names. A failed ASSERT leaves this function only; the calling test goes on.
    ASSERT_EQ(other_outcome.files.size(), linux_outcome.files.size());
    for (const auto& [name, bytes] : linux_outcome.files) {
        SCOPED_TRACE(name);
        // Asked before at(), which throws for a name that is not there.
        ASSERT_EQ(other_outcome.files.count(name), 1u);
        EXPECT_BYTES_EQ(bytes, other_outcome.files.at(name));
    }
}

// Ends just before the address itself, so this is the start of a report and not the whole of one.
std::string report_of(const std::string& message)
{
    return "\r\n" + message + " in module TALVEK   at address ";
}

std::vector<FailingBoard> failing_boards()
{
    const std::string old_work = "old session\r\nold drop\r\n";
    // Each row gives the config, the message expected, further files and folders. The config names
    // the log on its first line and the bulletin on its second. The second row fails like the
    // first, which has one line only, because a bare \n does not part the two names.
    return {
        {"WILDCAT.LOG\r\n", "Input past end of file", {}, {}},
        {"WILDCAT.LOG\nDROPS.BBS\n", "Input past end of file", {}, {}},
        {"\r\nDROPS.BBS\r\n", "Bad file name or number", {}, {}},
        {"NOLOG.TXT\r\nDROPS.BBS\r\n", "File not found", {{"workfile.dat", old_work}}, {}},
        {"nodir\\WILDCAT.LOG\r\nDROPS.BBS\r\n", "Path not found", {}, {}},
        {"WILDCAT.LOG\r\nnodir\\DROPS.BBS\r\n", "Path not found", {}, {}},
        {"*.LOG\r\nDROPS.BBS\r\n", "Bad file name", {}, {}},
        {"WILDCAT.LOG\r\nDROPS.BBS.OLD\r\n", "Bad file name", {}, {}},
        {"WILDCAT.LOG\r\n" + std::string(130, 'd') + "\r\n", "Bad file name", {}, {}},
        {"WILDCAT.LOG\r\n.\\workfile.dat\r\n", "File already open", {}, {}},
        {"workfile.dat\r\nDROPS.BBS\r\n", "File already open", {{"workfile.dat", old_work}}, {}},
        {"WILDCAT.LOG\r\nKYBD:\r\n", "Bad file mode", {}, {}},
        {"SCRN:\r\nDROPS.BBS\r\n", "Bad file mode", {}, {}},
        {"PIPE:\r\nDROPS.BBS\r\n", "Device unavailable", {}, {}},
        {"Q:WILDCAT.LOG\r\nDROPS.BBS\r\n", "Device unavailable", {}, {}},
        {"WILDCAT.LOG\r\nQ:\\DROPS.BBS\r\n", "Path not found", {}, {}},
        {"LOGS\r\nDROPS.BBS\r\n", "Path/File access error", {}, {"LOGS"}},
        {"WILDCAT.LOG\r\nBULLETIN\r\n", "Path/File access error", {}, {"BULLETIN"}},
        {"LONG.LOG\r\nDROPS.BBS\r\n", "Illegal function call", {{"LONG.LOG", std::string(40'000, 'x')}}, {}},
    };
}

namespace {

// One log of the generated boards: lines drawn from what a board writes
// and from what damages a log, `size` bytes or a little more.
std::string generated_log(std::mt19937& random, std::size_t size, bool end_mark)
{
    // The usual line end stands three times among the eight, so about three lines in eight get it
    // and the others a stray or doubled one.
    const char* const line_ends[] = {"\r\n", "\r\n", "\r\n", "\r", "\n", "\n\r", "\r\r\n", "\n\n\r\n"};
    const char* const names[] = {"JOHN SMITH", "J\x9ARGEN M\x9ALLER", "A", "\xDB\xB0\xB1\xB2 [x] - y", ""};
    std::string log;
    // The count must not be 0, as it is the divisor; results run from 0 to count - 1.
    const auto pick = [&](std::uint32_t count) { return static_cast<std::size_t>(random() % count); };
    while (log.size() < size) {
        const std::size_t hour = pick(24);
        // Times keep two digits on both sides: hour 7 is padded to 07, and minutes run from 10 to
        // 59.
        const std::string time =
            std::string(hour < 10 ? "0" : "") + std::to_string(hour) + ":" + std::to_string(10 + pick(50));
        // Of eight draws two give a session line, one a drop, one damaged bytes, one a long line,
        // and the remaining three plain activity. The line past the limit takes a further draw of
        // one in eight, so about one line in 64.
        switch (pick(8)) {
        case 0:
        case 1:
            log += time + " " + names[pick(std::size(names))] + " [2400 baud, node " +
                   std::to_string(pick(9)) + "] - Logged on Mon, 12-" + std::to_string(10 + pick(19)) + "-26";
            break;
        case 2:
            log += time + " DROPPING CARRIER";
            break;
        case 3:
            // Bytes a damaged log holds: NULs, high bytes, markers cut short.
            for (std::size_t i = 0, n = pick(90); i < n; ++i) {
                const char damaged[] = {'\0', '\x1B', '\xFF', '\x80', 'P', ']', '-', ' ', 'D', '\t'};
                log += damaged[pick(sizeof damaged)];
            }
            break;
        case 4:
            // A long line: now and then one past the limit of 32,766 bytes.
            log += std::string(pick(8) == 0 ? 32'767 : pick(4'000), static_cast<char>('a' + pick(26)));
            break;
        default:
            log += time + "   Read " + std::to_string(pick(99)) + " messages in GAMES";
            break;
        }
        log += line_ends[pick(std::size(line_ends))];
    }
    if (end_mark) {
        log.insert(log.size() - pick(static_cast<std::uint32_t>(log.size() / 2)), 1, '\x1A');
    }
    return log;
}

}  // namespace

// Gives 16 boards, each of the eight sizes without and with the end mark. The sizes lie around
// whole read blocks, where a line may be split between two reads.
std::vector<Board> generated_boards()
{
    constexpr std::size_t kBlock = kReadBlockSize;
    const std::size_t sizes[] = {0, 1, 700, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + 17, 3 * kBlock - 5};
    // The fixed seed repeats the same logs at each run of a build. One generator serves all boards
    // in turn, so a size added or a draw changed alters the logs after it too.
    std::mt19937 random(20261225);
    std::vector<Board> boards;
    for (const std::size_t size : sizes) {
        for (const bool end_mark : {false, true}) {
            Board board = board_with("WILDCAT.LOG\r\nDROPS.BBS\r\n");
            // Size 0 skips the generator: placing an end mark in an empty log would divide by 0.
            // Both boards of that size are therefore alike.
            board.files["WILDCAT.LOG"] = size == 0 ? std::string() : generated_log(random, size, end_mark);
            boards.push_back(std::move(board));
        }
    }
    return boards;
}

}  // namespace test_support
