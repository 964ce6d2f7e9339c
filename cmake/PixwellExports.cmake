# The export list (src/api/exports.list) and what the build makes of it: the
# Windows module definition file, the Linux version script and the header of
# name/ordinal pairs that the test hosts expand. The -P check scripts include
# this file too, so every reader of the list parses it the same way.

# Reads the list: `names` and `ordinals` in the list's order. Each line is a
# C name and its ordinal; '#' starts a comment. The ordinals must run 1, 2, 3
# ... down the file, so a line inserted, moved or renumbered fails here
# instead of shifting the exports that follow it.
#   pixwell_read_export_list(<list file> <names var> <ordinals var>)
function(pixwell_read_export_list list_file names_var ordinals_var)
  file(READ ${list_file} text)
  # Comments go first: a ';' or '[' in one would upset CMake's list splitting.
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(names "")
  set(ordinals "")
  set(expected 1)
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+([0-9]+)$")
      message(FATAL_ERROR "${list_file}:${line_number}: expected `Name ordinal`, found `${line}`")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(ordinal ${CMAKE_MATCH_2})
    if(NOT ordinal EQUAL expected)
      message(FATAL_ERROR "${list_file}:${line_number}: ${name} has ordinal ${ordinal}; "
        "the next one is ${expected} (an export keeps its ordinal; new ones go at the end)")
    endif()
    if(name IN_LIST names)
      message(FATAL_ERROR "${list_file}:${line_number}: ${name} is listed twice")
    endif()
    list(APPEND names ${name})
    list(APPEND ordinals ${ordinal})
    math(EXPR expected "${expected} + 1")
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${list_file}: no exports")
  endif()
  set(${names_var} "${names}" PARENT_SCOPE)
  set(${ordinals_var} "${ordinals}" PARENT_SCOPE)
endfunction()

# Writes `content` to `path` only when it differs, so that an unchanged list
# relinks nothing.
function(pixwell_write_if_changed path content)
  file(WRITE ${path}.new "${content}")
  file(COPY_FILE ${path}.new ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${path}.new)
endfunction()

# Makes PixwellAPI.def, PixwellAPI.map and pixwell_export_list.h in
# `out_dir` from the list, and sets in the caller's scope:
#   PIXWELL_EXPORT_LIST   the list file
#   PIXWELL_EXPORTS_DIR   where the generated files are
#   PIXWELL_EXPORTS       the exports as Name@ordinal, in the list's order
#   pixwell_generate_exports(<list file> <out dir>)
function(pixwell_generate_exports list_file out_dir)
  pixwell_read_export_list(${list_file} names ordinals)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${list_file})

  set(def "; Made by the build from ${source}: edit the list, not this file.\n")
  string(APPEND def "LIBRARY PixwellAPI\nEXPORTS\n")
  set(map "/* Made by the build from ${source}: edit the list, not this file. */\n")
  string(APPEND map "{\n  global:\n")
  set(header "/* Made by the build from ${source}: edit the list, not this file. */\n")
  string(APPEND header "#ifndef PIXWELL_EXPORT_LIST_H\n#define PIXWELL_EXPORT_LIST_H\n\n")
  string(APPEND header "/* X(name, ordinal) for every export, in ordinal order. */\n")
  string(APPEND header "#define PIXWELL_EXPORTS(X) \\\n")
  set(pairs "")
  foreach(name ordinal IN ZIP_LISTS names ordinals)
    string(APPEND def "    ${name} @${ordinal}\n")
    string(APPEND map "    ${name};\n")
    string(APPEND header "    X(${name}, ${ordinal}) \\\n")
    list(APPEND pairs "${name}@${ordinal}")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
  list(LENGTH names count)
  math(EXPR first_free "${count} + 1")
  string(APPEND header "\n/* The ordinal the next extension export takes; no export has it yet. */\n")
  string(APPEND header "#define PIXWELL_FIRST_FREE_ORDINAL ${first_free}\n\n#endif\n")

  file(MAKE_DIRECTORY ${out_dir})
  pixwell_write_if_changed(${out_dir}/PixwellAPI.def "${def}")
  pixwell_write_if_changed(${out_dir}/PixwellAPI.map "${map}")
  pixwell_write_if_changed(${out_dir}/pixwell_export_list.h "${header}")
  set(PIXWELL_EXPORT_LIST ${list_file} PARENT_SCOPE)
  set(PIXWELL_EXPORTS_DIR ${out_dir} PARENT_SCOPE)
  set(PIXWELL_EXPORTS "${pairs}" PARENT_SCOPE)
endfunction()
