# Shared by the -P check scripts: runs a tool and gives its output as a
# list of lines, failing the check when the tool itself fails.
#   tool_output_lines(lines ${OBJDUMP} -p ${DLL})
function(tool_output_lines out_var)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed")
  endif()
  string(REPLACE "\n" ";" lines "${dump}")
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()
