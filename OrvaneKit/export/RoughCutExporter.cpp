/*
 * Writes a rough-cut plan as fcpxml and xmeml and saves the files together in a new folder. Lane 1
 * edits form the spine or first video track. Lanes 2 and 3 become connected clips in fcpxml and
 * the upper video tracks in xmeml, and punch-in edits are scaled in both. An edit's start and
 * length are in sequence frames, while its source is in seconds of the clip's media. write checks
 * the format, renders the documents the target needs into a staging folder, and commits that
 * folder under a random name.
 */
#include "export/RoughCutExporter.h"

#include <algorithm>
#include <array>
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
#include "platform/fs/StagingFile.h"

namespace orvane::RoughCutExporter {

using namespace NLEProjectExporter;

namespace {

// This is the largest timescale that addedTime writes.
constexpr std::int64_t kMaxTimescale = 2147483647;

// The program-wide error of a refused request.
Error refusal(std::string message) { return Error("Orvane.Offload", 8, std::move(message)); }

std::string idOf(const VideoClip& clip) { return clip.id.text(); }

// Only lanes 1 to 3 are written; edits on other lanes are left out of the resources and the xmeml
// tracks.
bool validLane(const RoughEdit& edit) { return edit.lane >= 1 && edit.lane <= 3; }

// Lane 1 keeps the plain name. On other lanes, punch-ins get a punch-in prefix and lane 3 a B-roll
// prefix, and lane 2 is prefixed only in fcpxml.
std::string prefixedName(const RoughEdit& edit, bool fcpxml) {
    const std::string name = editorialName(edit.clip);
    if (edit.lane == 1) return name;
    if (edit.punch) return "Punch-in \xC2\xB7 " + name;
    if (edit.lane == 3) return "B-roll \xC2\xB7 " + name;
    return fcpxml ? "B-Cam \xC2\xB7 " + name : name;
}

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
    // For example, 2.5 s at 1/24 is 60 frames.
    return roundedCount(seconds * static_cast<double>(r.den) / static_cast<double>(r.num));
}

Wide roundedDivision(Wide numerator, Wide denominator) {
    // Half away from zero, for a positive denominator.
    const Wide half = denominator / 2;
    // With an odd denominator, half is rounded down and no remainder equals it exactly. For
    // example, 7/2 has remainder 1 equal to half and rounds to 4, while 7/3 has remainder 1 equal
    // to the floored half but not exact and stays 2.
    const bool exactHalf = denominator % 2 == 0;
    if (numerator >= 0) {
        Wide q = numerator / denominator, rem = numerator % denominator;
        if (rem > half || (rem == half && exactHalf)) ++q;
        return q;
    }
    return -roundedDivision(-numerator, denominator);
}

}  // namespace

// Adds a/scaleA and b/scaleB seconds and writes the sum as value/scale s. Equal scales are added
// directly. Otherwise both terms move to the least common multiple: 1/24 + 1/30 has lcm 120, so 5
// + 4 gives 9/120s.
std::string addedTime(std::int64_t a, std::int64_t scaleA, std::int64_t b, std::int64_t scaleB) {
    std::string out;
    if (scaleA == scaleB) {
        appendDecimal(out, Wide{a} + b);
        out += '/';
        appendDecimal(out, scaleA);
        out += 's';
        return out;
    }
    // Dividing before multiplying keeps the intermediate no larger than the lcm itself.
    const Wide lcm = Wide{scaleA} / std::gcd(scaleA, scaleB) * scaleB;
    Wide value;
    Wide scale;
    // Above the limit, each term is rounded to kMaxTimescale on its own, so the sum can differ
    // from the exact value by up to one unit of that scale.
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

namespace {

// A timecode that cannot be parsed starts at frame 0.
std::int64_t sourceStart(const VideoClip& c, const RationalRate& rc) {
    return timecodeToFrames(c.startTimecode, rc.timebase).value_or(0);
}

// A format and an asset for every clip on a lane, each once.
void writeRoughResources(XmlWriter& w, const RoughPlan& plan, const NLEExportOptions& options) {
    const RationalRate seq = rationalRate(options.sequenceFPS);
    w.open("resources");
    w.start("format").attr("id", "seq").attr("frameDuration", frameDuration(seq));
    w.attr("width", decimal(options.sequenceWidth)).attr("height", decimal(options.sequenceHeight)).empty();
    std::set<Uuid> described;
    for (const auto& edit : plan.edits) {
        // A clip used by several edits is described only once, keyed by its identifier.
        if (!validLane(edit) || !described.insert(edit.clip.id).second) continue;
        const VideoClip& c = edit.clip;
        const RationalRate rc = rationalRate(c.fps);
        const std::string id = idOf(c);
        // The IDs come from the clip's identifier, so every edit of a clip can refer to fr and r
        // IDs without a lookup.
        w.start("format").attr("id", "fr" + id).attr("frameDuration", frameDuration(rc));
        w.attr("width", decimal(c.width)).attr("height", decimal(c.height)).empty();
        w.start("asset").attr("id", "r" + id).escapedAttr("name", c.fileName);
        w.attr("start", rationalTime(sourceStart(c, rc), rc));
        // A clip shorter than one frame is still given a length of 1.
        w.attr("duration", rationalTime(std::max<std::int64_t>(roundedFrames(c.duration, rc), 1), rc));
        w.attr("format", "fr" + id).attr("hasVideo", "1").attr("hasAudio", c.audio.hasAudioTrack ? "1" : "0").open();
        w.start("media-rep").attr("kind", "original-media").escapedAttr("src", c.playbackURL().text).empty();
        w.close("asset");
    }
    w.close("resources");
}

// A lane 2 or 3 edit that starts over a lane 1 edit, connected to it.
void writeConnected(XmlWriter& w, const RoughEdit& parent, std::int64_t parentSource, const RationalRate& parentRate,
                    const RoughEdit& edit, const RationalRate& seq) {
    const VideoClip& c = edit.clip;
    const RationalRate rc = rationalRate(c.fps);
    w.start("asset-clip").attr("ref", "r" + idOf(c)).escapedAttr("name", prefixedName(edit, true));
    // Lane 2 connects at fcpxml lane 1 and lane 3 at lane 2. For a parent at source frame 100 of a
    // 1/24 clip, with the edit 12 sequence frames of 1/24 after the parent starts, the offset
    // below is 100/24 + 12/24 = 112/24s.
    w.attr("lane", decimal(edit.lane - 1));
    // In the parent clip's own time: where the parent's media is at the connection point.
    w.attr("offset", addedTime(static_cast<std::int64_t>(Wide{parentSource} * parentRate.num), parentRate.den,
                               static_cast<std::int64_t>(Wide{edit.start - parent.start} * seq.num), seq.den));
    // The start is the clip's timecode start plus edit.source converted to the clip's frames.
    w.attr("start", rationalTime(sourceStart(c, rc) + roundedFrames(edit.source, rc), rc));
    // The duration is in sequence time, and srcEnable limits the connected clip to its video.
    w.attr("duration", rationalTime(edit.length, seq)).attr("srcEnable", "video");
    if (!edit.punch) {
        w.empty();
        return;
    }
    w.open();
    // A punch-in is the same clip scaled up by a transform inside the asset-clip.
    w.start("adjust-transform").attr("scale", "1.18 1.18").empty();
    w.close("asset-clip");
}

// A lane 1 edit on the spine, with the edits of lanes 2 and 3 that start over it.
void writeSpineEdit(XmlWriter& w, const RoughPlan& plan, const RoughEdit& edit, const RationalRate& seq) {
    const VideoClip& c = edit.clip;
    const RationalRate rc = rationalRate(c.fps);
    const std::int64_t src = sourceStart(c, rc) + roundedFrames(edit.source, rc);
    w.start("asset-clip").attr("ref", "r" + idOf(c)).escapedAttr("name", prefixedName(edit, true));
    w.attr("offset", rationalTime(edit.start, seq)).attr("start", rationalTime(src, rc));
    w.attr("duration", rationalTime(edit.length, seq));
    // An upper-lane edit is connected here when its start falls inside this edit's sequence span,
    // from start up to but not including start plus length.
    std::vector<const RoughEdit*> connected;
    for (const auto& other : plan.edits)
        if ((other.lane == 2 || other.lane == 3) && other.start >= edit.start && other.start < edit.start + edit.length)
            connected.push_back(&other);
    if (connected.empty()) {
        w.empty();
        return;
    }
    w.open();
    for (const RoughEdit* other : connected) writeConnected(w, edit, src, rc, *other, seq);
    w.close("asset-clip");
}

}  // namespace

std::string fcpxml(const RoughPlan& plan, const std::string& name, const NLEExportOptions& options) {
    const RationalRate seq = rationalRate(options.sequenceFPS);
    XmlWriter w(XmlWriter::Layout::compact);
    w.raw("<?xml version=\"1.0\"?><!DOCTYPE fcpxml>");
    w.start("fcpxml").attr("version", "1.10").open();
    writeRoughResources(w, plan, options);
    w.open("library");
    w.start("event").attr("name", "Rough Cuts").open();
    w.start("project").escapedAttr("name", name).open();
    w.start("sequence").attr("format", "seq").attr("duration", rationalTime(plan.duration(), seq));
    w.attr("tcStart", "0s").attr("tcFormat", "NDF").open();
    w.open("spine");
    // Each spine clip carries its own offset, and the clips are written in plan order.
    for (const auto& edit : plan.edits)
        if (edit.lane == 1) writeSpineEdit(w, plan, edit, seq);
    return w.finish();
}

namespace {

// The items of the xmeml rough cut, a track each: lanes 1 to 3 on the video tracks, the channels of
// the dialogue edits on the audio tracks.
struct RoughTracks {
    // Each of the three lanes has its own writer, and the tracks are joined into the document only
    // after every edit is written.
    std::array<XmlWriter, 3> video{XmlWriter(XmlWriter::Layout::compact), XmlWriter(XmlWriter::Layout::compact),
                                   XmlWriter(XmlWriter::Layout::compact)};
    std::vector<XmlWriter> audio;

    // k counts from 1, and the list grows until track k exists; asking for track 3 when only one
    // exists adds two.
    XmlWriter& audioTrack(std::size_t k) {
        while (audio.size() < k) audio.emplace_back(XmlWriter::Layout::compact);
        return audio[k - 1];
    }
};

// Where each edit first uses its file in document order (track 1, 2, 3, then the audio tracks,
// which only refer to files of track 1): the full description of the file goes there.
std::map<std::size_t, bool> firstUses(const RoughPlan& plan) {
    // Lane 1 is walked first, then lanes 2 and 3. For example, if a clip is on lane 2 at index 0
    // and on lane 1 at index 4, index 4 gets true and index 0 gets false. Edits on other lanes get
    // no entry.
    std::map<std::size_t, bool> fullAt;
    std::set<Uuid> seen;
    for (int lane = 1; lane <= 3; ++lane)
        for (std::size_t i = 0; i < plan.edits.size(); ++i)
            if (plan.edits[i].lane == lane) fullAt[i] = seen.insert(plan.edits[i].clip.id).second;
    return fullAt;
}

// This filter is the xmeml form of the punch-in scale that fcpxml writes as adjust-transform.
const std::string_view kScaleFilter =
    "<filter><effect><name>Basic Motion</name><effectid>basic</effectid><effectcategory>motion"
    "</effectcategory><effecttype>motion</effecttype><mediatype>video</mediatype><parameter>"
    "<parameterid>scale</parameterid><name>Scale</name><value>118</value></parameter></effect>"
    "</filter>";

// One edit's video item and, on lane 1, an audio item a channel, all linked to each other.
void writeRoughItems(RoughTracks& tracks, const RoughEdit& e, std::int64_t number, bool fullFile,
                     const RationalRate& seq) {
    // seq and rc are num/den seconds a frame, so den/num is frames a second.
    const double sequenceFPS = static_cast<double>(seq.den) / static_cast<double>(seq.num);
    const VideoClip& c = e.clip;
    const RationalRate rc = rationalRate(c.fps);
    const double f = static_cast<double>(rc.den) / static_cast<double>(rc.num);
    const std::int64_t durC = std::max<std::int64_t>(roundedCount(c.duration * f), 1);
    // in stays within [0, durC-1] and out within [in+1, durC], so every item covers at least one
    // frame inside the media. For example, with durC 100 and a source of 5 s at 24 frames a
    // second, in is clamped from 120 to 99 and out is 100.
    const std::int64_t in = std::clamp<std::int64_t>(roundedCount(f * e.source), 0, durC - 1);
    const std::int64_t out =
        std::clamp<std::int64_t>(in + roundedCount(f * static_cast<double>(e.length) / sequenceFPS), in + 1, durC);
    const std::string fileID = "f" + idOf(c);

    // What the video item and the audio items share.
    XmlWriter common(XmlWriter::Layout::compact);
    common.text("name", prefixedName(e, false));
    common.plain("enabled", "TRUE");
    common.number("duration", durC);
    common.raw(rateElement(rc));
    common.number("start", e.start);
    common.number("end", Wide{e.start} + e.length);
    common.number("in", in);
    common.number("out", out);

    // The video item is v plus its number, and each audio channel gets a plus number-channel.
    // Audio items are made only for lane 1 clips with audio, with 1 to 128 channels.
    std::vector<std::string> ids{"v" + decimal(number)};
    if (e.lane == 1 && c.audio.hasAudioTrack) {
        const std::int64_t n = std::clamp<std::int64_t>(c.audio.channels, 1, 128);
        for (std::int64_t k = 1; k <= n; ++k) ids.push_back("a" + decimal(number) + "-" + decimal(k));
    }
    // An item standing alone has no links. Otherwise every item lists every ID of the group, its
    // own included.
    const auto links = [&](XmlWriter& w) {
        if (ids.size() < 2) return;
        for (const auto& id : ids) {
            w.open("link");
            w.plain("linkclipref", id);
            w.close("link");
        }
    };

    XmlWriter& track = tracks.video[static_cast<std::size_t>(e.lane - 1)];
    track.start("clipitem").attr("id", ids.front()).open();
    track.raw(common.text());
    // Only the video item can hold the full file. The audio items of the same lane 1 edit come
    // later in the document, so they always refer to the file.
    track.raw(fileElementXML(c, fileID, fullFile));
    if (e.punch) track.raw(kScaleFilter);
    links(track);
    track.close("clipitem");

    // Channel k always goes to audio track k.
    for (std::size_t k = 1; k < ids.size(); ++k) {
        XmlWriter& a = tracks.audioTrack(k);
        a.start("clipitem").attr("id", ids[k]).open();
        a.raw(common.text());
        a.raw(fileElementXML(c, fileID, false));
        a.open("sourcetrack");
        a.plain("mediatype", "audio");
        a.number("trackindex", static_cast<std::int64_t>(k));
        a.close("sourcetrack");
        links(a);
        a.close("clipitem");
    }
}

// A track element around `items`; an empty one closes itself.
void writeTrack(XmlWriter& w, const XmlWriter& items) {
    // A track with no items is written as an empty element.
    if (items.text().empty()) {
        w.start("track").empty();
        return;
    }
    w.open("track");
    w.raw(items.text());
    w.close("track");
}

}  // namespace

std::string premiere(const RoughPlan& plan, const std::string& name, const NLEExportOptions& options) {
    const RationalRate seq = rationalRate(options.sequenceFPS);
    RoughTracks tracks;
    const std::map<std::size_t, bool> fullAt = firstUses(plan);
    for (std::size_t index = 0; index < plan.edits.size(); ++index) {
        const RoughEdit& e = plan.edits[index];
        // An edit on an invalid lane is skipped, but the numbers still follow plan positions, so
        // IDs stay stable.
        if (!validLane(e)) continue;
        const auto full = fullAt.find(index);
        writeRoughItems(tracks, e, static_cast<std::int64_t>(index) + 1, full != fullAt.end() && full->second, seq);
    }

    const std::string rate = rateElement(seq);
    XmlWriter w(XmlWriter::Layout::compact);
    w.raw("<?xml version=\"1.0\"?><!DOCTYPE xmeml>");
    w.start("xmeml").attr("version", "4").open();
    w.start("sequence").attr("id", "rough").open();
    w.text("name", name);
    w.number("duration", plan.duration());
    w.raw(rate);
    w.open("media");
    w.open("video");
    w.open("format");
    w.open("samplecharacteristics");
    w.raw(rate);
    w.number("width", options.sequenceWidth);
    w.number("height", options.sequenceHeight);
    w.close("samplecharacteristics");
    w.close("format");
    for (const auto& track : tracks.video) writeTrack(w, track);
    w.close("video");
    if (tracks.audio.empty()) {
        w.start("audio").empty();
    } else {
        w.open("audio");
        for (const auto& track : tracks.audio) writeTrack(w, track);
        w.close("audio");
    }
    return w.finish();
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

    // The folder is named after the first 8 characters of a random identifier's text.
    const std::filesystem::path final = folder / ("Rough Cut " + Uuid::random().text().substr(0, 8));
    FileSystem::StagingFile staging(final, {.kind = FileSystem::StagingFile::Kind::folder});
    std::error_code ec;
    // create_directory reports false without an error when the entry already exists; that case is
    // turned into EEXIST.
    if (!std::filesystem::create_directory(staging.path(), ec))
        throw Error::posix(ec ? ec.value() : EEXIST, staging.path().string());

    std::vector<std::string> names;
    // The xmeml-only target gets no fcpxml and the fcpxml-only target no xmeml; every other target
    // gets both.
    if (target != NLETarget::premierePro) {
        FileSystem::writeAtomically(staging.path() / "Rough Cut.fcpxml", fcpxml(plan, name, options));
        names.emplace_back("Rough Cut.fcpxml");
    }
    if (target != NLETarget::finalCutPro) {
        FileSystem::writeAtomically(staging.path() / "Rough Cut.xml", premiere(plan, name, options));
        names.emplace_back("Rough Cut.xml");
    }
    // The commit is asked to fail if final already exists, and a nonzero result is thrown as a
    // POSIX error.
    if (const int r = staging.commit(FileSystem::Existing::fail); r != 0) throw Error::posix(r, final.string());

    std::vector<Url> urls;
    // The URLs point under the final folder, not the staging path.
    for (const auto& n : names) urls.push_back(Url::fileURL(std::filesystem::absolute(final / n).string()));
    return urls;
}

}  // namespace orvane::RoughCutExporter
