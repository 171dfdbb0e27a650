# Shared by the mingw-w64 toolchain files: Debian's cross compilers of the
# posix thread model (C++20 threads and std::source_location need it), a
# static program that needs no DLL beside it, and wine to run what is built
# (the tests, through CTest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TALVEK_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALVEK_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${TALVEK_MINGW_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TALVEK_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tools/wine-run)
