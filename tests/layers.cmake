# The include rules between folders and the formats' signatures spelled in one
# source file, checked over the source tree so they stay true.
add_test(NAME layers
  COMMAND sh -c "command -v python3 >/dev/null || { echo 'python3 is missing'; exit 77; }; exec python3 \"$0\" \"$1\""
          ${CMAKE_CURRENT_SOURCE_DIR}/scripts/layers.py ${PROJECT_SOURCE_DIR})
set_tests_properties(layers PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
