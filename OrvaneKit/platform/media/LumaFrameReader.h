#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace orvane::media {

// The brightness plane of one decoded frame as the decoder delivered it (8-bit video-range Y, stored
// orientation); `data` stays valid until the next call of the reader.
struct LumaFrame {
    // Presentation time in seconds; NaN when the frame has none.
    double time = 0;
    // Seconds the frame lasts; 0 when unknown.
    double duration = 0;
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
};

// Decodes every frame of a movie's first video track in presentation order, for checks that look at
// each frame. Damaged picture data is reported as a decode error, never concealed.
class LumaFrameReader {
public:
    // Throws orvane::Error (Orvane.Media): cannotOpen for a file that is not media. `decoderThreads`
    // 0 lets the decoder take a thread per core; a reader that runs beside other heavy work takes fewer.
    explicit LumaFrameReader(const std::filesystem::path& path, int decoderThreads = 0);
    ~LumaFrameReader();
    LumaFrameReader(LumaFrameReader&&) noexcept;
    LumaFrameReader& operator=(LumaFrameReader&&) noexcept;

    bool hasVideo() const noexcept;
    // Clockwise quarter turn applied on display (0, 90, 180, 270).
    int rotation() const noexcept;
    // The track's time range in seconds of the presentation timeline; duration 0 when unknown.
    double trackStart() const noexcept;
    double trackDuration() const noexcept;

    // Starts the decoder. Throws orvane::Error (cannotDecode) when the track has no usable decoder.
    void start();
    // The next frame; false at the end of the track. Throws orvane::Error (cannotDecode) when the data
    // cannot be read or decoded, or a frame came out damaged.
    bool next(LumaFrame& frame);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvane::media
