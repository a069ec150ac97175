# End-to-end tests of the morvu tool: the built binary run on archives the
# tests make, plus the tool's own helpers.
if(TARGET morvu)
  set(_tool_tests ${CMAKE_CURRENT_SOURCE_DIR}/tool)
  add_executable(morvu_tool_tests
    ${_tool_tests}/args_test.cpp
    ${_tool_tests}/atomic_file_test.cpp
    ${_tool_tests}/archive_test.cpp
    ${_tool_tests}/cli_test.cpp
    ${_tool_tests}/extract_test.cpp
    ${_tool_tests}/guard_test.cpp
    ${_tool_tests}/habits_test.cpp
    ${_tool_tests}/helpers_test.cpp
    ${_tool_tests}/install_test.cpp
    ${_tool_tests}/kill_test.cpp
    ${_tool_tests}/palette_test.cpp
    ${_tool_tests}/replace_test.cpp
    ${_tool_tests}/salvage_test.cpp
    ${_tool_tests}/select_test.cpp
    ${_tool_tests}/write_test.cpp
    ${_tool_tests}/runner.cpp)
  target_link_libraries(morvu_tool_tests PRIVATE morvu_tool morvu_fixtures GTest::gtest GTest::gtest_main)
  target_compile_definitions(morvu_tool_tests PRIVATE
    MORVU_TOOL_BINARY="$<TARGET_FILE:morvu>"
    MORVU_SAMPLE_BINARY="$<TARGET_FILE:morvu-sample>"
    MORVU_BUILD_DIR="${CMAKE_BINARY_DIR}"
    MORVU_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MORVU_CMAKE_COMMAND="${CMAKE_COMMAND}")
  add_dependencies(morvu_tool_tests morvu morvu-sample)
  if(TARGET morvu-man)
    add_dependencies(morvu_tool_tests morvu-man morvu-sample-man)
  endif()
  # Preloaded by the kill tests; plain C, with no sanitizer of its own.
  add_library(morvu_kill_at_rename MODULE ${_tool_tests}/kill_at_rename.c)
  target_compile_options(morvu_kill_at_rename PRIVATE -fno-sanitize=all)
  target_link_options(morvu_kill_at_rename PRIVATE -fno-sanitize=all)
  target_link_libraries(morvu_kill_at_rename PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(morvu_tool_tests PRIVATE MORVU_KILL_SHIM="$<TARGET_FILE:morvu_kill_at_rename>")
  add_dependencies(morvu_tool_tests morvu_kill_at_rename)
  gtest_discover_tests(morvu_tool_tests DISCOVERY_TIMEOUT 60)
endif()

# The same tests in the AddressSanitizer tree (scripts/build.d/25-tool-asan.sh),
# run from here as one wrapper test; the tool under test is that tree's build.
if(TARGET morvu AND NOT MORVU_SANITIZER_TREE)
  add_test(NAME asan.tool
    COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/run_if_built.sh
            ${MORVU_ASAN_TREE}/tests/morvu_tool_tests)
  set_tests_properties(asan.tool PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 900
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
