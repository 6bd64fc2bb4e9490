# Needs the window, so only a build with Qt has it.
if(NOT ORVANE_GUI)
  set(ORVANE_BENCH_SKIP ON)
else()
  set(ORVANE_BENCH_LIBS orvane_ui orvane_platform_settings)
endif()
