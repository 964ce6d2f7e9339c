# Writes pixwell.1 with help2man: the tool's --help and --version, and a
# COMMANDS section made of each command's --help. Run with cmake -P and
# HELP2MAN, TOOL and OUTPUT.
cmake_minimum_required(VERSION 3.25)

set(include_file ${OUTPUT}.include)
set(text "[COMMANDS]\n")
foreach(command info resample trim sharpen sharpness gray bilevel run demo skew clean orient)
  execute_process(COMMAND ${TOOL} ${command} --help OUTPUT_VARIABLE help
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pixwell ${command} --help failed (${status})")
  endif()
  # Verbatim blocks; a leading dot or quote would read as a troff request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REPLACE "\n." "\n\\&." help "\n${help}")
  string(REPLACE "\n'" "\n\\&'" help "${help}")
  string(SUBSTRING "${help}" 1 -1 help)
  string(APPEND text ".SS ${command}\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${include_file} "${text}")

execute_process(
  COMMAND ${HELP2MAN} --no-info --section 1
          --name "run the PixwellAPI image operations on picture files"
          --include ${include_file} --output ${OUTPUT} ${TOOL}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status}): ${errors}")
endif()

# help2man joins the indented example lines of the tool's help into one
# paragraph; each example is a paragraph of its own.
file(READ ${OUTPUT} page)
string(FIND "${page}" ".SS \"examples:\"\n.IP\n" start)
if(start GREATER -1)
  string(LENGTH ".SS \"examples:\"\n.IP\n" marker)
  math(EXPR first "${start} + ${marker}")
  string(SUBSTRING "${page}" ${first} -1 rest)
  string(FIND "${rest}" "\n.SH" end)
  string(SUBSTRING "${rest}" 0 ${end} examples)
  string(SUBSTRING "${rest}" ${end} -1 after)
  string(REPLACE "\n" "\n.IP\n" examples "${examples}")
  string(SUBSTRING "${page}" 0 ${first} before)
  file(WRITE ${OUTPUT} "${before}${examples}${after}")
endif()
