# Cross build for Linux on 64-bit ARM with the Debian cross compiler
# (packages g++-aarch64-linux-gnu and libc6-dev-arm64-cross); the test
# programs run under qemu-user (package qemu-user):
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PIXWELL_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PIXWELL_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${PIXWELL_CROSS_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${PIXWELL_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs, GoogleTest's discovery included, run under the user-mode
# emulator with the cross C library as the root of their absolute paths
# (unless the command line names another runner).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${PIXWELL_CROSS_PREFIX})
endif()
