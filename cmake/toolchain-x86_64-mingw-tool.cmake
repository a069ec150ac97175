# Cross build of morvu.exe for 64-bit Windows (x86-64): the posix threading
# variant of the compiler, for the tool's worker threads.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MORVU_MINGW_PREFIX x86_64-w64-mingw32)
set(MORVU_MINGW_THREADS posix)
set(MORVU_WINDOWS_TOOL ON CACHE BOOL "Build morvu.exe, not the plug-in modules")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
