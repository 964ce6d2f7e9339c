# The body both MinGW-w64 toolchain files share; each sets
# CMAKE_SYSTEM_PROCESSOR and PIXWELL_MINGW_PREFIX (its triplet) first.
set(CMAKE_SYSTEM_NAME Windows)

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
# libstdc++ and, with the posix thread model, winpthread), so the DLL and
# the test programs need nothing beyond what Windows itself provides.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
