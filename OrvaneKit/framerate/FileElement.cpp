#include "framerate/FileElement.h"

#include <algorithm>
#include <filesystem>

#include "framerate/FrameRate.h"
#include "framerate/ProjectText.h"
#include "model/ClipEditorial.h"

namespace orvane::NLEProjectExporter {

namespace {

// Letters, digits and the listed punctuation stay as written. Every other byte, including space,
// '%', ';' and each byte of a multi-byte UTF-8 character, is percent-encoded by pathURL.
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
        // lexically_normal collapses '.' and '..' components and repeated separators without
        // touching the disk. A trailing slash is then dropped unless the path is only "/", so
        // "/a/./b/" becomes "/a/b".
        std::string standard = std::filesystem::path(*path).lexically_normal().string();
        if (standard.size() > 1 && standard.back() == '/') standard.pop_back();
        static constexpr char hex[] = "0123456789ABCDEF";
        for (const char c : standard) {
            if (pathAllowed(c)) {
                encoded += c;
            } else {
                // The byte is widened through unsigned char, so values above 127 split into two
                // hex digits instead of indexing with a negative number; a space (0x20) gives %20
                // and byte 0xC3 gives %C3.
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
    // The writer takes over the caller's text. Both return paths move it back into out through
    // take(), and without that the caller's earlier text would be lost.
    XmlWriter w(XmlWriter::Layout::indented, std::move(out));
    if (!full) {
        w.inlined([&] { w.start("file").attr("id", fileID).empty(); });
        out = w.take();
        return;
    }
    // The length is at least one frame even for a zero or unmeasurable duration, and an unreadable
    // start timecode counts as frame 0.
    const RationalRate r = rationalRate(clip.fps);
    const std::int64_t length = std::max<std::int64_t>(secondsToFrames(clip.duration, r), 1);
    const std::int64_t start = timecodeToFrames(clip.startTimecode, r.timebase).value_or(0);
    w.start("file").attr("id", fileID).open();
    w.text("name", editorialName(clip));
    w.text("pathurl", pathURL(clip));
    w.line([&] { appendRateElement(w.buffer(), r); });
    w.number("duration", length);
    w.line([&] {
        w.open("timecode");
        appendRateElement(w.buffer(), r);
        w.text("string", clip.startTimecode);
        w.number("frame", start);
        // A semicolon anywhere in the start timecode text marks it DF; any other text gives NDF.
        w.plain("displayformat", clip.startTimecode.find(';') != std::string::npos ? "DF" : "NDF");
        w.close("timecode");
    });
    w.open("media");
    w.line([&] {
        w.open("video");
        w.open("samplecharacteristics");
        appendRateElement(w.buffer(), r);
        // A width or height of 0 or below is written as 1.
        w.number("width", std::max<std::int64_t>(clip.width, 1));
        w.number("height", std::max<std::int64_t>(clip.height, 1));
        w.close("samplecharacteristics");
        w.close("video");
    });
    // A clip without sound keeps its empty line.
    w.line([&] {
        if (!clip.audio.hasAudioTrack) return;
        w.open("audio");
        w.open("samplecharacteristics");
        // The depth is always written as 16, whatever the source, and a channel count below 1 is
        // written as 1.
        w.plain("depth", "16");
        w.number("samplerate", clip.audio.sampleRate);
        w.close("samplecharacteristics");
        w.number("channelcount", std::max<std::int64_t>(clip.audio.channels, 1));
        w.close("audio");
    });
    w.close("media");
    // The element ends inside the line of whatever follows it.
    w.inlined([&] { w.close("file"); });
    out = w.take();
}

}  // namespace orvane::NLEProjectExporter
