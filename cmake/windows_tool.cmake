# morvu.exe for 64-bit Windows, from the Linux tool's own sources. The tool
# and the writers are POSIX code; platform/win32_posix answers their calls
# with the wide API (every name UTF-8, as the UTF-16 command line becomes),
# and output/ takes its Win32 halves. Everything is linked in statically: the
# C and C++ runtimes' GCC parts, winpthreads, libpng and zlib, so morvu.exe
# needs no DLL beside it.
#
# PNG: libpng and zlib, not Windows Imaging Component. The Linux tool writes
# its PNG files with Debian's libpng 1.6 and zlib; the same versions built
# from Debian's sources write the same bytes, so both tools' files compare
# byte for byte and one set of encoder settings serves both. Debian ships zlib
# for MinGW (libz-mingw-w64-dev); libpng's source comes from Debian's source
# package (scripts/setup.sh fetches it, with its security patches applied).
set(MORVU_LIBPNG_SOURCE /var/cache/morvu-src/libpng CACHE PATH
    "libpng's source tree, from Debian's source package (scripts/setup.sh)")
if(NOT EXISTS ${MORVU_LIBPNG_SOURCE}/png.c)
  message(FATAL_ERROR "libpng source not found in ${MORVU_LIBPNG_SOURCE}: run scripts/setup.sh")
endif()
# The static library, not the import library of zlib1.dll.
find_library(MORVU_ZLIB_STATIC NAMES libz.a REQUIRED)
find_path(MORVU_ZLIB_INCLUDE zlib.h REQUIRED)

set(MORVU_WINDOWS_LINK_OPTIONS -static -static-libgcc -static-libstdc++ -s)

configure_file(${MORVU_LIBPNG_SOURCE}/scripts/pnglibconf.h.prebuilt
               ${PROJECT_BINARY_DIR}/libpng/pnglibconf.h COPYONLY)
add_library(morvu_libpng STATIC
  ${MORVU_LIBPNG_SOURCE}/png.c ${MORVU_LIBPNG_SOURCE}/pngerror.c ${MORVU_LIBPNG_SOURCE}/pngget.c
  ${MORVU_LIBPNG_SOURCE}/pngmem.c ${MORVU_LIBPNG_SOURCE}/pngpread.c ${MORVU_LIBPNG_SOURCE}/pngread.c
  ${MORVU_LIBPNG_SOURCE}/pngrio.c ${MORVU_LIBPNG_SOURCE}/pngrtran.c ${MORVU_LIBPNG_SOURCE}/pngrutil.c
  ${MORVU_LIBPNG_SOURCE}/pngset.c ${MORVU_LIBPNG_SOURCE}/pngtrans.c ${MORVU_LIBPNG_SOURCE}/pngwio.c
  ${MORVU_LIBPNG_SOURCE}/pngwrite.c ${MORVU_LIBPNG_SOURCE}/pngwtran.c ${MORVU_LIBPNG_SOURCE}/pngwutil.c)
target_include_directories(morvu_libpng PUBLIC ${MORVU_LIBPNG_SOURCE} ${PROJECT_BINARY_DIR}/libpng)
target_compile_options(morvu_libpng PRIVATE -w)
target_include_directories(morvu_libpng PUBLIC ${MORVU_ZLIB_INCLUDE})
target_link_libraries(morvu_libpng PUBLIC ${MORVU_ZLIB_STATIC})

add_library(morvu_core STATIC ${MORVU_CORE_SOURCES} ${MORVU_TOOL_CORE_SOURCES})
target_include_directories(morvu_core PUBLIC ${PROJECT_SOURCE_DIR} ${MORVU_GENERATED_INCLUDE})
# The tool is written against the 32-bit API, as on POSIX.
target_compile_definitions(morvu_core PUBLIC MORVU_32BIT_API)
# As in the modules: vector spills on a stack of 16-byte alignment.
target_compile_options(morvu_core PRIVATE -Wa,-muse-unaligned-vector-move)

# The POSIX calls' answers, and the files that include their header first.
add_library(morvu_posix_calls STATIC platform/win32_posix/posix_calls.cpp)
target_include_directories(morvu_posix_calls PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform/win32_posix)
target_compile_options(morvu_posix_calls INTERFACE -include ${PROJECT_SOURCE_DIR}/platform/win32_posix/posix_calls.h)
target_compile_definitions(morvu_posix_calls PUBLIC _FILE_OFFSET_BITS=64)

add_library(morvu_input STATIC input/input_files_win32.cpp)
target_include_directories(morvu_input PUBLIC ${PROJECT_SOURCE_DIR})
add_library(morvu_output STATIC output/atomic_file_win32.cpp output/atomic_file_shared.cpp)
target_include_directories(morvu_output PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(morvu_output PUBLIC morvu_input)

file(GLOB MORVU_PICTURE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/picture/*.cpp)
add_library(morvu_picture STATIC ${MORVU_PICTURE_SOURCES})
target_link_libraries(morvu_picture PUBLIC morvu_core morvu_input morvu_libpng morvu_posix_calls)

file(GLOB MORVU_WRITER_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/writer/*.cpp)
add_library(morvu_writer STATIC ${MORVU_WRITER_SOURCES})
target_link_libraries(morvu_writer PUBLIC morvu_picture morvu_core morvu_output morvu_libpng morvu_posix_calls)

file(GLOB MORVU_DELIVERY_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/delivery/*.cpp)
add_library(morvu_delivery STATIC ${MORVU_DELIVERY_SOURCES})
target_link_libraries(morvu_delivery PUBLIC morvu_core morvu_output morvu_writer morvu_libpng morvu_posix_calls)
add_library(morvu_cli STATIC cli/args.cpp)
target_link_libraries(morvu_cli PUBLIC morvu_core morvu_writer morvu_posix_calls)

file(GLOB MORVU_TOOL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/*.cpp)
list(FILTER MORVU_TOOL_SOURCES EXCLUDE REGEX "/(main|make_sample)\\.cpp$")
add_library(morvu_tool STATIC ${MORVU_TOOL_SOURCES} tools/win32/mount_win32.cpp)
target_link_libraries(morvu_tool PUBLIC morvu_delivery morvu_core morvu_output morvu_writer morvu_cli morvu_libpng morvu_posix_calls)

# tools/main.cpp's main becomes MorvuToolMain, which the UTF-16 entry point
# (wmain, hence -municode) calls with the arguments as UTF-8. The module's
# load hook is a constructor, as on POSIX.
add_executable(morvu tools/main.cpp tools/win32/wmain.cpp host/attach_posix.cpp)
set_source_files_properties(tools/main.cpp PROPERTIES COMPILE_DEFINITIONS main=MorvuToolMain)
target_link_libraries(morvu PRIVATE morvu_tool)
target_link_options(morvu PRIVATE -municode ${MORVU_WINDOWS_LINK_OPTIONS})
set_target_properties(morvu PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# For the tests under Wine: a program that holds a file open.
add_executable(hold_open tests/wine_tool/hold_open.cpp)
target_link_options(hold_open PRIVATE -municode ${MORVU_WINDOWS_LINK_OPTIONS})
set_target_properties(hold_open PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
