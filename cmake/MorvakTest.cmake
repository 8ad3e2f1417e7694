# morvak_add_test(Name SOURCES ... LIBS ... [OWN_MAIN] [SERIAL] [FILE_BY_FILE]): one GoogleTest
# executable, registered with CTest. OWN_MAIN: the sources bring main (GUI tests make their
# application first). SERIAL: the tests share the X display, so nothing else runs beside them.
# FILE_BY_FILE: each source compiled on its own (where one file's macros would break the next's).
function(morvak_add_test Name)
  cmake_parse_arguments(ARG "OWN_MAIN;SERIAL;FILE_BY_FILE" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_FILE_BY_FILE)
    add_executable(${Name} ${ARG_SOURCES})
  else()
    # One compiler run per suite rather than per file: GoogleTest's headers and macros are most of
    # what a test file costs to compile. Its one source names the suite's files by their place in
    # the tree, not by the checkout's path (as CMake's own unity build does), so that the compiler
    # cache serves every clone.
    set(Unity ${CMAKE_CURRENT_BINARY_DIR}/${Name}_all.cpp)
    set(Content "// The files of ${Name}, compiled as one.\n")
    foreach(Source ${ARG_SOURCES})
      file(RELATIVE_PATH InTree ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${Source})
      string(APPEND Content "#include \"${InTree}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT ${Unity} CONTENT "${Content}" @ONLY)  # rewritten only when it changes
    add_executable(${Name} ${Unity})
    target_include_directories(${Name} PRIVATE ${PROJECT_SOURCE_DIR})
  endif()
  target_link_libraries(${Name} PRIVATE ${ARG_LIBS} morvak_test_support GTest::gtest GTest::gmock morvak_warnings)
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

# morvak_test_paths(Target NAME=PATH...): defines each NAME in Target's sources as PATH (a file or
# folder of the build or the tree, generator expressions allowed), given relative to the folder
# the test's program lies in and made whole when it runs (see BesideTheProgram), so that no
# checkout's own path is compiled in.
function(morvak_test_paths Target)
  foreach(Definition ${ARGN})
    string(FIND "${Definition}" "=" Equals)
    string(SUBSTRING "${Definition}" 0 ${Equals} Name)
    math(EXPR After "${Equals} + 1")
    string(SUBSTRING "${Definition}" ${After} -1 Path)
    target_compile_definitions(${Target} PRIVATE
      "${Name}=BesideTheProgram(\"$<PATH:RELATIVE_PATH,${Path},$<TARGET_FILE_DIR:${Target}>>\")")
  endforeach()
endfunction()
