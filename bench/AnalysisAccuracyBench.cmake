# The card's slate boards are drawn with Cairo.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
set(ORVANE_BENCH_LIBS orvane_ingest orvane_analysis orvane_platform_speech orvane_platform_media orvane_platform_vision
    PkgConfig::BENCH_CAIRO)
# The boards are painted into images by the helper the slate tests use.
set(ORVANE_BENCH_INCLUDES ${PROJECT_SOURCE_DIR}/tests)
