# Flags that keep every floating-point step bit-exact on both targets.
# No fused multiply-add (it changes the rounding), no fast-math.
add_compile_options(-ffp-contract=off)

# The one x86 decision: it selects the flags below, the variant sources
# (src/CMakeLists.txt) and PIXWELL_HAVE_X86_VARIANTS (common/cpu.h).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "i.86|x86|X86|AMD64|amd64")
  set(PIXWELL_X86 ON)
else()
  set(PIXWELL_X86 OFF)
endif()

if(PIXWELL_X86 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The x87 unit keeps excess precision; single-precision steps need SSE.
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# PIXWELL_SANITIZE: OFF, address (AddressSanitizer with UndefinedBehaviorSanitizer;
# ON means the same) or thread (ThreadSanitizer, which cannot share a process
# with AddressSanitizer). Every finding aborts the program that made it.
set(PIXWELL_ADDRESS_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
string(TOLOWER "${PIXWELL_SANITIZE}" PIXWELL_SANITIZE_KIND)
if(PIXWELL_SANITIZE_KIND MATCHES "^(on|yes|true|1|address)$")
  set(PIXWELL_SANITIZE_KIND address)
  set(PIXWELL_SANITIZER_FLAGS ${PIXWELL_ADDRESS_SANITIZER_FLAGS})
elseif(PIXWELL_SANITIZE_KIND STREQUAL "thread")
  set(PIXWELL_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(PIXWELL_SANITIZE_KIND MATCHES "^(off|no|false|0|)$")
  set(PIXWELL_SANITIZER_FLAGS "")
else()
  message(FATAL_ERROR "PIXWELL_SANITIZE is OFF, ON, address or thread, not '${PIXWELL_SANITIZE}'")
endif()
if(PIXWELL_SANITIZER_FLAGS)
  add_compile_options(${PIXWELL_SANITIZER_FLAGS})
  add_link_options(${PIXWELL_SANITIZER_FLAGS})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND PIXWELL_SANITIZE_KIND STREQUAL "address")
    # clang's check of calls through function pointers lives in its C++
    # runtime, which the C host programs do not link; g++ has no such check.
    add_compile_options(-fno-sanitize=function)
  endif()
endif()

# Vector variants sit beside their scalar twin (one file per module and
# instruction set) and are compiled for their instruction set only; the
# kernel table (common/dispatch.cpp) picks them at run time. SSE2 is the
# baseline of every x86 build, so its files need no flag. No FMA: AVX-512F
# holds fused instructions, and -ffp-contract=off keeps the compiler from
# forming them.
set(PIXWELL_AVX2_FLAGS -mavx2)
set(PIXWELL_AVX512_FLAGS -mavx2 -mavx512f -mavx512bw -mavx512dq -mavx512vl)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12's own AVX-512 headers trip -Wmaybe-uninitialized (their
  # "undefined" vectors); the warning says nothing about our code there.
  # clang has no such warning and would warn about the unknown option.
  list(APPEND PIXWELL_AVX512_FLAGS -Wno-maybe-uninitialized)
endif()

# pixwell_set_variant_flags(<SSE2|AVX2|AVX512> sources...)
function(pixwell_set_variant_flags level)
  if(level STREQUAL "SSE2")
    return()
  endif()
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${PIXWELL_${level}_FLAGS}")
endfunction()

# Warnings. Every target defined in this source tree (the library, the file
# library, the tool, the tests, the benchmarks, the fuzz targets) compiles
# with -Wall -Wextra; code from elsewhere built alongside (GoogleTest's
# sources in a cross build) keeps its own flags. PIXWELL_WERROR makes them
# errors: scripts/check's tiers turn it on so that none creeps in; it is off
# by default so that a newer compiler's new warning does not break a build
# from a release.
option(PIXWELL_WERROR "Treat warnings in the project's own targets as errors" OFF)
set(PIXWELL_WARNING_FLAGS -Wall -Wextra)
if(PIXWELL_WERROR)
  list(APPEND PIXWELL_WARNING_FLAGS -Werror)
endif()

# pixwell_add_warnings(<directory>): the flags above for every compiled
# target of <directory> and of its subdirectories inside the source tree.
# Called once, after every subdirectory has been added.
function(pixwell_add_warnings directory)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE
        "$<$<COMPILE_LANGUAGE:C,CXX>:${PIXWELL_WARNING_FLAGS}>")
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdirectory}" NORMALIZE inside)
    if(inside)
      pixwell_add_warnings("${subdirectory}")
    endif()
  endforeach()
endfunction()
