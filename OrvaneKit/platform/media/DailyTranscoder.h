#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/media/Image.h"

namespace orvane::media {

// Why a daily could not be written, in the order the steps can fail; callers word the sentence.
enum class DailyFailure {
    noVideo,           // no video stream, or none that a decoder reads
    unsupported,       // the container or an encoder refused the settings
    cannotStart,       // the header could not be written
    writerStopped,     // the muxer refused a packet
    encoderRejected,   // an encoder refused a frame
    incompleteDecode,  // reading or decoding stopped before the end
    didNotFinish,      // the trailer or the file's close failed
};

class DailyError : public std::runtime_error {
public:
    DailyError(DailyFailure kind, std::optional<int> errnum, const std::string& detail)
        : std::runtime_error(detail), kind_(kind), errnum_(errnum) {}
    DailyFailure kind() const noexcept { return kind_; }
    // The system's error number where FFmpeg passed one on.
    const std::optional<int>& errnum() const noexcept { return errnum_; }

private:
    DailyFailure kind_;
    std::optional<int> errnum_;
};

struct DailyRequest {
    std::filesystem::path source{};
    // The file to create (a staging name; the caller moves it into place).
    std::filesystem::path output{};
    // ProRes 422 Proxy ('apco') in QuickTime when true, else HEVC ('hvc1') at 3.5 Mbit/s in MPEG-4.
    bool proRes = true;
    // Without ProRes: H.264 High at 5 Mbit/s in place of HEVC, for players without an HEVC decoder
    // (web browsers).
    bool h264 = false;
    // Runs on every frame: the upright picture, already scaled to its place inside the daily, the
    // frame's time in seconds and the scale from the upright source to it.
    std::function<void(Image& picture, double seconds, double scale)> filter{};
    // Polled before every packet; true ends the call with orvane::Cancelled.
    std::function<bool()> isCancelled{};
};

// The size a daily gets for a source: 1080 × 1920 when the upright picture is narrower than high,
// else 1920 × 1080.
struct DailySize {
    int width = 1920;
    int height = 1080;
};

// Transcodes the first video stream (never cover art) and the first audio stream of `source` into a
// daily: the picture upright, fitted inside the daily's frame with black bars and filtered; the sound
// as AAC stereo 48 kHz 128 kbit/s. Frames keep their times. No timecode track or metadata is carried.
// Throws orvane::Error (Orvane.Media cannotOpen) when the source does not open, orvane::Error with an
// errno when the output cannot be created, DailyError, or orvane::Cancelled. The output file may
// remain on failure; the caller removes it.
void writeDaily(const DailyRequest& request);

}  // namespace orvane::media
