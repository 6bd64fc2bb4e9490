# The reporter's unit test links what it includes; the whole run is the executable itself.
list(APPEND ORVANE_TEST_LIBS orvane_platform_concurrency orvane_soundalign)
# `orvane --self-test` in an empty home and temporary folder (tests/selftest/run).
add_test(NAME selftest.run COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/selftest/run $<TARGET_FILE:orvane>)
set_tests_properties(selftest.run PROPERTIES LABELS selftest TIMEOUT 900)
