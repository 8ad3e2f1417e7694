# morvak_add_test(Name SOURCES ... LIBS ...): one GoogleTest executable, registered with CTest.
function(morvak_add_test Name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${Name} ${ARG_SOURCES})
  target_link_libraries(${Name} PRIVATE ${ARG_LIBS} morvak_test_support GTest::gtest GTest::gmock GTest::gtest_main morvak_warnings)
  gtest_discover_tests(${Name} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
endfunction()
