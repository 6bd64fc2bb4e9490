#include "framerate/ProjectText.h"

#include "framerate/FrameRate.h"
#include "platform/core/Utf8.h"

namespace orvane::NLEProjectExporter {

void appendTime(std::string& out, std::int64_t frames, std::int64_t num, std::int64_t den) {
    if (frames == 0) {
        out += "0s";
        return;
    }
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

namespace {

bool xmlAllows(char32_t c) noexcept {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           c >= 0x10000;
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const std::size_t start = i;
            const auto scalar = Utf8::next(text, i);
            if (scalar && xmlAllows(*scalar)) out.append(text.substr(start, i - start));
            continue;
        }
        ++i;
        switch (byte) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (byte >= 0x20 || byte == 0x9 || byte == 0xA || byte == 0xD) out += static_cast<char>(byte);
        }
    }
}

std::string xmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

std::string rateElement(std::int64_t timebase, bool ntsc) {
    std::string out = "<rate><timebase>";
    appendDecimal(out, timebase);
    out += ntsc ? "</timebase><ntsc>TRUE</ntsc></rate>" : "</timebase><ntsc>FALSE</ntsc></rate>";
    return out;
}

std::string rateElement(const RationalRate& rate) { return rateElement(rate.timebase, rate.ntsc); }

void appendRateElement(std::string& out, const RationalRate& rate) {
    out += "<rate><timebase>";
    appendDecimal(out, rate.timebase);
    out += rate.ntsc ? "</timebase><ntsc>TRUE</ntsc></rate>" : "</timebase><ntsc>FALSE</ntsc></rate>";
}

}  // namespace orvane::NLEProjectExporter
