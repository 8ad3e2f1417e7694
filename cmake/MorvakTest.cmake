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
  # What a suite costs to compile is mostly GoogleTest's macros, which no optimization speeds up:
  # the tests are compiled with little or none, the code under test fully.
  # Under ASan, UBSan's checks of every pointer a test follows (null, alignment, dynamic type)
  # nearly double that cost, GoogleTest's macros being pointers throughout; a null one still stops
  # the test under ASan. The tests keep the arithmetic and bounds checks, the code under test every
  # check.
  if(MORVAK_SANITIZE STREQUAL "address" OR MORVAK_SANITIZE STREQUAL "ON")
    target_compile_options(${Name} PRIVATE -fno-sanitize=vptr,null,alignment -O0)
    # Where the fuzz targets are built beside them, the tests need no coverage counters of their own.
    if(MORVAK_FUZZ)
      target_compile_options(${Name} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
  elseif(NOT MORVAK_SANITIZE)
    target_compile_options(${Name} PRIVATE $<$<CONFIG:Release>:-O1>)
  endif()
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

# morvak_check_dependencies(Folder ALLOWED folders... BINARY target FORBIDDEN regex): a test that
# Folder's sources include only Folder and the ALLOWED folders of this tree and no display or Qt
# header, and that BINARY (a program linking Folder's target) needs no shared library matching
# FORBIDDEN.
function(morvak_check_dependencies Folder)
  cmake_parse_arguments(ARG "" "BINARY;FORBIDDEN" "ALLOWED" ${ARGN})
  string(REPLACE "/" "_" Name ${Folder})
  string(JOIN " " Allowed ${ARG_ALLOWED})
  add_test(NAME ${Name}_dependencies_point_one_way
    COMMAND ${PROJECT_SOURCE_DIR}/tests/check-dependencies ${Folder} "${Allowed}" $<TARGET_FILE:${ARG_BINARY}> "${ARG_FORBIDDEN}")
endfunction()
