# 32-bit x86 Linux programs on a 64-bit Linux system, built with clang -m32:
#   cmake -B build/m32 -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux-clang.cmake
# The programs run on the build machine itself, so the build is not treated
# as a cross build and every suite runs as in a native tree. Needs the i386
# C and C++ libraries (gcc-12-multilib, g++-12-multilib, linux-libc-dev:i386)
# and, for the sanitizers and the fuzz targets, libclang-rt-14-dev.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
