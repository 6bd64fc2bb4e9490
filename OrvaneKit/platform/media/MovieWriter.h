#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/Image.h"

namespace orvane::media {

enum class VideoCodec : std::uint8_t { h264, hevc, proresProxy };
enum class AudioCodec : std::uint8_t { pcm16, aac };

struct AudioTrackRecipe {
    AudioCodec codec = AudioCodec::pcm16;
    int sampleRate = 48000;
    int channels = 2;
    // Interleaved samples, full scale ±1; their count sets the track's length.
    std::vector<float> samples{};
};

struct VideoTrackRecipe {
    VideoCodec codec = VideoCodec::h264;
    int width = 64;
    int height = 36;
    // Frames per second as a fraction (24000/1001 for 23.976).
    int rateNumerator = 24;
    int rateDenominator = 1;
    std::int64_t frameCount = 24;
    // Draws frame `index` into `frame` (width × height, preset to black). Without it, a moving ramp.
    std::function<void(std::int64_t index, Image& frame)> draw{};
    // Clockwise quarter turn the player applies on display (0, 90, 180 or 270), stored as the display matrix.
    int rotationDegrees = 0;
    // "HH:MM:SS:FF", with ";" before the frames for drop-frame; written as a timecode track.
    std::optional<std::string> timecode{};
    // A key frame every so many frames; 0 lets the encoder choose.
    int keyFrameInterval = 0;
    // Average bits per second; 0 lets the encoder choose.
    std::int64_t bitRate = 0;
    // Frame indices left out, leaving a gap in the track's timing where they would have been.
    std::vector<std::int64_t> droppedFrames{};
};

// A movie for test fixtures and demo media; the container follows the extension (".mov", ".mp4").
struct MovieRecipe {
    std::optional<VideoTrackRecipe> video{};
    std::vector<AudioTrackRecipe> audio{};
    // Container tags such as "make", "model", "creation_time" (ISO 8601).
    std::vector<std::pair<std::string, std::string>> tags{};
    // The index in front of the media data, so that a player can start before the whole file arrives.
    bool fastStart = false;
    // Readable by the owner only, from the first byte on.
    bool ownerOnly = false;
};

// Writes the movie, replacing any file at `path`. Throws orvane::Error (Orvane.Media, cannotWrite).
void writeMovie(const std::filesystem::path& path, const MovieRecipe& recipe);

}  // namespace orvane::media
