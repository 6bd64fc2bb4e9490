# The end-to-end tests start the built executable. Only their file is told where it is, so that the
# build without Qt, whose executable lies elsewhere, compiles that file again and takes the rest of
# the suite from the compiler cache.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/HeadlessTest.cpp
  PROPERTIES COMPILE_DEFINITIONS ORVANE_EXECUTABLE="$<TARGET_FILE:orvane>")
