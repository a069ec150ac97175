# Cross build for 64-bit Windows (x86-64) with MinGW-w64: MORVU.SPH.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MORVU_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
