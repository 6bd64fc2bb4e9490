#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/core/Error.h"
#include "platform/media/Image.h"
#include "platform/media/MovieWriter.h"

namespace orvane::media {

enum class WriterStatus : std::uint8_t { unknown, writing, completed, failed, cancelled };

struct FrameMovieSettings {
    VideoCodec codec = VideoCodec::h264;
    int width = 64;
    int height = 36;
    // Presentation times are counted in 1/timeScale seconds.
    int timeScale = 24;
    // The frame rate the encoder is told to expect; 0 uses the time scale.
    int expectedFrameRate = 0;
    // A key frame every so many frames; 0 lets the encoder choose.
    int keyFrameInterval = 0;
};

// A QuickTime movie of one video track written frame by frame: frames come from the writer's pool
// and are encoded on a thread of the writer's own behind a short queue, so that a caller can wait
// for room with a deadline and tell a stalled encoder from a busy one. The movie is written under a
// hidden staging name and renamed into place when it completes. Destroying the writer cancels
// whatever is unfinished and joins its thread.
class FrameMovieWriter {
public:
    virtual ~FrameMovieWriter() = default;
    // False when writing cannot start; error() then says why.
    virtual bool startWriting() = 0;
    virtual WriterStatus status() const = 0;
    // What made the writer fail, when it knows.
    virtual std::optional<Error> error() const = 0;
    // Room for one more frame; false once the writer no longer writes.
    virtual bool readyForMoreMediaData() const = 0;
    // A frame of the movie's size to draw into; nothing while the writer is not writing.
    virtual std::optional<Image> pixelBuffer() = 0;
    // The frame presented at time / timeScale seconds; false when refused.
    virtual bool append(Image frame, std::int64_t time) = 0;
    virtual void markAsFinished() = 0;
    // Waits until every appended frame is written and the movie closed, or the writer failed.
    virtual void finishWriting() = 0;
    virtual void cancelWriting() = 0;
};

// Throws orvane::Error (Orvane.Media, cannotWrite) when no writer can be made for the path.
std::unique_ptr<FrameMovieWriter> makeFrameMovieWriter(const std::filesystem::path& path, const FrameMovieSettings& settings);

}  // namespace orvane::media
