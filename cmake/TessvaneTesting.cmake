# tessvane_tests(NAME SOURCES... LIBS ...): one GoogleTest binary per folder, its tests discovered at
# test time and prefixed with the folder's name.
include(CTest)
include(GoogleTest)

# Where a Windows test binary writes GoogleTest's XML report: CTest sees one test per binary there, and
# scripts/test_summary.py reads from the reports how many of its cases passed and which were skipped why.
set(TESSVANE_GTEST_REPORTS "${CMAKE_BINARY_DIR}/gtest-reports")

function(tessvane_tests name)
  if(NOT TESSVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name}_tests ${ARG_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} tessvane::options tessvane::warnings
                        GTest::gmock GTest::gtest_main)
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # GUI tests share one display, whose keyboard focus goes to one window at a time: a GUI test running
  # beside another loses its keys.
  set(locks "")
  if("gui" IN_LIST labels)
    set(locks display)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Under Wine every process start costs seconds, so a Windows test binary runs as one CTest test;
    # GoogleTest's own output still names each case. The report's path is spelled as Wine shows the
    # host (Z: is /): GoogleTest takes a path without a drive as relative to the working folder.
    add_test(NAME ${name} COMMAND ${name}_tests --gtest_color=no
                                  --gtest_output=xml:Z:${TESSVANE_GTEST_REPORTS}/${name}.xml)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 900 RESOURCE_LOCK "${locks}")
  else()
    gtest_discover_tests(${name}_tests TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST
                         DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "${labels}" TIMEOUT 300 RESOURCE_LOCK "${locks}")
  endif()
endfunction()
