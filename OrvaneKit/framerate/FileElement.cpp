#include "framerate/FileElement.h"

#include <algorithm>
#include <filesystem>

#include "framerate/FrameRate.h"
#include "framerate/ProjectText.h"
#include "model/ClipEditorial.h"

namespace orvane::NLEProjectExporter {

namespace {

bool pathAllowed(char c) noexcept {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case '-':
        case '.': case '/': case ':': case '=': case '_': case '~': case '@':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string pathURL(const VideoClip& clip) {
    const Url url = clip.playbackURL();
    const auto path = url.path();
    std::string encoded;
    if (!path) {
        // Not a file URL: its own text is the best there is.
        encoded = url.text;
    } else {
        std::string standard = std::filesystem::path(*path).lexically_normal().string();
        if (standard.size() > 1 && standard.back() == '/') standard.pop_back();
        static constexpr char hex[] = "0123456789ABCDEF";
        for (const char c : standard) {
            if (pathAllowed(c)) {
                encoded += c;
            } else {
                const auto b = static_cast<unsigned char>(c);
                encoded += '%';
                encoded += hex[b >> 4];
                encoded += hex[b & 15];
            }
        }
    }
    return "file://localhost" + encoded;
}

std::string fileElementXML(const VideoClip& clip, std::string_view fileID, bool full) {
    std::string out;
    appendFileElement(out, clip, fileID, full);
    return out;
}

void appendFileElement(std::string& out, const VideoClip& clip, std::string_view fileID, bool full) {
    out += "<file id=\"";
    out += fileID;
    if (!full) {
        out += "\"/>";
        return;
    }
    const RationalRate r = rationalRate(clip.fps);
    const std::int64_t length = std::max<std::int64_t>(secondsToFrames(clip.duration, r), 1);
    const std::int64_t start = timecodeToFrames(clip.startTimecode, r.timebase).value_or(0);
    out += "\">\n  <name>";
    appendEscaped(out, editorialName(clip));
    out += "</name>\n  <pathurl>";
    appendEscaped(out, pathURL(clip));
    out += "</pathurl>\n  ";
    appendRateElement(out, r);
    out += "\n  <duration>";
    appendDecimal(out, length);
    out += "</duration>\n  <timecode>";
    appendRateElement(out, r);
    out += "<string>";
    appendEscaped(out, clip.startTimecode);
    out += "</string><frame>";
    appendDecimal(out, start);
    out += "</frame><displayformat>";
    out += clip.startTimecode.find(';') != std::string::npos ? "DF" : "NDF";
    out += "</displayformat></timecode>\n  <media>\n    <video><samplecharacteristics>";
    appendRateElement(out, r);
    out += "<width>";
    appendDecimal(out, std::max<std::int64_t>(clip.width, 1));
    out += "</width><height>";
    appendDecimal(out, std::max<std::int64_t>(clip.height, 1));
    out += "</height></samplecharacteristics></video>\n    ";
    if (clip.audio.hasAudioTrack) {
        out += "<audio><samplecharacteristics><depth>16</depth><samplerate>";
        appendDecimal(out, clip.audio.sampleRate);
        out += "</samplerate></samplecharacteristics><channelcount>";
        appendDecimal(out, std::max<std::int64_t>(clip.audio.channels, 1));
        out += "</channelcount></audio>";
    }
    out += "\n  </media>\n</file>";
}

}  // namespace orvane::NLEProjectExporter
