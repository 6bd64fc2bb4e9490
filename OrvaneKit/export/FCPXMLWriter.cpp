#include <algorithm>
#include <optional>
#include <unordered_map>

#include "export/ProjectWriters.h"
#include "framerate/FrameRate.h"
#include "framerate/ProjectText.h"
#include "model/ClipEditorial.h"

namespace orvane::NLEProjectExporter {

namespace {

constexpr std::string_view kPeople = "People \xC2\xB7 ";

// What every part of the document needs to know about one clip, worked out once.
struct ClipTimes {
    RationalRate rate;
    std::int64_t sourceStart = 0;  // first frame's timecode, in clip frames
    std::int64_t length = 1;       // whole clip, in clip frames
    FrameRange range;              // used source range
    std::string start;             // rationalTime(sourceStart)
    std::string duration;          // rationalTime(length)
};

ClipTimes timesOf(const VideoClip& clip, const NLEExportOptions& options) {
    ClipTimes t;
    t.rate = rationalRate(clip.fps);
    t.sourceStart = timecodeToFrames(clip.startTimecode, t.rate.timebase).value_or(0);
    t.length = std::max<std::int64_t>(secondsToFrames(clip.duration, t.rate), 1);
    t.range = exportFrames(clip, options);
    t.start = rationalTime(t.sourceStart, t.rate);
    t.duration = rationalTime(t.length, t.rate);
    return t;
}

// Length on the sequence of a clip's used range.
std::int64_t sequenceLength(const ClipTimes& t, const RationalRate& sequence) {
    const double seconds =
        static_cast<double>(t.range.count()) * static_cast<double>(t.rate.num) / static_cast<double>(t.rate.den);
    return std::max<std::int64_t>(secondsToFrames(seconds, sequence), 1);
}

bool isFavourite(const VideoClip& clip) {
    return clip.decision == CullDecision::bestTake || clip.takeRank == 1 || clip.starRating >= 4;
}

bool isBest(const VideoClip& clip) { return clip.decision == CullDecision::bestTake || clip.takeRank == 1; }

using namespace NLEProjectExporter::ProjectXml;

// Director and clap notes of a clip as one-frame markers, counted from `base`; with a range, only
// the notes inside it.
void directorMarkers(std::string& out, const VideoClip& clip, const RationalRate& rate, std::int64_t base,
                     const std::optional<FrameRange>& range) {
    forEachEditorialNote(clip, [&](const DirectorNote& note) {
        const std::int64_t f = secondsToFrames(note.second, rate);
        if (range && (f < range->lower || f >= range->upper)) return;
        std::string value = note.circled ? "Circle take" : "Director";
        if (!note.text.empty()) {
            value += " \xC2\xB7 ";
            value += note.text;
        }
        out += "<marker start=\"";
        appendTime(out, base + f, rate.num, rate.den);
        out += "\" duration=\"";
        appendDecimal(out, rate.num);
        out += '/';
        appendDecimal(out, rate.den);
        out += "s\"";
        escapedAttr(out, "value", value);
        out += "/>";
    });
}

std::string formatName(std::int64_t height, const RationalRate& rate) {
    std::string name = "FFVideoFormat";
    appendDecimal(name, height);
    name += 'p';
    appendDecimal(name, rate.timebase);
    return name;
}

}  // namespace

std::string renderFCPXML(const ShootSession& session, const std::vector<VideoClip>& clips, const AssemblyPlan& plan,
                         const NLEExportOptions& options) {
    const RationalRate sequenceRate = rationalRate(options.sequenceFPS);
    int counter = 1;
    const auto nextID = [&] {
        std::string id = "r";
        appendDecimal(id, counter++);
        return id;
    };
    std::unordered_map<std::string, std::string> formats;
    struct Ids {
        std::string asset;
        std::string format;
    };
    std::unordered_map<Uuid, Ids> ids;
    ids.reserve(clips.size());
    std::string formatLines;

    const auto addFormat = [&](const RationalRate& rate, std::int64_t width, std::int64_t height) {
        std::string key;
        appendDecimal(key, rate.num);
        key += '/';
        appendDecimal(key, rate.den);
        key += '|';
        appendDecimal(key, width);
        key += 'x';
        appendDecimal(key, height);
        if (const auto it = formats.find(key); it != formats.end()) return it->second;
        std::string id = nextID();
        formatLines += "    <format";
        attr(formatLines, "id", id);
        attr(formatLines, "name", formatName(height, rate));
        formatLines += " frameDuration=\"";
        appendDecimal(formatLines, rate.num);
        formatLines += '/';
        appendDecimal(formatLines, rate.den);
        formatLines += "s\"";
        numberAttr(formatLines, "width", width);
        numberAttr(formatLines, "height", height);
        formatLines += "/>\n";
        formats.emplace(std::move(key), id);
        return id;
    };

    // First the identifiers and the sequence length, so that the document can then be written from
    // top to bottom into one buffer.
    const std::string sequenceFormat = addFormat(sequenceRate, options.sequenceWidth, options.sequenceHeight);
    std::vector<ClipTimes> times;
    std::vector<Ids> own;
    times.reserve(clips.size());
    own.reserve(clips.size());
    for (const auto& clip : clips) {
        const ClipTimes& t = times.emplace_back(timesOf(clip, options));
        std::string formatID =
            addFormat(t.rate, std::max<std::int64_t>(clip.width, 1), std::max<std::int64_t>(clip.height, 1));
        own.push_back(Ids{nextID(), std::move(formatID)});
        ids.insert_or_assign(clip.id, own.back());
    }
    std::int64_t total = 0;
    for (const auto& slot : plan.slots)
        if (ids.contains(slot.hero.id)) total += sequenceLength(timesOf(slot.hero, options), sequenceRate);

    std::string out;
    out.reserve(4096 + formatLines.size() + clips.size() * 1600 + plan.slots.size() * 1400);
    line(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    line(out, 0, "<!DOCTYPE fcpxml>");
    line(out, 0, "<fcpxml version=\"1.10\">");
    line(out, 2, "<resources>");
    out += formatLines;

    for (std::size_t n = 0; n < clips.size(); ++n) {
        const VideoClip& clip = clips[n];
        const ClipTimes& t = times[n];
        out += "    <asset";
        attr(out, "id", own[n].asset);
        escapedAttr(out, "name", editorialName(clip));
        attr(out, "start", t.start);
        attr(out, "duration", t.duration);
        attr(out, "hasVideo", "1");
        attr(out, "format", own[n].format);
        if (clip.audio.hasAudioTrack) {
            attr(out, "hasAudio", "1");
            attr(out, "audioSources", "1");
            numberAttr(out, "audioChannels", std::max<std::int64_t>(clip.audio.channels, 1));
            numberAttr(out, "audioRate", clip.audio.sampleRate);
        } else {
            attr(out, "hasAudio", "0");
        }
        out += ">\n      <media-rep kind=\"original-media\"";
        escapedAttr(out, "src", clip.playbackURL().text);
        out += "/>\n    </asset>\n";
    }
    line(out, 2, "</resources>");
    line(out, 2, "<library>");
    out += "    <event";
    escapedAttr(out, "name", session.name);
    out += ">\n";

    // Named people, in stored order; an empty name still counts.
    std::vector<const ShootPerson*> named;
    if (session.people)
        for (const auto& person : *session.people)
            if (person.name) named.push_back(&person);
    for (const auto* person : named) {
        out += "<keyword-collection";
        escapedAttr(out, "name", std::string(kPeople) + *person->name);
        out += "/>";
    }

    for (std::size_t n = 0; n < clips.size(); ++n) {
        const VideoClip& clip = clips[n];
        const ClipTimes& t = times[n];
        const Ids& clipIDs = ids.at(clip.id);
        out += "      <asset-clip";
        attr(out, "ref", clipIDs.asset);
        escapedAttr(out, "name", editorialName(clip));
        attr(out, "start", t.start);
        attr(out, "duration", t.duration);
        attr(out, "format", clipIDs.format);
        attr(out, "tcFormat", clip.startTimecode.find(';') != std::string::npos ? "DF" : "NDF");
        out += ">\n";

        std::string keywords(rawValue(clip.bin));
        if (isBest(clip)) keywords += ", Best Take";
        if (clip.takeNumber) {
            keywords += ", Take ";
            appendDecimal(keywords, *clip.takeNumber);
        }
        out += "        <keyword";
        attr(out, "start", t.start);
        attr(out, "duration", t.duration);
        escapedAttr(out, "value", keywords);
        out += "/>\n";

        if (!named.empty() && clip.faceTracks) {
            for (const auto* person : named) {
                const bool seen = std::any_of(clip.faceTracks->begin(), clip.faceTracks->end(),
                                              [&](const FaceTrack& track) { return track.person == person->id; });
                if (!seen) continue;
                out += "<keyword";
                attr(out, "start", t.start);
                attr(out, "duration", t.duration);
                escapedAttr(out, "value", std::string(kPeople) + *person->name);
                out += "/>";
            }
        }

        if (isFavourite(clip)) {
            out += "        <rating start=\"";
            appendTime(out, t.sourceStart + t.range.lower, t.rate.num, t.rate.den);
            out += "\" duration=\"";
            appendTime(out, t.range.count(), t.rate.num, t.rate.den);
            out += "\" value=\"favorite\"/>\n";
        } else if (clip.isGarbage()) {
            out += "        <rating";
            attr(out, "start", t.start);
            attr(out, "duration", t.duration);
            // The format knows only "favorite" and "reject".
            out += " value=\"reject\"/>\n";
        }
        directorMarkers(out, clip, t.rate, t.sourceStart, std::nullopt);
        out += "      </asset-clip>\n";
    }

    out += "      <project name=\"";
    appendEscaped(out, session.name);
    out += " \xE2\x80\x94 Best Takes &amp; Selects\">\n";
    out += "        <sequence";
    attr(out, "format", sequenceFormat);
    attr(out, "duration", rationalTime(std::max<std::int64_t>(total, 1), sequenceRate));
    out += " tcStart=\"3600s\" tcFormat=\"NDF\">\n";
    line(out, 10, "<spine>");

    std::int64_t offset = 0;
    for (const auto& slot : plan.slots) {
        const auto heroIDs = ids.find(slot.hero.id);
        if (heroIDs == ids.end()) continue;
        const VideoClip& hero = slot.hero;
        const ClipTimes t = timesOf(hero, options);
        const std::int64_t h = t.sourceStart + t.range.lower;
        const std::int64_t length = sequenceLength(t, sequenceRate);
        std::string name;
        if (hero.takeNumber && hero.takeScore) {
            name = slot.label + " \xC2\xB7 Take ";
            appendDecimal(name, *hero.takeNumber);
            name += " [BEST ";
            appendDecimal(name, wholeScore(hero.takeScore->totalScore));
            name += "%] \xC2\xB7 ";
            name += hero.fileName;
        } else {
            name = "[";
            name += rawValue(hero.bin);
            name += "] ";
            name += hero.fileName;
        }
        out += "          <asset-clip";
        attr(out, "ref", heroIDs->second.asset);
        out += " offset=\"";
        appendTime(out, offset, sequenceRate.num, sequenceRate.den);
        out += '"';
        escapedAttr(out, "name", name);
        out += " start=\"";
        appendTime(out, h, t.rate.num, t.rate.den);
        out += "\" duration=\"";
        appendTime(out, length, sequenceRate.num, sequenceRate.den);
        out += "\" tcFormat=\"NDF\">\n";

        for (std::size_t i = 0; i < slot.alternates.size(); ++i) {
            const VideoClip& alt = slot.alternates[i];
            const auto altIDs = ids.find(alt.id);
            if (altIDs == ids.end()) continue;
            const ClipTimes at = timesOf(alt, options);
            std::string altName = slot.label + " \xC2\xB7 Alt Take ";
            appendDecimal(altName, alt.takeNumber ? *alt.takeNumber : static_cast<std::int64_t>(i) + 2);
            altName += " (";
            if (alt.takeScore) {
                appendDecimal(altName, wholeScore(alt.takeScore->totalScore));
                altName += '%';
            }
            altName += ") \xC2\xB7 ";
            altName += alt.fileName;
            out += "            <asset-clip";
            attr(out, "ref", altIDs->second.asset);
            numberAttr(out, "lane", static_cast<std::int64_t>(i) + 1);
            out += " offset=\"";
            appendTime(out, h, t.rate.num, t.rate.den);
            out += '"';
            escapedAttr(out, "name", altName);
            out += " start=\"";
            appendTime(out, at.sourceStart + at.range.lower, at.rate.num, at.rate.den);
            out += "\" duration=\"";
            appendTime(out, sequenceLength(at, sequenceRate), sequenceRate.num, sequenceRate.den);
            out += "\" enabled=\"0\">";
            directorMarkers(out, alt, at.rate, at.sourceStart, at.range);
            out += "</asset-clip>\n";
        }

        if (options.includeCrewCommentMarkers) {
            std::string oneFrame = "1/";
            appendDecimal(oneFrame, t.rate.timebase);
            oneFrame += 's';
            if (hero.takeScore) {
                std::string value = "Orvane Best Take (";
                appendDecimal(value, wholeScore(hero.takeScore->totalScore));
                value += "/100): ";
                value += hero.takeScore->rationale;
                out += "            <marker start=\"";
                appendTime(out, h, t.rate.num, t.rate.den);
                out += '"';
                attr(out, "duration", oneFrame);
                escapedAttr(out, "value", value);
                out += "/>\n";
            }
            for (const auto& comment : hero.audio.crewComments) {
                const std::int64_t c = secondsToFrames(comment.timestamp, t.rate);
                out += "            <marker start=\"";
                appendTime(out, t.sourceStart + c, t.rate.num, t.rate.den);
                out += '"';
                attr(out, "duration", oneFrame);
                escapedAttr(out, "value", "Crew Reaction: " + comment.text);
                out += "/>\n";
            }
        }
        directorMarkers(out, hero, t.rate, t.sourceStart, t.range);
        out += "          </asset-clip>\n";
        offset += length;
    }

    line(out, 10, "</spine>");
    line(out, 8, "</sequence>");
    line(out, 6, "</project>");
    line(out, 4, "</event>");
    line(out, 2, "</library>");
    line(out, 0, "</fcpxml>");
    return out;
}

}  // namespace orvane::NLEProjectExporter
