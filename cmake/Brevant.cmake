# Precompiled headers: the standard library and JSON for every library, GoogleTest besides for
# every test (benchmarks are few and go without). Each is compiled once, by a target of its own, and reused by all targets of its
# kind. GCC uses a precompiled header only with the same code model, so everything is built
# position-independent, as Qt requires anyway.
set(BREVANT_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <filesystem> <fstream>
  <functional> <limits> <map> <memory> <mutex> <optional> <set> <string> <string_view>
  <thread> <utility> <vector> <nlohmann/json.hpp>)

function(brevant_pch_owner name)
  cmake_parse_arguments(ARG "" "" "DEPS;HEADERS;OPTIONS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Compiles the precompiled header only.\n")
  endif()
  add_library(${name} STATIC ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_compile_options(${name} PRIVATE -fPIC ${ARG_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

function(brevant_use_pch name owner)
  target_compile_options(${name} PRIVATE -fPIC)
  target_precompile_headers(${name} REUSE_FROM ${owner})
endfunction()

# -Wpedantic changes predefined macros, so the owner is built with the libraries' options.
brevant_pch_owner(brevant_library_pch DEPS nlohmann_json::nlohmann_json HEADERS ${BREVANT_PCH_HEADERS}
  OPTIONS -Wall -Wextra -Wpedantic)

# One library per source folder; every .cpp below the folder belongs to it.
function(brevant_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    # A layer with no code yet: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  brevant_use_pch(${name} brevant_library_pch)
endfunction()

# Takes the sources whose paths match `regex` out of a target that a folder glob filled.
function(brevant_drop_sources target regex)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources EXCLUDE REGEX "${regex}")
  set_property(TARGET ${target} PROPERTY SOURCES ${sources})
endfunction()

# One test executable per test folder; every .cpp below it is a test file.
function(brevant_test name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT TARGET brevant_test_pch)
    brevant_pch_owner(brevant_test_pch DEPS nlohmann_json::nlohmann_json GTest::gtest
      HEADERS ${BREVANT_PCH_HEADERS} <gtest/gtest.h>)
  endif()
  brevant_use_pch(${name} brevant_test_pch)
  target_compile_definitions(${name} PRIVATE BREVANT_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  brevant_suite_tests(${name} "QT_QPA_PLATFORM=offscreen")
endfunction()

# One CTest test per GoogleTest suite of a test executable, listed after each link.
function(brevant_suite_tests name environment)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  string(REPLACE ";" "|" environment "${environment}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DEXE=$<TARGET_FILE:${name}>" "-DOUT=${list_file}"
      "-DDIR=${CMAKE_CURRENT_BINARY_DIR}" "-DENV=${environment}"
      -P ${PROJECT_SOURCE_DIR}/cmake/SuiteTests.cmake
    BYPRODUCTS ${list_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${list_file}\")\n"
    "  include(\"${list_file}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# One benchmark executable per bench folder.
function(brevant_bench name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  add_dependencies(bench ${name})
endfunction()
