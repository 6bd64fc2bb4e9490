#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace orvane::media {

// One decoded run of sound of a single track, resampled to the decoder's rate as interleaved signed
// 16-bit samples in the track's own channel count.
struct PcmBlock {
    std::vector<std::int16_t> samples{};
    int channels = 0;
    // Presentation time of the first frame in seconds; NaN when the file gives none.
    double time = 0;
};

// Decodes the audio tracks of a file one at a time, each at its own channel count: for checks that
// look at every channel of every track. Decode errors of damaged data are reported, never concealed.
class AudioTrackDecoder {
public:
    // Throws orvane::Error (Orvane.Media): cannotOpen for a file that is not media.
    AudioTrackDecoder(const std::filesystem::path& path, int sampleRate);
    ~AudioTrackDecoder();
    AudioTrackDecoder(AudioTrackDecoder&&) noexcept;
    AudioTrackDecoder& operator=(AudioTrackDecoder&&) noexcept;

    // The number of audio tracks, in file order.
    int trackCount() const noexcept;
    // Starts decoding track `index` (0-based among the audio tracks) from the beginning. Throws
    // orvane::Error (cannotDecode) when its decoder or resampler cannot start.
    void open(int index);
    // The next block of the open track; false once everything was delivered. Throws orvane::Error
    // (cannotDecode) when the data cannot be read or decoded.
    bool read(PcmBlock& block);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvane::media
