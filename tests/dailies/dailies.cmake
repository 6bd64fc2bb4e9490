# The dailies tests read the built-in tables the build computed and drive the media and label layers
# directly; the text recogniser reads burnt-in labels back.
list(APPEND ORVANE_TEST_LIBS orvane_platform_media orvane_platform_label orvane_platform_vision)
list(APPEND ORVANE_TEST_DEFINITIONS ORVANE_LOOKS_DIR="${ORVANE_LOOKS_DIR}")
