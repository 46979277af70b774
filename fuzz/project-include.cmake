# The fuzz tree. scripts/fuzz configures the normal project with
#   -DCMAKE_PROJECT_INCLUDE=fuzz/project-include.cmake
# and clang: every package is then built with libFuzzer's coverage and the
# address and undefined-behaviour sanitizers, and fuzz/CMakeLists.txt is
# included once the packages are declared (deferred to the end of the top-level
# directory, where no add_subdirectory is allowed, hence include). The normal build trees never read this file.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the fuzz tree needs clang (libFuzzer); got ${CMAKE_CXX_COMPILER_ID}")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -g)
# clang reports libstdc++ 12's own use of get_temporary_buffer (inside
# std::stable_sort) as deprecated; that is no fault of the code.
add_compile_options(-Wno-deprecated-declarations)
add_link_options(-fsanitize=address,undefined)
# Some fuzz targets read JSON although the tests, which need it too, are off.
set(ORVEX_FUZZ ON)
# Deferred arguments are expanded at call time, so the path goes in a variable.
set(ORVEX_FUZZ_LIST ${CMAKE_CURRENT_LIST_DIR}/CMakeLists.txt)
cmake_language(DEFER CALL include ${ORVEX_FUZZ_LIST})
