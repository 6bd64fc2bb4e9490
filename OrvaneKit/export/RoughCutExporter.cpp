#include "export/RoughCutExporter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <system_error>

#include "framerate/FileElement.h"
#include "framerate/FrameRate.h"
#include "framerate/ProjectText.h"
#include "model/ClipEditorial.h"
#include "platform/core/Error.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"

namespace orvane::RoughCutExporter {

using namespace NLEProjectExporter;

namespace {

constexpr std::int64_t kMaxTimescale = 2147483647;

// The program-wide error of a refused request.
Error refusal(std::string message) { return Error("Orvane.Offload", 8, std::move(message)); }

std::string idOf(const VideoClip& clip) { return clip.id.text(); }

bool validLane(const RoughEdit& edit) { return edit.lane >= 1 && edit.lane <= 3; }

std::string prefixedName(const RoughEdit& edit, bool fcpxml) {
    const std::string name = editorialName(edit.clip);
    if (edit.lane == 1) return name;
    if (edit.punch) return "Punch-in \xC2\xB7 " + name;
    if (edit.lane == 3) return "B-roll \xC2\xB7 " + name;
    return fcpxml ? "B-Cam \xC2\xB7 " + name : name;
}

using namespace NLEProjectExporter::ProjectXml;

std::string frameDuration(const RationalRate& r) {
    std::string out;
    appendDecimal(out, r.num);
    out += '/';
    appendDecimal(out, r.den);
    out += 's';
    return out;
}

// Frames of `seconds` at a rate, rounded half away from zero.
std::int64_t roundedFrames(double seconds, const RationalRate& r) {
    return roundedCount(seconds * static_cast<double>(r.den) / static_cast<double>(r.num));
}

Wide roundedDivision(Wide numerator, Wide denominator) {
    // Half away from zero, for a positive denominator.
    const Wide half = denominator / 2;
    const bool exactHalf = denominator % 2 == 0;
    if (numerator >= 0) {
        Wide q = numerator / denominator, rem = numerator % denominator;
        if (rem > half || (rem == half && exactHalf)) ++q;
        return q;
    }
    return -roundedDivision(-numerator, denominator);
}

}  // namespace

std::string addedTime(std::int64_t a, std::int64_t scaleA, std::int64_t b, std::int64_t scaleB) {
    std::string out;
    if (scaleA == scaleB) {
        appendDecimal(out, Wide{a} + b);
        out += '/';
        appendDecimal(out, scaleA);
        out += 's';
        return out;
    }
    const Wide lcm = Wide{scaleA} / std::gcd(scaleA, scaleB) * scaleB;
    Wide value;
    Wide scale;
    if (lcm <= kMaxTimescale) {
        scale = lcm;
        value = Wide{a} * (lcm / scaleA) + Wide{b} * (lcm / scaleB);
    } else {
        scale = kMaxTimescale;
        value = roundedDivision(Wide{a} * kMaxTimescale, scaleA) + roundedDivision(Wide{b} * kMaxTimescale, scaleB);
    }
    appendDecimal(out, value);
    out += '/';
    appendDecimal(out, scale);
    out += 's';
    return out;
}

std::string fcpxml(const RoughPlan& plan, const std::string& name, const NLEExportOptions& options) {
    const RationalRate seq = rationalRate(options.sequenceFPS);
    const auto sourceStart = [](const VideoClip& c, const RationalRate& rc) {
        return timecodeToFrames(c.startTimecode, rc.timebase).value_or(0);
    };

    std::string out = "<?xml version=\"1.0\"?><!DOCTYPE fcpxml><fcpxml version=\"1.10\"><resources><format id=\"seq\"";
    attr(out, "frameDuration", frameDuration(seq));
    attr(out, "width", decimal(options.sequenceWidth));
    attr(out, "height", decimal(options.sequenceHeight));
    out += "/>";
    std::set<Uuid> described;
    for (const auto& edit : plan.edits) {
        if (!validLane(edit) || !described.insert(edit.clip.id).second) continue;
        const VideoClip& c = edit.clip;
        const RationalRate rc = rationalRate(c.fps);
        const std::string id = idOf(c);
        out += "<format id=\"fr";
        out += id;
        out += '"';
        attr(out, "frameDuration", frameDuration(rc));
        attr(out, "width", decimal(c.width));
        attr(out, "height", decimal(c.height));
        out += "/><asset id=\"r";
        out += id;
        out += '"';
        escapedAttr(out, "name", c.fileName);
        attr(out, "start", rationalTime(sourceStart(c, rc), rc));
        attr(out, "duration", rationalTime(std::max<std::int64_t>(roundedFrames(c.duration, rc), 1), rc));
        out += " format=\"fr";
        out += id;
        out += "\" hasVideo=\"1\"";
        attr(out, "hasAudio", c.audio.hasAudioTrack ? "1" : "0");
        out += "><media-rep kind=\"original-media\"";
        escapedAttr(out, "src", c.playbackURL().text);
        out += "/></asset>";
    }
    out += "</resources><library><event name=\"Rough Cuts\"><project";
    escapedAttr(out, "name", name);
    out += "><sequence format=\"seq\"";
    attr(out, "duration", rationalTime(plan.duration(), seq));
    out += " tcStart=\"0s\" tcFormat=\"NDF\"><spine>";
    for (const auto& edit : plan.edits) {
        if (edit.lane != 1) continue;
        const VideoClip& c = edit.clip;
        const RationalRate rc = rationalRate(c.fps);
        const std::int64_t src = sourceStart(c, rc) + roundedFrames(edit.source, rc);
        out += "<asset-clip ref=\"r";
        out += idOf(c);
        out += '"';
        escapedAttr(out, "name", prefixedName(edit, true));
        attr(out, "offset", rationalTime(edit.start, seq));
        attr(out, "start", rationalTime(src, rc));
        attr(out, "duration", rationalTime(edit.length, seq));
        std::string connected;
        for (const auto& w : plan.edits) {
            if ((w.lane != 2 && w.lane != 3) || w.start < edit.start || w.start >= edit.start + edit.length) continue;
            const VideoClip& cw = w.clip;
            const RationalRate rw = rationalRate(cw.fps);
            connected += "<asset-clip ref=\"r";
            connected += idOf(cw);
            connected += '"';
            escapedAttr(connected, "name", prefixedName(w, true));
            attr(connected, "lane", decimal(w.lane - 1));
            // In the parent clip's own time: where the parent's media is at the connection point.
            attr(connected, "offset",
                 addedTime(static_cast<std::int64_t>(Wide{src} * rc.num), rc.den,
                           static_cast<std::int64_t>(Wide{w.start - edit.start} * seq.num), seq.den));
            attr(connected, "start", rationalTime(sourceStart(cw, rw) + roundedFrames(w.source, rw), rw));
            attr(connected, "duration", rationalTime(w.length, seq));
            connected += " srcEnable=\"video\"";
            connected += w.punch ? "><adjust-transform scale=\"1.18 1.18\"/></asset-clip>" : "/>";
        }
        if (connected.empty()) {
            out += "/>";
        } else {
            out += '>';
            out += connected;
            out += "</asset-clip>";
        }
    }
    out += "</spine></sequence></project></event></library></fcpxml>";
    return out;
}

std::string premiere(const RoughPlan& plan, const std::string& name, const NLEExportOptions& options) {
    const RationalRate seq = rationalRate(options.sequenceFPS);
    const double sequenceFPS = static_cast<double>(seq.den) / static_cast<double>(seq.num);
    std::string video[3];
    std::vector<std::string> audio;

    // The full description of a file goes with its first use in document order: track 1, 2, 3,
    // then the audio tracks (which only refer to files of track 1).
    std::map<std::size_t, bool> fullAt;
    {
        std::set<Uuid> seen;
        for (int lane = 1; lane <= 3; ++lane)
            for (std::size_t i = 0; i < plan.edits.size(); ++i)
                if (plan.edits[i].lane == lane) fullAt[i] = seen.insert(plan.edits[i].clip.id).second;
    }

    for (std::size_t index = 0; index < plan.edits.size(); ++index) {
        const RoughEdit& e = plan.edits[index];
        const std::int64_t i = static_cast<std::int64_t>(index) + 1;
        if (!validLane(e)) continue;
        const VideoClip& c = e.clip;
        const RationalRate rc = rationalRate(c.fps);
        const double f = static_cast<double>(rc.den) / static_cast<double>(rc.num);
        const std::int64_t durC = std::max<std::int64_t>(roundedCount(c.duration * f), 1);
        const std::int64_t in = std::clamp<std::int64_t>(roundedCount(f * e.source), 0, durC - 1);
        const std::int64_t out =
            std::clamp<std::int64_t>(in + roundedCount(f * static_cast<double>(e.length) / sequenceFPS), in + 1, durC);
        const std::string fileID = "f" + idOf(c);

        std::string common;
        escapedElement(common, "name", prefixedName(e, false));
        common += "<enabled>TRUE</enabled>";
        element(common, "duration", durC);
        common += rateElement(rc);
        element(common, "start", e.start);
        element(common, "end", Wide{e.start} + e.length);
        element(common, "in", in);
        element(common, "out", out);

        std::vector<std::string> ids{"v" + decimal(i)};
        if (e.lane == 1 && c.audio.hasAudioTrack) {
            const std::int64_t n = std::clamp<std::int64_t>(c.audio.channels, 1, 128);
            for (std::int64_t k = 1; k <= n; ++k) ids.push_back("a" + decimal(i) + "-" + decimal(k));
        }
        std::string links;
        if (ids.size() > 1)
            for (const auto& id : ids) {
                links += "<link><linkclipref>";
                links += id;
                links += "</linkclipref></link>";
            }

        std::string& track = video[e.lane - 1];
        track += "<clipitem id=\"";
        track += ids.front();
        track += "\">";
        track += common;
        track += fileElementXML(c, fileID, fullAt[index]);
        if (e.punch)
            track += "<filter><effect><name>Basic Motion</name><effectid>basic</effectid><effectcategory>motion"
                     "</effectcategory><effecttype>motion</effecttype><mediatype>video</mediatype><parameter>"
                     "<parameterid>scale</parameterid><name>Scale</name><value>118</value></parameter></effect>"
                     "</filter>";
        track += links;
        track += "</clipitem>";

        for (std::size_t k = 1; k < ids.size(); ++k) {
            if (audio.size() < k) audio.resize(k);
            std::string& a = audio[k - 1];
            a += "<clipitem id=\"";
            a += ids[k];
            a += "\">";
            a += common;
            a += fileElementXML(c, fileID, false);
            a += "<sourcetrack><mediatype>audio</mediatype><trackindex>";
            appendDecimal(a, static_cast<std::int64_t>(k));
            a += "</trackindex></sourcetrack>";
            a += links;
            a += "</clipitem>";
        }
    }

    const std::string rate = rateElement(seq);
    std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE xmeml><xmeml version=\"4\"><sequence id=\"rough\">";
    escapedElement(doc, "name", name);
    element(doc, "duration", plan.duration());
    doc += rate;
    doc += "<media><video><format><samplecharacteristics>";
    doc += rate;
    element(doc, "width", options.sequenceWidth);
    element(doc, "height", options.sequenceHeight);
    doc += "</samplecharacteristics></format>";
    for (const auto& track : video) {
        if (track.empty()) {
            doc += "<track/>";
        } else {
            doc += "<track>";
            doc += track;
            doc += "</track>";
        }
    }
    doc += "</video>";
    if (audio.empty()) {
        doc += "<audio/>";
    } else {
        doc += "<audio>";
        for (const auto& track : audio) {
            doc += "<track>";
            doc += track;
            doc += "</track>";
        }
        doc += "</audio>";
    }
    doc += "</media></sequence></xmeml>";
    return doc;
}

std::vector<Url> write(const RoughPlan& plan, const std::string& name, const NLEExportOptions& options,
                       NLETarget target, const std::filesystem::path& folder) {
    const auto inRange = [](std::int64_t v) { return v >= 1 && v <= 65536; };
    if (plan.duration() < 1 || !inRange(options.sequenceWidth) || !inRange(options.sequenceHeight))
        throw refusal("Invalid rough-cut sequence format.");
    const RationalRate rate = rationalRate(options.sequenceFPS);
    if (target != NLETarget::finalCutPro && !rate.ntsc &&
        !(std::fabs(options.sequenceFPS - static_cast<double>(rate.timebase)) <= 0.001))
        throw refusal("Premiere XML needs a whole-number or NTSC sequence rate.");

    const std::filesystem::path staging = folder / (".rough-cut-" + Uuid::random().text());
    std::error_code ec;
    if (!std::filesystem::create_directory(staging, ec)) throw Error::posix(ec ? ec.value() : EEXIST, staging.string());
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } cleanup{staging};

    const std::filesystem::path final = folder / ("Rough Cut " + Uuid::random().text().substr(0, 8));
    std::vector<std::string> names;
    if (target != NLETarget::premierePro) {
        FileSystem::writeAtomically(staging / "Rough Cut.fcpxml", fcpxml(plan, name, options));
        names.emplace_back("Rough Cut.fcpxml");
    }
    if (target != NLETarget::finalCutPro) {
        FileSystem::writeAtomically(staging / "Rough Cut.xml", premiere(plan, name, options));
        names.emplace_back("Rough Cut.xml");
    }
    if (const int r = FileSystem::renameExclusive(staging.string(), final.string()); r != 0)
        throw Error::posix(r, final.string());

    std::vector<Url> urls;
    for (const auto& n : names) urls.push_back(Url::fileURL(std::filesystem::absolute(final / n).string()));
    return urls;
}

}  // namespace orvane::RoughCutExporter
