// A second, deliberately plain statement of the text line rules, so the fuzz
// targets can tell whether the reader got a line right: it walks the bytes
// one at a time with nothing but an index, no blocks and no put-back; and
// of what the bulletin makes of caller text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace model {

inline constexpr char kCR = '\x0D';
inline constexpr char kLF = '\x0A';
inline constexpr char kNUL = '\x00';
inline constexpr char kEndOfFileMark = '\x1A';
inline constexpr std::string_view kCRLF = "\r\n";

struct ModelLine {
    std::string text;      // the line as it is handed out
    std::string_view end;  // the line end consumed with it: "", "\r" or "\r\n"
};

// What is read of a file: everything before the first end-of-file mark.
inline std::string_view readable_part(std::string_view file)
{
    return file.substr(0, file.find(kEndOfFileMark));
}

// The lines a file holds, in order, each with the line end that went with it.
inline std::vector<ModelLine> lines_of(std::string_view file)
{
    const std::string_view bytes = readable_part(file);
    std::vector<ModelLine> lines;
    std::size_t i = 0;
    while (i < bytes.size()) {
        ModelLine line;
        // A CR is data only as the very next byte after an LF of this line.
        bool behind_lf = false;
        while (i < bytes.size()) {
            const char byte = bytes[i++];
            if (byte == kCR && !behind_lf) {
                const bool lf_follows = i < bytes.size() && bytes[i] == kLF;
                line.end = lf_follows ? kCRLF : kCRLF.substr(0, 1);
                i += lf_follows ? 1 : 0;
                break;
            }
            behind_lf = byte == kLF;
            if (byte != kNUL) {
                line.text += byte;
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Whether a line could have come out of the reader: no NUL, no end mark, and
// a CR only directly behind an LF.
inline bool obeys_line_rules(std::string_view line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == kNUL || line[i] == kEndOfFileMark) {
            return false;
        }
        if (line[i] == kCR && (i == 0 || line[i - 1] != kLF)) {
            return false;
        }
    }
    return true;
}

inline std::string without_nul(std::string_view bytes)
{
    std::string kept;
    for (const char byte : bytes) {
        if (byte != kNUL) {
            kept += byte;
        }
    }
    return kept;
}

// Caller text as the bulletin writes it: a byte below 0x20 or DEL as "?",
// and every "@" but the last as "?", so that no display code forms in it.
inline std::string inert_caller_text(std::string_view text)
{
    std::string inert;
    bool code_mark_after = false;
    for (std::size_t i = text.size(); i-- > 0;) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F || (byte == '@' && code_mark_after)) {
            inert.insert(inert.begin(), '?');
        } else {
            inert.insert(inert.begin(), text[i]);
        }
        code_mark_after = code_mark_after || byte == '@';
    }
    return inert;
}

// Whether no display code the board acts on ("@CLS@", "@PAUSE@", "@XY@")
// can form in `text`: every code holds two "@" and no space or line end,
// so no word of it (bytes between spaces and line ends) may hold two.
inline bool no_display_code_forms(std::string_view text)
{
    std::size_t marks = 0;
    for (const char byte : text) {
        if (byte == ' ' || byte == kCR || byte == kLF) {
            marks = 0;
        } else if (byte == '@' && ++marks == 2) {
            return false;
        }
    }
    return true;
}

}  // namespace model
