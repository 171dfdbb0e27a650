#include "view/sauce.h"

#include <gtest/gtest.h>

#include "view_run.h"

namespace {

using view_test::sauce_record;
using view_test::SauceFields;

struct SauceCase {
    const char* name;
    std::string file_end;
    bool found;
    std::size_t size;
    std::size_t width;
    bool ice_colours;
};

const SauceCase kSauceCases[] = {
    {"RecordAlone", "art\x1a" + sauce_record({"Lantern", "sysop", "Tessaly", 1, 1, 80, 0}), true, 128, 80,
     false},
    {"WideAndIce", sauce_record({"t", "a", "g", 1, 1, 132, 1}), true, 128, 132, true},
    {"PlainTextWidth", sauce_record({"t", "a", "g", 1, 0, 160, 1}), true, 128, 160, true},
    {"WithComments", sauce_record({"t", "a", "g", 1, 1, 80, 0, {"one", "two"}}), true, 128 + 5 + 2 * 64, 80,
     false},
    // A count of comment lines with no block before the record: the record alone.
    {"CommentsCountedButAbsent", sauce_record({"t", "a", "g", 1, 1, 80, 0, {"one"}}).substr(5 + 64), true,
     128, 80, false},
    // Data other than characters states no width and no colours here.
    {"BitmapData", sauce_record({"t", "a", "g", 2, 1, 640, 1}), true, 128, 0, false},
    {"OtherFileType", sauce_record({"t", "a", "g", 1, 3, 132, 1}), true, 128, 0, false},
    {"OtherVersion", "SAUCE01" + sauce_record({}).substr(7), false, 0, 0, false},
    {"NotAtTheEnd", sauce_record({}) + "x", false, 0, 0, false},
    {"TooShort", sauce_record({}).substr(1), false, 0, 0, false},
    {"Nothing", "", false, 0, 0, false},
};

TEST(Sauce, TheRecordAtTheEnd)
{
    for (const SauceCase& c : kSauceCases) {
        SCOPED_TRACE(c.name);
        const SauceRecord sauce = read_sauce(c.file_end);
        EXPECT_EQ(c.found, sauce.found);
        EXPECT_EQ(c.size, sauce.size);
        EXPECT_EQ(c.width, sauce.width);
        EXPECT_EQ(c.ice_colours, sauce.ice_colours);
    }
}

// The fields lose the spaces and NULs that fill them out, and only those.
TEST(Sauce, FieldsWithoutTheirFilling)
{
    std::string record = sauce_record({" The  Lantern ", "sysop", "", 1, 1, 80, 0});
    record.replace(7 + 35 + 5, 15, std::string(15, '\0'));
    const SauceRecord sauce = read_sauce(record);
    EXPECT_EQ(" The  Lantern", sauce.title);
    EXPECT_EQ("sysop", sauce.author);
    EXPECT_EQ("", sauce.group);
}

}  // namespace
