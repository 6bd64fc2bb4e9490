#pragma once

#include <optional>
#include <string>
#include <vector>

// Synthetic speech for generated media, from the espeak-ng program when it is installed.
namespace orvane::Voice {

// Two distinguishable voices: the person in front of the camera and someone behind it.
enum class Speaker { talent, crew };

struct Sound {
    int sampleRate = 0;
    // Mono, full scale ±1.
    std::vector<float> samples{};
};

// `text` spoken by the speaker's voice; nothing when espeak-ng is missing, fails or says nothing.
// The text is passed as one argument after the options, never through a shell.
std::optional<Sound> speak(const std::string& text, Speaker speaker);

// The samples of a 16-bit PCM mono WAVE stream, as espeak-ng writes one to a pipe (its chunk sizes
// are placeholders, so the data chunk runs to the end); nothing when the bytes are not such a stream.
std::optional<Sound> decodeWave(const std::string& bytes);

}  // namespace orvane::Voice
