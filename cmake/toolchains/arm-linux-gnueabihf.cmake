# 32-bit ARM Linux with hardware floating point (armhf: ARMv7 and later, as
# Debian builds it; NEON is not taken for granted).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TALVEK_LINUX_TARGET arm-linux-gnueabihf)
set(TALVEK_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
