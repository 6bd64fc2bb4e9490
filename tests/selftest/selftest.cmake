# The reporter's unit test links what it includes; the whole run is the executable itself.
list(APPEND ORVANE_TEST_LIBS orvane_platform_concurrency orvane_soundalign)
# The stand-in logind is a program of its own that the run script starts on its private system bus.
list(FILTER srcs EXCLUDE REGEX "/StandInLogind\\.cpp$")
if(NOT TARGET orvane_standin_logind)
  add_executable(orvane_standin_logind ${CMAKE_CURRENT_LIST_DIR}/StandInLogind.cpp)
  # sd-bus through the platform bus layer, which links libsystemd for its users.
  target_link_libraries(orvane_standin_logind PRIVATE orvane_platform_dbus)
endif()
# `orvane --self-test` in an empty home and temporary folder, on a private system bus served by the
# stand-in logind (tests/selftest/run).
add_test(NAME selftest.run
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run $<TARGET_FILE:orvane> $<TARGET_FILE:orvane_standin_logind>)
set_tests_properties(selftest.run PROPERTIES LABELS selftest TIMEOUT 900)
