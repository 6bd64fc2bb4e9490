/*
 * Writes the time and rate text of exported projects. A frame count becomes an unreduced num/den
 * seconds fraction, and a rate becomes the `<rate>` element; each is either appended to a caller's
 * buffer or returned as a new string.
 */
#include "framerate/ProjectText.h"

#include "framerate/FrameRate.h"

namespace orvane::NLEProjectExporter {

void appendTime(std::string& out, std::int64_t frames, std::int64_t num, std::int64_t den) {
    if (frames == 0) {
        out += "0s";
        return;
    }
    // The product is formed in Wide before printing, so 10 frames at 1001/24000 prints
    // "10010/24000s" and is never reduced.
    appendDecimal(out, Wide{frames} * num);
    out += '/';
    appendDecimal(out, den);
    out += 's';
}

std::string timeText(std::int64_t frames, std::int64_t num, std::int64_t den) {
    std::string out;
    appendTime(out, frames, num, den);
    return out;
}

XmlWriter& timeAttr(XmlWriter& w, std::string_view name, std::int64_t frames, std::int64_t num, std::int64_t den) {
    return w.attrWith(name, [&] { appendTime(w.buffer(), frames, num, den); });
}

std::string rateElement(std::int64_t timebase, bool ntsc) {
    std::string out = "<rate><timebase>";
    appendDecimal(out, timebase);
    out += ntsc ? "</timebase><ntsc>TRUE</ntsc></rate>" : "</timebase><ntsc>FALSE</ntsc></rate>";
    return out;
}

std::string rateElement(const RationalRate& rate) { return rateElement(rate.timebase, rate.ntsc); }

// Writes the same text as rateElement, directly into out, for example
// `<rate><timebase>24</timebase><ntsc>FALSE</ntsc></rate>`.
void appendRateElement(std::string& out, const RationalRate& rate) {
    out += "<rate><timebase>";
    appendDecimal(out, rate.timebase);
    out += rate.ntsc ? "</timebase><ntsc>TRUE</ntsc></rate>" : "</timebase><ntsc>FALSE</ntsc></rate>";
}

}  // namespace orvane::NLEProjectExporter
