# The dailies tests read the built-in tables the build computed and drive the media and label layers directly.
list(APPEND ORVANE_TEST_LIBS orvane_platform_media orvane_platform_label)
list(APPEND ORVANE_TEST_DEFINITIONS ORVANE_LOOKS_DIR="${ORVANE_LOOKS_DIR}")
