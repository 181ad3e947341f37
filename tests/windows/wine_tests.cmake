# Tests of the Windows build: the DLL's exports and imports, and the suite
# under Wine. Included by tests/CMakeLists.txt, so that it can set the
# properties of the unit tests defined there.
#
# The Wine tests share one Wine prefix in the build tree, made afresh by
# wine_start, and one wineserver that it keeps alive (fixture "wine"): with
# Wine's services started once, outside any test, each test takes a tenth
# of a second instead of seconds. The unit tests run as they do on Linux;
# registration_test writes the real registry of the prefix.
#
# The registration sequence then runs the real tools on the DLL: regsvr32
# (fixture "registered"), reg to read the nine keys back and to add a key
# of another program below one tree, the COM client, regsvr32 /u, and reg
# to see the three trees gone. Where the Wine of this architecture is
# missing (32-bit Wine is not installed by default), only the export check
# runs; the Wine tests are marked disabled.
set(TIVEL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(TIVEL_WINE_ENV WINEPREFIX=${TIVEL_WINE_PREFIX} WINEDEBUG=-all
  "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=")
set(TIVEL_WINE env ${TIVEL_WINE_ENV} ${CMAKE_CROSSCOMPILING_EMULATOR})
set(TIVEL_CLASS_KEY "HKCR\\CLSID\\{4FF2487F-82EA-4875-8CF8-9F36446164CE}")

add_test(NAME dll_exports COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_dll_exports.sh
  ${CMAKE_OBJDUMP} $<TARGET_FILE:tivelman>)

add_executable(com_client ${CMAKE_CURRENT_LIST_DIR}/com_client.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/golden_queries.cpp)
target_include_directories(com_client PRIVATE ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(com_client PRIVATE ole32 uuid tivel_flags)
# Built with the tests, but the DLL must exist for it to load.
add_dependencies(com_client tivelman)

add_test(NAME wine_start COMMAND env ${TIVEL_WINE_ENV}
  sh ${CMAKE_CURRENT_LIST_DIR}/wine_session.sh start ${CMAKE_CROSSCOMPILING_EMULATOR})
add_test(NAME wine_stop COMMAND env ${TIVEL_WINE_ENV}
  sh ${CMAKE_CURRENT_LIST_DIR}/wine_session.sh stop ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 90)

foreach(target IN LISTS TIVEL_WINE_TEST_TARGETS)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${TIVEL_WINE}")
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)
endforeach()
set_tests_properties(registration_test PROPERTIES RESOURCE_LOCK registry)

add_test(NAME com_register COMMAND ${TIVEL_WINE} regsvr32 /s $<TARGET_FILE:tivelman>)
add_test(NAME com_registry_keys COMMAND env ${TIVEL_WINE_ENV}
  sh ${CMAKE_CURRENT_LIST_DIR}/check_registration.sh present ${CMAKE_CROSSCOMPILING_EMULATOR}
  $<TARGET_FILE:tivelman>)
add_test(NAME com_client COMMAND ${TIVEL_WINE} $<TARGET_FILE:com_client>
  ${PROJECT_SOURCE_DIR}/tests/data)
add_test(NAME com_foreign_subkey COMMAND ${TIVEL_WINE} reg add
  "${TIVEL_CLASS_KEY}\\InprocServer32\\AddedByOthers\\Deeper" /ve /d "not ours" /f)
add_test(NAME com_unregister COMMAND ${TIVEL_WINE} regsvr32 /u /s $<TARGET_FILE:tivelman>)
add_test(NAME com_registry_gone COMMAND env ${TIVEL_WINE_ENV}
  sh ${CMAKE_CURRENT_LIST_DIR}/check_registration.sh absent ${CMAKE_CROSSCOMPILING_EMULATOR})

set(TIVEL_COM_TESTS com_register com_registry_keys com_client com_foreign_subkey com_unregister
  com_registry_gone)
set_tests_properties(${TIVEL_COM_TESTS} PROPERTIES
  FIXTURES_REQUIRED wine RESOURCE_LOCK registry TIMEOUT 120)
# registration_test writes the same keys: it runs before the sequence.
set_tests_properties(com_register PROPERTIES FIXTURES_SETUP registered DEPENDS registration_test)
set_tests_properties(com_registry_keys com_client com_foreign_subkey PROPERTIES
  FIXTURES_REQUIRED "wine;registered")
set_tests_properties(com_foreign_subkey PROPERTIES DEPENDS "com_registry_keys;com_client")
set_tests_properties(com_unregister PROPERTIES FIXTURES_CLEANUP registered
  FIXTURES_SETUP unregistered)
set_tests_properties(com_registry_gone PROPERTIES FIXTURES_REQUIRED "wine;unregistered")

if(NOT EXISTS ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(wine_start wine_stop ${TIVEL_WINE_TEST_TARGETS} ${TIVEL_COM_TESTS}
    PROPERTIES DISABLED TRUE)
endif()
