set(ORVANE_BENCH_LIBS orvane_offload)
