# Helpers shared by the package, test and benchmark CMake files.

# velisk_library(NAME SOURCES... [DEPS targets...])
# Defines the static library velisk_NAME with the repository's src/ on its
# include path, so headers are included as "NAME/header.h".
function(velisk_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(velisk_${name} STATIC ${ARG_SOURCES})
  target_include_directories(velisk_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velisk_${name} PUBLIC ${ARG_DEPS})
endfunction()

# velisk_test(NAME SOURCES... [DEPS targets...] [LABELS labels...] [ONE_PROCESS])
# Defines a GoogleTest executable and registers its cases with CTest. With
# ONE_PROCESS the whole executable is one CTest test, so that a suite with a
# slow set-up (real servers, documents made by outside programs) sets up once.
function(velisk_test name)
  cmake_parse_arguments(ARG "ONE_PROCESS" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VELISK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELISK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_ONE_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# velisk_bench(NAME SOURCES... [DEPS targets...])
function(velisk_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
