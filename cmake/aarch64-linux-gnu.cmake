# Cross-builds for 64-bit ARM Linux (AArch64) with Debian's cross compiler
# (package g++-aarch64-linux-gnu). The programs and the tests run under
# qemu's user-mode emulator (package qemu-user-static), which ctest starts
# them through; -L / has it take the ARM64 C library that Debian's
# libc6:arm64 puts beside the machine's own (a folder of the cross
# compiler's mixes two builds of it, in which fork() can hang).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /)
