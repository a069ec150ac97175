# The writer's unit tests live in morvu_tests and need the writer library.
if(TARGET morvu_writer)
  target_link_libraries(morvu_tests PRIVATE morvu_writer)
endif()
