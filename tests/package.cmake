# The Debian package of scripts/dist.sh (dist/morvu_VERSION_ARCH.deb)
# installed for real, asked of the desktop, and purged: only as root where
# apt can install it (skipped, 77, otherwise, and where no package was built).
# Label "package": `ctest -L package` runs it alone.
if(MORVU_SANITIZER_TREE)
  return()
endif()
add_test(NAME package.install
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/package/package_test.py
          ${PROJECT_SOURCE_DIR}/dist ${PROJECT_VERSION})
set_tests_properties(package.install PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1500 LABELS package
  # While it is installed, the system's MIME types, loaders and thumbnailers
  # are not what the other tests of this run expect.
  RUN_SERIAL TRUE)

# The README's route without the package: its ~/.local commands run as
# written in a home folder of their own, and what it says works from there.
add_test(NAME package.local
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/package/local_test.py
          ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR})
set_tests_properties(package.local PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS package)
