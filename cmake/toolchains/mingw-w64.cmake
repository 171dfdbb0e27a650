# Shared by the mingw-w64 toolchain files: a static program that needs no
# DLL beside it. On Debian the cross compilers of the posix thread model
# build it and wine runs what is built (the tests, through CTest); MSYS2's
# mingw-w64 toolchains on Windows name their compilers without the thread
# model and run what they build natively.
set(CMAKE_SYSTEM_NAME Windows)
if(CMAKE_HOST_WIN32)
  set(talvek_mingw_suffix "")
else()
  set(talvek_mingw_suffix "-posix")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tools/wine-run)
  set(CMAKE_FIND_ROOT_PATH /usr/${TALVEK_MINGW_TARGET})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()
set(CMAKE_C_COMPILER ${TALVEK_MINGW_TARGET}-gcc${talvek_mingw_suffix})
set(CMAKE_CXX_COMPILER ${TALVEK_MINGW_TARGET}-g++${talvek_mingw_suffix})
set(CMAKE_RC_COMPILER ${TALVEK_MINGW_TARGET}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
