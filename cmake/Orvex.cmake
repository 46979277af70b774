# orvex_package(NAME SOURCES a.cpp b.cpp PUBLIC orvex_base ... PRIVATE orvex_x ...)
# One static library per package; it links only the packages it builds on.
# PUBLIC names what the package's headers include (a consumer compiles them),
# PRIVATE what only its sources do. scripts/check-layers holds every
# #include "pkg/..." of the sources to these two lists.
function(orvex_package name)
  cmake_parse_arguments(P "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(P_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orvex_package(${name}): unknown arguments ${P_UNPARSED_ARGUMENTS}")
  endif()
  add_library(orvex_${name} STATIC ${P_SOURCES})
  target_include_directories(orvex_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(orvex_${name} PUBLIC ${P_PUBLIC} PRIVATE ${P_PRIVATE})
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
