#pragma once

#include <filesystem>
#include <stop_token>

#include "analysis/RollAudio.h"

// The sound check before a card is formatted: every channel of every audio track, one-second
// windows, for a quiet or dead channel, mains hum, low rumble, a lone mono channel and a mono track
// far below its siblings. The same pass measures the roll's levels.
namespace orvane::GateAudio {

// Decodes every audio track at 8 kHz and returns the roll's levels, first hum and alerts. Throws
// orvane::Error on the first decode failure (no partial result) and orvane::Cancelled when `stop`
// is requested.
RollAudio scan(const std::filesystem::path& file, std::stop_token stop = {});

}  // namespace orvane::GateAudio
