# Turns TALVEK_BOARD_NAME into a generated header holding the name padded
# with spaces to the bulletin's fixed width of 30 bytes.
set(TALVEK_BOARD_NAME_WIDTH 30)
string(LENGTH "${TALVEK_BOARD_NAME}" talvek_board_name_length)
if(talvek_board_name_length GREATER TALVEK_BOARD_NAME_WIDTH)
  message(FATAL_ERROR
    "TALVEK_BOARD_NAME \"${TALVEK_BOARD_NAME}\" is ${talvek_board_name_length} bytes long; "
    "the bulletin heading holds at most ${TALVEK_BOARD_NAME_WIDTH}.")
endif()
set(talvek_board_name_padded "${TALVEK_BOARD_NAME}")
while(talvek_board_name_length LESS TALVEK_BOARD_NAME_WIDTH)
  string(APPEND talvek_board_name_padded " ")
  math(EXPR talvek_board_name_length "${talvek_board_name_length} + 1")
endwhile()
# Every byte becomes a hexadecimal escape, so quotes, backslashes and bytes
# from 0x80 up reach the program unchanged.
string(HEX "${talvek_board_name_padded}" talvek_board_name_hex)
string(REGEX REPLACE "(..)" "\\\\x\\1" TALVEK_BOARD_NAME_LITERAL "${talvek_board_name_hex}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/board_name.h.in ${CMAKE_BINARY_DIR}/generated/board_name.h @ONLY)
