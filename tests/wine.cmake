# The Win32 suites: the test host run under Wine against the win32 tree's
# MORVU.SPI and the win64 tree's MORVU.SPH, a look at each module's import and
# export tables, and the two modules' answers compared. The trees are built
# by scripts/build.d/10-win32.sh and 15-win64.sh; without one (or without Wine
# or the cross objdump) its tests report skipped.
# A program the tests run: found now, or else left to the PATH at run time.
macro(morvu_test_program var name)
  find_program(${var} NAMES ${name} ${ARGN})
  if(NOT ${var})
    set(${var} ${name})
  endif()
endmacro()
morvu_test_program(MORVU_WINE wine PATHS /usr/bin)
morvu_test_program(MORVU_MINGW_OBJDUMP i686-w64-mingw32-objdump)

add_test(NAME win32.host
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/run_host.sh ${MORVU_WINE} ${MORVU_WIN32_TREE})
# A fresh Wine prefix alone takes around fifteen seconds to come up.
set_tests_properties(win32.host PROPERTIES TIMEOUT 600 RESOURCE_LOCK morvu_wineprefix
  SKIP_RETURN_CODE 77)

# The same host with the double-byte ANSI code page 932, from a locale the
# build step compiles into the tree; the host then also checks names whose
# second byte is "\".
add_test(NAME win32.host.cp932
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/run_host.sh ${MORVU_WINE} ${MORVU_WIN32_TREE}
          --code-page 932)
set_tests_properties(win32.host.cp932 PROPERTIES TIMEOUT 600 RESOURCE_LOCK morvu_wineprefix
  SKIP_RETURN_CODE 77
  ENVIRONMENT "LOCPATH=${MORVU_WIN32_TREE}/locale;LC_ALL=ja_JP.UTF-8")

# The platform layer's Win32 half on its own (positional reads, stamps by
# name), in each tree.
add_test(NAME win32.platform
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/run_platform_check.sh ${MORVU_WINE} ${MORVU_WIN32_TREE})
set_tests_properties(win32.platform PROPERTIES TIMEOUT 300 RESOURCE_LOCK morvu_wineprefix SKIP_RETURN_CODE 77)

add_test(NAME win32.objdump
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/check_dll.sh ${MORVU_MINGW_OBJDUMP}
          ${MORVU_WIN32_TREE}/MORVU.SPI i386)
set_tests_properties(win32.objdump PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)

# The 64-bit module, MORVU.SPH, from the win64 tree (scripts/build.d/15-win64.sh):
# the same host built for x86-64, run by Wine's 64-bit loader in that tree's
# own prefix, so it never waits for the 32-bit runs. Skipped like the above.
morvu_test_program(MORVU_WINE64 wine64 PATHS /usr/lib/wine)
morvu_test_program(MORVU_MINGW64_OBJDUMP x86_64-w64-mingw32-objdump)

add_test(NAME win64.host
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/run_host.sh ${MORVU_WINE64} ${MORVU_WIN64_TREE})
set_tests_properties(win64.host PROPERTIES TIMEOUT 600 RESOURCE_LOCK morvu_wineprefix64
  SKIP_RETURN_CODE 77)

add_test(NAME win64.platform
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/run_platform_check.sh ${MORVU_WINE64} ${MORVU_WIN64_TREE})
set_tests_properties(win64.platform PROPERTIES TIMEOUT 300 RESOURCE_LOCK morvu_wineprefix64 SKIP_RETURN_CODE 77)

add_test(NAME win64.objdump
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/check_dll.sh ${MORVU_MINGW64_OBJDUMP}
          ${MORVU_WIN64_TREE}/MORVU.SPH x86-64)
set_tests_properties(win64.objdump PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)

# The two modules against each other on every sample archive: listings field
# for field, lookups, results, and every delivered block byte for byte.
add_test(NAME win64.crosscheck
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/cross_check.sh ${MORVU_WINE} ${MORVU_WIN32_TREE}
          ${MORVU_WINE64} ${MORVU_WIN64_TREE} $<TARGET_FILE:morvu-sample>)
set_tests_properties(win64.crosscheck PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77
  RESOURCE_LOCK "morvu_wineprefix;morvu_wineprefix64")
