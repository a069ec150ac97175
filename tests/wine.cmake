# The Win32 suites: the test host run under Wine against the win32 tree's
# MORVU.SPI, and a look at the module's import and export tables. The win32
# tree is built by scripts/build.d/10-win32.sh; without it (or without Wine or
# the cross objdump) these report skipped.
find_program(MORVU_WINE NAMES wine PATHS /usr/bin)
find_program(MORVU_MINGW_OBJDUMP NAMES i686-w64-mingw32-objdump)
if(NOT MORVU_WINE)
  set(MORVU_WINE wine)
endif()
if(NOT MORVU_MINGW_OBJDUMP)
  set(MORVU_MINGW_OBJDUMP i686-w64-mingw32-objdump)
endif()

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

add_test(NAME win32.objdump
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/check_dll.sh ${MORVU_MINGW_OBJDUMP}
          ${MORVU_WIN32_TREE}/MORVU.SPI)
set_tests_properties(win32.objdump PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
