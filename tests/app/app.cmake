# The end-to-end tests start the built executable.
list(APPEND ORVANE_TEST_DEFINITIONS ORVANE_EXECUTABLE="$<TARGET_FILE:orvane>")
