#include "view/sauce.h"

namespace {

constexpr std::size_t kTitleAt = 7;
constexpr std::size_t kTitleSize = 35;
constexpr std::size_t kAuthorAt = 42;
constexpr std::size_t kAuthorSize = 20;
constexpr std::size_t kGroupAt = 62;
constexpr std::size_t kGroupSize = 20;
constexpr std::size_t kDataTypeAt = 94;
constexpr std::size_t kFileTypeAt = 95;
constexpr std::size_t kWidthAt = 96;  // the first of the type's numbers, two bytes, low one first
constexpr std::size_t kCommentLinesAt = 104;
constexpr std::size_t kFlagsAt = 105;
// Character files: plain text, ANSI, and ANSI that moves the cursor to
// draw. Only these state a width and iCE colours the viewer can use.
constexpr unsigned kCharacterData = 1;
constexpr unsigned kLastCharacterFileType = 2;
constexpr unsigned kIceColoursFlag = 0x01;

unsigned byte_at(std::string_view record, std::size_t at)
{
    return static_cast<unsigned char>(record[at]);
}

std::string field(std::string_view record, std::size_t at, std::size_t size)
{
    std::string_view text = record.substr(at, size);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

}  // namespace

SauceRecord read_sauce(std::string_view file_end)
{
    SauceRecord sauce;
    if (file_end.size() < kSauceRecordSize) {
        return sauce;
    }
    const std::string_view record = file_end.substr(file_end.size() - kSauceRecordSize);
    if (!record.starts_with(kSauceSignature)) {
        return sauce;
    }
    sauce.found = true;
    sauce.size = kSauceRecordSize;
    sauce.title = field(record, kTitleAt, kTitleSize);
    sauce.author = field(record, kAuthorAt, kAuthorSize);
    sauce.group = field(record, kGroupAt, kGroupSize);
    if (byte_at(record, kDataTypeAt) == kCharacterData &&
        byte_at(record, kFileTypeAt) <= kLastCharacterFileType) {
        sauce.width = byte_at(record, kWidthAt) | byte_at(record, kWidthAt + 1) << 8;
        sauce.ice_colours = (byte_at(record, kFlagsAt) & kIceColoursFlag) != 0;
    }
    // A count of comment lines with no block before the record counts none.
    const std::size_t comments =
        kCommentSignature.size() + byte_at(record, kCommentLinesAt) * kCommentLineSize;
    if (byte_at(record, kCommentLinesAt) > 0 && file_end.size() >= kSauceRecordSize + comments &&
        file_end.substr(file_end.size() - kSauceRecordSize - comments).starts_with(kCommentSignature)) {
        sauce.size += comments;
    }
    return sauce;
}
