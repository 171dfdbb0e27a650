# Shared by the toolchain files of Linux on other machines: Debian's cross
# compilers for TALVEK_LINUX_TARGET build the programs, linked against the
# target's libraries from Debian's cross packages (/usr/<target>), and
# tools/qemu-run runs what they build (the tests, through CTest) under
# qemu's user-mode emulator. TALVEK_DEBIAN_ARCHITECTURE is the machine's
# name for Debian packages.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TALVEK_LINUX_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${TALVEK_LINUX_TARGET}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tools/qemu-run)
set(CMAKE_FIND_ROOT_PATH /usr/${TALVEK_LINUX_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
