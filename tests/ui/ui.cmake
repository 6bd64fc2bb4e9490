# The screens exist only in a build with Qt; their tests run on the offscreen platform.
if(NOT ORVANE_GUI)
  set(ORVANE_TEST_SKIP ON)
else()
  find_package(Qt6 REQUIRED COMPONENTS Test)
  list(APPEND ORVANE_TEST_LIBS Qt6::Test orvane_platform_dbus)
  # The windowed binary is started once, to stop it with a signal.
  list(APPEND ORVANE_TEST_DEFINITIONS ORVANE_EXECUTABLE="$<TARGET_FILE:orvane>")
endif()
