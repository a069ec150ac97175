# Run by CPack on the staged tree before it makes the package: what Debian
# asks of every package that the install rules do not do, kept out of them so
# that `cmake --install` into a prefix stays as it is.
set(stage "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${stage}/${CPACK_MORVU_DOC_DIR}")
if(NOT IS_DIRECTORY "${doc}")
  message(FATAL_ERROR "stage: ${doc} was not installed")
endif()

# The changelog's newest entry must be this version: a version raised without
# an entry stops here instead of shipping a changelog that contradicts it.
file(STRINGS "${CPACK_MORVU_DEB_SOURCE_DIR}/changelog" top LIMIT_COUNT 1)
if(NOT top MATCHES "^morvu \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "stage: cmake/deb/changelog starts with '${top}', not version ${CPACK_PACKAGE_VERSION}")
endif()

# The licence in Debian's machine-readable form, from LICENSE itself, which
# then need not be shipped a second time.
file(READ "${doc}/LICENSE" licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "stage: LICENSE has no 'Copyright (c)' line followed by the licence text")
endif()
set(holder "${CMAKE_MATCH_1}")
set(body "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n\n" "\n.\n" body "${body}")
string(REGEX REPLACE "\n" "\n " body "${body}")
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: morvu

Files: *
Copyright: ${holder}
License: Expat
 ${body}
")
file(REMOVE "${doc}/LICENSE")

# Compressed without names or times in the gzip header, so that the same
# sources give the same package.
function(gzip_into source target)
  execute_process(COMMAND gzip -9nc "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "stage: gzip of ${source} failed")
  endif()
endfunction()
gzip_into("${CPACK_MORVU_DEB_SOURCE_DIR}/changelog" "${doc}/changelog.gz")
file(GLOB pages "${stage}/${CPACK_MORVU_MAN_DIR}/man*/*.[1-9]")
foreach(page ${pages})
  gzip_into("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()

# The programs and modules were stripped when staged; the compiler's
# identification strings go too, as Debian's own packages leave them out.
find_program(strip_program strip)
file(GLOB_RECURSE elf_files "${stage}/bin/*" "${stage}/lib/*.so")
foreach(elf ${elf_files})
  execute_process(COMMAND "${strip_program}" --remove-section=.comment --remove-section=.note "${elf}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "stage: strip of ${elf} failed")
  endif()
endforeach()
