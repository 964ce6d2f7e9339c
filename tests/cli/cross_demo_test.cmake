# Runs a cross-built tool through its emulator (the Windows tool under wine,
# the ARM tool under qemu-user) and the native tool of a native build tree on
# the same work: the demo's six files must be equal to the byte, and an
# existing output must be refused without --force and replaced with it (the
# file paths of the target's own runtime). Run with cmake -P and:
#   EMULATOR     the wine wrapper, or the qemu command line
#   TOOL         pixwell.exe, or the cross-built pixwell
#   DLL          PixwellAPI.dll, copied beside the tool (none for Linux,
#                whose tool finds its library through its run path)
#   SOURCE_DIR   the source tree, to configure the native tree if needed
#   NATIVE_DIR   the native build tree (brought up to date here)
#   WORK_DIR     a scratch folder (emptied first)
cmake_minimum_required(VERSION 3.25)

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY ${WORK_DIR})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/bin)

if(NOT EXISTS ${NATIVE_DIR}/CMakeCache.txt)
  run_step("configuring the native tree" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${NATIVE_DIR}
           -DCMAKE_BUILD_TYPE=Release)
endif()
run_step("building the native tool" ${CMAKE_COMMAND} --build ${NATIVE_DIR} --target pixwell)
file(GLOB_RECURSE native_tool ${NATIVE_DIR}/tools/pixwell/pixwell)
if(NOT native_tool)
  message(FATAL_ERROR "no native pixwell in ${NATIVE_DIR}")
endif()

if(DLL)
  # The DLL beside the program, where Windows looks first.
  file(COPY ${TOOL} ${DLL} DESTINATION ${WORK_DIR}/bin)
  get_filename_component(tool_name ${TOOL} NAME)
  set(cross_tool ${EMULATOR} ${WORK_DIR}/bin/${tool_name})
else()
  set(cross_tool ${EMULATOR} ${TOOL})
endif()

run_step("cross demo" ${cross_tool} demo cross)
run_step("native demo" ${native_tool} demo native)
foreach(stage 1-chart 2-resampled 3-sharpened 4-trimmed 5-gray 6-bilevel)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                    ${WORK_DIR}/cross/${stage}.bmp ${WORK_DIR}/native/${stage}.bmp
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${stage}.bmp differs between the cross-built and the native tool")
  endif()
endforeach()

execute_process(COMMAND ${cross_tool} gray cross/1-chart.bmp cross/5-gray.bmp
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT err MATCHES "5-gray.bmp: already exists")
  message(FATAL_ERROR "the cross-built tool did not refuse an existing output (${status}): ${err}")
endif()
run_step("cross gray --force" ${cross_tool} gray cross/1-chart.bmp cross/5-gray.bmp --force)
run_step("cross gray" ${cross_tool} gray native/1-chart.bmp gray-again.bmp)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                  ${WORK_DIR}/cross/5-gray.bmp ${WORK_DIR}/gray-again.bmp
                RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "the forced output differs from a fresh one")
endif()
# Many inputs into a folder on two workers (threads of the target's
# runtime), the same bytes as the native tool's.
run_step("cross folder run" ${cross_tool} run cross/1-chart.bmp cross/2-resampled.bmp
         cross-folder --jobs 2 --resample --scale 1.5 --sharpen --sharpness)
run_step("native folder run" ${native_tool} run cross/1-chart.bmp cross/2-resampled.bmp
         native-folder --jobs 2 --resample --scale 1.5 --sharpen --sharpness)
foreach(name 1-chart 2-resampled)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                    ${WORK_DIR}/cross-folder/${name}.bmp ${WORK_DIR}/native-folder/${name}.bmp
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${name}.bmp of the folder run differs between the two tools")
  endif()
endforeach()

file(GLOB leftovers ${WORK_DIR}/*.tmp-* ${WORK_DIR}/cross/*.tmp-* ${WORK_DIR}/.pixwell-*
     ${WORK_DIR}/cross/.pixwell-* ${WORK_DIR}/cross-folder/.pixwell-*)
if(leftovers)
  message(FATAL_ERROR "temporary files left behind: ${leftovers}")
endif()
