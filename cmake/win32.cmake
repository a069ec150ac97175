# 32-bit Windows build: MORVU.SPI and the test host.
add_library(morvu_spi SHARED ${MORVU_CORE_SOURCES})
target_include_directories(morvu_spi PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(morvu_spi PROPERTIES OUTPUT_NAME MORVU PREFIX "" SUFFIX ".SPI")
