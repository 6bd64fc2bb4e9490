#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/media/Image.h"

namespace orvane::media {

// Decodes single frames of a movie's first video track, upright (display matrix applied) and scaled.
// Asking for instants in ascending order decodes forward instead of seeking when that is cheaper.
// One reader serves one thread at a time.
class VideoFrameReader {
public:
    // Throws orvane::Error (Orvane.Media): cannotOpen for a file that is not media, cannotDecode when
    // it has no video track or no decoder for it. `decoderThreads` 0 lets the decoder take a thread
    // per core; a reader that runs beside other heavy work takes fewer.
    explicit VideoFrameReader(const std::filesystem::path& path, int decoderThreads = 0);
    ~VideoFrameReader();
    VideoFrameReader(VideoFrameReader&&) noexcept;
    VideoFrameReader& operator=(VideoFrameReader&&) noexcept;

    // The upright picture size (after the display matrix's quarter turn).
    int width() const noexcept;
    int height() const noexcept;
    // The first video track's duration in seconds, 0 when unknown.
    double duration() const noexcept;

    // The frame whose time is nearest `seconds`, when one lies within `tolerance` seconds of it; scaled
    // to width × height when both are positive (at most 16384 each), else at the upright size. Nothing
    // when no frame is that close (past the end, or an empty track). Throws orvane::Error (cannotDecode) when the decoder
    // refuses the data on the way.
    std::optional<Image> frameNear(double seconds, double tolerance, int width = 0, int height = 0);
    // The media time in seconds of the frame frameNear last returned (0 before the first).
    double lastFrameTime() const noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvane::media
