# Checks that the shared library defines exactly the expected dynamic
# symbols: cmake -DNM=... -DLIBRARY=... -DEXPORTS=a@1;b;... -P check_so_symbols.cmake
# (an @ordinal suffix is dropped). With -DVERSION_NODE=N every symbol must carry that version (name@@N) and
# the node's own absolute symbol N is the only other one.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/tool_lines.cmake)
tool_output_lines(lines ${NM} -D --defined-only ${LIBRARY})
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ ]+)$")
    set(kind "${CMAKE_MATCH_1}")
    set(symbol "${CMAKE_MATCH_2}")
    if(VERSION_NODE)
      # GNU nm shows the node as "A N", llvm-nm as "A N@@N".
      string(REGEX REPLACE "@@${VERSION_NODE}$" "" symbol "${symbol}")
      if(kind STREQUAL "A" AND symbol STREQUAL VERSION_NODE)
        continue()
      endif()
    endif()
    list(APPEND found "${symbol}")
  endif()
endforeach()
# Exports come as Name@ordinal; the ordinal is Windows's only.
set(expected ${EXPORTS})
list(TRANSFORM expected REPLACE "@[0-9]+$" "")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "dynamic symbols of ${LIBRARY}\n  found:    ${found}\n  expected: ${expected}")
endif()
list(LENGTH found count)
message(STATUS "${count} dynamic symbols, as expected")
