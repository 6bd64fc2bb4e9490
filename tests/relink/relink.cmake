# Relinking, the demo card and folder analysis live in the ingest library; the tests read the
# written movies back through the media layer.
list(APPEND ORVANE_TEST_LIBS orvane_ingest orvane_platform_media)
