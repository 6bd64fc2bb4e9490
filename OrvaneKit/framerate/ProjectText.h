#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Decimal.h"
#include "platform/xml/XmlWriter.h"

namespace orvane::NLEProjectExporter {

struct RationalRate;

// "0s" for 0 frames, else frames × num "/" den "s", never reduced.
std::string timeText(std::int64_t frames, std::int64_t num, std::int64_t den);
void appendTime(std::string& out, std::int64_t frames, std::int64_t num, std::int64_t den);
// name="…" as timeText writes it, on the start tag `w` is writing.
XmlWriter& timeAttr(XmlWriter& w, std::string_view name, std::int64_t frames, std::int64_t num, std::int64_t den);

// <rate><timebase>24</timebase><ntsc>TRUE</ntsc></rate>
std::string rateElement(const RationalRate& rate);
std::string rateElement(std::int64_t timebase, bool ntsc);
void appendRateElement(std::string& out, const RationalRate& rate);

}  // namespace orvane::NLEProjectExporter
