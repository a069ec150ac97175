# morvu.exe, the Windows tool, under Wine (scripts/build.d/16-win64-tool.sh
# builds its tree and the Wine prefix there): the tool's command-line suite
# run against it, the cases only Windows has, both tools compared on every
# sample and bench archive, and its import table. Without the tree, Wine or
# the cross objdump, each reports skipped.
set(MORVU_WIN64_TOOL_TREE ${PROJECT_SOURCE_DIR}/build/win64-tool CACHE PATH
    "The cross-built tree holding morvu.exe for 64-bit Windows")
morvu_test_program(MORVU_WINE_FOR_TOOL wine PATHS /usr/bin)
morvu_test_program(MORVU_MINGW64_OBJDUMP x86_64-w64-mingw32-objdump)
set(_wine_tool ${CMAKE_CURRENT_SOURCE_DIR}/wine_tool)

if(TARGET morvu_tool_tests)
  add_test(NAME wine.tool.suite
    COMMAND bash ${_wine_tool}/run_suite.sh ${MORVU_WINE_FOR_TOOL} ${MORVU_WIN64_TOOL_TREE}
            $<TARGET_FILE:morvu_tool_tests>)
  set_tests_properties(wine.tool.suite PROPERTIES TIMEOUT 1800 SKIP_RETURN_CODE 77
    RESOURCE_LOCK morvu_wineprefix_tool)
endif()

if(TARGET morvu AND TARGET morvu-sample)
  # The Japanese locale the build step makes in the tree (LOCPATH), for the
  # code page 932 run.
  add_test(NAME wine.tool.windows
    COMMAND python3 ${_wine_tool}/windows_cases.py ${MORVU_WINE_FOR_TOOL} ${MORVU_WIN64_TOOL_TREE}
            $<TARGET_FILE:morvu> $<TARGET_FILE:morvu-sample>)
  set_tests_properties(wine.tool.windows PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77
    RESOURCE_LOCK morvu_wineprefix_tool)

  add_test(NAME wine.tool.compare
    COMMAND bash ${_wine_tool}/compare.sh ${MORVU_WINE_FOR_TOOL} ${MORVU_WIN64_TOOL_TREE}
            $<TARGET_FILE:morvu> $<TARGET_FILE:morvu-sample>)
  set_tests_properties(wine.tool.compare PROPERTIES TIMEOUT 1800 SKIP_RETURN_CODE 77
    RESOURCE_LOCK morvu_wineprefix_tool)
endif()

add_test(NAME wine.tool.objdump
  COMMAND bash ${_wine_tool}/check_exe.sh ${MORVU_MINGW64_OBJDUMP} ${MORVU_WIN64_TOOL_TREE}/morvu.exe)
set_tests_properties(wine.tool.objdump PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)

# The release zip (scripts/dist.sh), unpacked into a fresh prefix.
if(TARGET morvu AND TARGET morvu-sample)
  add_test(NAME wine.tool.zip
    COMMAND bash ${_wine_tool}/zip_test.sh ${MORVU_WINE_FOR_TOOL} ${PROJECT_SOURCE_DIR}/dist
            ${MORVU_WIN32_TREE} ${MORVU_WIN64_TREE} $<TARGET_FILE:morvu> $<TARGET_FILE:morvu-sample>)
  set_tests_properties(wine.tool.zip PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
