# Native (POSIX) build: the module as a static library, the command-line tool,
# the tests and the benchmarks.
add_library(morvu_core STATIC ${MORVU_CORE_SOURCES})
target_include_directories(morvu_core PUBLIC ${PROJECT_SOURCE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(morvu_core PUBLIC Threads::Threads)
# The load and unload hooks are referenced by nothing, so a static library
# would drop them: every program that links the module compiles them in.
target_sources(morvu_core INTERFACE ${PROJECT_SOURCE_DIR}/host/attach_posix.cpp)

foreach(part output writer tools bench fuzz)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${part}/CMakeLists.txt)
    add_subdirectory(${part})
  endif()
endforeach()

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests)
endif()
