#include "production/SyncedCameraExport.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "framerate/ProjectText.h"
#include "model/ClipEditorial.h"
#include "platform/core/Error.h"
#include "platform/fs/FileContents.h"

namespace orvane::ProductionSync {

using NLEProjectExporter::appendDecimal;
using NLEProjectExporter::appendEscaped;
using NLEProjectExporter::RationalRate;
using NLEProjectExporter::Wide;

namespace {

Error refusal(std::string message) { return Error("Orvane.Offload", 8, std::move(message)); }

std::string pathOf(const Url& url) { return url.path().value_or(url.text); }

std::string lastComponent(const Url& url) { return std::filesystem::path(pathOf(url)).filename().string(); }

// A media file's own rate as xmeml states it: a whole timebase, NTSC when within reach of one.
struct MediaRate {
    std::int64_t timebase = 1;
    bool ntsc = false;
    // The rate the element declares, which its frame counts must follow.
    double declared() const noexcept {
        return ntsc ? static_cast<double>(timebase) * 1000.0 / 1001.0 : static_cast<double>(timebase);
    }
};

MediaRate mediaRate(double r) {
    MediaRate m;
    const double tb = std::isfinite(r) ? std::fmin(std::fmax(std::round(r), 1.0), NLEProjectExporter::maxRate) : 1.0;
    m.timebase = static_cast<std::int64_t>(tb);
    m.ntsc = std::fabs(r - tb / 1.001) < 0.002;
    return m;
}

// Whole frames of a time, with the same guard against a product landing just under an integer
// (0.417083 s at 23.976 is 10 frames, not 9) that secondsToFrames uses.
std::int64_t guardedFloor(double value) { return NLEProjectExporter::flooredCount(value + 0.0005); }

struct Writer {
    std::string out;
    void open(std::string_view tag) {
        out += '<';
        out += tag;
        out += '>';
    }
    void close(std::string_view tag) {
        out += "</";
        out += tag;
        out += '>';
    }
    void number(std::string_view tag, Wide value) {
        open(tag);
        appendDecimal(out, value);
        close(tag);
    }
    void text(std::string_view tag, std::string_view value) {
        open(tag);
        appendEscaped(out, value);
        close(tag);
    }
    void attr(std::string_view name, std::string_view value) {
        out += ' ';
        out += name;
        out += "=\"";
        out += value;
        out += '"';
    }
    void escapedAttr(std::string_view name, std::string_view value) {
        out += ' ';
        out += name;
        out += "=\"";
        appendEscaped(out, value);
        out += '"';
    }
};

void rate(Writer& w, std::int64_t timebase, bool ntsc) {
    w.out += NLEProjectExporter::rateElement(timebase, ntsc);
}

// One file clip item of the xmeml document.
struct FileItem {
    std::int64_t number = 0;
    Url url;
    bool camera = true;
    MediaRate mediaRate;
    std::int64_t frames = 1;
    std::int64_t start = 0;
    std::int64_t end = 1;
    std::optional<std::int64_t> mediaDelay;
};

void fileItem(Writer& w, const FileItem& item) {
    const std::string name = lastComponent(item.url);
    w.out += "<clipitem id=\"clip";
    appendDecimal(w.out, item.number);
    w.out += "\">";
    w.text("name", name);
    w.number("duration", item.frames);
    rate(w, item.mediaRate.timebase, item.mediaRate.ntsc);
    w.number("start", item.start);
    w.number("end", item.end);
    w.out += "<in>0</in>";
    w.number("out", item.frames);
    w.out += "<file id=\"file";
    appendDecimal(w.out, item.number);
    w.out += "\">";
    w.text("name", name);
    w.text("pathurl", item.url.text);
    rate(w, item.mediaRate.timebase, item.mediaRate.ntsc);
    w.number("duration", item.frames);
    w.out += item.camera ? "<media><video/></media>" : "<media><audio/></media>";
    w.close("file");
    if (item.mediaDelay) w.number("mediadelay", *item.mediaDelay);
    w.close("clipitem");
}

double sequenceFrameRate(const RationalRate& r) { return static_cast<double>(r.den) / static_cast<double>(r.num); }

}  // namespace

std::string premiere(const std::string& shootName, const std::vector<Reel>& reels, const NLEExportOptions& options,
                     const RationalRate& seqRate, bool multicam) {
    const double R = sequenceFrameRate(seqRate);
    const MediaRate recorderRate = mediaRate(R);
    Writer w;
    w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"4\"><sequence id=\"sync\">";
    w.text("name", shootName);
    Wide total = 0;
    for (const auto& reel : reels) total += reel.length;
    w.number("duration", total);
    rate(w, seqRate.timebase, seqRate.ntsc);
    w.out += "<media><video><format><samplecharacteristics>";
    rate(w, seqRate.timebase, seqRate.ntsc);
    w.number("width", options.sequenceWidth);
    w.number("height", options.sequenceHeight);
    w.out += "</samplecharacteristics></format>";

    std::int64_t counter = 1;
    std::int64_t s = 0;
    const auto cameraItem = [&](const Angle& angle, std::int64_t start, std::int64_t end,
                                std::optional<std::int64_t> delay, bool multicamFrames) {
        const MediaRate m = mediaRate(std::fmax(angle.clip.fps, 1.0));
        // Counted at the rate the element declares, so that the item covers the whole clip.
        const std::int64_t frames =
            multicamFrames ? guardedFloor(static_cast<double>(angle.length) / R * m.declared())
                           : guardedFloor(m.declared() * angle.clip.duration);
        return FileItem{.number = counter++, .url = angle.url, .camera = true, .mediaRate = m,
                        .frames = std::max<std::int64_t>(frames, 1), .start = start, .end = end, .mediaDelay = delay};
    };
    const auto recorderItem = [&](const Reel& reel, std::int64_t start, std::optional<std::int64_t> delay) {
        return FileItem{.number = counter++, .url = reel.recorder, .camera = false, .mediaRate = recorderRate,
                        .frames = std::max<std::int64_t>(reel.audioFrames, 1), .start = start,
                        .end = start + reel.audioFrames, .mediaDelay = delay};
    };

    if (!multicam) {
        std::size_t trackCount = 0;
        for (const auto& reel : reels) trackCount = std::max(trackCount, reel.angles.size());
        std::vector<Writer> tracks(trackCount);
        Writer audio;
        for (const auto& reel : reels) {
            fileItem(audio, recorderItem(reel, s - reel.first, std::nullopt));
            for (std::size_t k = 0; k < reel.angles.size(); ++k) {
                const Angle& a = reel.angles[k];
                const std::int64_t start = s + a.offset - reel.first;
                fileItem(tracks[k], cameraItem(a, start, start + a.length, std::nullopt, false));
            }
            s += reel.length;
        }
        for (const auto& t : tracks) {
            w.out += "<track>";
            w.out += t.out;
            w.out += "</track>";
        }
        w.out += "</video><audio><track>";
        w.out += audio.out;
        w.out += "</track></audio>";
    } else {
        w.out += "<track>";
        for (const auto& reel : reels) {
            const std::string recorderName = lastComponent(reel.recorder);
            w.out += "<clipitem>";
            w.text("name", recorderName);
            rate(w, seqRate.timebase, seqRate.ntsc);
            w.number("start", s);
            w.number("end", Wide{s} + reel.length);
            w.out += "<in>0</in>";
            w.number("out", reel.length);
            w.out += "<multiclip>";
            w.text("name", recorderName);
            w.out += "<synctype>1</synctype>";
            for (std::size_t k = 0; k < reel.angles.size(); ++k) {
                const Angle& a = reel.angles[k];
                const std::string name = editorialName(a.clip);
                w.out += "<angle>";
                w.text("name", name);
                w.out += k == 0 ? "<activevideoangle>TRUE</activevideoangle>" : "<activevideoangle>FALSE</activevideoangle>";
                w.out += "<activeaudioangle>FALSE</activeaudioangle><clip>";
                w.text("name", name);
                rate(w, seqRate.timebase, seqRate.ntsc);
                w.number("duration", a.length);
                w.out += "<in>0</in>";
                w.number("out", a.length);
                w.out += "<media><video><track>";
                fileItem(w, cameraItem(a, 0, a.length, a.offset - reel.first, true));
                w.out += "</track></video></media></clip></angle>";
            }
            w.out += "<angle>";
            w.text("name", recorderName);
            w.out += "<activevideoangle>FALSE</activevideoangle><activeaudioangle>TRUE</activeaudioangle><clip>";
            w.text("name", recorderName);
            rate(w, seqRate.timebase, seqRate.ntsc);
            w.number("duration", reel.audioFrames);
            w.out += "<in>0</in>";
            w.number("out", reel.audioFrames);
            w.out += "<media><audio><track>";
            fileItem(w, recorderItem(reel, 0, -reel.first));
            w.out += "</track></audio></media></clip></angle></multiclip></clipitem>";
            s += reel.length;
        }
        w.out += "</track></video><audio><track></track></audio>";
    }
    w.out += "</media></sequence></xmeml>";
    return std::move(w.out);
}

std::string finalCut(const std::string& shootName, const std::vector<Reel>& reels, const NLEExportOptions& options,
                     const RationalRate& seqRate, bool multicam) {
    const auto time = [&](std::int64_t frames) { return NLEProjectExporter::rationalTime(frames, seqRate); };
    const auto sourceTime = [](double seconds) {
        std::string t;
        appendDecimal(t, NLEProjectExporter::roundedCount(seconds * 600000.0));
        t += "/600000s";
        return t;
    };
    const auto frameDuration = [](const VideoClip& clip) {
        std::string t;
        appendDecimal(t, NLEProjectExporter::roundedCount(600000.0 / std::fmax(clip.fps, 1.0)));
        t += "/600000s";
        return t;
    };
    const auto gap = [&](Writer& w, std::int64_t frames) {
        if (frames <= 0) return;
        w.out += "<gap name=\"Gap\" offset=\"0s\"";
        w.attr("duration", time(frames));
        w.out += "/>";
    };
    const auto markers = [&](Writer& w, const Angle& a) {
        const std::string duration = frameDuration(a.clip);
        for (const auto& note : editorialNotes(a.clip)) {
            w.out += "<marker";
            w.attr("start", sourceTime(a.startSeconds + note.second));
            w.attr("duration", duration);
            w.escapedAttr("value", note.circled ? "Circle take \xC2\xB7 " + note.text : note.text);
            w.out += "/>";
        }
    };

    Writer w;
    w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.10\"><resources>";
    w.out += "<format id=\"seq\" frameDuration=\"";
    appendDecimal(w.out, seqRate.num);
    w.out += '/';
    appendDecimal(w.out, seqRate.den);
    w.out += "s\"";
    w.attr("width", NLEProjectExporter::decimal(options.sequenceWidth));
    w.attr("height", NLEProjectExporter::decimal(options.sequenceHeight));
    w.out += "/>";

    struct ReelIDs {
        std::string recorder;
        std::vector<std::string> angles;
        std::string multicam;
    };
    std::vector<ReelIDs> ids;
    std::int64_t n = 1;
    for (const auto& reel : reels) {
        ReelIDs reelIDs;
        const std::string recorderName = lastComponent(reel.recorder);
        reelIDs.recorder = "r" + NLEProjectExporter::decimal(n++);
        w.out += "<asset";
        w.attr("id", reelIDs.recorder);
        w.escapedAttr("name", recorderName);
        w.attr("start", sourceTime(reel.audioStart));
        w.attr("duration", time(reel.audioFrames));
        w.out += " hasAudio=\"1\"><media-rep kind=\"original-media\"";
        w.escapedAttr("src", reel.recorder.text);
        w.out += "/></asset>";
        for (const auto& a : reel.angles) {
            const std::string number = NLEProjectExporter::decimal(n++);
            reelIDs.angles.push_back("r" + number);
            w.out += "<format";
            w.attr("id", "f" + number);
            w.attr("frameDuration", frameDuration(a.clip));
            w.attr("width", NLEProjectExporter::decimal(std::max<std::int64_t>(a.clip.width, 1)));
            w.attr("height", NLEProjectExporter::decimal(std::max<std::int64_t>(a.clip.height, 1)));
            w.out += "/><asset";
            w.attr("id", "r" + number);
            w.escapedAttr("name", editorialName(a.clip));
            w.attr("start", sourceTime(a.startSeconds));
            w.attr("duration", sourceTime(a.clip.duration));
            w.out += " hasVideo=\"1\"";
            w.attr("format", "f" + number);
            w.attr("hasAudio", a.clip.audio.hasAudioTrack ? "1" : "0");
            w.out += "><media-rep kind=\"original-media\"";
            w.escapedAttr("src", a.url.text);
            w.out += "/></asset>";
        }
        if (multicam) {
            reelIDs.multicam = "mc" + NLEProjectExporter::decimal(n++);
            w.out += "<media";
            w.attr("id", reelIDs.multicam);
            w.escapedAttr("name", recorderName);
            w.out += "><multicam format=\"seq\" tcStart=\"0s\" tcFormat=\"NDF\"><mc-angle";
            w.escapedAttr("name", recorderName);
            w.out += " angleID=\"sound\">";
            gap(w, -reel.first);
            w.out += "<asset-clip";
            w.attr("ref", reelIDs.recorder);
            w.attr("offset", time(-reel.first));
            w.attr("start", sourceTime(reel.audioStart));
            w.attr("duration", time(reel.audioFrames));
            w.out += "></asset-clip></mc-angle>";
            for (std::size_t k = 0; k < reel.angles.size(); ++k) {
                const Angle& a = reel.angles[k];
                w.out += "<mc-angle";
                w.escapedAttr("name", editorialName(a.clip));
                w.attr("angleID", "cam" + NLEProjectExporter::decimal(static_cast<std::int64_t>(k)));
                w.out += '>';
                gap(w, a.offset - reel.first);
                w.out += "<asset-clip";
                w.attr("ref", reelIDs.angles[k]);
                w.attr("offset", time(a.offset - reel.first));
                w.attr("start", sourceTime(a.startSeconds));
                w.attr("duration", time(a.length));
                w.out += '>';
                markers(w, a);
                w.out += "</asset-clip></mc-angle>";
            }
            w.out += "</multicam></media>";
        }
        ids.push_back(std::move(reelIDs));
    }

    Wide total = 0;
    for (const auto& reel : reels) total += reel.length;
    w.out += "</resources><library><event name=\"Synced Media\"><project";
    w.escapedAttr("name", shootName);
    w.out += "><sequence format=\"seq\"";
    w.attr("duration", time(static_cast<std::int64_t>(total)));
    w.out += " tcStart=\"0s\" tcFormat=\"NDF\"><spine>";
    std::int64_t s = 0;
    for (std::size_t i = 0; i < reels.size(); ++i) {
        const Reel& reel = reels[i];
        if (multicam) {
            w.out += "<mc-clip";
            w.attr("ref", ids[i].multicam);
            w.attr("offset", time(s));
            w.out += " start=\"0s\"";
            w.attr("duration", time(reel.length));
            w.out += "><mc-source angleID=\"cam0\" srcEnable=\"video\"/><mc-source angleID=\"sound\" srcEnable=\"audio\"/>"
                     "</mc-clip>";
        } else {
            w.out += "<gap";
            w.escapedAttr("name", lastComponent(reel.recorder));
            w.attr("offset", time(s));
            w.out += " start=\"0s\"";
            w.attr("duration", time(reel.length));
            w.out += "><asset-clip";
            w.attr("ref", ids[i].recorder);
            w.out += " lane=\"-1\"";
            w.attr("offset", time(-reel.first));
            w.attr("start", sourceTime(reel.audioStart));
            w.attr("duration", time(reel.audioFrames));
            w.out += "/>";
            for (std::size_t k = 0; k < reel.angles.size(); ++k) {
                const Angle& a = reel.angles[k];
                w.out += "<asset-clip";
                w.attr("ref", ids[i].angles[k]);
                w.attr("lane", NLEProjectExporter::decimal(static_cast<std::int64_t>(k) + 1));
                w.attr("offset", time(a.offset - reel.first));
                w.attr("start", sourceTime(a.startSeconds));
                w.attr("duration", time(a.length));
                w.out += "><adjust-volume amount=\"-96dB\"/>";
                markers(w, a);
                w.out += "</asset-clip>";
            }
            w.out += "</gap>";
        }
        s += reel.length;
    }
    w.out += "</spine></sequence></project></event></library></fcpxml>";
    return std::move(w.out);
}

void exportSequence(const ShootSession& session, const std::filesystem::path& destination,
                    const NLEExportOptions& options, bool multicam, const SyncMedia& media) {
    const auto inRange = [](std::int64_t v) { return v >= 1 && v <= 65536; };
    if (!(options.sequenceFPS >= 1 && options.sequenceFPS <= 1000) || !inRange(options.sequenceWidth) ||
        !inRange(options.sequenceHeight))
        throw refusal("Check the sequence format in Instant NLE.");
    const RationalRate seqRate = NLEProjectExporter::rationalRate(options.sequenceFPS);
    std::string extension = destination.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool xmeml = extension == ".xml";
    if (xmeml && !seqRate.ntsc && !(std::fabs(options.sequenceFPS - static_cast<double>(seqRate.timebase)) <= 0.001))
        throw refusal("Premiere XML needs a whole-number or NTSC timeline frame rate.");

    std::vector<std::pair<Url, std::vector<const SyncMatch*>>> groups;
    if (session.syncMatches)
        for (const auto& match : *session.syncMatches) {
            if (!match.approved) continue;
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == match.recorder; });
            if (it == groups.end()) {
                groups.push_back({match.recorder, {}});
                it = std::prev(groups.end());
            }
            it->second.push_back(&match);
        }
    if (groups.empty()) throw refusal("Approve at least one camera and recorder match.");
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return pathOf(a.first) < pathOf(b.first); });

    const double R = sequenceFrameRate(seqRate);
    std::vector<Reel> reels;
    for (const auto& [recorder, matches] : groups) {
        const double recorderSeconds = media.duration(pathOf(recorder));
        if (!(recorderSeconds > 0) || !std::isfinite(recorderSeconds))
            throw refusal("Reconnect " + lastComponent(recorder) + ".");
        Reel reel;
        reel.recorder = recorder;
        reel.audioFrames = std::max<std::int64_t>(NLEProjectExporter::roundedCount(recorderSeconds * R), 1);
        std::int64_t first = 0, last = reel.audioFrames;
        for (const SyncMatch* match : matches) {
            const auto found = std::find_if(session.clips.begin(), session.clips.end(),
                                            [&](const VideoClip& c) { return c.id == match->clipID; });
            if (found == session.clips.end()) throw refusal("Reconnect the camera originals for export.");
            const Url url = found->playbackURL();
            const std::string path = pathOf(url);
            if (!url.path() || ::access(path.c_str(), R_OK) != 0)
                throw refusal("Reconnect the camera originals for export.");
            VideoClip clip = *found;
            if (!(clip.duration > 0) || !(clip.fps > 0)) {
                const VideoTechnicalMetadata measured = media.inspect(path, clip.cardName);
                clip.duration = measured.duration;
                clip.fps = measured.fps;
                clip.width = measured.width;
                clip.height = measured.height;
                clip.audio.hasAudioTrack = measured.audioChannels > 0;
            }
            if (!(clip.duration > 0) || !std::isfinite(clip.duration))
                throw refusal("Cannot determine the duration of " + clip.fileName + ".");
            const std::int64_t length = std::max<std::int64_t>(guardedFloor(clip.duration * R), 1);
            const double offset = match->offset;
            if (!std::isfinite(offset) || !(offset < recorderSeconds) || !(clip.duration + offset > 0))
                throw refusal("The approved offset for " + clip.fileName + " has no overlap with the recording.");
            const std::int64_t offsetFrames = NLEProjectExporter::roundedCount(R * offset);
            const double startSeconds = media.timecodeSeconds(path).value_or(0);
            first = std::min(first, offsetFrames);
            last = std::max(last, offsetFrames + length);
            reel.angles.push_back(Angle{.clip = std::move(clip), .url = url, .offset = offsetFrames, .length = length,
                                        .startSeconds = std::isfinite(startSeconds) ? startSeconds : 0});
        }
        reel.audioStart = media.bwfStart(pathOf(recorder)).value_or(0);
        if (!std::isfinite(reel.audioStart)) reel.audioStart = 0;
        reel.first = first;
        reel.length = last - first;
        reels.push_back(std::move(reel));
    }

    const std::string text = xmeml ? premiere(session.name, reels, options, seqRate, multicam)
                                   : finalCut(session.name, reels, options, seqRate, multicam);
    FileSystem::writeAtomically(destination, text);
}

}  // namespace orvane::ProductionSync
