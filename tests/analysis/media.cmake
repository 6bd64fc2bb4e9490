# The analysis tests also exercise the media layer beneath it directly.
list(APPEND ORVANE_TEST_LIBS orvane_platform_media)
