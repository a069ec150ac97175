# End-to-end tests of the morvu tool: the built binary run on archives the
# tests make, plus the tool's own helpers. Any tests/tool/*_test.cpp joins in.
if(TARGET morvu)
  file(GLOB MORVU_TOOL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tool/*_test.cpp)
  add_executable(morvu_tool_tests ${MORVU_TOOL_TEST_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/tool/runner.cpp)
  target_link_libraries(morvu_tool_tests PRIVATE morvu_tool morvu_fixtures GTest::gtest GTest::gtest_main)
  target_compile_definitions(morvu_tool_tests PRIVATE
    MORVU_TOOL_BINARY="$<TARGET_FILE:morvu>"
    MORVU_SAMPLE_BINARY="$<TARGET_FILE:morvu-sample>")
  add_dependencies(morvu_tool_tests morvu morvu-sample)
  gtest_discover_tests(morvu_tool_tests DISCOVERY_TIMEOUT 60)
endif()

# The same tests in the AddressSanitizer tree (scripts/build.d/25-tool-asan.sh),
# run from here as one wrapper test; the tool under test is that tree's build.
if(TARGET morvu AND NOT MORVU_SANITIZER_TREE)
  add_test(NAME asan.tool
    COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/run_if_built.sh
            ${PROJECT_SOURCE_DIR}/build/asan/tests/morvu_tool_tests)
  set_tests_properties(asan.tool PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 900
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
