# The ASC MHL reference tool as a peer: the repository is cloned beside the shared folder that
# holds it. Tests skip with a message when it is absent.
list(APPEND ORVANE_TEST_LIBS orvane_offload)
set(ORVANE_PEERS_DIR "${PROJECT_SOURCE_DIR}/../shared/peers" CACHE PATH "The folder of the peer programs the interoperability tests run")
list(APPEND ORVANE_TEST_DEFINITIONS ORVANE_PEERS_DIR="${ORVANE_PEERS_DIR}")
