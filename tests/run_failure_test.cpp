#include "common/run_failure.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/line_reader.h"
#include "common/open_files.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

// Each number of the catalogue is found, once, with a message of its own;
// the messages themselves are held against the spelling a user sees in the
// end-to-end tests.
TEST(RunFailure, CatalogueLookUp)
{
    std::set<std::uint16_t> numbers;
    std::set<std::string_view> messages;
    for (const CatalogueEntry& entry : failure_catalogue()) {
        SCOPED_TRACE(entry.number);
        EXPECT_TRUE(numbers.insert(entry.number).second);
        EXPECT_TRUE(messages.insert(entry.message).second);
        EXPECT_FALSE(entry.message.empty());
        EXPECT_EQ(failure_message(entry.number), entry.message);
    }
    EXPECT_FALSE(messages.contains("Unprintable error"));
    for (const int unknown : {0, 1, 6, 26, 56, 77, 255, 256, 0x9001, 0x9801, 0xFFFF}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(failure_message(static_cast<std::uint16_t>(unknown)), "Unprintable error");
    }
}

TEST(RunFailure, StartUpKindHasAMessageOfItsOwn)
{
    const std::string_view message = failure_message(failure::system_too_old);
    EXPECT_NE(message, "Unprintable error");
    EXPECT_FALSE(message.empty());
}

// The location is the caller's: the unit of the calling source file and
// the line of the call, not a place inside the service.
TEST(RunFailure, LocationIsWhereTheFailingOperationWasCalled)
{
    test_support::ScratchDirectory scratch;
    OpenFiles files;
    const std::source_location here = std::source_location::current();
    const auto failure = test_support::failure_raised_by([&] { open_reader(files, "missing.txt"); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number, failure::file_not_found);
    EXPECT_EQ(failure->location.unit, location_of(here).unit);
    EXPECT_EQ(failure->location.place, here.line() + 1);
}

}  // namespace
