# install(): the library, its public headers, a CMake package and pkg-config.
include(CMakePackageConfigHelpers)

install(TARGETS tivelman EXPORT TivelManTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/tivelman DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(TIVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TivelMan)
install(EXPORT TivelManTargets NAMESPACE TivelMan:: DESTINATION ${TIVEL_CMAKE_DIR})
configure_package_config_file(cmake/TivelManConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TivelManConfig.cmake INSTALL_DESTINATION ${TIVEL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TivelManConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TivelManConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/TivelManConfigVersion.cmake DESTINATION ${TIVEL_CMAKE_DIR})

configure_file(cmake/tivelman.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tivelman.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tivelman.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
