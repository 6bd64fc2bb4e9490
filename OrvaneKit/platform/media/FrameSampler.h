#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/Image.h"
#include "platform/media/VideoFrameReader.h"

namespace orvane::media {

// The frames nearest a list of instants, decoded in that order on a thread of its own a few frames
// ahead of the caller, so that decoding the next frame overlaps with the work on this one. Each
// instant gives what VideoFrameReader::frameNear gives for it, in the same order.
class FrameSampler {
public:
    struct Sample {
        // Nothing when no frame lies within the tolerance or the decoder refused the data.
        std::optional<Image> image;
        // The media time of the frame returned, in seconds.
        double frameTime = 0;
    };

    FrameSampler(VideoFrameReader reader, std::vector<double> times, double tolerance, int width, int height,
                 std::size_t ahead = 2);
    // Stops decoding after the frame in hand and waits for the thread.
    ~FrameSampler();
    FrameSampler(const FrameSampler&) = delete;
    FrameSampler& operator=(const FrameSampler&) = delete;

    // The next instant's sample; nothing once every instant was handed out.
    std::optional<Sample> next();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvane::media
