# Slate pictures for the reader are drawn with Cairo and Pango.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SLATE_DRAWING REQUIRED IMPORTED_TARGET cairo pangocairo)
list(APPEND ORVANE_TEST_LIBS PkgConfig::SLATE_DRAWING)
