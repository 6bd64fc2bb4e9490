set(ORVANE_FUZZ_SOURCES ingest/SidecarCue.cpp)
set(ORVANE_FUZZ_HEADERS analysis)
set(ORVANE_FUZZ_LIBS orvane_model orvane_platform_fs)
