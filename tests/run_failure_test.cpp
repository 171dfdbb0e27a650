#include "common/run_failure.h"

#include <gtest/gtest.h>

#include <string>

#include "common/line_reader.h"
#include "common/open_files.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

TEST(RunFailure, CatalogueOfBothTables)
{
    struct Entry {
        std::uint16_t number;
        const char* message;
    };
    const Entry entries[] = {
        {5, "Illegal function call"},   {7, "Out of memory"},          {14, "Out of string space"},
        {24, "Device timeout"},         {25, "Device fault"},          {27, "Out of paper"},
        {52, "Bad file name or number"}, {53, "File not found"},       {54, "Bad file mode"},
        {55, "File already open"},      {57, "Device I/O error"},      {61, "Disk full"},
        {62, "Input past end of file"}, {63, "Bad record number"},     {64, "Bad file name"},
        {67, "Too many files"},         {68, "Device unavailable"},    {70, "Permission denied"},
        {71, "Disk not ready"},         {72, "Disk-media error"},      {75, "Path/File access error"},
        {76, "Path not found"},         {0x9000, "String space corrupt"}, {0x9007, "Out of stack space"},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.number);
        EXPECT_EQ(failure_message(entry.number), entry.message);
    }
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
