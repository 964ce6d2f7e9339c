# Flags that keep every floating-point step bit-exact on both targets.
# No fused multiply-add (it changes the rounding), no fast-math.
add_compile_options(-ffp-contract=off)

if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "i.86|x86|X86|AMD64|amd64")
  # The x87 unit keeps excess precision; single-precision steps need SSE.
  add_compile_options(-msse2 -mfpmath=sse)
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "i.86|x86|X86|AMD64|amd64")
  set(PIXWELL_X86 ON)
else()
  set(PIXWELL_X86 OFF)
endif()

if(PIXWELL_SANITIZE)
  set(PIXWELL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  add_compile_options(${PIXWELL_SANITIZER_FLAGS})
  add_link_options(${PIXWELL_SANITIZER_FLAGS})
endif()

# SIMD variants sit beside their scalar twin and are compiled for their
# instruction set only; the dispatch point picks one at run time.
function(pixwell_set_variant_flags)
  foreach(source IN LISTS ARGN)
    if(source MATCHES "_avx2\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-mavx2")
    elseif(source MATCHES "_sse41\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-msse4.1")
    endif()
  endforeach()
endfunction()
