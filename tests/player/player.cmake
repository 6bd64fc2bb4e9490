# The preview player on libmpv, with fixtures written by the media layer.
list(APPEND ORVANE_TEST_LIBS orvane_platform_player orvane_platform_media orvane_platform_concurrency
     orvane_platform_core)
