# What both MinGW-w64 cross builds share; the toolchain file of each sets
# CMAKE_SYSTEM_PROCESSOR and MORVU_MINGW_PREFIX and includes this. The win32
# threading variant of the compiler needs no winpthread at all, so the module
# imports nothing but the system's own DLLs. The tool's tree takes the posix
# variant instead (MORVU_MINGW_THREADS): its workers are std::threads, which
# this compiler's win32 variant lacks; winpthreads is then linked in.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT MORVU_MINGW_THREADS)
  set(MORVU_MINGW_THREADS win32)
endif()

find_program(CMAKE_C_COMPILER NAMES ${MORVU_MINGW_PREFIX}-gcc-${MORVU_MINGW_THREADS} ${MORVU_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MORVU_MINGW_PREFIX}-g++-${MORVU_MINGW_THREADS} ${MORVU_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MORVU_MINGW_PREFIX}-windres REQUIRED)
find_program(MORVU_OBJDUMP NAMES ${MORVU_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVU_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
