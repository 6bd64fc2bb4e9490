# The reference XXH64 that our own implementation is checked against.
list(APPEND ORVANE_TEST_LIBS xxhash)
# The real-drive tests check their rolls with the ASC MHL reference tool too where its peers folder is there.
set(ORVANE_PEERS_DIR "${PROJECT_SOURCE_DIR}/../shared/peers" CACHE PATH "The folder of the peer programs the interoperability tests run")
list(APPEND ORVANE_TEST_DEFINITIONS ORVANE_PEERS_DIR="${ORVANE_PEERS_DIR}")
