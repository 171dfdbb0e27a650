/*
 * Checks how a byte stream is cut into lines, first on bytes held in memory and then on real files
 * in a scratch directory. The table of byte cases runs through two loops, one that asks at_end
 * before reading and one that reads until the input_past_end failure, and both must give the same
 * lines whatever the block size. The file tests share a fixture with a table of open files, and
 * cover the length limit, closing, two readers on one file, refused names and the keyboard device.
 * Failures are compared as numbers, which failure_number_of takes from the operation passed to it.
 */
#include "common/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/open_files.h"
#include "support/byte_files.h"
#include "support/run_failures.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;
using test_support::failure_number_of;

// Size 1 puts a block boundary between any two bytes, so a CR and its LF never arrive together;
// 512 is the size the k511 cases are laid out for.
constexpr std::size_t kBlockSizes[] = {1, 2, 3, 512, kReadBlockSize};

// Every line of `bytes`, read the way the scan reads: at_end before each
// read_line. Once at the end, read_line must give 62.
std::vector<std::string> lines_until_at_end(std::string_view bytes, std::size_t block_size)
{
    BytesReader reader(bytes, block_size);
    std::vector<std::string> lines;
    while (!at_end(reader)) {
        lines.emplace_back(read_line(reader));
    }
    // Asking again at the end must give the same answer, and the read after it must still fail.
    EXPECT_TRUE(at_end(reader));
    EXPECT_EQ(failure_number_of([&] { read_line(reader); }), failure::input_past_end);
    return lines;
}

// The same bytes read the way the configuration is read: read_line alone
// until it gives 62.
std::vector<std::string> lines_until_past_end(std::string_view bytes, std::size_t block_size)
{
    BytesReader reader(bytes, block_size);
    std::vector<std::string> lines;
    for (;;) {
        std::string line;
        // The number is 0 when the read raised nothing, and only then does `line` hold a line to
        // keep.
        const std::uint16_t number = failure_number_of([&] { line = read_line(reader); });
        if (number != 0) {
            // An unexpected number fails the test but still leaves the loop, so a reader that
            // keeps failing cannot hang it.
            EXPECT_EQ(number, failure::input_past_end);
            break;
        }
        lines.push_back(line);
    }
    return lines;
}

// Files: the platform as the reader's source, and the ways opening fails.
class LineReaderFile : public ::testing::Test {
protected:
    OpenFiles files;
    test_support::ScratchDirectory scratch;
};

// The brackets keep line boundaries and empty lines visible: {"A", ""} gives "[A][]", {"A"} gives
// "[A]", and no lines at all give an empty string.
std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines) {
        all += "[" + line + "]";
    }
    return all;
}

// `bytes` is a std::string so that it can carry NULs; a literal containing one needs the s suffix,
// or it would be cut at the first NUL.
struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

// Puts the byte that follows at index 511, the last of a 512-byte block, and the one after it at
// the start of the next block. It must stay above kCases, whose initializers use it.
const std::string k511(511, 'a');

// In "A\r\r\n" the first CR ends "A"; the next byte is no LF, so it is put back and, with its LF,
// ends an empty line. In "A\n\r\rB" the first CR follows an LF and is data, while the second
// follows a CR and ends the line "A\n\r". Literals are split after \x1A because a following A, B
// or C would be read as another hex digit.
const Case kCases[] = {
    {"CR LF line ends", "A\r\nB\r\n", {"A", "B"}},
    {"last line without line end", "A\r\nB", {"A", "B"}},
    {"ends in CR without LF", "A\r\nB\r", {"A", "B"}},
    {"second CR is put back", "A\r\r\n", {"A", ""}},
    {"only CRs", "\r\r\r", {"", "", ""}},
    {"CR LF CR LF", "\r\n\r\n", {"", ""}},
    {"LF after consumed line end is data", "A\r\n\nB\r\n", {"A", "\nB"}},
    {"CR right after LF is data", "A\n\rB\r\n", {"A\n\rB"}},
    {"CR after a run of LFs is data", "A\n\n\rB\r", {"A\n\n\rB"}},
    {"only the first CR after an LF is data", "A\n\r\rB", {"A\n\r", "B"}},
    {"LF CR at the very start", "\n\rX\rY", {"\n\rX", "Y"}},
    {"NUL between LF and CR lets CR end", "A\n\0\rB"s, {"A\n", "B"}},
    {"NUL dropped", "A\0B\r\n"s, {"AB"}},
    {"NUL after CR begins the next line", "A\r\0B"s, {"A", "B"}},
    {"CR at start of line after CR LF", "A\r\n\rB", {"A", "", "B"}},
    {"file ends after LF", "A\n", {"A\n"}},
    {"file ends after LF CR", "A\n\r", {"A\n\r"}},
    {"LF-only line ends make one line", "a\nb\nc\n", {"a\nb\nc\n"}},
    {"empty file", "", {}},
    {"begins with end mark",
     "\x1A"
     "AB\r\n",
     {}},
    {"end mark inside a line",
     "AB\x1A"
     "CD\r\n",
     {"AB"}},
    {"end mark after CR LF", "A\r\n\x1A", {"A"}},
    {"end mark right after CR",
     "A\r\x1A"
     "B\r\n",
     {"A"}},
    {"end mark right after LF", "A\n\x1A\r", {"A\n"}},
    {"only NULs after the last line end", "A\r\n\0\0\0"s, {"A", ""}},
    {"a lone NUL", "\0"s, {""}},
    {"other bytes unchanged", "\t lead\x80\xFF\x01\x7F trail \t\r\n", {"\t lead\x80\xFF\x01\x7F trail \t"}},
    {"CR LF across a 512 boundary", k511 + "\r\nB\r\n", {k511, "B"}},
    {"CR at a 512 boundary, then a letter", k511 + "\rX\r\n", {k511, "X"}},
    {"LF CR across a 512 boundary", k511 + "\n\rB\r\n", {k511 + "\n\rB"}},
    {"end mark at a 512 boundary",
     k511 + "b\x1A"
            "C",
     {k511 + "b"}},
    {"NUL at a 512 boundary", k511 + "\0b\r\n"s, {k511 + "b"}},
};

TEST(LineReader, ByteRulesAtEveryBlockSize)
{
    for (const Case& c : kCases) {
        for (const std::size_t block_size : kBlockSizes) {
            SCOPED_TRACE(std::string(c.name) + ", block size " + std::to_string(block_size));
            EXPECT_BYTES_EQ(joined(c.lines), joined(lines_until_at_end(c.bytes, block_size)));
            EXPECT_BYTES_EQ(joined(c.lines), joined(lines_until_past_end(c.bytes, block_size)));
        }
    }
}

// Through a real file, so that reading from the platform crosses block
// boundaries as well.
TEST_F(LineReaderFile, LongestLineIsReadWholeAndOneMoreByteGives5)
{
    // The limit counts the line without its CR LF: kMaxLineLength bytes pass, and the extra "y"
    // below makes the read fail. Reading "END" shows that a line of full length leaves the reader
    // at the right place.
    const std::string longest(kMaxLineLength, 'x');
    for (const std::size_t block_size : {std::size_t{3}, std::size_t{512}, kReadBlockSize}) {
        SCOPED_TRACE(block_size);
        test_support::write_file("input.txt", longest + "\r\nEND\r\n");
        TextLineReader& reader = open_reader(files, "input.txt", block_size);
        EXPECT_EQ(read_line(reader), longest);
        EXPECT_EQ(read_line(reader), "END");
        close_reader(reader);

        test_support::write_file("input.txt", longest + "y\r\n");
        TextLineReader& too_long = open_reader(files, "input.txt", block_size);
        EXPECT_EQ(failure_number_of([&] { read_line(too_long); }), failure::illegal_function_call);
        close_reader(too_long);
    }
}

// An LF alone ends no line, so the whole text is one line. The loop stops 1 to 14 bytes past the
// limit, and the final CR is data too, since it follows an LF.
TEST(LineReader, LargeLfOnlyFileExceedsTheLineLimit)
{
    std::string bytes;
    while (bytes.size() <= kMaxLineLength) {
        bytes += "12:00 SOMEONE\n";
    }
    bytes += "\r\n";
    BytesReader reader(bytes);
    EXPECT_EQ(failure_number_of([&] { read_line(reader); }), failure::illegal_function_call);
}

// Bytes remain after the end mark, and with block size 1 they lie in later blocks. Neither at_end
// nor a failed read_line may move on to them, however often they are called.
TEST(LineReader, EndedReaderStaysEnded)
{
    BytesReader reader(
        "A\x1A"
        "B\r\nC\r\n",
        1);
    EXPECT_FALSE(at_end(reader));
    EXPECT_EQ(read_line(reader), "A");
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_TRUE(at_end(reader));
        EXPECT_EQ(failure_number_of([&] { read_line(reader); }), failure::input_past_end);
    }
}

TEST_F(LineReaderFile, ClosedReader)
{
    test_support::write_file("input.txt", "A\r\n");
    TextLineReader& reader = open_reader(files, "input.txt");
    close_reader(reader);
    close_reader(reader);  // closing again does nothing
    // The reference can still be used after closing; reading and asking for the end both raise a
    // failure instead of reporting an end of input.
    EXPECT_EQ(failure_number_of([&] { read_line(reader); }), failure::bad_file_name_or_number);
    EXPECT_EQ(failure_number_of([&] { at_end(reader); }), failure::bad_file_name_or_number);
}

// The reads alternate to show that each reader keeps its own position, even when the second opens
// the file under another spelling of its name.
TEST_F(LineReaderFile, TwoReadersOnOneFile)
{
    test_support::write_file("input.txt", "A\r\nB\r\n");
    TextLineReader& first = open_reader(files, "input.txt");
    TextLineReader& second = open_reader(files, "./input.txt");
    EXPECT_EQ(read_line(first), "A");
    EXPECT_EQ(read_line(second), "A");
    EXPECT_EQ(read_line(first), "B");
}

TEST_F(LineReaderFile, OpenFailures)
{
    ::mkdir("directory", 0755);
    struct OpenCase {
        const char* path;
        std::uint16_t number;
    };
    // A missing file and a missing folder give different numbers, and a backslash separates
    // folders as a slash does. Device names are known in either letter case and with text after
    // the colon, as in "cons:" and "LPT3:x". Screen and printer names fail by mode, COM and PIPE
    // names as unavailable.
    const OpenCase cases[] = {
        {"", failure::bad_file_name_or_number},
        {"missing.txt", failure::file_not_found},
        {"nodir/input.txt", failure::path_not_found},
        {"nodir\\input.txt", failure::path_not_found},
        {"inp*.txt", failure::bad_file_name},
        {"input.tx?", failure::bad_file_name},
        {"directory", failure::path_file_access_error},
        {"D:input.txt", failure::device_unavailable},
        {"SCRN:", failure::bad_file_mode},
        {"cons:", failure::bad_file_mode},
        {"LPT1:", failure::bad_file_mode},
        {"LPT3:x", failure::bad_file_mode},
        {"COM1:", failure::device_unavailable},
        {"COM2:9600", failure::device_unavailable},
        {"PIPE:", failure::device_unavailable},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(failure_number_of([&] { open_reader(files, c.path); }), c.number);
    }
}

TEST_F(LineReaderFile, KeyboardReadsStandardInput)
{
    test_support::write_file("typed.txt", "first\r\nsecond\r\n");
    // Keeps the real standard input on a spare descriptor, so that it can be put back for the
    // tests that run later in this process.
    const int saved_input = ::dup(STDIN_FILENO);
    const int typed = ::open("typed.txt", O_RDONLY);
    ::dup2(typed, STDIN_FILENO);
    ::close(typed);
    TextLineReader& reader = open_reader(files, "kybd:");
    // The results are stored as strings of their own, because they are compared only after the
    // reader is closed and standard input is restored.
    const std::string first(read_line(reader));
    const std::string second(read_line(reader));
    const bool ended = at_end(reader);
    close_reader(reader);
    ::dup2(saved_input, STDIN_FILENO);
    ::close(saved_input);
    EXPECT_EQ(first, "first");
    EXPECT_EQ(second, "second");
    EXPECT_TRUE(ended);
}

}  // namespace
