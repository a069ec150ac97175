# Every processor path of the decoders, one machine: the unit tests, the fuzz
# replays and the Win32 decode check under Wine, each run once per path with
# MORVU_DECODE_PATH set. The path the machine selects by itself is what the
# ordinary runs (morvu_tests, fuzz.replay.*, asan.unit, fuzz.*) take. A path
# the processor lacks is reported as skipped.
if(MORVU_SANITIZER_TREE OR MORVU_FUZZ)
  return()
endif()

add_executable(decode_path_check ${CMAKE_CURRENT_SOURCE_DIR}/decode_paths/path_check.cpp)
target_link_libraries(decode_path_check PRIVATE morvu_core)
add_executable(decode_case_writer ${CMAKE_CURRENT_SOURCE_DIR}/decode_paths/case_writer.cpp)
target_link_libraries(decode_case_writer PRIVATE morvu_fixtures)

set(_run ${CMAKE_CURRENT_SOURCE_DIR}/decode_paths/run_on_path.sh)
set(_check $<TARGET_FILE:decode_path_check>)
set(_seeds ${PROJECT_BINARY_DIR}/fuzz/seeds)
set(_regressions ${PROJECT_SOURCE_DIR}/fuzz/regressions)
foreach(path plain ssse3 avx2 avx512vbmi)
  add_test(NAME decode.${path}.unit COMMAND bash ${_run} ${_check} ${path} $<TARGET_FILE:morvu_tests>)
  set(_names decode.${path}.unit)
  foreach(target aig8 aig24 module)
    set(_inputs ${_seeds}/${target})
    if(EXISTS ${_regressions}/${target})
      list(APPEND _inputs ${_regressions}/${target})
    endif()
    add_test(NAME decode.${path}.fuzz.${target}
      COMMAND bash ${_run} ${_check} ${path} $<TARGET_FILE:fuzz_replay_${target}> ${_inputs})
    list(APPEND _names decode.${path}.fuzz.${target})
  endforeach()
  # The decoder tests in the address sanitizer tree, which scripts/build.d
  # builds.
  add_test(NAME decode.${path}.asan
    COMMAND bash ${_run} ${_check} ${path} ${MORVU_ASAN_TREE}/tests/morvu_tests
            --gtest_filter=DecodeAig*:DecodePaths*:DecodePieces*:GetFilePieces*)
  set_tests_properties(decode.${path}.asan PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  list(APPEND _names decode.${path}.asan)
  set_tests_properties(${_names} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endforeach()
