# The CMake package PLM3DIndex and the pkg-config file plm3dindex.pc, for
# projects that use an installed copy of the libraries.
include(CMakePackageConfigHelpers)

set(PLM3D_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/PLM3DIndex
    CACHE STRING "Where the CMake package PLM3DIndex is installed, under the prefix")

install(EXPORT PLM3DIndexTargets
  NAMESPACE PLM3DIndex::
  FILE PLM3DIndexTargets.cmake
  DESTINATION ${PLM3D_INSTALL_CMAKEDIR}
  COMPONENT Development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PLM3DIndexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PLM3DIndexConfig.cmake
  INSTALL_DESTINATION ${PLM3D_INSTALL_CMAKEDIR})
# A 1.x consumer works with any later 1.y.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PLM3DIndexConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PLM3DIndexConfig.cmake ${PROJECT_BINARY_DIR}/PLM3DIndexConfigVersion.cmake
  DESTINATION ${PLM3D_INSTALL_CMAKEDIR}
  COMPONENT Development)

# The licence, where a package's documents go.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)

# pkg-config, the same as the target PLM3DIndex::PLM3DIndex: the include folder and every library whose headers are
# installed (the exported classes, the interfaces, the default factory and
# the platform's stand-ins). libxml2 stays private to the XML service.
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(PLM3D_PC_INCLUDEDIR "${PLM3D_INSTALL_INCLUDEDIR}")
else()
  set(PLM3D_PC_INCLUDEDIR "\${prefix}/${PLM3D_INSTALL_INCLUDEDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(PLM3D_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(PLM3D_PC_LIBDIR "\${exec_prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
# The prefix is found from the file's own place, so that an installation
# into another prefix (cmake --install --prefix) or a moved one still works.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(PLM3D_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(PLM3D_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/plm3dindex.pc.in ${PROJECT_BINARY_DIR}/plm3dindex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/plm3dindex.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)
