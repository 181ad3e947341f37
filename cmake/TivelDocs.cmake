# `docs`: the API reference of the public headers, made with Doxygen when it
# is installed; the test suite checks that the headers give no warning.
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  return()
endif()

function(tivel_doxyfile name output)
  set(TIVEL_DOCS_OUTPUT ${output})
  file(MAKE_DIRECTORY ${output})
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${CMAKE_CURRENT_BINARY_DIR}/${name} @ONLY)
endfunction()

tivel_doxyfile(Doxyfile ${CMAKE_CURRENT_BINARY_DIR}/docs/api)
add_custom_target(docs
  COMMAND Doxygen::doxygen ${CMAKE_CURRENT_BINARY_DIR}/Doxyfile
  COMMENT "API reference in ${CMAKE_CURRENT_BINARY_DIR}/docs/api/html"
  VERBATIM)

if(TIVELMAN_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  # Its own output folder, so that the test and the target never share one.
  tivel_doxyfile(Doxyfile.check ${CMAKE_CURRENT_BINARY_DIR}/docs/api-check)
  add_test(NAME api_docs_without_warnings
    COMMAND Doxygen::doxygen ${CMAKE_CURRENT_BINARY_DIR}/Doxyfile.check)
endif()
