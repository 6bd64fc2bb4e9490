/*
 * The technical facts a probe reads from one media file. fields() lists every member for Record's
 * helpers, and equality is delegated to sameFields. A default-built value is not blank: it already
 * has a codec name, 1920×1080, 24 fps, a start timecode and a camera label. hasMeasuredSize is
 * what tells a measured size from the default one.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/core/Date.h"
#include "platform/core/Record.h"

namespace orvane {

// The technical facts of one media file as the probe reads them.
struct VideoTechnicalMetadata {
    std::string codec = "Video";
    std::int64_t width = 1920;
    std::int64_t height = 1080;
    // Width and height were measured from the media.
    bool hasMeasuredSize = false;
    // Optional, unlike fps, which always holds a number (24 when nothing sets it).
    std::optional<double> measuredFPS{};
    double fps = 24;
    double duration = 0;
    std::string startTimecode = "01:00:00:00";
    std::string cameraLabel = "Camera A";
    // Date::now() is evaluated at each construction, so two default-built values need not compare
    // equal.
    Date captureDate = Date::now();
    std::int64_t audioChannels = 0;
    // Keeps its 48000 default even while audioChannels is 0.
    std::int64_t audioSampleRate = 48000;
    bool isDroneHint = false;
    std::int64_t fileSize = 0;

    static constexpr std::string_view recordName = "VideoTechnicalMetadata";
    static constexpr auto fields() {
        return std::tuple{
            field("codec", &VideoTechnicalMetadata::codec),
            field("width", &VideoTechnicalMetadata::width),
            field("height", &VideoTechnicalMetadata::height),
            field("hasMeasuredSize", &VideoTechnicalMetadata::hasMeasuredSize),
            field("measuredFPS", &VideoTechnicalMetadata::measuredFPS),
            field("fps", &VideoTechnicalMetadata::fps),
            field("duration", &VideoTechnicalMetadata::duration),
            field("startTimecode", &VideoTechnicalMetadata::startTimecode),
            field("cameraLabel", &VideoTechnicalMetadata::cameraLabel),
            field("captureDate", &VideoTechnicalMetadata::captureDate),
            field("audioChannels", &VideoTechnicalMetadata::audioChannels),
            field("audioSampleRate", &VideoTechnicalMetadata::audioSampleRate),
            field("isDroneHint", &VideoTechnicalMetadata::isDroneHint),
            field("fileSize", &VideoTechnicalMetadata::fileSize),
        };
    }
    friend bool operator==(const VideoTechnicalMetadata& a, const VideoTechnicalMetadata& b) { return sameFields(a, b); }
};

}  // namespace orvane
