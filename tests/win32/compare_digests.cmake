# Runs the host scenario against the Windows DLL (under wine) and against the
# native shared library of a native build tree, and fails unless both print
# the same digest. The native tree is configured and brought up to date here
# when needed, so a cross build tree can run this on its own.
#   cmake -DWINDOWS_HOST="wine-run;host.exe" -DSOURCE_DIR=... -DNATIVE_DIR=...
#         -P compare_digests.cmake
cmake_policy(VERSION 3.25)
if(NOT EXISTS ${NATIVE_DIR}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${NATIVE_DIR}
                    -DCMAKE_BUILD_TYPE=Release
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the native tree ${NATIVE_DIR} failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${NATIVE_DIR} --target pixwell_host PixwellAPI
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the native host in ${NATIVE_DIR} failed")
endif()
file(GLOB_RECURSE native_host ${NATIVE_DIR}/tests/win32/pixwell_host)
file(GLOB_RECURSE native_library ${NATIVE_DIR}/src/libPixwellAPI.so)
if(NOT native_host OR NOT native_library)
  message(FATAL_ERROR "no native host or library in ${NATIVE_DIR}")
endif()

function(run_host name out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name} host failed (${status}):\n${output}${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

run_host(native native_output ${native_host} ${native_library})
run_host(windows windows_output ${WINDOWS_HOST})
string(REGEX MATCH "digest [0-9a-f]+" native_digest "${native_output}")
string(REGEX MATCH "digest [0-9a-f]+" windows_digest "${windows_output}")
if(NOT native_digest OR NOT native_digest STREQUAL windows_digest)
  # Show where the two runs part: the running digest after every step.
  run_host(native native_trace ${native_host} --trace ${native_library})
  run_host(windows windows_trace ${WINDOWS_HOST} --trace)
  message(FATAL_ERROR "digests differ\n  native:  ${native_digest}\n  windows: ${windows_digest}\n"
          "native steps:\n${native_trace}windows steps:\n${windows_trace}")
endif()
message(STATUS "native and Windows: ${windows_digest}")
