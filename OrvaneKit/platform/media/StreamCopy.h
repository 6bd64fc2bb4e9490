#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/media/FrameMovieWriter.h"

// Movies rewrapped without touching their pictures.
namespace orvane::media {

struct SampleFormatData;

// How a track's samples are coded, as its source states it; opaque outside the media layer.
struct SampleFormat {
    std::shared_ptr<const SampleFormatData> data;
};

// One stored sample of a track, its times counted in the track's own time base.
struct Sample {
    std::string bytes;
    std::int64_t presentation = 0;
    std::int64_t decode = 0;
    std::int64_t duration = 0;
    bool key = false;
};

// A timecode track's description: frames of frameDuration seconds, counted `quanta` to a second.
struct TimecodeFormat {
    std::int64_t frameDurationValue = 1;
    std::int32_t frameDurationScale = 24;
    std::uint32_t quanta = 24;
    std::uint32_t flags = 0;
};

// The one sample of a timecode track: the frame number of its first frame, big-endian, lasting
// `duration` seconds from time 0.
struct TimecodeTrackSample {
    std::vector<std::uint8_t> bytes;
    TimecodeFormat format;
    double duration = 0;
};

// The timecode format of frames 1 / quanta s long, counted `quanta` to a second; nothing when it
// cannot describe a timecode.
std::optional<TimecodeFormat> makeTimecodeFormat(std::int64_t frameDurationValue, std::int32_t frameDurationScale,
                                                 std::uint32_t quanta, std::uint32_t flags);

// The first video track of a movie and its facts. Throws orvane::Error (Orvane.Media, cannotOpen)
// when the file cannot be read.
class PictureAsset {
public:
    explicit PictureAsset(const std::filesystem::path& movie);
    ~PictureAsset();
    PictureAsset(const PictureAsset&) = delete;
    PictureAsset& operator=(const PictureAsset&) = delete;

    std::size_t videoTrackCount() const;
    // The first video track's format descriptions: one, or none when it has no known codec.
    std::vector<SampleFormat> formatDescriptions() const;
    // The whole movie's length in seconds; throws cannotOpen when the file states none.
    double duration() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The samples of a movie's first video track as stored, in decode order.
class SampleReader {
public:
    virtual ~SampleReader() = default;
    virtual bool startReading() = 0;
    // The next sample; nothing at the end. Throws orvane::Error (Orvane.Media, cannotOpen).
    virtual std::optional<Sample> nextSample() = 0;
    virtual void cancelReading() = 0;
};
// Throws orvane::Error (Orvane.Media, cannotOpen) when the file cannot be read or has no video track.
std::unique_ptr<SampleReader> makeSampleReader(const std::filesystem::path& movie);

// A QuickTime movie of a video track copied sample by sample, unchanged, and a timecode track the
// video refers to. It is written under a hidden staging name and renamed into place on completion;
// destroying an unfinished writer cancels it.
class TimecodedMovieWriter {
public:
    virtual ~TimecodedMovieWriter() = default;
    virtual void addTimecodeInput(const TimecodeFormat& format) = 0;
    virtual bool startWriting() = 0;
    virtual WriterStatus status() const = 0;
    virtual std::optional<Error> error() const = 0;
    // Before any video sample; false when refused.
    virtual bool appendTimecode(const TimecodeTrackSample& sample) = 0;
    virtual bool videoReadyForMoreMediaData() const = 0;
    virtual bool appendVideo(const Sample& sample) = 0;
    // Closes the movie; status() and error() then tell how it ended.
    virtual void finishWriting() = 0;
    virtual void cancelWriting() = 0;
};
// Throws orvane::Error (Orvane.Media, cannotWrite) when no writer can be made for the path.
std::unique_ptr<TimecodedMovieWriter> makeTimecodedMovieWriter(const std::filesystem::path& destination, const SampleFormat& video);

// The samples of the movie's first video track as stored, in decode order. Throws orvane::Error
// (Orvane.Media, cannotOpen) when the file cannot be read or has no video track.
std::vector<std::string> videoSamples(const std::filesystem::path& movie);

}  // namespace orvane::media
