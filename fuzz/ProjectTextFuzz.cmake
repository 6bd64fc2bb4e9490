# The export subsystem, and of the analysis only the metadata reader it asks for source timecode.
set(ORVANE_FUZZ_SOURCES export/AssemblyPlan.cpp export/FCPXMLWriter.cpp export/NLEProjectExporter.cpp
    export/RoughCutExporter.cpp export/SourceTimecode.cpp export/XMEMLWriter.cpp analysis/VideoMetadataReader.cpp)
set(ORVANE_FUZZ_LIBS orvane_framerate orvane_model orvane_platform_core orvane_platform_fs orvane_platform_media
    orvane_platform_desktop orvane_platform_xml)
