# BMP files from GetFile read by an outside decoder (PIL).
if(MORVU_SANITIZER_TREE)
  return()
endif()

add_executable(morvu_bmp_dump ${CMAKE_CURRENT_SOURCE_DIR}/scripts/bmp_dump.cpp)
target_link_libraries(morvu_bmp_dump PRIVATE morvu_fixtures)

add_test(NAME bmp_reader
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/scripts/bmp_reader.sh
          $<TARGET_FILE:morvu_bmp_dump> ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_bmps.py)
set_tests_properties(bmp_reader PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
