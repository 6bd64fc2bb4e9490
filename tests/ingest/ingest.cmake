# The ingest tests write their media with the media layer and read the catalog they fill, and the DIT
# report of a shoot they made back through poppler.
find_package(PkgConfig REQUIRED)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
list(APPEND ORVANE_TEST_LIBS orvane_platform_media orvane_delivery PkgConfig::POPPLER_CPP)
