// Board folders for running another build of the program beside the Linux
// program (a Windows build under wine, a build for another machine under
// qemu): the sample board, boards with a configuration of their own, the
// boards that fail, and generated logs that every build must read alike.
// Each is laid out in a scratch folder and run, and what the runs leave
// (console bytes, status, every file) is compared.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace test_support {

// The programs of a list that the build hands over, separated by "|".
std::vector<std::string> programs_in(std::string_view list);

// A board folder: file names and their bytes, and the folders in it.
struct Board {
    std::map<std::string, std::string> files;
    std::vector<std::string> folders;
};

// The sample board of examples/board.
Board sample_board();

// The sample board with `config` as talvek.cfg, and more files and folders.
Board board_with(const std::string& config, std::map<std::string, std::string> files = {},
                 std::vector<std::string> folders = {});

// Lays the board out in `folder`, open to every user (wine may run as the
// unprivileged user).
void lay_out(const std::string& folder, const Board& board);

// What a run leaves: its console, its status, and each file in the folder
// with its bytes (a folder as "<folder>").
struct Outcome {
    RunResult run;
    std::map<std::string, std::string> files;
};

std::map<std::string, std::string> files_in(const std::string& folder);

// Runs the program of `options` (the built talvek when it names none) on a
// fresh copy of the board.
Outcome run_on(const Board& board, const RunOptions& options = {});

// The other build's outcome is the Linux program's, byte for byte.
void expect_same(const Outcome& linux_outcome, const Outcome& other_outcome);

// The start of the failure report for `message`, as the console shows it.
std::string report_of(const std::string& message);

// A board that fails, and the message of the report the Linux program gives.
struct FailingBoard {
    std::string config;
    std::string message;
    std::map<std::string, std::string> files;
    std::vector<std::string> folders;

    Board board() const { return board_with(config, files, folders); }
};

std::vector<FailingBoard> failing_boards();

// Boards whose logs are generated from a fixed seed: line ends of every
// kind, NULs, end marks, bytes above 0x7F, lines at and past the line limit,
// logs across the reader's and the bulk path's block edges.
std::vector<Board> generated_boards();

}  // namespace test_support
