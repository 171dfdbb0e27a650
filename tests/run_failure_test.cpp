#include "common/run_failure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/failure_tables.h"
#include "common/line_reader.h"
#include "common/open_files.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

// Every kind the program raises, start-up kinds included.
constexpr std::uint16_t kEveryKind[] = {
    failure::illegal_function_call,   failure::out_of_memory,        failure::out_of_string_space,
    failure::device_timeout,          failure::device_fault,         failure::out_of_paper,
    failure::bad_file_name_or_number, failure::file_not_found,       failure::bad_file_mode,
    failure::file_already_open,       failure::device_io_error,      failure::disk_full,
    failure::input_past_end,          failure::bad_record_number,    failure::bad_file_name,
    failure::too_many_files,          failure::device_unavailable,   failure::permission_denied,
    failure::disk_not_ready,          failure::disk_media_error,     failure::path_file_access_error,
    failure::path_not_found,          failure::string_space_corrupt, failure::out_of_stack_space,
    failure::system_too_old,
};

// Each number of the catalogue is found, once, with a message of its own,
// and every kind the program raises is in it; the messages themselves are
// held against the spelling a user sees in the end-to-end tests.
TEST(RunFailure, CatalogueLookUp)
{
    std::set<std::uint16_t> numbers;
    std::set<std::string_view> messages;
    for (const CatalogueEntry& entry : kCatalogue) {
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
    for (const std::uint16_t kind : kEveryKind) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(numbers.contains(kind)) << "not in the catalogue";
        EXPECT_NE(failure_message(kind), "Unprintable error");
    }
    EXPECT_EQ(numbers.size(), std::size(kEveryKind));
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

// A file outside the table, as this one is, gets a unit made from its name:
// in a range of its own above the table's, and the same in every build and
// on every machine.
TEST(RunFailure, FileOutsideTheTableHasAUnitMadeFromItsName)
{
    const FailureLocation here = location_of(std::source_location::current());
    EXPECT_GE(here.unit, 0x8000u);
    EXPECT_EQ(here.unit, 0xDFC7u) << "the unit made from the name run_failure_test.cpp";
}

// Every source file of the drop report has a unit of its own, and every row
// of the table names a file that is there: a file added or renamed without
// its row would change or share failure addresses unnoticed. The viewer
// raises no such failure and has no rows.
TEST(RunFailure, EverySourceFileHasAUnitOfItsOwn)
{
    const std::filesystem::path top = TALVEK_SOURCE_DIR;
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top / "src")) {
        const std::string path = entry.path().lexically_relative(top).generic_string();
        if (entry.path().extension() == ".cpp" && !path.starts_with("src/view/")) {
            files.insert(path);
        }
    }
    std::set<std::string> listed;
    std::set<std::uint16_t> units;
    for (const CodeUnit& row : kUnits) {
        SCOPED_TRACE(row.path);
        EXPECT_TRUE(listed.insert(std::string(row.path)).second) << "listed twice";
        EXPECT_TRUE(units.insert(row.unit).second) << "unit shared";
        EXPECT_LT(row.unit, 0x8000u) << "in the range of the units made from names";
    }
    EXPECT_EQ(files, listed) << "the unit table in src/common/failure_tables.h and the files of src/ differ";
}

// A file is found by its path from the top of the tree, whatever comes
// before it and whichever separator the compiler uses.
TEST(RunFailure, UnitOfAFileByItsPath)
{
    const std::uint16_t config = listed_unit("src/report/config.cpp").value();
    EXPECT_EQ(listed_unit("/home/sysop/talvek/src/report/config.cpp"), config);
    EXPECT_EQ(listed_unit("C:\\talvek\\src\\report\\config.cpp"), config);
    EXPECT_EQ(listed_unit("/home/sysop/talvek/src/view/main.cpp"), std::nullopt);
    EXPECT_EQ(listed_unit("/elsewhere/mysrc/report/config.cpp"), std::nullopt);
    EXPECT_EQ(listed_unit("config.cpp"), std::nullopt);
}

}  // namespace
