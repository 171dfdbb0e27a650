# Runs the board-name option as the configure step does, then checks the
# bytes the bulletin heading gets: EXPECTED_HEX (the name in code page 437,
# unpadded) followed by the padding spaces to 30 bytes.
#   cmake -DTALVEK_BOARD_NAME=... -DEXPECTED_HEX=... -DSOURCE_DIR=... -P expect_board_name.cmake
include(${SOURCE_DIR}/cmake/BoardName.cmake)
file(READ ${CMAKE_BINARY_DIR}/generated/configured_board_name.h header)
if(NOT header MATCHES "TALVEK_CONFIGURED_BOARD_NAME_BYTES \"([^\"]*)\"")
  message(FATAL_ERROR "no board name in the generated header:\n${header}")
endif()
string(REPLACE "\\x" "" got "${CMAKE_MATCH_1}")
string(TOUPPER "${got}" got)
string(REPLACE " " "" expected "${EXPECTED_HEX}")
string(TOUPPER "${expected}" expected)
string(LENGTH "${expected}" digits)
while(digits LESS 60)
  string(APPEND expected "20")
  math(EXPR digits "${digits} + 2")
endwhile()
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "the heading gets\n  ${got}\nand should get\n  ${expected}")
endif()
message(STATUS "board name bytes as expected")
