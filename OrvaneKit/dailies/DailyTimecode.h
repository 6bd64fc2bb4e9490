#pragma once

#include <string>
#include <string_view>

#include "framerate/FrameRate.h"

namespace orvane::DailyTimecode {

// The burnt-in label of the frame `seconds` into a movie whose first frame carries `start`, counted
// at `rate`. Drop-frame numbering applies only to an NTSC rate at a base of 30 or 60 with a ";" in
// the start. A start without exactly four numeric fields counts from 00:00:00:00.
std::string label(std::string_view start, double seconds, const NLEProjectExporter::RationalRate& rate);

}  // namespace orvane::DailyTimecode
