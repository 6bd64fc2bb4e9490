set(ORVANE_FUZZ_SOURCES delivery/ByteRange.cpp delivery/HttpRequestReader.cpp delivery/ReviewRoutes.cpp delivery/ReviewPage.cpp)
set(ORVANE_FUZZ_LIBS orvane_platform_core orvane_platform_crypto)
