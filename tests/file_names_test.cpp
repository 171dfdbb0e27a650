/*
 * Checks how a path given in DOS or Unix style is turned into two names: a full name in capitals
 * with backslashes, and an open name with forward slashes that keeps its letter case. Nearly every
 * check goes through one helper that calls the resolver, and compares either the result or the
 * number of the failure it raises. Relative names depend on the process's current directory, so
 * the tests set up a scratch directory before they resolve one, and some move on into a directory
 * made inside it. Tables hold the ordinary cases; a removed directory, the length limit and odd
 * directory names have tests of their own.
 */
#include "common/file_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/run_failure.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

using test_support::failure_number_of;

// The full form of the scratch directory: the current directory, as the
// resolver sees it.
std::string full_form_of_current_directory()
{
    // No backslash is added at the end, so expected names joined to this must begin with one.
    std::string full = "C:" + upper_cased(std::filesystem::current_path().string());
    for (char& byte : full) {
        if (byte == '/') {
            byte = '\\';
        }
    }
    return full;
}

ResolvedName resolved(std::string_view path)
{
    // The location passed is this line for every caller, so a failure raised here carries the
    // helper's place and not the test's; the tests compare names and numbers only.
    return resolve_file_name(path, std::source_location::current());
}

struct NameCase {
    std::string path;
    // A relative case keeps its leading backslash here, since the test puts the current
    // directory's full form directly in front.
    std::string full_name;  // from the current directory on when relative
    bool relative;
    std::string open_path;
};

TEST(FileNames, FullFormsAndOpenPaths)
{
    test_support::ScratchDirectory scratch;
    const std::string here = full_form_of_current_directory();
    // The full name resolves dot steps and drops a trailing slash, while the open name keeps both:
    // "sub/../x" becomes "\X" in full but is opened as written. A name without a dot may be longer
    // than eight characters. The two longest entries sit exactly on the limit of 129: "C:\" is 3
    // bytes plus 126, and "\\S\" is 4 plus 125.
    const NameCase cases[] = {
        {"drops.bbs", "\\DROPS.BBS", true, "drops.bbs"},
        {"C:drops.bbs", "\\DROPS.BBS", true, "drops.bbs"},
        {"c:Sub\\Drops.Bbs", "\\SUB\\DROPS.BBS", true, "Sub/Drops.Bbs"},
        {"sub/./x", "\\SUB\\X", true, "sub/./x"},
        {"sub/../x", "\\X", true, "sub/../x"},
        {"sub/", "\\SUB", true, "sub/"},
        {"/tmp/x.y", "C:\\TMP\\X.Y", false, "/tmp/x.y"},
        {"C:\\tmp\\x", "C:\\TMP\\X", false, "/tmp/x"},
        {"\\tmp/sub\\x", "C:\\TMP\\SUB\\X", false, "/tmp/sub/x"},
        {"/", "C:\\", false, "/"},
        {"/a/..", "C:\\", false, "/a/.."},
        {"/abcdefgh.txt", "C:\\ABCDEFGH.TXT", false, "/abcdefgh.txt"},
        {"/abcdefghijk", "C:\\ABCDEFGHIJK", false, "/abcdefghijk"},
        {"/a.", "C:\\A.", false, "/a."},
        {"/caf\x82.txt", "C:\\CAF\x82.TXT", false, "/caf\x82.txt"},
        {"/" + std::string(126, 'x'), "C:\\" + std::string(126, 'X'), false, "/" + std::string(126, 'x')},
        // A share of another machine has a full form of its own, whatever
        // the drive.
        {"\\\\server\\share\\x.log", "\\\\SERVER\\SHARE\\X.LOG", false, "//server/share/x.log"},
        {"//srv/shr/a/../b", "\\\\SRV\\SHR\\B", false, "//srv/shr/a/../b"},
        {"\\\\srv\\shr", "\\\\SRV\\SHR", false, "//srv/shr"},
        {"\\/srv\\shr\\.\\x", "\\\\SRV\\SHR\\X", false, "//srv/shr/./x"},
        {"\\\\s\\" + std::string(125, 'x'), "\\\\S\\" + std::string(125, 'X'), false,
         "//s/" + std::string(125, 'x')},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        const ResolvedName name = resolved(c.path);
        EXPECT_BYTES_EQ((c.relative ? here : "") + c.full_name, name.full_name);
        EXPECT_BYTES_EQ(c.open_path, name.open_name.text);
        EXPECT_EQ(name.device, DeviceName::none);
    }
}

struct FailureCase {
    std::string path;
    std::uint16_t number;
};

TEST(FileNames, RefusedNames)
{
    test_support::ScratchDirectory scratch;
    // The kind of refusal depends on the form: another drive with a relative path is an
    // unavailable device, with a rooted path a path not found, yet "D:\a*" shows that a forbidden
    // character outweighs the drive. The long entries come to 130 bytes in full, one over the
    // limit. The literal with \x01 is split because the following b would otherwise be read as
    // part of the hex escape.
    std::vector<FailureCase> cases = {
        {"", failure::bad_file_name_or_number},
        {"D:x", failure::device_unavailable},
        {"z:sub\\x", failure::device_unavailable},
        {"D:\\x", failure::path_not_found},
        {"d:/x", failure::path_not_found},
        {"D:\\a*", failure::bad_file_name},
        {"/..", failure::bad_file_name},
        {"/a/../..", failure::bad_file_name},
        {"*.txt", failure::bad_file_name},
        {"a?.txt", failure::bad_file_name},
        {"a.b.c", failure::bad_file_name},
        {".x", failure::bad_file_name},
        {"..x", failure::bad_file_name},
        {"...", failure::bad_file_name},
        {"sub/.hidden/x", failure::bad_file_name},
        {"abcdefghi.txt", failure::bad_file_name},
        {"a\x01"
         "b",
         failure::bad_file_name},
        {"a\x1F", failure::bad_file_name},
        {"C::x", failure::bad_file_name},
        // The bytes on either side of the letters are no drive, so the colon
        // is a forbidden character.
        {"@:x", failure::bad_file_name},
        {"[:x", failure::bad_file_name},
        {"`:x", failure::bad_file_name},
        {"{:x", failure::bad_file_name},
        {"COM3:", failure::bad_file_name},
        {"/" + std::string(127, 'x'), failure::bad_file_name},
        // A network name names a server and a share, and climbs no higher.
        {"\\\\", failure::bad_file_name},
        {"\\\\server", failure::bad_file_name},
        {"\\\\server\\", failure::bad_file_name},
        {"\\\\server\\share\\..", failure::bad_file_name},
        {"\\\\server\\share\\a\\..\\..\\x", failure::bad_file_name},
        {"\\\\.\\COM1", failure::bad_file_name},
        {"\\\\..\\share\\x", failure::bad_file_name},
        {"\\\\server\\.\\x", failure::bad_file_name},
        {"\\\\fileserver.lan\\share\\x", failure::bad_file_name},
        {"\\\\s\\" + std::string(126, 'x'), failure::bad_file_name},
    };
    // Two letters stand in front so that the colon in "ab:c" falls third and cannot be taken for
    // the end of a drive prefix.
    for (const char forbidden : std::string_view("\"+,:;<=>[]|")) {
        cases.push_back({std::string("ab") + forbidden + "c", failure::bad_file_name});
    }
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(test_support::show_bytes(c.path));
        EXPECT_EQ(failure_number_of([&] { resolved(c.path); }), c.number);
    }
}

TEST(FileNames, CurrentDirectoryComponentsAreTakenAsTheyAre)
{
    test_support::ScratchDirectory scratch;
    // This name has a plus sign and two dots, either of which would be refused in a given path, so
    // it shows that the naming rules apply only to the path passed in.
    ASSERT_EQ(::mkdir("odd+name.with.dots", 0755), 0);
    ASSERT_EQ(::chdir("odd+name.with.dots"), 0);
    EXPECT_BYTES_EQ(full_form_of_current_directory() + "\\A.TXT", resolved("a.txt").full_name);
    EXPECT_EQ(failure_number_of([&] { resolved("a+b"); }), failure::bad_file_name);
}

// A current directory that has been removed cannot stand in for a relative
// name's folder: the path is not found. An absolute name needs none.
TEST(FileNames, RemovedCurrentDirectoryIsAPathNotFound)
{
    test_support::ScratchDirectory scratch;
    ASSERT_EQ(::mkdir("gone", 0755), 0);
    ASSERT_EQ(::chdir("gone"), 0);
    // The directory is removed through its parent because rmdir does not accept "." as its
    // argument; the process stays inside the removed directory.
    ASSERT_EQ(::rmdir("../gone"), 0);
    const std::uint16_t relative = failure_number_of([&] { resolved("a.txt"); });
    const std::uint16_t on_the_drive = failure_number_of([&] { resolved("C:a.txt"); });
    const std::string absolute = resolved("C:\\BBS\\A.TXT").full_name;
    // The results are collected first and the process moved back to a directory that exists before
    // they are compared, so a failed comparison does not leave it in the removed one.
    ASSERT_EQ(::chdir(scratch.path().c_str()), 0);
    EXPECT_EQ(relative, failure::path_not_found);
    EXPECT_EQ(on_the_drive, failure::path_not_found);
    EXPECT_BYTES_EQ("C:\\BBS\\A.TXT", absolute);
}

// Capitals are made of the 26 ASCII letters alone: the bytes around them,
// and every byte from 0x80 up, stay as they are, whatever the locale.
TEST(FileNames, UpperCasingTouchesOnlyTheAsciiLetters)
{
    // The backquote and brace are the neighbours of a and z, the at sign and bracket those of A
    // and Z, so a range that is off by one at either end would show.
    EXPECT_BYTES_EQ("`AZ{@[AZ09\x80\xA0\xE1\xFF", upper_cased("`az{@[AZ09\x80\xA0\xE1\xFF"));
    EXPECT_BYTES_EQ("C:\\BBS\\XYZ.TXT", resolved("C:\\bbs\\xyz.txt").full_name);
}

TEST(FileNames, LengthLimitCountsTheCurrentDirectory)
{
    test_support::ScratchDirectory scratch;
    // The 1 is the backslash between directory and name. With a current directory of 30 bytes in
    // full form, room is 98: 30 + 1 + 98 gives 129, and one more x is refused. The arithmetic is
    // signed so that a very deep directory gives a negative room, which the next check catches,
    // instead of wrapping to a huge length.
    const std::ptrdiff_t room =
        129 - static_cast<std::ptrdiff_t>(full_form_of_current_directory().size()) - 1;
    ASSERT_GT(room, 2);
    const std::size_t fits = static_cast<std::size_t>(room);
    EXPECT_EQ(resolved(std::string(fits, 'x')).full_name.size(), 129u);
    EXPECT_EQ(failure_number_of([&] { resolved(std::string(fits + 1, 'x')); }), failure::bad_file_name);
}

TEST(FileNames, DeviceNames)
{
    struct DeviceCase {
        const char* path;
        DeviceName device;
    };
    // Letter case does not matter, and text after the colon does not stop the match, as "CONS:x"
    // shows.
    const DeviceCase cases[] = {
        {"KYBD:", DeviceName::keyboard},    {"kybd:", DeviceName::keyboard},
        {"Scrn:", DeviceName::screen},      {"CONS:x", DeviceName::console},
        {"COM1:", DeviceName::serial_port}, {"com2:", DeviceName::serial_port},
        {"LPT1:", DeviceName::printer},     {"lpt3:", DeviceName::printer},
        {"PIPE:", DeviceName::pipe},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.path);
        const ResolvedName name = resolved(c.path);
        EXPECT_EQ(name.device, c.device);
        // Each device name here is four characters and a colon, so the first five are the whole
        // full name: "CONS:x" gives "CONS:".
        EXPECT_EQ(name.full_name, upper_cased(std::string_view(c.path).substr(0, 5)));
    }
    test_support::ScratchDirectory scratch;
    // Without the colon these are ordinary relative file names, which is why a scratch directory
    // is set up first.
    for (const char* not_a_device : {"KYBD", "KYBDX", "LPT1"}) {
        SCOPED_TRACE(not_a_device);
        EXPECT_EQ(resolved(not_a_device).device, DeviceName::none);
    }
}

}  // namespace
