# 64-bit ARM Linux (arm64: a Raspberry Pi 3 or later on a 64-bit system).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TALVEK_LINUX_TARGET aarch64-linux-gnu)
set(TALVEK_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
