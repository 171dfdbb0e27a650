// The loop over every failure point of a run on the board: a clean run,
// logged by the shim, lists every file operation; then the run is made again
// and again with the 1st, the 2nd, the 3rd ... of them failing, once for that
// one call and once for every call of its kind from then on. After each, the
// promises of a failed run must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "fault_board.h"
#include "support/test_support.h"

namespace fault_suite {
namespace {

constexpr const char* kScreen = "/dev/tty";
constexpr const char* kDeviceError = "Device I/O error";
constexpr const char* kBadRecord = "Bad record number";

struct Operation {
    std::string call;
    std::string path;
    std::size_t nth = 0;  // its place among the operations of its call
};

std::vector<Operation> logged_operations(const std::string& log)
{
    std::vector<Operation> operations;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        Operation operation{line.substr(0, space), line.substr(space + 1)};
        operation.nth = static_cast<std::size_t>(
            std::count_if(operations.begin(), operations.end(),
                          [&](const Operation& earlier) { return earlier.call == operation.call; }) +
            1);
        operations.push_back(operation);
    }
    return operations;
}

// The run as its operations go: which step each one belongs to and which
// files are open at each.
class RunOperations {
public:
    explicit RunOperations(std::vector<Operation> operations) : operations_(std::move(operations)) {}

    std::size_t size() const { return operations_.size(); }
    const Operation& at(std::size_t index) const { return operations_[index]; }

    std::size_t first(const std::string& call, const std::string& path) const
    {
        for (std::size_t index = 0; index < operations_.size(); ++index) {
            if (operations_[index].call == call && operations_[index].path == path) {
                return index;
            }
        }
        ADD_FAILURE() << "no " << call << " " << path << " in the run";
        return operations_.size();
    }

    // The operation that really fails when the index-th does: a failed
    // clearing of the screen is passed over by the program, and so are the
    // open, the reads and the close of the old bulletin for the look at what
    // it holds (a file that cannot be read is replaced as before), its close
    // once the new one stands in its place, and the open and close of the
    // board folder for its flush after the rename, so a lasting fault first
    // shows at the next call of its kind on a file.
    std::optional<std::size_t> effective_failure(std::size_t index, bool lasting) const
    {
        for (std::size_t at = index; at < operations_.size(); ++at) {
            const Operation& operation = operations_[at];
            const bool passed_over =
                operation.path == kScreen ||
                (operation.path == kBulletinName &&
                 (operation.call == "close" || operation.call == "open" || operation.call == "read")) ||
                (operation.path == kBoardFolder && operation.call != "opendir" && after_replacing(at));
            if (!passed_over && operation.call == operations_[index].call) {
                return at;
            }
            if (!lasting) {
                break;
            }
        }
        return std::nullopt;
    }

    Stage stage_of(std::size_t index) const
    {
        if (index < first("open", kBoardFolder)) {
            return Stage::banner;
        }
        return index < first("open", kWorkName) ? Stage::scanning : Stage::creating;
    }

    // Whether the index-th operation comes after the new bulletin took the
    // old one's place.
    bool after_replacing(std::size_t index) const { return index > first("rename", kReplacementName); }

    // Files the report closes, open just before the index-th operation, less
    // the one that operation closes: closing releases the file before a
    // failing seek or close is raised. The report closes no bulletin: the
    // new one is removed and the old one closed, as they are. Two readers
    // of one file count twice.
    std::multiset<std::string> open_files(std::size_t index, bool writers_only) const
    {
        std::multiset<std::string> open;
        for (std::size_t at = 0; at <= index; ++at) {
            const Operation& operation = operations_[at];
            const bool reported = operation.path != kScreen && operation.path != kBoardFolder &&
                                  operation.path != kBulletinName && operation.path != kReplacementName;
            if (operation.call == "close" || (at == index && operation.call == "lseek")) {
                if (const auto found = open.find(operation.path); found != open.end()) {
                    open.erase(found);
                }
            } else if (at < index && reported &&
                       (operation.call == "create" || (operation.call == "open" && !writers_only))) {
                open.insert(operation.path);
            }
        }
        return open;
    }

private:
    std::vector<Operation> operations_;
};

// How many report lines the report's own closing adds when every call of
// the failing kind fails from then on: every close, every seek at the end
// of a writer, and at most one flush per writer.
struct ExtraLines {
    std::size_t least = 0;
    std::size_t most = 0;
};

ExtraLines extra_lines(const RunOperations& run, std::size_t failing, bool lasting)
{
    if (!lasting) {
        return {};
    }
    const std::string& call = run.at(failing).call;
    if (call == "close") {
        const std::size_t open = run.open_files(failing, false).size();
        return {open, open};
    }
    if (call == "lseek") {
        const std::size_t writers = run.open_files(failing, true).size();
        return {writers, writers};
    }
    if (call == "write") {
        return {0, run.open_files(failing, true).size()};
    }
    return {};
}

void expect_failed_run(const RunOperations& run, std::size_t failing, bool lasting, const Outcome& outcome)
{
    EXPECT_EQ(outcome.exit_status, kExitFailed);
    const std::string message = run.at(failing).call == "lseek" ? kBadRecord : kDeviceError;
    const std::string console = console_through(run.stage_of(failing));
    const std::string shown = masked_locations(outcome.output);
    ASSERT_TRUE(shown.starts_with(console)) << test_support::show_bytes(shown);
    // Nothing after the report: no later step wrote to the console.
    const std::string reports = shown.substr(console.size());
    const ExtraLines extra = extra_lines(run, failing, lasting);
    bool matched = false;
    for (std::size_t lines = 1 + extra.least; lines <= 1 + extra.most && !matched; ++lines) {
        std::string expected;
        for (std::size_t line = 0; line < lines; ++line) {
            expected += report_line(message);
        }
        matched = reports == expected;
    }
    EXPECT_TRUE(matched) << "report lines: " << test_support::show_bytes(reports);

    EXPECT_EQ(outcome.config, kConfig);
    EXPECT_EQ(outcome.log, kLog);
    ASSERT_TRUE(outcome.work.has_value()) << "the work file was deleted";
    ASSERT_TRUE(outcome.bulletin.has_value()) << "the bulletin was deleted";
    if (failing <= run.first("create", kWorkName)) {
        EXPECT_BYTES_EQ(kOldWork, *outcome.work);
    } else {
        EXPECT_TRUE(is_prefix(*outcome.work, kWork)) << test_support::show_bytes(*outcome.work);
    }
    // The bulletin is replaced whole or not at all, and a new one left
    // unfinished is removed.
    EXPECT_BYTES_EQ(run.after_replacing(failing) ? *clean_run().bulletin : kOldBulletin, *outcome.bulletin);
    EXPECT_FALSE(outcome.replacement.has_value()) << "the new bulletin was left unfinished";
}

void expect_complete_run(const Outcome& outcome)
{
    EXPECT_EQ(outcome.exit_status, kExitDone);
    EXPECT_BYTES_EQ(clean_run().output, outcome.output);
    EXPECT_FALSE(outcome.work.has_value());
    EXPECT_EQ(outcome.bulletin, clean_run().bulletin);
}

RunOperations operations_of_a_clean_run()
{
    test_support::ScratchDirectory scratch;
    const std::string log = scratch.file("faults.log");
    const Outcome outcome = run_board(scratch.path(), "", log);
    EXPECT_EQ(outcome.exit_status, kExitDone);
    return RunOperations(logged_operations(test_support::read_file(log)));
}

TEST(FailurePoints, EveryOperationOfARunFailsOnceAndLasting)
{
    ASSERT_NO_FATAL_FAILURE(assert_clean_run_completed());
    const RunOperations run = operations_of_a_clean_run();
    ASSERT_GT(run.size(), 20u);
    std::size_t covered = 0;
    for (const bool lasting : {false, true}) {
        for (std::size_t index = 0; index < run.size(); ++index) {
            const Operation& operation = run.at(index);
            const std::string rules = "call=" + operation.call + ",nth=" + std::to_string(operation.nth) +
                                      (lasting ? ",lasting=1" : "");
            SCOPED_TRACE(rules + " (" + operation.call + " " + operation.path + ")");
            test_support::ScratchDirectory scratch;
            const Outcome outcome = run_board(scratch.path(), rules);
            const std::optional<std::size_t> failing = run.effective_failure(index, lasting);
            if (failing) {
                expect_failed_run(run, *failing, lasting, outcome);
            } else {
                expect_complete_run(outcome);
            }
            ++covered;
        }
    }
    std::cout << "[ failure points ] " << run.size() << " operations, " << covered
              << " faulty runs (each failed once and lasting)\n";
    ::testing::Test::RecordProperty("failure_points", static_cast<int>(run.size()));
}

}  // namespace
}  // namespace fault_suite
