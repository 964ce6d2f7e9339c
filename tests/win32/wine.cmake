# Windows test programs of a cross build run under wine through a small
# wrapper that keeps the wine prefix inside the build folder. Included before
# any test target exists, so every one of them (and GoogleTest's discovery)
# picks the wrapper up as its emulator.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(PIXWELL_WINE wine)
  find_program(PIXWELL_WINEBOOT wineboot)
  find_program(PIXWELL_WINESERVER NAMES wineserver
    PATHS /usr/lib/wine /usr/lib/i386-linux-gnu/wine)
  if(PIXWELL_WINE AND PIXWELL_WINEBOOT AND PIXWELL_WINESERVER)
    set(PIXWELL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(PIXWELL_WINEARCH win64)
    else()
      set(PIXWELL_WINEARCH win32)
    endif()
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                       WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
  else()
    message(WARNING "wine not found: the Windows test programs are built but cannot run")
  endif()
endif()
