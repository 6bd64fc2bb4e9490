set(ORVANE_FUZZ_LIBS orvane_ingest)
