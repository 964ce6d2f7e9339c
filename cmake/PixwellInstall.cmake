# `cmake --install`: the header, the shared library (with its import library
# on Windows; on Linux libPixwellAPI.so.1 with its links), the pixwell tool
# and its man page, a CMake package giving the target
# PixwellAPI::PixwellAPI, and the pkg-config file pixwellapi.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PIXWELL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PixwellAPI)

install(TARGETS PixwellAPI EXPORT PixwellAPITargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/PixwellAPI.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET pixwell)
  install(TARGETS pixwell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The tool's file layer (PixwellFiles.h), which the tool links and other
# hosts load for the same file rules; not part of the PixwellAPI package.
if(TARGET PixwellFiles)
  install(TARGETS PixwellFiles
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/include/PixwellFiles.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
if(TARGET pixwell_man)
  install(FILES ${PIXWELL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT PixwellAPITargets
  NAMESPACE PixwellAPI::
  FILE PixwellAPITargets.cmake
  DESTINATION ${PIXWELL_PACKAGE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PixwellAPIConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/PixwellAPIConfig.cmake
  INSTALL_DESTINATION ${PIXWELL_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PixwellAPIConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/PixwellAPIConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/PixwellAPIConfigVersion.cmake
  DESTINATION ${PIXWELL_PACKAGE_DIR})

# pkg-config: written when installing, with the prefix of that install
# (`cmake --install --prefix` may differ from the configured one), so that
# libdir is a plain <prefix>/lib an rpath can take as it is.
set(PIXWELL_PC_FILE ${CMAKE_CURRENT_BINARY_DIR}/pixwellapi.pc)
install(CODE "
  get_filename_component(PIXWELL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/pixwellapi.pc.in\" \"${PIXWELL_PC_FILE}\" @ONLY)
")
install(FILES ${PIXWELL_PC_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
