// The programs built for other machines (64-bit and 32-bit ARM, a
// big-endian machine) run under qemu in a board folder, and the Linux
// program in a copy of the same folder: the console bytes, the exit status
// and every file left behind must be the same, failure addresses included,
// and talvek-view beside each shows every display file as the Linux viewer
// does.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/boards.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Board;
using test_support::Outcome;
using test_support::RunResult;
using test_support::show_bytes;

constexpr int kDone = 0;
constexpr int kFailed = 1;

std::vector<std::string> cross_programs()
{
    return test_support::programs_in(TALVEK_CROSS_PROGRAMS);
}

// Each program is a parameter: its build folder names the machine.
class CrossRuns : public ::testing::TestWithParam<std::string> {
protected:
    test_support::RunOptions under_qemu(const std::string& program) const
    {
        test_support::RunOptions options;
        options.command = {TALVEK_QEMU_RUN, program};
        return options;
    }
    Outcome run_here(const Board& board) const { return test_support::run_on(board, under_qemu(GetParam())); }
};

// The sample board, and the log read from standard input (empty here).
TEST_P(CrossRuns, CompleteRunsAsOnLinux)
{
    for (const Board& board :
         {test_support::sample_board(), test_support::board_with("KYBD:\r\nDROPS.BBS\r\n")}) {
        SCOPED_TRACE(show_bytes(board.files.at("talvek.cfg")));
        const Outcome linux_outcome = test_support::run_on(board);
        ASSERT_EQ(linux_outcome.run.exit_status, kDone) << show_bytes(linux_outcome.run.output);
        ASSERT_EQ(linux_outcome.files.count("DROPS.BBS"), 1u);
        test_support::expect_same(linux_outcome, run_here(board));
    }
}

TEST_P(CrossRuns, FailingBoardsAsOnLinux)
{
    for (const test_support::FailingBoard& failing : test_support::failing_boards()) {
        SCOPED_TRACE(show_bytes(failing.config));
        const Outcome linux_outcome = test_support::run_on(failing.board());
        ASSERT_EQ(linux_outcome.run.exit_status, kFailed);
        ASSERT_NE(linux_outcome.run.output.find(test_support::report_of(failing.message)), std::string::npos)
            << show_bytes(linux_outcome.run.output);
        test_support::expect_same(linux_outcome, run_here(failing.board()));
    }
}

// Complete runs and failed ones among them (a line past the limit).
TEST_P(CrossRuns, GeneratedBoardsAsOnLinux)
{
    int board_number = 0;
    int complete = 0;
    for (const Board& board : test_support::generated_boards()) {
        SCOPED_TRACE("generated board " + std::to_string(board_number++));
        const Outcome linux_outcome = test_support::run_on(board);
        complete += linux_outcome.run.exit_status == kDone ? 1 : 0;
        test_support::expect_same(linux_outcome, run_here(board));
    }
    EXPECT_GT(complete, 0);
    EXPECT_LT(complete, board_number);
}

// The machine's own character converters (glibc's gconv modules), which
// the viewer shows code page 437 through, come with its C library; the
// cross packages do not carry them. A program linked statically (one with
// no program interpreter) carries its own code page instead.
bool has_converters(const std::string& program)
{
    test_support::RunOptions headers;
    headers.command = {"/usr/bin/readelf", "--program-headers", program};
    const RunResult program_headers = test_support::run_talvek(".", headers);
    if (program_headers.exit_status == 0 && program_headers.output.find("INTERP") == std::string::npos) {
        return true;
    }
    test_support::RunOptions asked;
    asked.command = {TALVEK_QEMU_RUN, "--target", program};
    std::string target = test_support::run_talvek(".", asked).output;
    while (!target.empty() && target.back() == '\n') {
        target.pop_back();
    }
    return fs::exists("/usr/lib/" + target + "/gconv/IBM437.so");
}

// Every display file of the viewer's cases, in each form.
TEST_P(CrossRuns, ViewerShowsDisplayFilesAsOnLinux)
{
    if (!has_converters(GetParam())) {
        GTEST_SKIP() << "this machine has no character converters for " << GetParam();
    }
    const std::string viewer = (fs::path(GetParam()).parent_path() / "talvek-view").string();
    const std::vector<std::vector<std::string>> forms = {{}, {"--color=always"}, {"--html"}};
    const Board board = [] {
        Board cases;
        for (const fs::directory_entry& entry :
             fs::directory_iterator(TALVEK_SOURCE_DIR "/tests/view/cases")) {
            cases.files[entry.path().filename().string()] = test_support::read_file(entry.path().string());
        }
        return cases;
    }();
    ASSERT_FALSE(board.files.empty());
    test_support::ScratchDirectory scratch;
    test_support::lay_out(scratch.path(), board);
    for (const auto& [file, bytes] : board.files) {
        for (const std::vector<std::string>& form : forms) {
            SCOPED_TRACE(file + (form.empty() ? "" : " " + form.front()));
            test_support::RunOptions linux_options;
            linux_options.command = {TALVEK_VIEW_BINARY};
            linux_options.arguments = form;
            linux_options.arguments.push_back(file);
            test_support::RunOptions options = under_qemu(viewer);
            options.arguments = linux_options.arguments;
            const RunResult linux_run = test_support::run_talvek(scratch.path(), linux_options);
            const RunResult run = test_support::run_talvek(scratch.path(), options);
            EXPECT_EQ(linux_run.exit_status, kDone);
            EXPECT_EQ(run.exit_status, linux_run.exit_status);
            EXPECT_BYTES_EQ(linux_run.output, run.output);
        }
    }
}

std::string machine_of(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = fs::path(info.param).parent_path().filename().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Machines, CrossRuns, ::testing::ValuesIn(cross_programs()), machine_of);

}  // namespace
