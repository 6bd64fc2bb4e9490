#include <algorithm>
#include <map>
#include <optional>
#include <set>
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

void line(std::string& out, int indent, std::string_view text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += text;
    out += '\n';
}

void attr(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

void escapedAttr(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value);
    out += '"';
}

void numberAttr(std::string& out, std::string_view name, Wide value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendDecimal(out, value);
    out += '"';
}

// Director and clap notes of a clip as one-frame markers, counted from `base`; with a range, only
// the notes inside it.
void directorMarkers(std::string& out, const VideoClip& clip, const RationalRate& rate, std::int64_t base,
                     const std::optional<FrameRange>& range) {
    for (const auto& note : editorialNotes(clip)) {
        const std::int64_t f = secondsToFrames(note.second, rate);
        if (range && (f < range->lower || f >= range->upper)) continue;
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
    }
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
    std::map<Uuid, Ids> ids;
    std::string formatLines, assetBlocks, event, spine;
    formatLines.reserve(256 + clips.size() * 64);
    assetBlocks.reserve(clips.size() * 400);
    event.reserve(clips.size() * 500);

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

    const std::string sequenceFormat = addFormat(sequenceRate, options.sequenceWidth, options.sequenceHeight);

    std::vector<ClipTimes> times;
    times.reserve(clips.size());
    for (const auto& clip : clips) {
        const ClipTimes& t = times.emplace_back(timesOf(clip, options));
        const std::string formatID =
            addFormat(t.rate, std::max<std::int64_t>(clip.width, 1), std::max<std::int64_t>(clip.height, 1));
        const std::string assetID = nextID();
        ids.insert_or_assign(clip.id, Ids{assetID, formatID});

        assetBlocks += "    <asset";
        attr(assetBlocks, "id", assetID);
        escapedAttr(assetBlocks, "name", editorialName(clip));
        attr(assetBlocks, "start", t.start);
        attr(assetBlocks, "duration", t.duration);
        attr(assetBlocks, "hasVideo", "1");
        attr(assetBlocks, "format", formatID);
        if (clip.audio.hasAudioTrack) {
            attr(assetBlocks, "hasAudio", "1");
            attr(assetBlocks, "audioSources", "1");
            numberAttr(assetBlocks, "audioChannels", std::max<std::int64_t>(clip.audio.channels, 1));
            numberAttr(assetBlocks, "audioRate", clip.audio.sampleRate);
        } else {
            attr(assetBlocks, "hasAudio", "0");
        }
        assetBlocks += ">\n      <media-rep kind=\"original-media\"";
        escapedAttr(assetBlocks, "src", clip.playbackURL().text);
        assetBlocks += "/>\n    </asset>\n";
    }

    // Named people, in stored order; an empty name still counts.
    std::vector<const ShootPerson*> named;
    if (session.people)
        for (const auto& person : *session.people)
            if (person.name) named.push_back(&person);
    for (const auto* person : named) {
        event += "<keyword-collection";
        escapedAttr(event, "name", std::string(kPeople) + *person->name);
        event += "/>";
    }

    for (std::size_t n = 0; n < clips.size(); ++n) {
        const VideoClip& clip = clips[n];
        const ClipTimes& t = times[n];
        const Ids& clipIDs = ids.at(clip.id);
        event += "      <asset-clip";
        attr(event, "ref", clipIDs.asset);
        escapedAttr(event, "name", editorialName(clip));
        attr(event, "start", t.start);
        attr(event, "duration", t.duration);
        attr(event, "format", clipIDs.format);
        attr(event, "tcFormat", clip.startTimecode.find(';') != std::string::npos ? "DF" : "NDF");
        event += ">\n";

        std::string keywords(rawValue(clip.bin));
        if (isBest(clip)) keywords += ", Best Take";
        if (clip.takeNumber) {
            keywords += ", Take ";
            appendDecimal(keywords, *clip.takeNumber);
        }
        event += "        <keyword";
        attr(event, "start", t.start);
        attr(event, "duration", t.duration);
        escapedAttr(event, "value", keywords);
        event += "/>\n";

        if (!named.empty() && clip.faceTracks) {
            std::set<Uuid> seen;
            for (const auto& track : *clip.faceTracks)
                if (track.person) seen.insert(*track.person);
            for (const auto* person : named) {
                if (!seen.contains(person->id)) continue;
                event += "<keyword";
                attr(event, "start", t.start);
                attr(event, "duration", t.duration);
                escapedAttr(event, "value", std::string(kPeople) + *person->name);
                event += "/>";
            }
        }

        if (isFavourite(clip)) {
            event += "        <rating start=\"";
            appendTime(event, t.sourceStart + t.range.lower, t.rate.num, t.rate.den);
            event += "\" duration=\"";
            appendTime(event, t.range.count(), t.rate.num, t.rate.den);
            event += "\" value=\"favorite\"/>\n";
        } else if (clip.isGarbage()) {
            event += "        <rating";
            attr(event, "start", t.start);
            attr(event, "duration", t.duration);
            // The format knows only "favorite" and "reject".
            event += " value=\"reject\"/>\n";
        }
        directorMarkers(event, clip, t.rate, t.sourceStart, std::nullopt);
        event += "      </asset-clip>\n";
    }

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
        spine += "          <asset-clip";
        attr(spine, "ref", heroIDs->second.asset);
        attr(spine, "offset", rationalTime(offset, sequenceRate));
        escapedAttr(spine, "name", name);
        attr(spine, "start", rationalTime(h, t.rate));
        attr(spine, "duration", rationalTime(length, sequenceRate));
        spine += " tcFormat=\"NDF\">\n";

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
            spine += "            <asset-clip";
            attr(spine, "ref", altIDs->second.asset);
            numberAttr(spine, "lane", static_cast<std::int64_t>(i) + 1);
            attr(spine, "offset", rationalTime(h, t.rate));
            escapedAttr(spine, "name", altName);
            attr(spine, "start", rationalTime(at.sourceStart + at.range.lower, at.rate));
            attr(spine, "duration", rationalTime(sequenceLength(at, sequenceRate), sequenceRate));
            spine += " enabled=\"0\">";
            directorMarkers(spine, alt, at.rate, at.sourceStart, at.range);
            spine += "</asset-clip>\n";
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
                spine += "            <marker";
                attr(spine, "start", rationalTime(h, t.rate));
                attr(spine, "duration", oneFrame);
                escapedAttr(spine, "value", value);
                spine += "/>\n";
            }
            for (const auto& comment : hero.audio.crewComments) {
                const std::int64_t c = secondsToFrames(comment.timestamp, t.rate);
                spine += "            <marker";
                attr(spine, "start", rationalTime(t.sourceStart + c, t.rate));
                attr(spine, "duration", oneFrame);
                escapedAttr(spine, "value", "Crew Reaction: " + comment.text);
                spine += "/>\n";
            }
        }
        directorMarkers(spine, hero, t.rate, t.sourceStart, t.range);
        spine += "          </asset-clip>\n";
        offset += length;
    }

    std::string out;
    out.reserve(formatLines.size() + assetBlocks.size() + event.size() + spine.size() + 1024);
    line(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    line(out, 0, "<!DOCTYPE fcpxml>");
    line(out, 0, "<fcpxml version=\"1.10\">");
    line(out, 2, "<resources>");
    out += formatLines;
    out += assetBlocks;
    line(out, 2, "</resources>");
    line(out, 2, "<library>");
    out += "    <event";
    escapedAttr(out, "name", session.name);
    out += ">\n";
    out += event;
    out += "      <project name=\"";
    appendEscaped(out, session.name);
    out += " \xE2\x80\x94 Best Takes &amp; Selects\">\n";
    out += "        <sequence";
    attr(out, "format", sequenceFormat);
    attr(out, "duration", rationalTime(std::max<std::int64_t>(offset, 1), sequenceRate));
    out += " tcStart=\"3600s\" tcFormat=\"NDF\">\n";
    line(out, 10, "<spine>");
    out += spine;
    line(out, 10, "</spine>");
    line(out, 8, "</sequence>");
    line(out, 6, "</project>");
    line(out, 4, "</event>");
    line(out, 2, "</library>");
    line(out, 0, "</fcpxml>");
    return out;
}

}  // namespace orvane::NLEProjectExporter
