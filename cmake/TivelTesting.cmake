# tivel_add_gtests: one GoogleTest executable and one ctest test for each
# source file, named PREFIX followed by the file's name without extension.
#
#   tivel_add_gtests(SOURCES files... LIBRARIES targets...
#                    [PREFIX text] [DEFINITIONS defs...] [PROPERTIES props...]
#                    [TARGETS_VAR variable])
#
# Every test links GoogleTest's main and the project's warning flags, and
# gets a ten-minute time-out besides PROPERTIES; TARGETS_VAR receives the
# targets made.
function(tivel_add_gtests)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "PREFIX;TARGETS_VAR"
    "SOURCES;LIBRARIES;DEFINITIONS;PROPERTIES")
  set(targets)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(name ${source} NAME_WE)
    set(target ${ARG_PREFIX}${name})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main tivel_flags)
    if(ARG_DEFINITIONS)
      target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
    endif()
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT 600 ${ARG_PROPERTIES})
    list(APPEND targets ${target})
  endforeach()
  if(ARG_TARGETS_VAR)
    set(${ARG_TARGETS_VAR} ${targets} PARENT_SCOPE)
  endif()
endfunction()
