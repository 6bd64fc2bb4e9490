# Slate pictures for the reader are drawn with Cairo.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
list(APPEND ORVANE_TEST_LIBS PkgConfig::CAIRO)
