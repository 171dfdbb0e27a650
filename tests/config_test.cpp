/*
 * Checks how the two-line configuration file is read: which bytes become the log and bulletin
 * paths, which files fail and with what number, and how long the file counts as open. Each test
 * writes the file by its relative name into a scratch directory, then reads it through an
 * OpenFiles table. A successful read is handed to close_config.
 */
#include "report/config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/open_files.h"
#include "common/run_failure.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

class ConfigTest : public ::testing::Test {
protected:
    OpenFiles files;
    test_support::ScratchDirectory scratch;
};

TEST_F(ConfigTest, TwoPathsExactlyAsWritten)
{
    struct Case {
        std::string name;
        std::string file;
        std::string log_path;
        std::string bulletin_path;
    };
    const std::vector<Case> cases = {
        {"CR LF line ends", "C:\\WILDCAT\\WILDCAT.LOG\r\nC:\\WILDCAT\\DROPS.BBS\r\n",
         "C:\\WILDCAT\\WILDCAT.LOG", "C:\\WILDCAT\\DROPS.BBS"},
        {"second line without line end", "bbs.log\r\ndrops.bbs", "bbs.log", "drops.bbs"},
        {"empty first line", "\r\ndrops.bbs\r\n", "", "drops.bbs"},
        {"spaces and tabs kept, case kept", "  Bbs.Log \t\r\n\tdrops.bbs  \r\n", "  Bbs.Log \t",
         "\tdrops.bbs  "},
        {"third and further lines ignored", "a\r\nb\r\n\x1A\r\nwhatever\n\r\n", "a", "b"},
        {"CR alone ends a line", "a\rb\r", "a", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::write_file(kConfigFileName, c.file);
        const ConfigRead read = read_config(files);
        // One table serves all the cases, so each read is closed before the next case rewrites and
        // reopens the same name. The paths in read.config are still used after the close.
        close_config(read);
        const RunConfig& config = read.config;
        EXPECT_BYTES_EQ(c.log_path, config.log_path);
        EXPECT_BYTES_EQ(c.bulletin_path, config.bulletin_path);
    }
}

TEST_F(ConfigTest, MissingOrShortFileFails)
{
    struct Case {
        std::string name;
        std::optional<std::string> file;
        std::uint16_t failure;
    };
    // LF alone ends no line, so "bbs.log\ndrops.bbs\n" is a single line and the second read meets
    // the end. The literal holding \x1A is split because the "d" that follows is a hex digit and
    // would join the escape.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, failure::file_not_found},
        {"empty file", "", failure::input_past_end},
        {"one line", "bbs.log\r\n", failure::input_past_end},
        {"one line without line end", "bbs.log", failure::input_past_end},
        {"LF line ends: one line", "bbs.log\ndrops.bbs\n", failure::input_past_end},
        {"end mark before the second line",
         "bbs.log\r\n\x1A"
         "drops.bbs\r\n",
         failure::input_past_end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scratch directory is shared by the cases, so "no file" has to stay first: a later
        // place would find the file an earlier case wrote.
        if (c.file) {
            test_support::write_file(kConfigFileName, *c.file);
        }
        // A failed read returns nothing to close, so each case gets its own table.
        OpenFiles case_files;
        EXPECT_EQ(test_support::failure_number_of([&] { read_config(case_files); }), c.failure);
    }
}

// The configuration file is the one the run opens under that name, not any
// spelling of it: the file system's names are case-sensitive.
TEST_F(ConfigTest, LooksOnlyForLowerCaseName)
{
    test_support::write_file("TALVEK.CFG", "bbs.log\r\ndrops.bbs\r\n");
    EXPECT_EQ(test_support::failure_number_of([&] { read_config(files); }), failure::file_not_found);
}

TEST_F(ConfigTest, StaysOpenUntilClosed)
{
    test_support::write_file(kConfigFileName, "bbs.log\r\ndrops.bbs\r\n");
    const ConfigRead read = read_config(files);
    EXPECT_EQ(test_support::failure_number_of([&] { create_writer(files, kConfigFileName); }),
              failure::file_already_open);
    close_config(read);
    EXPECT_TRUE(open_readers(files).empty());
    // Closed, it is still the run's input, which nothing the run creates may
    // replace.
    EXPECT_EQ(test_support::failure_number_of([&] { create_writer(files, kConfigFileName); }),
              failure::file_already_open);
    // The refused creations must not have emptied the file.
    EXPECT_EQ(test_support::read_file(kConfigFileName), "bbs.log\r\ndrops.bbs\r\n");
}

}  // namespace
