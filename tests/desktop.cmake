# The desktop parts: their helpers and the thumbnailer (always built), the
# GdkPixbuf loader loaded by GdkPixbuf itself, the MIME types looked up by
# content, and `morvu mount` really mounted (skipped, 77, where /dev/fuse
# cannot be used).
#
# The AddressSanitizer tree builds the same test programs (the thumbnailer
# and the loader they run are that tree's); this tree runs them as asan.*
# tests. The ThreadSanitizer tree builds none of them.
if(MORVU_SANITIZER_TREE STREQUAL "tsan" OR NOT TARGET morvu-thumbnailer)
  return()
endif()
set(_sanitized FALSE)
if(MORVU_SANITIZER_TREE)
  set(_sanitized TRUE)
endif()
# Every desktop test program, for scripts/build.d/25-tool-asan.sh.
add_custom_target(morvu_desktop_checks)

add_executable(morvu_desktop_tests ${CMAKE_CURRENT_SOURCE_DIR}/desktop/desktop_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/tool/runner.cpp ${PROJECT_SOURCE_DIR}/desktop/mount/conversion_cache.cpp
               ${PROJECT_SOURCE_DIR}/desktop/mount/safe_walk.cpp)
target_link_libraries(morvu_desktop_tests PRIVATE morvu_tool morvu_fixtures GTest::gtest GTest::gtest_main)
target_compile_definitions(morvu_desktop_tests PRIVATE
  MORVU_TOOL_BINARY="$<TARGET_FILE:morvu>"
  MORVU_SAMPLE_BINARY="$<TARGET_FILE:morvu-sample>"
  MORVU_THUMBNAILER_BINARY="$<TARGET_FILE:morvu-thumbnailer>")
add_dependencies(morvu_desktop_tests morvu-thumbnailer morvu morvu-sample)
add_dependencies(morvu_desktop_checks morvu_desktop_tests)
if(NOT _sanitized)
  gtest_discover_tests(morvu_desktop_tests DISCOVERY_TIMEOUT 60 TEST_PREFIX desktop.)
endif()

# The MIME types of this build, compiled into a folder of the build tree that
# the tests put first in XDG_DATA_DIRS.
set(_mime_share ${PROJECT_BINARY_DIR}/desktop/share)
find_program(MORVU_UPDATE_MIME update-mime-database)
if(MORVU_UPDATE_MIME)
  add_custom_command(OUTPUT ${_mime_share}/mime/mime.cache
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_mime_share}/mime/packages
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/desktop/mime/morvu.xml ${_mime_share}/mime/packages/
    COMMAND ${MORVU_UPDATE_MIME} ${_mime_share}/mime
    DEPENDS ${PROJECT_SOURCE_DIR}/desktop/mime/morvu.xml
    COMMENT "Compiling the MIME types for the tests")
  add_custom_target(morvu_test_mime ALL DEPENDS ${_mime_share}/mime/mime.cache)
endif()

if(NOT _sanitized)
add_test(NAME desktop.mime
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/desktop/mime_test.sh ${PROJECT_SOURCE_DIR}/desktop/mime/morvu.xml
          $<TARGET_FILE:morvu-sample>)
set_tests_properties(desktop.mime PROPERTIES SKIP_RETURN_CODE 77)

set(_loader_folder "")
if(TARGET pixbufloader-aig)
  set(_loader_folder ${MORVU_PIXBUF_MODULEDIR_REL})
endif()
set(_qt_folder "")
if(TARGET morvu-qt-aig)
  set(_qt_folder ${MORVU_QT_IMAGEFORMATS_DIR})
endif()
include(GNUInstallDirs)
set(_man_folder "")
if(TARGET morvu-thumbnailer-man)
  set(_man_folder ${CMAKE_INSTALL_MANDIR}/man1)
endif()
add_test(NAME desktop.install
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/desktop/install_test.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
          "${_loader_folder}" "${_qt_folder}" "${_man_folder}")
endif()

if(TARGET pixbufloader-aig AND MORVU_PIXBUF_QUERY_LOADERS AND MORVU_UPDATE_MIME)
  # A loaders cache naming only this build's loader.
  set(_loaders ${PROJECT_BINARY_DIR}/desktop/loaders.cache)
  if(_sanitized)
    # gdk-pixbuf-query-loaders cannot load a sanitized module, so the entry
    # it writes for the loader (fill_info's answers) is written here.
    file(GENERATE OUTPUT ${_loaders} CONTENT "\"$<TARGET_FILE:pixbufloader-aig>\"
\"aig\" 4 \"gdk-pixbuf\" \"PIL/JAM AIG picture\" \"MIT\"
\"image/x-aig\" \"\"
\"aig\" \"\"
\"GCmpSH0 \" \"       z\" 100

")
    add_custom_target(morvu_test_loaders DEPENDS pixbufloader-aig)
  else()
    add_custom_command(OUTPUT ${_loaders}
      COMMAND ${MORVU_PIXBUF_QUERY_LOADERS} $<TARGET_FILE:pixbufloader-aig> > ${_loaders}
      DEPENDS pixbufloader-aig
      COMMENT "Writing the GdkPixbuf loaders cache for the tests")
    add_custom_target(morvu_test_loaders ALL DEPENDS ${_loaders})
  endif()

  add_executable(morvu_pixbuf_tests ${CMAKE_CURRENT_SOURCE_DIR}/desktop/pixbuf_test.cpp)
  target_link_libraries(morvu_pixbuf_tests PRIVATE morvu_pixbuf morvu_fixtures GTest::gtest GTest::gtest_main)
  target_compile_definitions(morvu_pixbuf_tests PRIVATE
    MORVU_TEST_LOADERS_CACHE="${_loaders}" MORVU_TEST_MIME_SHARE="${_mime_share}")
  add_dependencies(morvu_pixbuf_tests morvu_test_loaders morvu_test_mime)
  add_dependencies(morvu_desktop_checks morvu_pixbuf_tests)
  if(NOT _sanitized)
    gtest_discover_tests(morvu_pixbuf_tests DISCOVERY_TIMEOUT 60 TEST_PREFIX desktop.)
  endif()
endif()
if(TARGET morvu-qt-aig)
  find_package(Qt5 COMPONENTS Gui REQUIRED)
  add_executable(morvu_qt_tests ${CMAKE_CURRENT_SOURCE_DIR}/desktop/qt_test.cpp)
  target_link_libraries(morvu_qt_tests PRIVATE morvu_fixtures Qt5::Gui GTest::gtest)
  target_compile_definitions(morvu_qt_tests PRIVATE MORVU_TEST_QT_PLUGIN_PATH="${MORVU_QT_PLUGIN_PATH}")
  add_dependencies(morvu_qt_tests morvu-qt-aig)
  add_dependencies(morvu_desktop_checks morvu_qt_tests)
  if(NOT _sanitized)
    gtest_discover_tests(morvu_qt_tests DISCOVERY_TIMEOUT 60 TEST_PREFIX desktop.)
  endif()
endif()
if(_sanitized)
  return()
endif()

# The same programs of the AddressSanitizer tree: the thumbnailer run on
# hostile files, the loader inside GdkPixbuf and the plug-in inside Qt, under
# ASan and UBSan.
foreach(program morvu_desktop_tests morvu_pixbuf_tests morvu_qt_tests)
  add_test(NAME asan.${program}
    COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/run_if_built.sh ${MORVU_ASAN_TREE}/tests/${program})
  set_tests_properties(asan.${program} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endforeach()

# Debian's own Python: python3-pil (the set-up script's) belongs to it, not
# to another python3 earlier in PATH.
find_program(MORVU_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT MORVU_SYSTEM_PYTHON)
  find_program(MORVU_SYSTEM_PYTHON python3)
endif()

# Thumbnails as Thunar gets them: tumblerd on a bus of its own, asked over
# D-Bus, with morvu-thumbnailer and with the loader (skipped, 77, without
# tumbler). Without dbus-run-session the script finds no bus and skips.
find_program(MORVU_DBUS_RUN_SESSION dbus-run-session)
set(_tumbler_loaders "")
if(TARGET pixbufloader-aig AND MORVU_PIXBUF_QUERY_LOADERS)
  set(_tumbler_loaders ${PROJECT_BINARY_DIR}/desktop/loaders.cache)
endif()
set(_bus_wrapper)
if(MORVU_DBUS_RUN_SESSION)
  set(_bus_wrapper ${MORVU_DBUS_RUN_SESSION} --)
endif()
add_test(NAME desktop.tumbler
  COMMAND ${_bus_wrapper} ${MORVU_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/desktop/tumbler_test.py
          $<TARGET_FILE:morvu-thumbnailer> "${_tumbler_loaders}" ${PROJECT_SOURCE_DIR}/desktop/mime/morvu.xml)
set_tests_properties(desktop.tumbler PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

if(TARGET morvu_mount)
  foreach(group Single Folder Changes Lifetime)
    add_test(NAME desktop.mount.${group}
      COMMAND ${MORVU_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/desktop/mount_test.py
              $<TARGET_FILE:morvu> $<TARGET_FILE:morvu-sample> ${group})
    set_tests_properties(desktop.mount.${group} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  endforeach()

  # The same with the tool of the AddressSanitizer tree (built by
  # scripts/build.d/25-tool-asan.sh): a report makes a foreground mount exit
  # non-zero, and every mount's standard error, which the tests read after
  # its process ended, must hold no report.
  add_test(NAME asan.mount
    COMMAND ${MORVU_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/desktop/mount_test.py
            ${MORVU_ASAN_TREE}/tools/morvu ${MORVU_ASAN_TREE}/tools/morvu-sample all)
  set_tests_properties(asan.mount PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # And with the ThreadSanitizer tree's tool (scripts/build.d/30-tsan.sh): the
  # mount's own locks, its cache and the module under several FUSE threads.
  add_test(NAME tsan.mount
    COMMAND ${MORVU_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/desktop/mount_test.py
            ${MORVU_TSAN_TREE}/tools/morvu ${MORVU_TSAN_TREE}/tools/morvu-sample all)
  set_tests_properties(tsan.mount PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=1:second_deadlock_stack=1")
endif()
