#pragma once

#include "platform/media/StreamCopy.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orvane::selftest::production {

// The media layer as the timed movie writer uses it, one call per step that can fail. The standard
// one works on the platform's media layer; tests derive a stand-in that puts a fault into one step.
class TimedMovieMedia {
public:
    virtual ~TimedMovieMedia() = default;
    virtual std::size_t videoTrackCount(const media::PictureAsset& picture);
    virtual std::vector<media::SampleFormat> formatDescriptions(const media::PictureAsset& picture);
    virtual std::unique_ptr<media::SampleReader> makeReader(const std::filesystem::path& picture);
    virtual std::unique_ptr<media::TimecodedMovieWriter> makeWriter(const std::filesystem::path& to, const media::SampleFormat& video);
    virtual std::optional<media::TimecodeFormat> makeTimecodeFormat();
    virtual std::optional<std::vector<std::uint8_t>> allocateBlock(std::size_t size);
    virtual bool copyIntoBlock(std::vector<std::uint8_t>& block, std::span<const std::uint8_t> bytes);
    virtual double duration(const media::PictureAsset& picture);
    virtual std::optional<media::TimecodeTrackSample> makeTimecodeSample(std::vector<std::uint8_t> block,
                                                                    const media::TimecodeFormat& format, double duration);
};

struct TimedMovieOptions {
    TimedMovieMedia* media = nullptr;  // the standard one when absent
    // How long one picture sample may wait for the writer to take it.
    std::chrono::milliseconds stallDeadline{10'000};
};

// Copies the picture of `picture` unchanged into a QuickTime movie at `to` with a timecode track
// whose one sample says 01:00:00:12 at 24 frames per second, lasting the whole picture. Throws
// "Missing fixture picture." for a movie without video, the media layer's error when the picture
// cannot be read or the writer made, and the writer's own sentences for each step that fails.
void writeTimedMovie(const std::filesystem::path& picture, const std::filesystem::path& to, const TimedMovieOptions& options = {});

}  // namespace orvane::selftest::production
