# The reference XXH64 that our own implementation is checked against.
list(APPEND ORVANE_TEST_LIBS xxhash)
