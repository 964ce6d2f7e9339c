# Installs the build tree into a fresh prefix, then builds and runs the
# consumer project against it: once through find_package, once through
# pkg-config. Run with cmake -P and these variables:
#   BUILD_DIR      the configured build tree to install
#   WORK_DIR       a scratch folder (emptied first)
#   CONSUMER_DIR   tests/cli/consumer
#   C_COMPILER     the compiler for the consumer
#   EXTRA_FLAGS    flags the consumer needs too (the sanitizers, in that build)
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

set(expected include/PixwellAPI.h)
if(EXPECT_TOOL)
  list(APPEND expected bin/pixwell include/PixwellFiles.h)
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
  # The versioned library with its soname link and the development link;
  # programs record the soname, so they keep working across 1.x.
  file(GLOB_RECURSE libraries LIST_DIRECTORIES false ${prefix}/*/libPixwellAPI.so*)
  set(names "")
  foreach(library IN LISTS libraries)
    get_filename_component(name ${library} NAME)
    list(APPEND names ${name})
    if(name STREQUAL "libPixwellAPI.so.1" OR name STREQUAL "libPixwellAPI.so")
      if(NOT IS_SYMLINK ${library})
        message(FATAL_ERROR "${name} is not a link")
      endif()
    endif()
  endforeach()
  list(SORT names)
  if(NOT names STREQUAL "libPixwellAPI.so;libPixwellAPI.so.1;libPixwellAPI.so.1.0.0")
    message(FATAL_ERROR "installed libraries: ${names}")
  endif()
  find_program(READELF readelf)
  if(READELF)
    list(GET libraries 0 library)
    run_step("readelf" ${READELF} -d ${library})
    if(NOT step_output MATCHES "Library soname: \\[libPixwellAPI\\.so\\.1\\]")
      message(FATAL_ERROR "no soname libPixwellAPI.so.1:\n${step_output}")
    endif()
  endif()
endif()

file(GLOB_RECURSE pc_files ${prefix}/*/pixwellapi.pc)
file(GLOB_RECURSE config_files ${prefix}/*/PixwellAPIConfig.cmake)
if(NOT pc_files OR NOT config_files)
  message(FATAL_ERROR "the pkg-config file or the CMake package is missing under ${prefix}")
endif()

if(EXPECT_TOOL AND EXPECT_SONAME)
  # The tool's file layer beside the library, which the tool links.
  file(GLOB_RECURSE file_layer LIST_DIRECTORIES false ${prefix}/*/libPixwellFiles.so.1)
  if(NOT file_layer)
    message(FATAL_ERROR "libPixwellFiles.so.1 is not installed under ${prefix}")
  endif()
endif()
if(EXPECT_TOOL)
  # The installed tool finds the installed libraries by itself.
  run_step("installed pixwell --help" ${prefix}/bin/pixwell --help)
endif()

run_step("consumer configure" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer-build
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
  "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}"
  -DCMAKE_BUILD_TYPE=${CONFIG})
run_step("consumer build" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer-build --config ${CONFIG})
find_program(consumer_exe consumer PATHS ${WORK_DIR}/consumer-build
  ${WORK_DIR}/consumer-build/${CONFIG} NO_DEFAULT_PATH REQUIRED)
run_step("consumer run (find_package)" ${consumer_exe})

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  list(GET pc_files 0 pc_file)
  get_filename_component(pc_dir ${pc_file} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run_step("pkg-config --cflags" ${PKG_CONFIG} --cflags pixwellapi)
  string(STRIP "${step_output}" cflags)
  run_step("pkg-config --libs" ${PKG_CONFIG} --libs pixwellapi)
  string(STRIP "${step_output}" libs)
  run_step("pkg-config libdir" ${PKG_CONFIG} --variable=libdir pixwellapi)
  string(STRIP "${step_output}" libdir)
  # A plain <prefix>/lib, which an rpath takes as it is.
  get_filename_component(expected_libdir ${pc_dir} DIRECTORY)
  if(NOT libdir STREQUAL expected_libdir)
    message(FATAL_ERROR "pkg-config libdir is ${libdir}, not ${expected_libdir}")
  endif()
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
  run_step("consumer build (pkg-config)" ${C_COMPILER} ${extra} ${cflags}
    ${CONSUMER_DIR}/main.c -o ${WORK_DIR}/consumer-pc ${libs} -Wl,-rpath,${libdir})
  run_step("consumer run (pkg-config)" ${WORK_DIR}/consumer-pc)
  message(STATUS "built and ran the consumer through find_package and pkg-config")
else()
  message(STATUS "built and ran the consumer through find_package; no pkg-config here")
endif()
