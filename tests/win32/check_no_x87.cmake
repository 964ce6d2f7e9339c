# Fails when the DLL computes with the x87 unit anywhere. Its excess
# precision, and its transcendental instructions (fsin, fcos, ...), which
# round differently from the SSE2 code and the C library of the native
# build, would make the Windows results differ from the native ones.
# Plain x87 loads and stores stay allowed: the 32-bit calling convention
# returns floating values in st(0), and moving a value through it is exact.
#   cmake -DOBJDUMP=... -DDLL=... -P check_no_x87.cmake
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/tool_lines.cmake)
tool_output_lines(lines ${OBJDUMP} -d --no-show-raw-insn ${DLL})
set(function "")
set(offenders "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
    set(function "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ *[0-9a-f]+:\t(f(i?(add|sub|subr|mul|div|divr)p?|sqrt|sin|cos|sincos|ptan|patan|prem1?|rndint|scale|2xm1|yl2xp?1?|istt?p?|bstp))[ \t]")
    list(APPEND offenders "${function}: ${CMAKE_MATCH_1}")
  endif()
endforeach()
if(offenders)
  list(REMOVE_DUPLICATES offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "x87 arithmetic in ${DLL}:\n  ${text}")
endif()
message(STATUS "no x87 arithmetic in ${DLL}")
