# Reading reports back, making test JPEGs, the HTTPS stand-in for Frame.io and its certificate.
find_package(PkgConfig REQUIRED)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(TESTJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
find_package(OpenSSL 3 REQUIRED)
find_package(Threads REQUIRED)
list(APPEND ORVANE_TEST_LIBS PkgConfig::POPPLER_CPP PkgConfig::TESTJPEG OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
