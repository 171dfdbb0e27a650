// The platform's writing of a program file, on both systems: a new name is
// written, an existing file is kept unless it may be replaced, a folder or
// a device is never written, and nothing is left beside the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

using platform::ProgramWrite;
using test_support::read_file;
using test_support::ScratchDirectory;
using test_support::write_file;

#if defined(_WIN32)
constexpr const char* kDevice = "NUL";
constexpr std::string_view kProgramStart = "MZ";
#else
constexpr const char* kDevice = "/dev/null";
constexpr std::string_view kProgramStart =
    "\x7F"
    "ELF";
#endif

ProgramWrite written(const std::string& name, const std::string& bytes, bool replace)
{
    return platform::write_program_file(platform::argument_name(name), bytes, replace).outcome;
}

std::size_t entries_in(const std::string& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

TEST(ProgramFile, WrittenNewOrReplacedOnlyWhenAllowed)
{
    ScratchDirectory scratch;
    const std::string file = scratch.file("COPY.EXE");
    EXPECT_EQ(written(file, "first", false), ProgramWrite::written);
    EXPECT_EQ(read_file(file), "first");
    EXPECT_EQ(written(file, "second", false), ProgramWrite::exists);
    EXPECT_EQ(read_file(file), "first");
    EXPECT_EQ(written(file, "second", true), ProgramWrite::written);
    EXPECT_EQ(read_file(file), "second");
    EXPECT_EQ(entries_in(scratch.path()), 1U);

    std::filesystem::create_directory(scratch.file("FOLDER"));
    EXPECT_EQ(written(scratch.file("FOLDER"), "x", false), ProgramWrite::exists);
    EXPECT_EQ(written(scratch.file("FOLDER"), "x", true), ProgramWrite::not_a_file);
    EXPECT_EQ(written(kDevice, "x", false), ProgramWrite::exists);
    EXPECT_EQ(written(kDevice, "x", true), ProgramWrite::not_a_file);
    EXPECT_EQ(written(scratch.file("MISSING/COPY.EXE"), "x", false), ProgramWrite::failed);
    EXPECT_EQ(written(scratch.file("MISSING/COPY.EXE"), "x", true), ProgramWrite::failed);
    EXPECT_EQ(entries_in(scratch.path()), 2U);
}

// The running program's own file is read whole.
TEST(ProgramFile, RunningProgramReadWhole)
{
    const platform::ProgramImage image = platform::read_running_program();
    ASSERT_EQ(image.refusal, platform::Refusal::none);
    EXPECT_GT(image.bytes.size(), 4096U);
    EXPECT_TRUE(image.bytes.starts_with(kProgramStart));
}

}  // namespace
