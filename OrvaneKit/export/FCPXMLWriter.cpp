/*
 * Renders a shoot as one FCPXML 1.10 document. The document has a resources section of formats and
 * assets, a library event with every exported clip as a browser clip with keywords, ratings and
 * markers, and a project whose spine lays the plan's heroes end to end. Resources is built first:
 * it gives each clip an asset ID, a shared format ID and precomputed times, and it totals the
 * sequence length, so the writer can emit everything top to bottom in one pass. Assets and browser
 * clips are matched to this data by their position in clips. Plan slots are matched by clip
 * identifier, and a slot whose hero is not an exported clip is left out of both the total and the
 * spine.
 */
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "export/ProjectWriters.h"
#include "framerate/FrameRate.h"
#include "framerate/ProjectText.h"
#include "model/ClipEditorial.h"

namespace orvane::NLEProjectExporter {

namespace {

// The same prefix names the keyword collections and the people keywords on clips, so each keyword
// matches its collection exactly.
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

// A timecode that cannot be parsed starts the clip at frame 0. A clip shorter than one frame still
// gets a length of 1, so no written duration is zero.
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
    // The used range becomes seconds through the clip's frame duration (num/den seconds a frame)
    // and then sequence frames. For example, 48 frames at 1/24 are 2 s, which is 59.94 frames of a
    // 1001/30000 sequence before secondsToFrames makes it whole. Anything below one frame still
    // takes 1.
    const double seconds =
        static_cast<double>(t.range.count()) * static_cast<double>(t.rate.num) / static_cast<double>(t.rate.den);
    return std::max<std::int64_t>(secondsToFrames(seconds, sequence), 1);
}

bool isFavourite(const VideoClip& clip) {
    // This is wider than isBest: a rating of 4 stars or more also makes a favourite, and that only
    // affects the rating element.
    return clip.decision == CullDecision::bestTake || clip.takeRank == 1 || clip.starRating >= 4;
}

// Director and clap notes of a clip as one-frame markers, counted from `base`; with a range, only
// the notes inside it.
void directorMarkers(XmlWriter& w, const VideoClip& clip, const RationalRate& rate, std::int64_t base,
                     const std::optional<FrameRange>& range) {
    w.inlined([&] {
        forEachEditorialNote(clip, [&](const DirectorNote& note) {
            const std::int64_t f = secondsToFrames(note.second, rate);
            // f is counted from the clip's own start, so the range test (lower <= f < upper)
            // ignores base, which only shifts where the marker is written.
            if (range && (f < range->lower || f >= range->upper)) return;
            std::string value = note.circled ? "Circle take" : "Director";
            if (!note.text.empty()) {
                value += " \xC2\xB7 ";
                value += note.text;
            }
            timeAttr(w.start("marker"), "start", base + f, rate.num, rate.den);
            w.attrWith("duration", [&] { appendTime(w.buffer(), 1, rate.num, rate.den); });
            w.escapedAttr("value", value).empty();
        });
    });
}

// The name uses only the height and the whole timebase. For example, height 1080 at timebase 24
// gives FFVideoFormat1080p24, so formats whose rates share a timebase also share a name, though
// not an ID.
std::string formatName(std::int64_t height, const RationalRate& rate) {
    std::string name = "FFVideoFormat";
    appendDecimal(name, height);
    name += 'p';
    appendDecimal(name, rate.timebase);
    return name;
}

struct Format {
    std::string id;
    RationalRate rate;
    std::int64_t width = 1;
    std::int64_t height = 1;
};

struct Ids {
    std::string asset;
    std::string format;
};

// Identifiers, formats and times of every clip and the sequence, worked out before anything is
// written so that the document can be written from top to bottom into one buffer.
class Resources {
public:
    // The sequence format is registered first and takes r1. Each clip then asks for its format
    // before its asset ID, from the same counter. For example, two 1920x1080 clips at one rate
    // that differs from the sequence's get format r2 and assets r3 and r4.
    Resources(const std::vector<VideoClip>& clips, const AssemblyPlan& plan, const NLEExportOptions& options)
        : sequenceRate(rationalRate(options.sequenceFPS)) {
        sequenceFormat = format(sequenceRate, options.sequenceWidth, options.sequenceHeight);
        times.reserve(clips.size());
        own.reserve(clips.size());
        ids.reserve(clips.size());
        for (const auto& clip : clips) {
            const ClipTimes& t = times.emplace_back(timesOf(clip, options));
            std::string formatID =
                format(t.rate, std::max<std::int64_t>(clip.width, 1), std::max<std::int64_t>(clip.height, 1));
            own.push_back(Ids{nextID(), std::move(formatID)});
            ids.insert_or_assign(clip.id, own.back());
        }
        // The total sums the same per-slot lengths that writeProject lays out, so the sequence
        // duration matches the last clip's end.
        for (const auto& slot : plan.slots)
            if (ids.contains(slot.hero.id)) total += sequenceLength(timesOf(slot.hero, options), sequenceRate);
    }

    RationalRate sequenceRate;
    std::string sequenceFormat;
    std::vector<Format> formats;
    std::vector<ClipTimes> times;            // by clip
    std::vector<Ids> own;                    // by clip
    std::unordered_map<Uuid, Ids> ids;       // by clip identifier; the last clip of an identifier wins
    std::int64_t total = 0;                  // sequence length

private:
    // Format and asset IDs come from one counter, so no two resources share an ID.
    std::string nextID() {
        std::string id = "r";
        appendDecimal(id, counter_++);
        return id;
    }

    // The format of a rate and size, each once.
    std::string format(const RationalRate& rate, std::int64_t width, std::int64_t height) {
        // The key joins the rate fraction and the size, for example 1001/24000|1920x1080, so a
        // difference in any of them gives a separate format.
        std::string key;
        appendDecimal(key, rate.num);
        key += '/';
        appendDecimal(key, rate.den);
        key += '|';
        appendDecimal(key, width);
        key += 'x';
        appendDecimal(key, height);
        if (const auto it = byKey_.find(key); it != byKey_.end()) return it->second;
        std::string id = nextID();
        formats.push_back(Format{id, rate, width, height});
        byKey_.emplace(std::move(key), id);
        return id;
    }

    int counter_ = 1;
    std::unordered_map<std::string, std::string> byKey_;
};

void writeFormat(XmlWriter& w, const Format& format) {
    w.start("format").attr("id", format.id).attr("name", formatName(format.height, format.rate));
    w.attrWith("frameDuration", [&] { appendTime(w.buffer(), 1, format.rate.num, format.rate.den); });
    w.numberAttr("width", format.width).numberAttr("height", format.height).empty();
}

// The asset spans the whole clip from its timecode start. At least 1 audio channel is written, and
// the sample rate is written as stored.
void writeAsset(XmlWriter& w, const VideoClip& clip, const ClipTimes& t, const Ids& own) {
    w.start("asset").attr("id", own.asset).escapedAttr("name", editorialName(clip));
    w.attr("start", t.start).attr("duration", t.duration).attr("hasVideo", "1").attr("format", own.format);
    if (clip.audio.hasAudioTrack) {
        w.attr("hasAudio", "1").attr("audioSources", "1");
        w.numberAttr("audioChannels", std::max<std::int64_t>(clip.audio.channels, 1));
        w.numberAttr("audioRate", clip.audio.sampleRate);
    } else {
        w.attr("hasAudio", "0");
    }
    w.open();
    w.start("media-rep").attr("kind", "original-media").escapedAttr("src", clip.playbackURL().text).empty();
    w.close("asset");
}

void writeResources(XmlWriter& w, const std::vector<VideoClip>& clips, const Resources& r) {
    w.open("resources");
    for (const Format& format : r.formats) writeFormat(w, format);
    for (std::size_t n = 0; n < clips.size(); ++n) writeAsset(w, clips[n], r.times[n], r.own[n]);
    w.close("resources");
}

// A clip of the event's browser: its bin, take and people as keywords, its rating and notes.
void writeBrowserClip(XmlWriter& w, const VideoClip& clip, const ClipTimes& t, const Ids& ids,
                      const std::vector<const ShootPerson*>& named) {
    w.start("asset-clip").attr("ref", ids.asset).escapedAttr("name", editorialName(clip));
    w.attr("start", t.start).attr("duration", t.duration).attr("format", ids.format);
    // A semicolon in the stored timecode marks drop-frame. Any other timecode, including an empty
    // one, is written as non-drop.
    w.attr("tcFormat", clip.startTimecode.find(';') != std::string::npos ? "DF" : "NDF").open();

    // All of the clip's keywords go into one element as a comma-separated value over the whole
    // clip, for example the bin's value, Best Take, Take 3.
    std::string keywords(rawValue(clip.bin));
    if (isBest(clip)) keywords += ", Best Take";
    if (clip.takeNumber) {
        keywords += ", Take ";
        appendDecimal(keywords, *clip.takeNumber);
    }
    w.start("keyword").attr("start", t.start).attr("duration", t.duration).escapedAttr("value", keywords).empty();

    // A person is added as a keyword only when one of the clip's face tracks belongs to them, so a
    // clip without face tracks gets none.
    if (!named.empty() && clip.faceTracks) {
        w.inlined([&] {
            for (const auto* person : named) {
                const bool seen = std::any_of(clip.faceTracks->begin(), clip.faceTracks->end(),
                                              [&](const FaceTrack& track) { return track.person == person->id; });
                if (!seen) continue;
                w.start("keyword").attr("start", t.start).attr("duration", t.duration);
                w.escapedAttr("value", std::string(kPeople) + *person->name).empty();
            }
        });
    }

    // A favourite is rated over its used range only, from the timecode start plus the range's
    // lower frame. Favourite is checked first, so a garbage clip that is also a favourite is not
    // rejected. Other clips get no rating.
    if (isFavourite(clip)) {
        timeAttr(w.start("rating"), "start", t.sourceStart + t.range.lower, t.rate.num, t.rate.den);
        timeAttr(w, "duration", t.range.count(), t.rate.num, t.rate.den).attr("value", "favorite").empty();
    } else if (clip.isGarbage()) {
        // The format knows only "favorite" and "reject".
        w.start("rating").attr("start", t.start).attr("duration", t.duration).attr("value", "reject").empty();
    }
    // Browser markers are not limited to the used range. They are counted from the timecode start,
    // as the asset's start is.
    directorMarkers(w, clip, t.rate, t.sourceStart, std::nullopt);
    w.close("asset-clip");
}

// The library's one event: a keyword collection a named person, then every clip.
void writeEventClips(XmlWriter& w, const ShootSession& session, const std::vector<VideoClip>& clips,
                     const Resources& r) {
    // Named people, in stored order; an empty name still counts.
    std::vector<const ShootPerson*> named;
    if (session.people)
        for (const auto& person : *session.people)
            if (person.name) named.push_back(&person);
    // The collections come before the clips that carry their keywords.
    w.inlined([&] {
        for (const auto* person : named)
            w.start("keyword-collection").escapedAttr("name", std::string(kPeople) + *person->name).empty();
    });
    // Each browser clip uses the times computed for its own position in clips.
    for (std::size_t n = 0; n < clips.size(); ++n) writeBrowserClip(w, clips[n], r.times[n], r.ids.at(clips[n].id), named);
}

// A hero with both a take number and a score is named by slot label, take and whole score.
// Otherwise it is named by its bin. Either way the file name ends the name.
std::string heroName(const TimelineSlot& slot) {
    const VideoClip& hero = slot.hero;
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
    return name;
}

std::string alternateName(const TimelineSlot& slot, std::size_t i) {
    const VideoClip& alt = slot.alternates[i];
    std::string name = slot.label + " \xC2\xB7 Alt Take ";
    // An alternate without a take number is numbered by its position plus 2, so the first
    // alternate is take 2, with the hero counted as 1.
    appendDecimal(name, alt.takeNumber ? *alt.takeNumber : static_cast<std::int64_t>(i) + 2);
    name += " (";
    if (alt.takeScore) {
        appendDecimal(name, wholeScore(alt.takeScore->totalScore));
        name += '%';
    }
    // Without a score, the parentheses stay empty.
    name += ") \xC2\xB7 ";
    name += alt.fileName;
    return name;
}

// The hero's score and the crew's reactions, one frame each, at the hero's own rate.
void writeCrewMarkers(XmlWriter& w, const VideoClip& hero, const ClipTimes& t, std::int64_t heroStart) {
    // One frame is written as 1/timebase seconds, for example 1/24s for timebase 24.
    std::string oneFrame = "1/";
    appendDecimal(oneFrame, t.rate.timebase);
    oneFrame += 's';
    // The score marker stands at h, the hero's first used frame, which is where the spine clip
    // starts.
    if (hero.takeScore) {
        std::string value = "Orvane Best Take (";
        appendDecimal(value, wholeScore(hero.takeScore->totalScore));
        value += "/100): ";
        value += hero.takeScore->rationale;
        timeAttr(w.start("marker"), "start", heroStart, t.rate.num, t.rate.den);
        w.attr("duration", oneFrame).escapedAttr("value", value).empty();
    }
    for (const auto& comment : hero.audio.crewComments) {
        // Crew comments are placed by their timestamp from the timecode start and are not limited
        // to the used range.
        const std::int64_t c = secondsToFrames(comment.timestamp, t.rate);
        timeAttr(w.start("marker"), "start", t.sourceStart + c, t.rate.num, t.rate.den);
        w.attr("duration", oneFrame).escapedAttr("value", "Crew Reaction: " + comment.text).empty();
    }
}

// One slot on the spine: the hero at `offset`, its alternates connected above on their lanes,
// switched off, then its markers.
void writeSpineClip(XmlWriter& w, const TimelineSlot& slot, const ClipTimes& t, const Resources& r,
                    const NLEExportOptions& options, std::int64_t offset, std::int64_t length) {
    const VideoClip& hero = slot.hero;
    const RationalRate& seq = r.sequenceRate;
    // h is the hero's first used frame in source-timecode frames. It is the clip's start, and it
    // is also the offset of its connected alternates, because connected clips are placed in the
    // parent's own time.
    const std::int64_t h = t.sourceStart + t.range.lower;
    timeAttr(w.start("asset-clip").attr("ref", r.ids.at(hero.id).asset), "offset", offset, seq.num, seq.den);
    timeAttr(w.escapedAttr("name", heroName(slot)), "start", h, t.rate.num, t.rate.den);
    timeAttr(w, "duration", length, seq.num, seq.den).attr("tcFormat", "NDF").open();

    // The lane comes from i, so an alternate skipped for having no ID still uses up its lane
    // number.
    for (std::size_t i = 0; i < slot.alternates.size(); ++i) {
        const VideoClip& alt = slot.alternates[i];
        const auto altIDs = r.ids.find(alt.id);
        if (altIDs == r.ids.end()) continue;
        const ClipTimes at = timesOf(alt, options);
        w.line([&] {
            w.start("asset-clip").attr("ref", altIDs->second.asset).numberAttr("lane", static_cast<std::int64_t>(i) + 1);
            timeAttr(w, "offset", h, t.rate.num, t.rate.den).escapedAttr("name", alternateName(slot, i));
            timeAttr(w, "start", at.sourceStart + at.range.lower, at.rate.num, at.rate.den);
            // The alternate's length is converted to sequence time like the hero's. enabled 0
            // keeps it out of playback.
            timeAttr(w, "duration", sequenceLength(at, seq), seq.num, seq.den).attr("enabled", "0").open();
            // An alternate's markers are limited to its own used range and placed from its own
            // timecode start.
            directorMarkers(w, alt, at.rate, at.sourceStart, at.range);
            w.close("asset-clip");
        });
    }

    if (options.includeCrewCommentMarkers) writeCrewMarkers(w, hero, t, h);
    directorMarkers(w, hero, t.rate, t.sourceStart, t.range);
    w.close("asset-clip");
}

// The best-take project: a slot's hero after the other on the spine.
void writeProject(XmlWriter& w, const ShootSession& session, const AssemblyPlan& plan, const Resources& r,
                  const NLEExportOptions& options) {
    w.start("project").attrWith("name", [&] {
        XmlText::appendEscapedDroppingInvalid(w.buffer(), session.name);
        // This goes into the buffer as it is, so the ampersand is written already escaped.
        w.buffer() += " \xE2\x80\x94 Best Takes &amp; Selects";
    });
    w.open();
    w.start("sequence").attr("format", r.sequenceFormat);
    // An empty plan still gives a sequence one frame long.
    w.attr("duration", rationalTime(std::max<std::int64_t>(r.total, 1), r.sequenceRate));
    w.attr("tcStart", "3600s").attr("tcFormat", "NDF").open();
    w.open("spine");
    // The spine's clips stand at the spine's own indent.
    w.shift(-1);
    std::int64_t offset = 0;
    for (const auto& slot : plan.slots) {
        if (!r.ids.contains(slot.hero.id)) continue;
        const ClipTimes t = timesOf(slot.hero, options);
        const std::int64_t length = sequenceLength(t, r.sequenceRate);
        writeSpineClip(w, slot, t, r, options, offset, length);
        offset += length;
    }
    // The shift is undone before the spine closes, so the closing tags line up with their opening
    // tags.
    w.shift(1);
    w.close("spine");
    w.close("sequence");
    w.close("project");
}

}  // namespace

std::string renderFCPXML(const ShootSession& session, const std::vector<VideoClip>& clips, const AssemblyPlan& plan,
                         const NLEExportOptions& options) {
    const Resources resources(clips, plan, options);
    XmlWriter w;
    // The buffer size is estimated from the counts of formats, clips and slots, so that most
    // documents need no reallocation.
    w.reserve(4096 + resources.formats.size() * 120 + clips.size() * 1600 + plan.slots.size() * 1400);
    w.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    w.raw("<!DOCTYPE fcpxml>");
    w.start("fcpxml").attr("version", "1.10").open();
    writeResources(w, clips, resources);
    w.open("library");
    w.start("event").escapedAttr("name", session.name).open();
    writeEventClips(w, session, clips, resources);
    writeProject(w, session, plan, resources, options);
    return w.finish();
}

}  // namespace orvane::NLEProjectExporter
