# The ingest tests write their media with the media layer and read the catalog they fill.
list(APPEND ORVANE_TEST_LIBS orvane_platform_media)
