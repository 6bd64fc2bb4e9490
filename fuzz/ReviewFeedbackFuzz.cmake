set(ORVANE_FUZZ_SOURCES ingest/ReviewPack.cpp)
set(ORVANE_FUZZ_LIBS orvane_model orvane_platform_fs)
