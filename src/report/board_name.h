// The board name the bulletin heading shows: 30 bytes of code page 437 held
// in one record of the program's own file, so that the program can write a
// copy of itself that carries another name (talvek --board-name NAME
// --output FILE) with no compiler at hand.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kBoardNameWidth = 30;

// The 30 bytes this program carries, as the heading shows them.
std::string built_in_board_name();

// The name for a terminal: trailing padding dropped, each byte in the
// system's character set (UTF-8) through the system's table of code page
// 437; a byte the table lacks stays as it is.
std::string board_name_for_terminal(std::string_view board_name);

// A name given in the system's character set, in code page 437 and padded
// with spaces to 30 bytes. Throws a BoardNameRefusal naming the character
// code page 437 has no place for, or the length, when it cannot be.
std::string board_name_from_system_text(std::string_view text);

// `program` (the bytes of this program's file) with its board name record
// holding `board_name` (30 bytes) in place of the name it holds now. Throws
// a BoardNameRefusal when the record is not found exactly once.
std::string program_with_board_name(std::string program, std::string_view board_name);

// Why a copy with another board name cannot be made, in words for the
// sysop; the entry point writes it on standard error.
struct BoardNameRefusal {
    std::string reason;
};

// Writes the copy of this program that carries `board_name` (given in the
// system's character set) to the file `output`, replacing a file already
// there only when `replace`; returns the line that says so. Throws a
// BoardNameRefusal, having written nothing, when the name cannot be held
// or the file cannot be written.
std::string write_board_name_copy(std::string_view board_name, std::string_view output, bool replace);
