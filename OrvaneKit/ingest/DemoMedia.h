#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/TranscriptWord.h"
#include "platform/media/Image.h"
#include "platform/voice/SpokenWord.h"

// Pictures and sound of the synthetic demo card.
namespace orvane::DemoMedia {

enum class Picture : std::uint8_t {
    sharpInterview,
    blurryOutOfFocus,
    blownOverexposed,
    pocketBlack,
    goldenHourWarm,
    wideEstablishing,
    droneAerial,
};

struct VisualStyle {
    Picture picture = Picture::sharpInterview;
    // For sharpInterview only: the panel's colour, 0 to 1, and a dark first half second.
    double accentR = 0;
    double accentG = 0;
    double accentB = 0;
    bool preRollDark = false;
};

enum class AudioStyle : std::uint8_t { cleanDialogue, clippedDialogue, quietAmbient };

inline constexpr int width = 640;
inline constexpr int height = 360;
inline constexpr int framesPerSecond = 24;
inline constexpr int sampleRate = 48000;

// Draws frame `frame` of `totalFrames` into a width × height picture.
void drawSyntheticFrame(media::Image& into, std::int64_t frame, std::int64_t totalFrames, const VisualStyle& style);

// One word of a take with the sound that says it.
struct VoicedWord {
    TranscriptWord word;
    Voice::Sound sound;
};

// The clip's whole sound track, mono, every value on a 16-bit step (n / 32,768 with |n| ≤ 32,767).
// With voiced words, dialogue is those words, each trimmed of silence, fitted exactly into its
// span at a peak of −6 dBFS, with silence between; the clipped take keeps its full-scale burst
// over the voice. Without them, or for ambience, the tones.
std::vector<float> synthesiseSound(std::int64_t sampleCount, AudioStyle style,
                                   const std::optional<std::vector<VoicedWord>>& voiced);

// The tone of a style at `seconds`, full scale 1.
double toneValue(AudioStyle style, double seconds);

// A value as the card stores it: v × 32,767 truncated towards zero, within ±32,767, as n / 32,768.
float quantised(double value);

}  // namespace orvane::DemoMedia
