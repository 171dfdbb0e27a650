/*
 * Checks two catalogue numbers, then runs the whole program in a scratch folder without a
 * configuration.
 */
#include <gtest/gtest.h>

#include "common/run_failure.h"
#include "support/test_support.h"

namespace {

TEST(RunFailureCatalogue, KnownAndUnknownNumbers)
{
    EXPECT_EQ(failure_message(53), "File not found");
    EXPECT_EQ(failure_message(1), "Unprintable error");
}

TEST(EndToEnd, MissingConfigurationEndsWithReport)
{
    test_support::ScratchDirectory scratch;
    const test_support::RunResult result = test_support::run_talvek(scratch.path());
    EXPECT_EQ(result.exit_status, 1);
    // The text stops before the address, so the test holds wherever the failure is raised.
    EXPECT_NE(result.output.find("\r\nFile not found in module TALVEK   at address "), std::string::npos);
}

}  // namespace
