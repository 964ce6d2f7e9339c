# Installs a Windows build into a scratch prefix and checks what a host
# needs from it: the DLLs of the build's architecture (PixwellAPI and the
# file library PixwellFiles) in bin/, their import libraries in lib/ and the
# headers in include/. A C host then links against the installed files alone
# and runs beside the installed DLL.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DOBJDUMP=... -DARCH=x86-64 (or i386)
#         -DCONFIG=Release -DC_COMPILER=... -DHOST_SOURCE=linked_host.c
#         -DEMULATOR=wine-run -P check_windows_install.cmake
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}
                  --config ${CONFIG}
                OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${errors}")
endif()
foreach(file bin/PixwellAPI.dll lib/PixwellAPI.lib include/PixwellAPI.h
             bin/PixwellFiles.dll lib/PixwellFiles.lib include/PixwellFiles.h)
  if(NOT EXISTS ${WORK_DIR}/${file})
    message(FATAL_ERROR "the install has no ${file}")
  endif()
endforeach()
# A host of the other architecture cannot load the DLL or link the library.
# objdump's names: pei-ARCH for the image, pe-ARCH for the import objects.
foreach(file_and_format bin/PixwellAPI.dll=pei-${ARCH} lib/PixwellAPI.lib=pe-${ARCH}
                        bin/PixwellFiles.dll=pei-${ARCH} lib/PixwellFiles.lib=pe-${ARCH})
  string(REPLACE "=" ";" file_and_format ${file_and_format})
  list(GET file_and_format 0 file)
  list(GET file_and_format 1 format)
  execute_process(COMMAND ${OBJDUMP} -f ${WORK_DIR}/${file} OUTPUT_VARIABLE header
                  RESULT_VARIABLE status)
  string(REGEX MATCHALL "file format [a-z0-9-]+" formats "${header}")
  list(REMOVE_DUPLICATES formats)
  if(NOT status EQUAL 0 OR NOT formats STREQUAL "file format ${format}")
    message(FATAL_ERROR "${file} is not ${format}: ${formats}")
  endif()
endforeach()
set(host ${WORK_DIR}/bin/linked_host.exe)
execute_process(COMMAND ${C_COMPILER} ${HOST_SOURCE} -I${WORK_DIR}/include
                  -L${WORK_DIR}/lib -lPixwellAPI -o ${host}
                OUTPUT_VARIABLE out ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "linking a host against the install failed (${status}):\n${out}${errors}")
endif()
execute_process(COMMAND ${EMULATOR} ${host} OUTPUT_VARIABLE out ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out MATCHES "linked host: ok")
  message(FATAL_ERROR "the host linked against the install failed (${status}):\n${out}${errors}")
endif()
message(STATUS "installed PixwellAPI and PixwellFiles: DLLs, import libraries, headers (${ARCH})")
