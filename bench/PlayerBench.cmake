# EGL draws the preview's way without a window (libegl-dev; Mesa supplies the driver).
set(ORVANE_BENCH_LIBS orvane_platform_player orvane_platform_media orvane_platform_concurrency orvane_platform_core EGL)
