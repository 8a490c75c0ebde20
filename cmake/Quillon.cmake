# quillon_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per module folder; every test case is registered with ctest.
# Discovery runs just before the tests, so a sanitizer build never runs a binary at build time.
# Every test executable shares tests/support/test_main.cpp, which makes SDL headless and
# bounds each test's waits anew (tests/support/wait_bound.h).
function(quillon_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# quillon_add_fuzzer(<name> SOURCES <files...> LIBS <targets...> [CORPUS <dir>])
# A fuzz target defines LLVMFuzzerTestOneInput. With QUILLON_FUZZ (a clang build) it
# becomes a libFuzzer binary, which scripts/test.sh runs for a bounded time; in the
# ordinary build it links to a replay driver that feeds it every file of its seed
# corpus once, registered with ctest, so the corpus stays a regression test.
function(quillon_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(QUILLON_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${name})
    set_property(GLOBAL APPEND PROPERTY QUILLON_FUZZERS "${name}|${ARG_CORPUS}")
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz_replay_main.cpp)
    add_test(NAME ${name}.corpus COMMAND ${name} ${ARG_CORPUS})
  endif()
endfunction()
