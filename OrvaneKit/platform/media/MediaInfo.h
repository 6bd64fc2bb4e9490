#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::media {

// A four-character code as a number, first character in the most significant byte ('avc1').
constexpr std::uint32_t fourCC(const char (&text)[5]) noexcept {
    return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
           (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

struct VideoTrackInfo {
    // The sample description's codec code as stored ('avc1', 'hvc1', 'apco'); 0 when the file has none.
    std::uint32_t fourCC = 0;
    // The coded picture size, before the display matrix.
    int naturalWidth = 0;
    int naturalHeight = 0;
    // The display matrix as (a, b, c, d, tx, ty): a point (x, y) shows at (a x + c y + tx, b x + d y + ty).
    std::array<double, 6> transform{1, 0, 0, 1, 0, 0};
    // The frame rate the file states, 0 when it states none.
    double nominalFrameRate = 0;
    // The stream's own tags in stored order, and its colour names as FFmpeg spells them ("bt709");
    // empty when unspecified.
    std::vector<std::pair<std::string, std::string>> tags{};
    std::string colorTransfer{};
    std::string colorPrimaries{};
    std::string colorMatrix{};

    // The clockwise quarter turn (0, 90, 180 or 270) that shows the picture upright.
    int rotationDegrees() const noexcept;
    // The size after the display matrix: |a w| + |c h| by |b w| + |d h|.
    std::pair<double, double> displaySize() const noexcept;
};

struct AudioTrackInfo {
    std::uint32_t fourCC = 0;
    int channels = 0;
    int sampleRate = 0;
};

// What the container says about a media file, without decoding a frame.
struct MediaInfo {
    std::optional<double> duration{};      // seconds
    std::optional<double> creationTime{};  // seconds since 1970, from the container's creation date
    std::vector<std::pair<std::string, std::string>> tags{};  // container tags in stored order
    std::vector<VideoTrackInfo> videoTracks{};
    std::vector<AudioTrackInfo> audioTracks{};
};

// Opens and reads the header of a media file. Throws orvane::Error (Orvane.Media, cannotOpen) for a file
// that is missing, unreadable or not a media file.
MediaInfo probeMedia(const std::filesystem::path& path);

}  // namespace orvane::media
