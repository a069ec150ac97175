# Native (POSIX) build: the module as a static library, the command-line tool,
# the tests and the benchmarks.
add_library(morvu_core STATIC ${MORVU_CORE_SOURCES} ${MORVU_TOOL_CORE_SOURCES})
target_include_directories(morvu_core PUBLIC ${PROJECT_SOURCE_DIR} ${MORVU_GENERATED_INCLUDE})
find_package(Threads REQUIRED)
target_link_libraries(morvu_core PUBLIC Threads::Threads)
# The load and unload hooks are referenced by nothing, so a static library
# would drop them: every program that links the module compiles them in.
target_sources(morvu_core INTERFACE ${PROJECT_SOURCE_DIR}/host/attach_posix.cpp)

# The sibling trees that scripts/build.d builds beside this one, each a path of
# its own: the tests that run their programs report skipped when a tree was
# not built, and install takes MORVU.SPI from the win32 tree and MORVU.SPH
# from the win64 tree when they are there.
set(MORVU_WIN32_TREE ${PROJECT_SOURCE_DIR}/build/win32 CACHE PATH
    "The cross-built tree holding MORVU.SPI and morvu_host.exe")
set(MORVU_WIN64_TREE ${PROJECT_SOURCE_DIR}/build/win64 CACHE PATH
    "The cross-built tree holding MORVU.SPH and its morvu_host.exe")
set(MORVU_ASAN_TREE ${PROJECT_SOURCE_DIR}/build/asan CACHE PATH
    "The AddressSanitizer tree (unit tests and the tool)")
set(MORVU_TSAN_TREE ${PROJECT_SOURCE_DIR}/build/tsan CACHE PATH
    "The ThreadSanitizer tree (concurrency test)")
set(MORVU_FUZZ_TREE ${PROJECT_SOURCE_DIR}/build/fuzz CACHE PATH
    "The libFuzzer tree (clang)")

# The tests' own switch, known before the parts look at it. Test support
# (fixture builders) is built either way: the fuzz seeds and the benchmarks
# use it too.
include(CTest)
add_subdirectory(tests/support)

# Benchmarks need Google Benchmark: they come with the tests when it is
# installed (scripts/bench.sh asks for them), so a build of the tool alone, or
# of the tests, never needs it.
find_package(benchmark QUIET)
if(BUILD_TESTING AND benchmark_FOUND)
  set(_benchmarks_default ON)
else()
  set(_benchmarks_default OFF)
endif()
option(MORVU_BENCHMARKS "Build the benchmarks and reports in bench/" ${_benchmarks_default})

foreach(part input output picture writer delivery cli tools desktop fuzz)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${part}/CMakeLists.txt)
    add_subdirectory(${part})
  endif()
endforeach()
if(MORVU_BENCHMARKS)
  add_subdirectory(bench)
endif()

if(BUILD_TESTING)
  add_subdirectory(tests)
endif()
include(${PROJECT_SOURCE_DIR}/cmake/debian.cmake)
