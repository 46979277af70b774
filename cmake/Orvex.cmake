# orvex_package(NAME SOURCES a.cpp b.cpp DEPS orvex_base ...)
# One static library per package; it links only the packages it builds on.
function(orvex_package name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS" ${ARGN})
  add_library(orvex_${name} STATIC ${P_SOURCES})
  target_include_directories(orvex_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(orvex_${name} PUBLIC ${P_DEPS})
endfunction()

# orvex_test(NAME SOURCES a_test.cpp DEPS orvex_x ...): one GoogleTest binary,
# its cases registered with CTest. Tests run from the source tree's test data.
function(orvex_test name)
  if(NOT ORVEX_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ORVEX_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
    ORVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
