# Fuzz targets in the ordinary test run: every replay program over its seeds
# and regression inputs, and every libFuzzer target of the fuzz tree for a
# bounded time (skipped when that tree was not built).
if(MORVU_SANITIZER_TREE OR MORVU_FUZZ)
  return()
endif()

get_property(_fuzz_targets GLOBAL PROPERTY MORVU_FUZZ_TARGETS)
set(_seeds ${PROJECT_BINARY_DIR}/fuzz/seeds)
set(_regressions ${PROJECT_SOURCE_DIR}/fuzz/regressions)
foreach(name ${_fuzz_targets})
  set(_inputs ${_seeds}/${name})
  if(EXISTS ${_regressions}/${name})
    list(APPEND _inputs ${_regressions}/${name})
  endif()
  add_test(NAME fuzz.replay.${name} COMMAND fuzz_replay_${name} ${_inputs})

  add_test(NAME fuzz.${name}
    COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/run_fuzzer.sh
            ${MORVU_FUZZ_TREE}/fuzz/fuzz_${name}
            ${PROJECT_SOURCE_DIR}/fuzz/morvu.dict
            ${PROJECT_BINARY_DIR}/fuzz/scratch/${name}
            ${_inputs})
  set_tests_properties(fuzz.${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endforeach()

# The corpus script runs every target the fuzz tree builds, whoever added it.
add_test(NAME fuzz.corpus_script_runs_every_target
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/scripts/fuzz_corpus_list.sh ${MORVU_FUZZ_TREE} ${_fuzz_targets})
set_tests_properties(fuzz.corpus_script_runs_every_target PROPERTIES SKIP_RETURN_CODE 77)
