# Every processor path of the decoders inside MORVU.SPI and MORVU.SPH: fuzz
# seeds and pictures of every kind, fetched through GetFile under Wine with
# MORVU_DECODE_PATH set. Skipped on paths the processor lacks and when the
# tree is not built. Uses the tree and Wine that wine.cmake found, and
# the helpers of decode_paths.cmake.
if(TARGET decode_path_check AND DEFINED MORVU_WIN32_TREE)
  set(_check $<TARGET_FILE:decode_path_check>)
  set(_seeds ${PROJECT_BINARY_DIR}/fuzz/seeds)
  set(_regressions ${PROJECT_SOURCE_DIR}/fuzz/regressions)
  set(_win32_inputs ${_seeds}/aig8 ${_seeds}/aig24)
  foreach(target aig8 aig24)
    if(EXISTS ${_regressions}/${target})
      list(APPEND _win32_inputs ${_regressions}/${target})
    endif()
  endforeach()
  # Each Windows tree with the Wine that runs it and its prefix's lock.
  set(_trees "win32|${MORVU_WINE}|${MORVU_WIN32_TREE}|morvu_wineprefix")
  if(DEFINED MORVU_WIN64_TREE AND DEFINED MORVU_WINE64)
    list(APPEND _trees "win64|${MORVU_WINE64}|${MORVU_WIN64_TREE}|morvu_wineprefix64")
  endif()
  foreach(_tree ${_trees})
    string(REPLACE "|" ";" _parts "${_tree}")
    list(GET _parts 0 _name)
    list(GET _parts 1 _wine)
    list(GET _parts 2 _dir)
    list(GET _parts 3 _lock)
    foreach(path plain ssse3 avx2 avx512vbmi)
      add_test(NAME ${_name}.decode.${path}
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/run_decode_check.sh ${_wine} ${_dir}
                ${_check} $<TARGET_FILE:decode_case_writer> ${path} ${_win32_inputs})
      set_tests_properties(${_name}.decode.${path} PROPERTIES
        SKIP_RETURN_CODE 77 TIMEOUT 600 RESOURCE_LOCK ${_lock})
    endforeach()
  endforeach()
endif()
