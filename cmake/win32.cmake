# Windows builds: the module and the test host that loads it under Wine. One
# file serves both trees; the target's pointer width names the module,
# MORVU.SPI for 32-bit hosts and MORVU.SPH for 64-bit ones, and picks its
# export list (the 32-bit one ties plain names to decorated symbols).
enable_language(RC)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(MORVU_MODULE_SUFFIX .SPH)
  set(MORVU_MODULE_DEF host/morvu64.def)
else()
  set(MORVU_MODULE_SUFFIX .SPI)
  set(MORVU_MODULE_DEF host/morvu.def)
endif()

# Everything the module needs from the C++ runtime and libgcc is linked in, so
# it imports only from the system's DLLs. Nothing in the module throws.
set(MORVU_WIN32_LINK_OPTIONS -static -static-libgcc -static-libstdc++ -s)

add_library(morvu_spi SHARED
  ${MORVU_CORE_SOURCES}
  host/dllmain_win32.cpp
  ${MORVU_MODULE_DEF}
  host/version.rc)
target_include_directories(morvu_spi PRIVATE ${PROJECT_SOURCE_DIR} ${MORVU_GENERATED_INCLUDE})
# The decoders' AVX2 and AVX-512 loops may spill 32- and 64-byte registers.
# GCC realigns the stack for them on i686, but on Windows it cannot always
# (x86-64 keeps only 16 bytes of alignment), so the assembler turns every
# aligned vector move into an unaligned one: as fast on aligned data, and
# never a fault on a host thread's stack.
target_compile_options(morvu_spi PRIVATE -fno-exceptions -Wa,-muse-unaligned-vector-move)
target_link_options(morvu_spi PRIVATE ${MORVU_WIN32_LINK_OPTIONS})
set_target_properties(morvu_spi PROPERTIES
  OUTPUT_NAME MORVU PREFIX "" SUFFIX ${MORVU_MODULE_SUFFIX}
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(EXISTS ${PROJECT_SOURCE_DIR}/tests/win32/CMakeLists.txt)
  add_subdirectory(tests/win32)
endif()

# GetFile against its floor through the module, for scripts/bench.sh, in
# both trees: it declares the API at the host's width.
add_executable(getfile_host bench/getfile_host.cpp platform/platform_win32.cpp)
target_include_directories(getfile_host PRIVATE ${PROJECT_SOURCE_DIR})
target_link_options(getfile_host PRIVATE ${MORVU_WIN32_LINK_OPTIONS})
set_target_properties(getfile_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(getfile_host morvu_spi)

# A lister for the demonstration, in both trees: it loads the module of its
# own width.
add_executable(spi_list tools/win32/spi_list.cpp)
target_link_options(spi_list PRIVATE ${MORVU_WIN32_LINK_OPTIONS})
set_target_properties(spi_list PROPERTIES OUTPUT_NAME spi-list RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(spi_list morvu_spi)
