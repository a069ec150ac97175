# Sanitizer runs. The asan and tsan trees are built by scripts/build.d; the
# native tree runs them as ordinary tests.

if(MORVU_SANITIZER_TREE STREQUAL "tsan")
  # The thread sanitizer tree builds only the concurrency test.
  add_executable(morvu_concurrency_tests ${CMAKE_CURRENT_SOURCE_DIR}/concurrency_test.cpp)
  target_link_libraries(morvu_concurrency_tests PRIVATE morvu_fixtures GTest::gtest GTest::gtest_main)
endif()
if(MORVU_SANITIZER_TREE)
  return()   # a sanitizer tree does not wrap itself
endif()

# A tree that was not built (ctest run without scripts/test.sh) is reported as
# skipped, not passed.
set(MORVU_RUN_IF_BUILT ${PROJECT_SOURCE_DIR}/fuzz/run_if_built.sh)

add_test(NAME asan.unit
  COMMAND sh ${MORVU_RUN_IF_BUILT} ${MORVU_ASAN_TREE}/tests/morvu_tests)
set_tests_properties(asan.unit PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 1800
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

add_test(NAME tsan.concurrency
  COMMAND sh ${MORVU_RUN_IF_BUILT} ${MORVU_TSAN_TREE}/tests/morvu_concurrency_tests)
set_tests_properties(tsan.concurrency PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 900
  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=1:second_deadlock_stack=1")
