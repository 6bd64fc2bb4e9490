#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace orvane::media {

// Which audio a reader decodes.
enum class AudioTracks : std::uint8_t {
    first,  // the first audio track only
    mixed,  // every audio track, summed sample by sample (clipped to full scale)
};

struct AudioReadOptions {
    int sampleRate = 48000;  // output rate, hertz
    int channels = 1;        // output channels; more channels than the source are filled by the resampler's layout rules
    AudioTracks tracks = AudioTracks::first;
    // Decode only this range (seconds from the file's start); without a length, the whole file.
    double from = 0;
    std::optional<double> length{};
};

// Streams a file's sound as interleaved PCM at a chosen rate and channel count. One reader serves
// one thread at a time.
class AudioReader {
public:
    // Throws orvane::Error (Orvane.Media): cannotOpen for a file that is not media, cannotDecode when
    // the decoder or resampler for a track cannot start. A file without audio opens with hasAudio() false.
    AudioReader(const std::filesystem::path& path, const AudioReadOptions& options);
    ~AudioReader();
    AudioReader(AudioReader&&) noexcept;
    AudioReader& operator=(AudioReader&&) noexcept;

    bool hasAudio() const noexcept;
    const AudioReadOptions& options() const noexcept;

    // Replaces `samples` with the next block of interleaved samples (a whole number of frames, full
    // scale ±1 or ±32768). False, with `samples` empty, once everything was delivered. Throws
    // orvane::Error (cannotDecode) when the data cannot be read or decoded.
    bool read(std::vector<float>& samples);
    bool read(std::vector<std::int16_t>& samples);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole requested range in one list; for short files and tests.
std::vector<float> decodeAudio(const std::filesystem::path& path, const AudioReadOptions& options);

}  // namespace orvane::media
