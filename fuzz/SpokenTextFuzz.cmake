set(ORVANE_FUZZ_SOURCES analysis/TranscriptAnalysis.cpp analysis/BestTakeRanker.cpp analysis/CameraSlateReader.cpp analysis/SlateImage.cpp)
set(ORVANE_FUZZ_LIBS orvane_model orvane_words orvane_platform_core orvane_platform_media orvane_platform_vision
    orvane_soundalign)
