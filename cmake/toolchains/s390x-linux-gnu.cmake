# 64-bit IBM Z Linux: a big-endian machine, built and tested so that no
# part of the program takes a byte order for granted.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TALVEK_LINUX_TARGET s390x-linux-gnu)
set(TALVEK_DEBIAN_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
