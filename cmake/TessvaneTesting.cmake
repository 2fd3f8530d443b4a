# tessvane_tests(NAME SOURCES... LIBS ...): one GoogleTest binary per folder, its tests discovered at
# test time (so that the Windows build lists its tests through Wine only when ctest runs) and
# prefixed with the folder's name.
include(CTest)
include(GoogleTest)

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
  gtest_discover_tests(${name}_tests TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST
                       DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()
