# 32-bit ARM Linux for ARMv6 and later (a Raspberry Pi Zero or 1), with
# Debian's armel cross compiler: floating point in software, ARM
# instructions alone (an ARMv6 runs no Thumb-2), and linked statically, so
# that the program runs on any ARM Linux whatever its libraries (the armhf
# system of a Pi Zero, whose libraries an armel program cannot load).
set(CMAKE_SYSTEM_PROCESSOR armv6l)
set(TALVEK_LINUX_TARGET arm-linux-gnueabi)
set(TALVEK_STATIC_PROGRAM ON)
set(CMAKE_C_FLAGS_INIT "-march=armv6 -marm")
set(CMAKE_CXX_FLAGS_INIT "-march=armv6 -marm")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
