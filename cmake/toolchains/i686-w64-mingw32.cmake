# 32-bit Windows console programs (i686), the ones to ship.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TALVEK_MINGW_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
