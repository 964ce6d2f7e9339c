# Runs the host scenario on several builds of the library and fails unless
# every run prints the same digest. The reference is the native shared
# library; the native static twin follows, once at its best vector level and
# once at each level it can be held to, and so, through its emulator, do the
# hosts of a cross build.
#   cmake -DNATIVE_HOST=... -DNATIVE_LIBRARY=... -DNATIVE_STATIC_HOST=...   (a built tree)
#      or -DSOURCE_DIR=... -DNATIVE_DIR=...   (configured and brought up to date here)
#         [-DCROSS_NAME=win64 -DCROSS_HOST="wine-run;host.exe"
#          -DCROSS_STATIC_HOST="wine-run;static_host.exe"]  -P compare_digests.cmake
cmake_policy(VERSION 3.25)
if(NOT NATIVE_HOST)
  if(NOT EXISTS ${NATIVE_DIR}/CMakeCache.txt)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${NATIVE_DIR}
                      -DCMAKE_BUILD_TYPE=Release
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "configuring the native tree ${NATIVE_DIR} failed")
    endif()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${NATIVE_DIR}
                    --target pixwell_host pixwell_static_host PixwellAPI
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the native hosts in ${NATIVE_DIR} failed")
  endif()
  file(GLOB_RECURSE NATIVE_HOST ${NATIVE_DIR}/tests/win32/pixwell_host)
  file(GLOB_RECURSE NATIVE_STATIC_HOST ${NATIVE_DIR}/tests/win32/pixwell_static_host)
  file(GLOB_RECURSE NATIVE_LIBRARY ${NATIVE_DIR}/src/libPixwellAPI.so)
  if(NOT NATIVE_HOST OR NOT NATIVE_STATIC_HOST OR NOT NATIVE_LIBRARY)
    message(FATAL_ERROR "no native hosts or library in ${NATIVE_DIR}")
  endif()
endif()

function(run_host name out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name} host failed (${status}):\n${output}${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# Each run: a name, then its command line with @ for the place of --trace.
set(runs "")
function(add_run name)
  list(JOIN ARGN "|" command)
  set(runs ${runs} "${name}=${command}" PARENT_SCOPE)
endfunction()

# A static host's runs: its best level, then every level it can force.
function(add_static_runs name)
  run_host("${name} (levels)" listing ${ARGN} --list-levels)
  # Windows programs end their lines with CR LF.
  string(REPLACE "\r" "" listing "${listing}")
  string(REGEX MATCHALL "[^\n]+" levels "${listing}")
  set(command ${ARGN})
  list(JOIN command "|" joined)
  set(added "${name}=${joined}|@")
  foreach(level IN LISTS levels)
    list(APPEND added "${name} at ${level}=${joined}|@|--level|${level}")
  endforeach()
  set(runs ${runs} ${added} PARENT_SCOPE)
endfunction()

add_run("native" ${NATIVE_HOST} @ ${NATIVE_LIBRARY})
add_static_runs("native static" ${NATIVE_STATIC_HOST})
if(CROSS_HOST)
  # The library path, if any, stays last: --trace goes after the program.
  list(GET CROSS_HOST -1 last)
  if(last MATCHES "\\.(so|dll)$")
    list(REMOVE_AT CROSS_HOST -1)
    add_run("${CROSS_NAME}" ${CROSS_HOST} @ ${last})
  else()
    add_run("${CROSS_NAME}" ${CROSS_HOST} @)
  endif()
endif()
if(CROSS_STATIC_HOST)
  add_static_runs("${CROSS_NAME} static" ${CROSS_STATIC_HOST})
endif()

function(command_of run trace out)
  string(REGEX REPLACE "^[^=]*=" "" command "${run}")
  string(REPLACE "|" ";" command "${command}")
  if(trace)
    list(TRANSFORM command REPLACE "^@$" "--trace")
  else()
    list(REMOVE_ITEM command "@")
  endif()
  set(${out} "${command}" PARENT_SCOPE)
endfunction()

set(reference "")
set(reference_run "")
set(summary "")
foreach(run IN LISTS runs)
  string(REGEX MATCH "^[^=]*" name "${run}")
  command_of("${run}" FALSE command)
  run_host("${name}" output ${command})
  string(REGEX MATCH "digest [0-9a-f]+" digest "${output}")
  if(NOT digest)
    message(FATAL_ERROR "${name} host printed no digest:\n${output}")
  endif()
  if(NOT reference)
    set(reference "${digest}")
    set(reference_run "${run}")
  elseif(NOT digest STREQUAL reference)
    # Show where the two runs part: the running digest after every step.
    command_of("${reference_run}" TRUE reference_trace_command)
    command_of("${run}" TRUE trace_command)
    run_host(native reference_trace ${reference_trace_command})
    run_host("${name}" trace ${trace_command})
    message(FATAL_ERROR "digests differ\n  native:  ${reference}\n  ${name}: ${digest}\n"
            "native steps:\n${reference_trace}${name} steps:\n${trace}")
  endif()
  list(APPEND summary "${name}")
endforeach()
list(JOIN summary ", " summary)
message(STATUS "one ${reference} for ${summary}")
