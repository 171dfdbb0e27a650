// What another run, another user or a signal may do to a run on the board,
// at moments made certain: a run is held at a chosen call by the shim's
// hold= rule (it waits at a named pipe until the test lets it go on), or
// reads its log from a named pipe the test fills. Meanwhile a second run
// starts, a link is planted, or a signal ends the run; afterwards the
// bulletin must be last night's whole or the new one whole, and nothing
// must have been written where it should not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "fault_board.h"
#include "support/expected_bulletin.h"
#include "support/test_support.h"

namespace fault_suite {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPermissionDenied = "Permission denied";
constexpr const char* kHoldPipe = "hold.pipe";
constexpr const char* kFirstOutput = "first.txt";

// A run in the background, held by the shim at the call `rule` picks until
// let_go; held() is true once it waits there.
class HeldRun {
public:
    HeldRun(const std::string& directory, const std::string& rule) : pipe_(directory + "/" + kHoldPipe)
    {
        if (::mkfifo(pipe_.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo failed");
        }
        run_ = test_support::start_talvek(directory, kFirstOutput,
                                          test_support::fault_environment(rule + ",hold=" + pipe_));
        hold_ = test_support::open_pipe_for_writing(pipe_, run_);
    }
    ~HeldRun()
    {
        let_go();
        if (!ended_) {
            (void)test_support::wait_for(run_, 20);
        }
        std::error_code ignored;
        fs::remove(pipe_, ignored);
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    bool held() const { return hold_ >= 0; }
    void let_go()
    {
        if (hold_ >= 0) {
            ::close(hold_);
            hold_ = -1;
        }
    }
    int finish()
    {
        let_go();
        ended_ = true;
        return test_support::wait_for(run_, 60);
    }
    int end_with(int signal)
    {
        ended_ = true;
        const int ended_by = test_support::end_with_signal(run_, signal);
        let_go();
        return ended_by;
    }

private:
    std::string pipe_;
    test_support::BackgroundRun run_;
    int hold_ = -1;
    bool ended_ = false;
};

void expect_complete_board(const std::string& directory)
{
    const Outcome after = run_in(directory);
    EXPECT_EQ(after.exit_status, kExitDone);
    EXPECT_EQ(after.bulletin, clean_run().bulletin);
    EXPECT_FALSE(after.work.has_value());
    EXPECT_FALSE(after.replacement.has_value());
}

// At every step where a run once closed the work file, and with its new
// bulletin complete but not yet in place, a second run in the same board
// folder is refused with 70 and changes nothing; the first then completes
// exactly as if alone.
TEST(RunsHeldApart, SecondRunAtEveryGapIsRefusedAndChangesNothing)
{
    struct Gap {
        const char* name;
        const char* rule;
        bool replaced;  // the new bulletin already in place there
    };
    const Gap gaps[] = {
        {"after the scan closed the work file", "call=open,path=workfile.dat", false},
        {"between the two passes over the work file", "call=open,path=workfile.dat,nth=2", false},
        {"new bulletin complete, not yet in place", "call=rename", false},
        {"bulletin in place, work file not yet removed", "call=unlink,path=workfile.dat", true},
    };
    for (const Gap& gap : gaps) {
        SCOPED_TRACE(gap.name);
        test_support::ScratchDirectory scratch;
        lay_out_board(scratch.path());
        HeldRun first(scratch.path(), gap.rule);
        ASSERT_TRUE(first.held());
        const std::string work = test_support::read_file(scratch.file(kWorkName));
        const std::string bulletin = test_support::read_file(scratch.file(kBulletinName));
        EXPECT_EQ(bulletin, gap.replaced ? *clean_run().bulletin : kOldBulletin);

        const Outcome second = run_in(scratch.path());
        EXPECT_EQ(second.exit_status, kExitFailed);
        EXPECT_BYTES_EQ(console_through(Stage::scanning) + report_line(kPermissionDenied),
                        masked_locations(second.output));
        EXPECT_EQ(second.work, work);
        EXPECT_EQ(second.bulletin, bulletin);

        EXPECT_EQ(first.finish(), kExitDone);
        EXPECT_BYTES_EQ(clean_run().output, test_support::read_file(scratch.file(kFirstOutput)));
        EXPECT_FALSE(test_support::file_exists(scratch.file(kWorkName)));
        EXPECT_EQ(test_support::read_file(scratch.file(kBulletinName)), *clean_run().bulletin);
        EXPECT_FALSE(test_support::file_exists(scratch.file(kReplacementName)));
    }
}

// Runs started together in one board folder, round after round: whatever
// the timing, each run completes or is refused with 70, and the bulletin is
// never left anything but whole. make bench runs many more rounds, and
// more runs at once (TALVEK_STRESS_ROUNDS, TALVEK_STRESS_RUNS).
int from_environment(const char* name, int otherwise)
{
    const char* given = std::getenv(name);
    return given != nullptr ? std::atoi(given) : otherwise;
}

TEST(RunsHeldApart, ManyRoundsOfRunsAtOnce)
{
    const int rounds = from_environment("TALVEK_STRESS_ROUNDS", 40);
    const int runs = from_environment("TALVEK_STRESS_RUNS", 2);
    const std::string refused = console_through(Stage::scanning) + report_line(kPermissionDenied);
    int completed = 0;
    int refused_with_70 = 0;
    int failed_otherwise = 0;
    int spoiled_bulletins = 0;
    for (int round = 0; round < rounds; ++round) {
        test_support::ScratchDirectory scratch;
        lay_out_board(scratch.path());
        std::vector<test_support::BackgroundRun> started;
        for (int run = 0; run < runs; ++run) {
            started.push_back(
                test_support::start_talvek(scratch.path(), "run" + std::to_string(run) + ".txt"));
        }
        int completed_this_round = 0;
        for (int run = 0; run < runs; ++run) {
            const int status = test_support::wait_for(started[static_cast<std::size_t>(run)]);
            const std::string output =
                test_support::read_file(scratch.file("run" + std::to_string(run) + ".txt"));
            if (status == kExitDone && output == clean_run().output) {
                ++completed_this_round;
            } else if (status == kExitFailed && masked_locations(output) == refused) {
                ++refused_with_70;
            } else {
                ++failed_otherwise;
            }
        }
        completed += completed_this_round;
        const bool whole = completed_this_round > 0 &&
                           test_support::read_file(scratch.file(kBulletinName)) == *clean_run().bulletin &&
                           !test_support::file_exists(scratch.file(kWorkName)) &&
                           !test_support::file_exists(scratch.file(kReplacementName));
        spoiled_bulletins += whole ? 0 : 1;
    }
    std::cout << "[ runs at once ] " << rounds << " rounds of " << runs << " runs: " << completed
              << " completed, " << refused_with_70 << " refused with 70, " << failed_otherwise
              << " failing otherwise; " << spoiled_bulletins << " rounds leaving the bulletin not whole\n";
    ::testing::Test::RecordProperty("failed_otherwise", failed_otherwise);
    EXPECT_EQ(failed_otherwise, 0);
    EXPECT_EQ(spoiled_bulletins, 0);
}

// A signal that ends a run at a chosen moment of its bulletin stage, or of
// its scan: last night's bulletin is there whole all the while and after,
// and the next run completes, replacing a new bulletin left unfinished.
TEST(KilledRun, OldBulletinStaysWholeAndTheNextRunCompletes)
{
    struct Moment {
        const char* name;
        const char* rule;
    };
    const Moment moments[] = {
        {"reading the work file", "call=read,path=workfile.dat,nth=2"},
        {"new bulletin written, not yet closed", "call=close,path=.DROPS.BBS.new"},
        {"new bulletin closed, not yet in place", "call=rename"},
    };
    const int signals[] = {SIGKILL, SIGTERM, SIGHUP, SIGINT, SIGQUIT};
    for (const Moment& moment : moments) {
        for (const int signal : signals) {
            SCOPED_TRACE(std::string(moment.name) + ", signal " + std::to_string(signal));
            test_support::ScratchDirectory scratch;
            lay_out_board(scratch.path());
            HeldRun run(scratch.path(), moment.rule);
            ASSERT_TRUE(run.held());
            EXPECT_EQ(test_support::read_file(scratch.file(kBulletinName)), kOldBulletin);
            EXPECT_EQ(run.end_with(signal), signal);
            EXPECT_EQ(test_support::read_file(scratch.file(kBulletinName)), kOldBulletin);
            expect_complete_board(scratch.path());
        }
    }
}

TEST(KilledRun, KilledInTheMiddleOfItsScanLeavesTheBulletin)
{
    test_support::ScratchDirectory scratch;
    lay_out_board(scratch.path());
    fs::remove(scratch.file(kLogName));
    const int log = test_support::make_fed_pipe(scratch.file(kLogName));
    ASSERT_GE(log, 0);
    const test_support::BackgroundRun run = test_support::start_talvek(scratch.path(), kFirstOutput);
    EXPECT_TRUE(test_support::write_all(log, kLog));
    ASSERT_TRUE(
        test_support::wait_for_size(scratch.file(kFirstOutput), console_through(Stage::scanning).size()));
    EXPECT_EQ(test_support::end_with_signal(run, SIGTERM), SIGTERM);
    ::close(log);
    EXPECT_EQ(test_support::read_file(scratch.file(kBulletinName)), kOldBulletin);
    fs::remove(scratch.file(kLogName));
    test_support::write_file(scratch.file(kLogName), kLog);
    expect_complete_board(scratch.path());
}

// A reader of the bulletin during a run, as the board showing it to a
// caller: every time it looks, last night's bulletin whole or the new one
// whole, never an empty or a partial file.
TEST(KilledRun, ReaderOfTheBulletinNeverSeesItEmptyOrPartial)
{
    test_support::ScratchDirectory scratch;
    lay_out_board(scratch.path());
    const test_support::BackgroundRun run = test_support::start_talvek(scratch.path(), kFirstOutput);
    int looks = 0;
    int neither = 0;
    int status = -1;
    constexpr int kMostLooks = 1'000'000;
    while (looks < kMostLooks) {
        const std::string seen = test_support::read_file(scratch.file(kBulletinName));
        ++looks;
        neither += seen == kOldBulletin || seen == *clean_run().bulletin ? 0 : 1;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(run.process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0) {
            break;
        }
    }
    status = test_support::wait_for(run);
    EXPECT_EQ(status, kExitDone);
    EXPECT_EQ(neither, 0) << "of " << looks << " looks";
    EXPECT_EQ(test_support::read_file(scratch.file(kBulletinName)), *clean_run().bulletin);
}

// Links planted in the board folder, as another user who may write there
// would plant them: the run never writes through one that user made, and
// never opens the work file through any link.
class PlantedLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root, to plant links owned by another user";
        }
        fs::create_directory(scratch.file("elsewhere"));
        lay_out_afresh();
    }

    // The board laid out afresh, with no link left from a case before.
    void lay_out_afresh()
    {
        fs::remove(scratch.file(kWorkName));
        fs::remove(scratch.file(kBulletinName));
        lay_out_board(scratch.path());
        test_support::write_file(scratch.file(kSecret), kSecretBytes);
    }

    // A link at `name` leading to `target`, owned by `owner`.
    void plant(const char* name, const std::string& target, unsigned owner)
    {
        fs::remove(scratch.file(name));
        ASSERT_EQ(::symlink(target.c_str(), scratch.file(name).c_str()), 0);
        ASSERT_EQ(::lchown(scratch.file(name).c_str(), owner, owner), 0);
    }

    bool is_link(const char* name) const { return fs::is_symlink(scratch.file(name)); }

    static constexpr const char* kSecret = "elsewhere/secret.txt";
    static constexpr const char* kSecretBytes = "root's own file\r\n";
    test_support::ScratchDirectory scratch;
};

TEST_F(PlantedLinks, WorkFileLinkIsRefusedWhoeverMadeIt)
{
    struct Case {
        const char* name;
        std::string target;
        unsigned owner;
    };
    const Case cases[] = {
        {"to a file elsewhere, by another user", scratch.file(kSecret), test_support::kNobodyUser},
        {"to a file elsewhere, by root", scratch.file(kSecret), 0},
        {"to the bulletin, by another user", kBulletinName, test_support::kNobodyUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lay_out_afresh();
        plant(kWorkName, c.target, c.owner);
        const Outcome outcome = run_in(scratch.path());
        EXPECT_EQ(outcome.exit_status, kExitFailed);
        EXPECT_BYTES_EQ(console_through(Stage::scanning) + report_line(kPermissionDenied),
                        masked_locations(outcome.output));
        EXPECT_TRUE(is_link(kWorkName));
        EXPECT_EQ(test_support::read_file(scratch.file(kSecret)), kSecretBytes);
        EXPECT_EQ(test_support::read_file(scratch.file(kBulletinName)), kOldBulletin);
    }
}

// The work file put in place as a link between the scan and the bulletin
// stage: not read through, so nothing of the file it leads to can reach the
// bulletin.
TEST_F(PlantedLinks, WorkFileLinkedBetweenTheStagesIsNotRead)
{
    HeldRun run(scratch.path(), "call=open,path=workfile.dat");
    ASSERT_TRUE(run.held());
    test_support::write_file(scratch.file(kSecret), "10:00 ROOT'S SECRET [1] - Mon, 12-21-26\r\n");
    plant(kWorkName, scratch.file(kSecret), test_support::kNobodyUser);
    EXPECT_EQ(run.finish(), kExitFailed);
    EXPECT_BYTES_EQ(console_through(Stage::creating) + report_line(kPermissionDenied),
                    masked_locations(test_support::read_file(scratch.file(kFirstOutput))));
    EXPECT_TRUE(is_link(kWorkName));
    EXPECT_EQ(test_support::read_file(scratch.file(kBulletinName)), kOldBulletin);
}

// What stands at the new bulletin's name before the run: a link another
// user planted there is removed, never written through; a new bulletin
// another run is writing (its lock held) is that run's, and refused with 70.
TEST_F(PlantedLinks, NothingAtTheNewBulletinsNameIsWrittenThrough)
{
    plant(kReplacementName, scratch.file(kSecret), test_support::kNobodyUser);
    const Outcome linked = run_in(scratch.path());
    EXPECT_EQ(linked.exit_status, kExitDone);
    EXPECT_EQ(linked.bulletin, clean_run().bulletin);
    EXPECT_FALSE(linked.replacement.has_value());
    EXPECT_FALSE(fs::is_symlink(scratch.file(kReplacementName)));
    EXPECT_EQ(test_support::read_file(scratch.file(kSecret)), kSecretBytes);

    lay_out_afresh();
    test_support::write_file(scratch.file(kReplacementName), "another run's\r\n");
    const int held = ::open(scratch.file(kReplacementName).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const Outcome refused = run_in(scratch.path());
    ::close(held);
    EXPECT_EQ(refused.exit_status, kExitFailed);
    EXPECT_BYTES_EQ(console_through(Stage::creating) + report_line(kPermissionDenied),
                    masked_locations(refused.output));
    EXPECT_EQ(refused.bulletin, kOldBulletin);
    EXPECT_EQ(refused.replacement, "another run's\r\n");
}

// A folder on the log's or the bulletin's path swapped for another user's
// link to root's folder while the run is held at the very call it makes in
// that folder, its walk down the path done: the call is made in the folder
// walked, never through the link. Swapped after the new bulletin's create,
// the walk of its rename meets another user's link, and the replace is
// refused: nothing is put in place, the old bulletin stays.
TEST_F(PlantedLinks, FolderSwappedForALinkAfterTheWalkIsNotFollowed)
{
    struct Case {
        const char* name;
        const char* rule;
        const char* folder;   // the one swapped
        const char* refusal;  // the report; none: the run completes
    };
    const Case cases[] = {
        {"the log's folder, as the log is opened", "call=open,path=LOGS/BBS.LOG", "LOGS", nullptr},
        {"the bulletin's folder, as the new bulletin is created there", "call=create,path=PUB/.DROPS.BBS.new",
         "PUB", "Path/File access error"},
        {"the bulletin's folder, as the new bulletin is renamed into place",
         "call=rename,path=PUB/.DROPS.BBS.new", "PUB", nullptr},
    };
    const std::string roots_log = test_support::crlf_lines(
        {"10:00 ROOT'S SECRET [1] - Logged on Mon, 12-21-26", "10:05 DROPPING CARRIER"});
    const auto roots_files_untouched = [&] {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(scratch.file("elsewhere"))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{kLogName, kBulletinName, "secret.txt"}));
        EXPECT_EQ(test_support::read_file(scratch.file("elsewhere/BBS.LOG")), roots_log);
        EXPECT_EQ(test_support::read_file(scratch.file("elsewhere/DROPS.BBS")), kSecretBytes);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lay_out_afresh();
        for (const char* folder : {"LOGS", "PUB", "LOGS.old", "PUB.old"}) {
            fs::remove_all(scratch.file(folder));
        }
        fs::create_directory(scratch.file("LOGS"));
        fs::create_directory(scratch.file("PUB"));
        fs::rename(scratch.file(kLogName), scratch.file("LOGS/BBS.LOG"));
        fs::rename(scratch.file(kBulletinName), scratch.file("PUB/DROPS.BBS"));
        test_support::write_file(scratch.file(kConfigName),
                                 test_support::crlf_lines({"LOGS/BBS.LOG", "PUB/DROPS.BBS"}));
        test_support::write_file(scratch.file("elsewhere/BBS.LOG"), roots_log);
        test_support::write_file(scratch.file("elsewhere/DROPS.BBS"), kSecretBytes);

        HeldRun run(scratch.path(), c.rule);
        ASSERT_TRUE(run.held());
        const std::string moved = std::string(c.folder) + ".old";
        fs::rename(scratch.file(c.folder), scratch.file(moved));
        plant(c.folder, scratch.file("elsewhere"), test_support::kNobodyUser);
        const int status = run.finish();

        const std::string output = masked_locations(test_support::read_file(scratch.file(kFirstOutput)));
        const std::string bulletin =
            scratch.file(std::string(c.folder == std::string("PUB") ? moved : "PUB") + "/" + kBulletinName);
        if (c.refusal == nullptr) {
            EXPECT_EQ(status, kExitDone) << test_support::show_bytes(output);
            EXPECT_EQ(test_support::read_file(bulletin), *clean_run().bulletin);
        } else {
            EXPECT_EQ(status, kExitFailed);
            EXPECT_TRUE(output.ends_with(report_line(c.refusal))) << test_support::show_bytes(output);
            EXPECT_EQ(test_support::read_file(bulletin), kOldBulletin);
        }
        EXPECT_TRUE(is_link(c.folder));
        roots_files_untouched();
    }
}

TEST_F(PlantedLinks, BulletinLinkIsFollowedOnlyWhenTheRunningUserOrRootMadeIt)
{
    struct Case {
        const char* name;
        unsigned owner;
        bool unprivileged;  // the run made as the other user
        bool replaced;
    };
    const Case cases[] = {
        {"made by another user, run as root", test_support::kNobodyUser, false, false},
        {"made by root, run as root", 0, false, true},
        {"made by root, run as the other user", 0, true, true},
        {"made by the other user, run as that user", test_support::kNobodyUser, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lay_out_afresh();
        plant(kBulletinName, scratch.file(kSecret), c.owner);
        test_support::RunOptions options;
        if (c.unprivileged) {
            // The board and the folder the link leads to, open to that user.
            for (const std::string& path : {scratch.path(), scratch.file("elsewhere")}) {
                fs::permissions(path, fs::perms::all);
            }
            for (const char* name : {kWorkName, kSecret}) {
                fs::permissions(scratch.file(name), fs::perms::all);
            }
            options.unprivileged = true;
        }
        const Outcome outcome = run_in(scratch.path(), options);
        EXPECT_TRUE(is_link(kBulletinName));
        EXPECT_FALSE(test_support::file_exists(scratch.file("elsewhere/.secret.txt.new")));
        if (c.replaced) {
            EXPECT_EQ(outcome.exit_status, kExitDone);
            EXPECT_EQ(test_support::read_file(scratch.file(kSecret)), *clean_run().bulletin);
        } else {
            EXPECT_EQ(outcome.exit_status, kExitFailed);
            EXPECT_BYTES_EQ(console_through(Stage::creating) + report_line(kPermissionDenied),
                            masked_locations(outcome.output));
            EXPECT_EQ(test_support::read_file(scratch.file(kSecret)), kSecretBytes);
            EXPECT_EQ(outcome.work, kWork);
        }
    }
}

}  // namespace
}  // namespace fault_suite
