set(ORVANE_BENCH_LIBS orvane_ingest orvane_analysis orvane_platform_media orvane_platform_vision orvane_platform_speech)
# The slated clip's board is drawn with Cairo and Pango by the helper the slate tests use.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
list(APPEND ORVANE_BENCH_LIBS PkgConfig::BENCH_PANGOCAIRO)
set(ORVANE_BENCH_INCLUDES ${PROJECT_SOURCE_DIR}/tests)
