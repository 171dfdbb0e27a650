# Turns TALVEK_BOARD_NAME into a generated header. The name is given in
# UTF-8, as a terminal or a script holds it; the bulletin is code page 437,
# so the name is converted here, once, and padded with spaces to the
# heading's fixed width of 30 bytes. A name that code page 437 cannot hold,
# or that comes to more than 30 bytes in it, stops the configure step.
set(TALVEK_BOARD_NAME_WIDTH 30)

# Every byte becomes a hexadecimal escape, so quotes, backslashes and bytes
# from 0x80 up reach the program unchanged.
function(talvek_escaped_literal hex out)
  string(REGEX REPLACE "(..)" "\\\\x\\1" literal "${hex}")
  set(${out} "${literal}" PARENT_SCOPE)
endfunction()

# The length in bytes of the UTF-8 character that starts at byte `position`
# of the name (given in hex), or 0 when the bytes there are not one.
function(talvek_utf8_length_at hex position out)
  math(EXPR offset "${position} * 2")
  string(SUBSTRING "${hex}" ${offset} 2 lead)
  math(EXPR lead_value "0x${lead}")
  set(length 0)
  if(lead_value GREATER_EQUAL 0xC2 AND lead_value LESS_EQUAL 0xDF)
    set(length 2)
  elseif(lead_value GREATER_EQUAL 0xE0 AND lead_value LESS_EQUAL 0xEF)
    set(length 3)
  elseif(lead_value GREATER_EQUAL 0xF0 AND lead_value LESS_EQUAL 0xF4)
    set(length 4)
  endif()
  math(EXPR digits "${length} * 2")
  string(SUBSTRING "${hex}" ${offset} ${digits} character_hex)
  string(LENGTH "${character_hex}" got)
  if(length EQUAL 0 OR NOT got EQUAL digits OR NOT character_hex MATCHES "^..([89ABab][0-9A-Fa-f])+$")
    set(length 0)
  endif()
  set(${out} ${length} PARENT_SCOPE)
endfunction()

string(HEX "${TALVEK_BOARD_NAME}" talvek_board_name_utf8_hex)
if(talvek_board_name_utf8_hex MATCHES "^([0-7].)*$")
  # Plain ASCII is the same bytes in code page 437.
  set(talvek_board_name_cp437_hex "${talvek_board_name_utf8_hex}")
else()
  find_program(TALVEK_ICONV iconv)
  if(NOT TALVEK_ICONV)
    message(FATAL_ERROR "TALVEK_BOARD_NAME \"${TALVEK_BOARD_NAME}\" needs converting to code page 437, "
                        "and the iconv program was not found.")
  endif()
  set(talvek_board_name_scratch ${CMAKE_BINARY_DIR}/generated/board_name)
  file(MAKE_DIRECTORY ${talvek_board_name_scratch})
  file(WRITE ${talvek_board_name_scratch}/utf8 "${TALVEK_BOARD_NAME}")
  execute_process(COMMAND ${TALVEK_ICONV} -f UTF-8 -t CP437 ${talvek_board_name_scratch}/utf8
                  OUTPUT_FILE ${talvek_board_name_scratch}/cp437
                  ERROR_VARIABLE talvek_iconv_error
                  RESULT_VARIABLE talvek_iconv_result)
  if(NOT talvek_iconv_result EQUAL 0)
    if(NOT talvek_iconv_error MATCHES "position ([0-9]+)")
      message(FATAL_ERROR "TALVEK_BOARD_NAME \"${TALVEK_BOARD_NAME}\" could not be converted to code page 437: "
                          "${talvek_iconv_error}")
    endif()
    set(position ${CMAKE_MATCH_1})
    math(EXPR byte_number "${position} + 1")
    talvek_utf8_length_at("${talvek_board_name_utf8_hex}" ${position} character_length)
    if(character_length EQUAL 0)
      message(FATAL_ERROR "TALVEK_BOARD_NAME is not valid UTF-8 at byte ${byte_number}.")
    endif()
    string(SUBSTRING "${TALVEK_BOARD_NAME}" ${position} ${character_length} character)
    message(FATAL_ERROR "TALVEK_BOARD_NAME \"${TALVEK_BOARD_NAME}\": the character \"${character}\" "
                        "(at byte ${byte_number}) has no place in code page 437, the bulletin's character set.")
  endif()
  file(READ ${talvek_board_name_scratch}/cp437 talvek_board_name_cp437_hex HEX)
  string(TOUPPER "${talvek_board_name_cp437_hex}" talvek_board_name_cp437_hex)
endif()

# Every caller's terminal shows the heading: a control byte or DEL there
# would act on it (ESC, a line end), so none is taken, as at the named copy.
if(talvek_board_name_cp437_hex MATCHES "^(..)*([01][0-9A-Fa-f]|7[Ff])")
  message(FATAL_ERROR "TALVEK_BOARD_NAME holds a control byte or DEL, which would act on every caller's "
                      "terminal; give the name in printable characters.")
endif()

string(LENGTH "${talvek_board_name_cp437_hex}" talvek_board_name_digits)
math(EXPR talvek_board_name_length "${talvek_board_name_digits} / 2")
if(talvek_board_name_length GREATER TALVEK_BOARD_NAME_WIDTH)
  message(FATAL_ERROR
    "TALVEK_BOARD_NAME \"${TALVEK_BOARD_NAME}\" is ${talvek_board_name_length} bytes long in code page 437; "
    "the bulletin heading holds at most ${TALVEK_BOARD_NAME_WIDTH}.")
endif()

# The name as the bulletin holds it, unpadded (the tests check the padding)
# and padded; and the name as it was given, for the tests of --version.
talvek_escaped_literal("${talvek_board_name_cp437_hex}" TALVEK_BOARD_NAME_CP437_LITERAL)
set(talvek_board_name_padded_hex "${talvek_board_name_cp437_hex}")
while(talvek_board_name_length LESS TALVEK_BOARD_NAME_WIDTH)
  string(APPEND talvek_board_name_padded_hex "20")
  math(EXPR talvek_board_name_length "${talvek_board_name_length} + 1")
endwhile()
talvek_escaped_literal("${talvek_board_name_padded_hex}" TALVEK_BOARD_NAME_LITERAL)
talvek_escaped_literal("${talvek_board_name_utf8_hex}" TALVEK_BOARD_NAME_UTF8_LITERAL)
configure_file(${CMAKE_CURRENT_LIST_DIR}/configured_board_name.h.in ${CMAKE_BINARY_DIR}/generated/configured_board_name.h
               @ONLY)
