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

# A consumer of the C++ wrapper needs C++17 at least.
target_compile_features(tivelman INTERFACE cxx_std_17)

# The pkg-config file finds the prefix from its own folder (${pcfiledir}),
# so that it holds wherever the tree is installed (--prefix) or moved to.
# Folders set as absolute paths stay absolute.
set(TIVEL_PC_DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${TIVEL_PC_DESTINATION})
  set(TIVEL_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH TIVEL_PC_PREFIX_FROM_PC_DIR /prefix/${TIVEL_PC_DESTINATION} /prefix)
  string(REGEX REPLACE "/$" "" TIVEL_PC_PREFIX_FROM_PC_DIR ${TIVEL_PC_PREFIX_FROM_PC_DIR})
  set(TIVEL_PC_PREFIX "\${pcfiledir}/${TIVEL_PC_PREFIX_FROM_PC_DIR}")
endif()
foreach(folder LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${folder}})
    set(TIVEL_PC_${folder} ${CMAKE_INSTALL_${folder}})
  else()
    set(TIVEL_PC_${folder} "\${prefix}/${CMAKE_INSTALL_${folder}}")
  endif()
endforeach()
configure_file(cmake/tivelman.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tivelman.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tivelman.pc DESTINATION ${TIVEL_PC_DESTINATION})
