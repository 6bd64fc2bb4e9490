set(ORVANE_FUZZ_SOURCES delivery/ByteRange.cpp)
set(ORVANE_FUZZ_LIBS orvane_platform_core)
