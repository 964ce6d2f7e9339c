# Cross build for 64-bit Windows with the Debian MinGW-w64 compilers
# (packages g++-mingw-w64-x86-64-posix and binutils-mingw-w64-x86-64):
#   cmake -S . -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PIXWELL_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model: its libstdc++ has std::mutex, which GoogleTest
# needs. The library starts no threads either way.
set(CMAKE_C_COMPILER ${PIXWELL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PIXWELL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PIXWELL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PIXWELL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every binary carries its own copy of the compiler runtime (libgcc,
# libstdc++ and winpthread), so the DLL and the test programs need nothing
# beyond what Windows itself provides.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
