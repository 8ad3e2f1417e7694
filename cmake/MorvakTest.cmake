# morvak_add_test(Name SOURCES ... LIBS ... [OWN_MAIN] [SERIAL]): one GoogleTest executable,
# registered with CTest. OWN_MAIN: the sources bring main (GUI tests make their application
# first). SERIAL: the tests share the X display, so nothing else runs beside them.
function(morvak_add_test Name)
  cmake_parse_arguments(ARG "OWN_MAIN;SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${Name} ${ARG_SOURCES})
  target_link_libraries(${Name} PRIVATE ${ARG_LIBS} morvak_test_support GTest::gtest GTest::gmock morvak_warnings)
  # One compiler run per suite rather than per file: GoogleTest's headers and macros are most of
  # what a test file costs to compile.
  set_target_properties(${Name} PROPERTIES UNITY_BUILD ON)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${Name} PRIVATE GTest::gtest_main)
  endif()
  set(Properties TIMEOUT 300)
  if(ARG_SERIAL)
    # A window test that waits for a window that never comes fails in two minutes, not hangs.
    set(Properties RUN_SERIAL TRUE TIMEOUT 120)
  endif()
  gtest_discover_tests(${Name} DISCOVERY_TIMEOUT 60 PROPERTIES ${Properties})
endfunction()
