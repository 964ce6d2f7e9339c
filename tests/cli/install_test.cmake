# Installs the build tree into a fresh prefix, then builds and runs the
# consumer project against it, which links PixwellAPI and PixwellFiles: once
# through find_package, once through pkg-config. Run with cmake -P and these variables:
#   BUILD_DIR      the configured build tree to install
#   WORK_DIR       a scratch folder (emptied first)
#   CONSUMER_DIR   tests/cli/consumer
#   C_COMPILER     the compiler for the consumer
#   EXTRA_FLAGS    flags the consumer needs too (the sanitizers, in that build)
#   EXTRA_LINK_FLAGS  flags its link needs besides (a sanitizer's runtime)
#   CONFIG         the build configuration, for multi-config generators
#   EXPECT_TOOL    1 when the build has the pixwell tool
#   EXPECT_MAN     1 when the build has its man page
#   EXPECT_SONAME  1 when the library is a versioned ELF shared object
cmake_minimum_required(VERSION 3.25)

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run_step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --config ${CONFIG})

set(libraries PixwellAPI PixwellFiles)
set(expected include/PixwellAPI.h include/PixwellFiles.h)
if(EXPECT_TOOL)
  list(APPEND expected bin/pixwell)
endif()
if(EXPECT_MAN)
  list(APPEND expected share/man/man1/pixwell.1)
endif()
foreach(installed IN LISTS expected)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
if(EXPECT_SONAME)
  # Each versioned library with its soname link and the development link;
  # programs record the soname, so they keep working across 1.x.
  find_program(READELF readelf)
  foreach(library_name IN LISTS libraries)
    file(GLOB_RECURSE files LIST_DIRECTORIES false ${prefix}/*/lib${library_name}.so*)
    set(names "")
    foreach(file IN LISTS files)
      get_filename_component(name ${file} NAME)
      list(APPEND names ${name})
      if(name STREQUAL "lib${library_name}.so.1" OR name STREQUAL "lib${library_name}.so")
        if(NOT IS_SYMLINK ${file})
          message(FATAL_ERROR "${name} is not a link")
        endif()
      endif()
    endforeach()
    list(SORT names)
    set(lib lib${library_name}.so)
    if(NOT names STREQUAL "${lib};${lib}.1;${lib}.1.0.0")
      message(FATAL_ERROR "installed ${library_name} libraries: ${names}")
    endif()
    if(READELF)
      list(GET files 0 file)
      run_step("readelf" ${READELF} -d ${file})
      if(NOT step_output MATCHES "Library soname: \\[lib${library_name}\\.so\\.1\\]")
        message(FATAL_ERROR "no soname ${lib}.1:\n${step_output}")
      endif()
    endif()
  endforeach()
endif()

set(pc_dir "")
foreach(library_name IN LISTS libraries)
  string(TOLOWER ${library_name} pc_name)
  file(GLOB_RECURSE pc_file ${prefix}/*/${pc_name}.pc)
  file(GLOB_RECURSE config_file ${prefix}/*/${library_name}Config.cmake)
  if(NOT pc_file OR NOT config_file)
    message(FATAL_ERROR "${pc_name}.pc or the CMake package ${library_name} is missing under ${prefix}")
  endif()
  get_filename_component(pc_dir ${pc_file} DIRECTORY)
endforeach()

if(EXPECT_TOOL)
  # The installed tool finds the installed libraries by itself.
  run_step("installed pixwell --help" ${prefix}/bin/pixwell --help)
endif()

run_step("consumer configure" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer-build
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
  "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS} ${EXTRA_LINK_FLAGS}"
  -DCMAKE_BUILD_TYPE=${CONFIG})
run_step("consumer build" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer-build --config ${CONFIG})
find_program(consumer_exe consumer PATHS ${WORK_DIR}/consumer-build
  ${WORK_DIR}/consumer-build/${CONFIG} NO_DEFAULT_PATH REQUIRED)
run_step("consumer run (find_package)" ${consumer_exe} ${WORK_DIR}/page-cmake)

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run_step("pkg-config --cflags" ${PKG_CONFIG} --cflags pixwellapi pixwellfiles)
  string(STRIP "${step_output}" cflags)
  run_step("pkg-config --libs" ${PKG_CONFIG} --libs pixwellapi pixwellfiles)
  string(STRIP "${step_output}" libs)
  # A plain <prefix>/lib, which an rpath takes as it is.
  get_filename_component(expected_libdir ${pc_dir} DIRECTORY)
  foreach(pc_name pixwellapi pixwellfiles)
    run_step("pkg-config libdir" ${PKG_CONFIG} --variable=libdir ${pc_name})
    string(STRIP "${step_output}" libdir)
    if(NOT libdir STREQUAL expected_libdir)
      message(FATAL_ERROR "pkg-config libdir of ${pc_name} is ${libdir}, not ${expected_libdir}")
    endif()
  endforeach()
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
  separate_arguments(extra_link UNIX_COMMAND "${EXTRA_LINK_FLAGS}")
  run_step("consumer build (pkg-config)" ${C_COMPILER} ${extra} ${cflags}
    ${CONSUMER_DIR}/main.c -o ${WORK_DIR}/consumer-pc ${libs} -Wl,-rpath,${libdir} ${extra_link})
  run_step("consumer run (pkg-config)" ${WORK_DIR}/consumer-pc ${WORK_DIR}/page-pkg-config)
  message(STATUS "built and ran the consumer through find_package and pkg-config")
else()
  message(STATUS "built and ran the consumer through find_package; no pkg-config here")
endif()
