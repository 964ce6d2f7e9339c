# `cmake --install`: the headers, the shared libraries PixwellAPI and
# PixwellFiles (with their import libraries on Windows; on Linux
# lib<name>.so.1 with its links), the pixwell tool and its man page, two
# CMake packages giving the targets PixwellAPI::PixwellAPI and
# PixwellFiles::PixwellFiles, and the pkg-config files pixwellapi.pc and
# pixwellfiles.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS PixwellAPI EXPORT PixwellAPITargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/PixwellAPI.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET pixwell)
  install(TARGETS pixwell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS PixwellFiles EXPORT PixwellFilesTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/PixwellFiles.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET pixwell_man)
  install(FILES ${PIXWELL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# One CMake package and one pkg-config file per library:
#   pixwell_install_package(<Name> <Description>)
# exports <Name>Targets as <Name>::<Name> into lib/cmake/<Name>, with
# <Name>Config.cmake from cmake/PixwellPackageConfig.cmake.in, and writes
# <name in lower case>.pc from cmake/pixwell.pc.in.
function(pixwell_install_package name description)
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  install(EXPORT ${name}Targets
    NAMESPACE ${name}::
    FILE ${name}Targets.cmake
    DESTINATION ${package_dir})
  set(PIXWELL_PACKAGE_NAME ${name})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PixwellPackageConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake
    INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
  install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    DESTINATION ${package_dir})

  # pkg-config: written when installing, with the prefix of that install
  # (`cmake --install --prefix` may differ from the configured one), so that
  # libdir is a plain <prefix>/lib an rpath can take as it is.
  string(TOLOWER ${name} pc_name)
  set(pc_file ${CMAKE_CURRENT_BINARY_DIR}/${pc_name}.pc)
  install(CODE "
    get_filename_component(PIXWELL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(PIXWELL_PACKAGE_NAME \"${name}\")
    set(PIXWELL_PACKAGE_DESCRIPTION \"${description}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/pixwell.pc.in\" \"${pc_file}\" @ONLY)
  ")
  install(FILES ${pc_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

pixwell_install_package(PixwellAPI
  "Image processing with a flat C interface: resample, trim, sharpen, measure, convert")
pixwell_install_package(PixwellFiles
  "Picture files (BMP, PNG, TIFF, JPEG) read and written with a flat C interface")
