/*
 * Renders a Premiere xmeml project from a shoot session, its clips and an assembly plan.
 * renderPremiereXMEML builds identifiers for the clips once in Items, which is shared by the bins,
 * the People bin and the sequence, so every reference to a clip resolves to the same master clip
 * and file ids. It writes the numbered bins of master clips and the People bin first, then the
 * sequence. Slot positions and item numbers are worked out beforehand by placeSlots, so the whole
 * document streams into one XmlWriter buffer from top to bottom. Track 1 of each medium holds the
 * heroes and track k+1 each slot's k-th alternate; clips without an audio track get no audio item.
 */
#include <algorithm>
#include <array>
#include <unordered_map>

#include "export/ProjectWriters.h"
#include "framerate/FileElement.h"
#include "framerate/FrameRate.h"
#include "framerate/ProjectText.h"
#include "model/ClipEditorial.h"

namespace orvane::NLEProjectExporter {

namespace {

// Best takes get "Forest" whatever their bin; every other clip takes the label nleColorLabel gives
// its bin.
std::string_view colourLabel(const VideoClip& clip) { return isBest(clip) ? "Forest" : nleColorLabel(clip.bin); }

// Prefix of the bin's name, as in "02_" followed by the raw close-up value; garbage takes 99 so
// that it comes after the others.
std::string_view binNumber(ShotBin bin) {
    switch (bin) {
        case ShotBin::interviews: return "01";
        case ShotBin::closeUp: return "02";
        case ShotBin::wide: return "03";
        case ShotBin::drone: return "04";
        case ShotBin::goldenHour: return "05";
        case ShotBin::bRoll: return "06";
        case ShotBin::garbage: return "99";
    }
    // Reached only for a value outside the listed enumerators.
    return "00";
}

// Director and clap notes inside a frame range, as xmeml markers on one line.
void directorPremiereMarkers(XmlWriter& w, const VideoClip& clip, const FrameRange& range) {
    // Each note's second becomes a frame at the clip's own rate, and the range is half-open, so a
    // note on frame range.upper is left out.
    const RationalRate rate = rationalRate(clip.fps);
    w.line([&] {
        forEachEditorialNote(clip, [&](const DirectorNote& note) {
            const std::int64_t f = secondsToFrames(note.second, rate);
            if (f < range.lower || f >= range.upper) return;
            w.open("marker");
            w.plain("name", note.circled ? "Circle take" : "Director");
            w.text("comment", note.text);
            w.number("in", f);
            w.plain("out", "-1");
            w.close("marker");
        });
    });
}

// A clip's values in its own frames; length and range are in clip frames, not sequence frames.
struct ClipValues {
    RationalRate rate;
    std::int64_t length = 1;
    FrameRange range;
};

ClipValues valuesOf(const VideoClip& clip, const NLEExportOptions& options) {
    ClipValues v;
    v.rate = rationalRate(clip.fps);
    // The duration is at least one frame, so a zero-length clip still gets a nonzero duration.
    v.length = std::max<std::int64_t>(secondsToFrames(clip.duration, v.rate), 1);
    v.range = exportFrames(clip, options);
    return v;
}

// The exported frame count times num/den gives seconds, so num/den acts as one frame's duration
// here; that span is then re-expressed in sequence frames, never fewer than 1.
std::int64_t sequenceLength(const ClipValues& v, const RationalRate& sequence) {
    const double seconds =
        static_cast<double>(v.range.count()) * static_cast<double>(v.rate.num) / static_cast<double>(v.rate.den);
    return std::max<std::int64_t>(secondsToFrames(seconds, sequence), 1);
}

// The rate element of a clip on a line of its own.
void rateLine(XmlWriter& w, const RationalRate& rate) {
    w.line([&] { appendRateElement(w.buffer(), rate); });
}

void labelLine(XmlWriter& w, std::string_view label) {
    w.line([&] {
        w.open("labels");
        w.plain("label2", label);
        w.close("labels");
    });
}

void linkLine(XmlWriter& w, std::string_view id) {
    w.line([&] {
        w.open("link");
        w.plain("linkclipref", id);
        w.close("link");
    });
}

// The master clip id and the file id of one clip.
struct ItemIDs {
    std::string master;
    std::string file;
};

// The master clip and file identifiers of each clip: numbered in list order for the exported
// clips; clips outside the list keep identifiers of their own (the plan never holds one when the
// export entry builds it).
class Items {
public:
    explicit Items(const std::vector<VideoClip>& clips) {
        ids_.reserve(clips.size());
        for (std::size_t n = 0; n < clips.size(); ++n) {
            ItemIDs item{"masterclip-", "file-"};
            // Numbers start at 1 in list order, so the third clip gets "masterclip-3" and
            // "file-3"; with insert_or_assign, a later clip that has the same id overwrites the
            // earlier numbers.
            appendDecimal(item.master, static_cast<std::int64_t>(n) + 1);
            appendDecimal(item.file, static_cast<std::int64_t>(n) + 1);
            ids_.insert_or_assign(clips[n].id, std::move(item));
        }
    }

    const ItemIDs& of(const VideoClip& clip) {
        if (const auto it = ids_.find(clip.id); it != ids_.end()) return it->second;
        // Unlisted clips get ids built from their uuid text, created once and cached, so repeated
        // calls return the same reference; references into an unordered_map stay valid after later
        // insertions.
        auto [it, added] = fallback_.try_emplace(clip.id);
        if (added) it->second = ItemIDs{"master-" + clip.id.text(), "file-" + clip.id.text()};
        return it->second;
    }

private:
    std::unordered_map<Uuid, ItemIDs> ids_;
    std::unordered_map<Uuid, ItemIDs> fallback_;
};

// Where each slot starts on the sequence and the first item number it takes, worked out first so
// that the document can be written from top to bottom into one buffer, one track after another.
struct SlotPlace {
    // Start of the slot on the sequence, in sequence frames.
    std::int64_t start = 0;
    // The hero's length in sequence frames; it also sets where the next slot begins.
    std::int64_t length = 1;
    // Item number of the hero's video item; the numbers after it belong to the same slot.
    std::int64_t firstItem = 1;
    ClipValues hero;
    std::vector<ClipValues> alternates;
};

struct SequencePlan {
    std::vector<SlotPlace> places;
    std::size_t trackCount = 1;
    std::int64_t total = 0;
};

// Slots are laid end to end, each starting where the previous hero ends, so the alternates never
// move the timeline.
SequencePlan placeSlots(const AssemblyPlan& plan, const NLEExportOptions& options, const RationalRate& sequenceRate) {
    SequencePlan sequence;
    sequence.places.reserve(plan.slots.size());
    std::int64_t u = 0, counter = 1;
    for (const auto& slot : plan.slots) {
        SlotPlace place;
        place.hero = valuesOf(slot.hero, options);
        place.start = u;
        place.length = sequenceLength(place.hero, sequenceRate);
        place.firstItem = counter;
        for (const auto& alt : slot.alternates) place.alternates.push_back(valuesOf(alt, options));
        // Each clip of a slot takes two numbers, video and audio: a slot with two alternates
        // starting at 1 uses 1 to 6, and the next slot starts at 7.
        counter += 2 * static_cast<std::int64_t>(1 + slot.alternates.size());
        u += place.length;
        // trackCount ends as the largest alternate count plus one, and it is 1 for an empty plan.
        sequence.trackCount = std::max(sequence.trackCount, slot.alternates.size() + 1);
        sequence.places.push_back(std::move(place));
    }
    // The total is the end of the last slot, or 0 when there are no slots.
    sequence.total = sequence.places.empty() ? 0 : sequence.places.back().start + sequence.places.back().length;
    return sequence;
}

// A master clip of a bin, with the one clip item that describes its file.
void writeMasterClip(XmlWriter& w, const VideoClip& clip, const ClipValues& v, const ItemIDs& item) {
    // The master clip and its single clipitem repeat the same duration, rate and in/out; the
    // clipitem id is the master id with "bin-" in front, so the two ids differ.
    const std::string name = editorialName(clip);
    w.start("clip").attr("id", item.master).open();
    w.text("masterclipid", item.master);
    w.plain("ismasterclip", "TRUE");
    w.text("name", name);
    w.number("duration", v.length);
    rateLine(w, v.rate);
    w.number("in", v.range.lower);
    w.number("out", v.range.upper);
    w.open("media");
    w.open("video");
    w.open("track");
    w.start("clipitem").attrWith("id", [&] {
        w.buffer() += "bin-";
        w.buffer() += item.master;
    });
    w.open();
    w.text("masterclipid", item.master);
    w.text("name", name);
    w.number("duration", v.length);
    rateLine(w, v.rate);
    w.number("in", v.range.lower);
    w.number("out", v.range.upper);
    w.line([&] { appendFileElement(w.buffer(), clip, item.file, true); });
    w.close("clipitem");
    w.close("track");
    w.close("video");
    w.close("media");
    // A master clip carries the notes over its whole length, whereas sequence items carry only
    // those inside the exported range.
    directorPremiereMarkers(w, clip, FrameRange{0, v.length});
    w.line([&] {
        w.open("logginginfo");
        w.text("lognote", buildLogNote(clip));
        w.plain("good", isBest(clip) ? "TRUE" : "FALSE");
        w.close("logginginfo");
    });
    labelLine(w, colourLabel(clip));
    w.close("clip");
}

// Numbered bins of master clips, in a fixed order, each bin only when it holds a clip.
void writeBins(XmlWriter& w, const std::vector<VideoClip>& clips, Items& items, const NLEExportOptions& options) {
    // Bins follow this fixed order. Each bin is opened at its first matching clip, so empty bins
    // are never written, and the clip list is scanned once per bin.
    constexpr std::array binOrder{ShotBin::interviews, ShotBin::closeUp, ShotBin::wide, ShotBin::drone,
                                  ShotBin::goldenHour, ShotBin::bRoll, ShotBin::garbage};
    for (const ShotBin bin : binOrder) {
        bool opened = false;
        for (const auto& clip : clips) {
            if (clip.bin != bin) continue;
            if (!opened) {
                opened = true;
                w.open("bin");
                w.element("name", [&] {
                    w.buffer() += binNumber(bin);
                    w.buffer() += '_';
                    // The bin number and underscore come before the escaped raw value, which has
                    // invalid characters dropped.
                    XmlText::appendEscapedDroppingInvalid(w.buffer(), rawValue(bin));
                });
                w.open("children");
            }
            writeMasterClip(w, clip, valuesOf(clip, options), items.of(clip));
        }
        if (opened) {
            w.close("children");
            w.close("bin");
        }
    }
}

// A People bin with a bin of references a named person seen in a clip, on one line.
void writePeopleBin(XmlWriter& w, const ShootSession& session, const std::vector<VideoClip>& clips, Items& items) {
    // Without a people list nothing is written, not even an empty line.
    if (!session.people) return;
    bool peopleOpened = false;
    w.inlined([&] {
        for (const auto& person : *session.people) {
            // Unnamed people are skipped. A person's bin, and the People bin itself, open only at
            // the first clip showing that person, so people seen in no clip leave no trace.
            if (!person.name) continue;
            bool personOpened = false;
            for (const auto& clip : clips) {
                if (!clip.faceTracks) continue;
                // any_of means a clip with several face tracks of one person is still listed once.
                const bool seen = std::any_of(clip.faceTracks->begin(), clip.faceTracks->end(),
                                              [&](const FaceTrack& t) { return t.person == person.id; });
                if (!seen) continue;
                if (!peopleOpened) {
                    peopleOpened = true;
                    w.open("bin");
                    w.plain("name", "People");
                    w.open("children");
                }
                if (!personOpened) {
                    personOpened = true;
                    w.open("bin");
                    w.text("name", *person.name);
                    w.open("children");
                }
                // Only an empty clip reference to the master id, which the bins above have already
                // described.
                w.start("clip").attr("id", items.of(clip).master).empty();
            }
            if (personOpened) {
                w.close("children");
                w.close("bin");
            }
        }
        if (peopleOpened) {
            w.close("children");
            w.close("bin");
        }
    });
    // The line is ended only when the People bin was written.
    if (peopleOpened) w.endLine();
}

// One clip item of a sequence track, linked to itself and to its partner on the other medium.
struct ClipItem {
    const std::string& id;
    const std::string& other;
    bool otherWritten;
    const VideoClip& clip;
    const ClipValues& values;
    const std::string& name;
    bool enabled;
    std::string_view label;
    std::int64_t start;
    std::int64_t end;
};

void writeClipItem(XmlWriter& w, const ClipItem& c, Items& items) {
    const ItemIDs& item = items.of(c.clip);
    const ClipValues& v = c.values;
    w.start("clipitem").attr("id", c.id).open();
    w.text("masterclipid", item.master);
    w.text("name", c.name);
    w.plain("enabled", c.enabled ? "TRUE" : "FALSE");
    w.number("duration", v.length);
    rateLine(w, v.rate);
    w.number("start", c.start);
    w.number("end", c.end);
    w.number("in", v.range.lower);
    w.number("out", v.range.upper);
    w.line([&] { appendFileElement(w.buffer(), c.clip, item.file, false); });
    // Markers are limited to the exported range, and an upper bound below the lower one is raised
    // to it, so an inverted range gives no markers.
    directorPremiereMarkers(w, c.clip, FrameRange{v.range.lower, std::max(v.range.upper, v.range.lower)});
    labelLine(w, c.label);
    // Each item always links to itself.
    linkLine(w, c.id);
    // A link to an audio item that was never written would point at nothing.
    if (c.otherWritten) linkLine(w, c.other);
    w.close("clipitem");
}

// Heroes without a take number are named by the file name alone. Otherwise the label, the take
// number and "[BEST]" come before the file name. An alternate without a take number uses k+1, so
// the second alternate reads "Alt Take 3".
std::string trackItemName(const TimelineSlot& slot, const VideoClip& clip, std::size_t k) {
    std::string name;
    if (k == 0) {
        if (!clip.takeNumber) return clip.fileName;
        name = slot.label + " \xC2\xB7 Take ";
        appendDecimal(name, *clip.takeNumber);
        name += " [BEST] \xC2\xB7 ";
    } else {
        name = slot.label + " \xC2\xB7 Alt Take ";
        appendDecimal(name, clip.takeNumber ? *clip.takeNumber : static_cast<std::int64_t>(k) + 1);
        name += " \xC2\xB7 ";
    }
    name += clip.fileName;
    return name;
}

// Track k holds the heroes (k = 0) or each slot's alternate k - 1, of one medium.
void writeTracks(XmlWriter& w, bool audio, const AssemblyPlan& plan, const SequencePlan& sequence,
                 const RationalRate& sequenceRate, Items& items) {
    // Every track visits every slot. A slot with fewer alternates than the track index is skipped,
    // which leaves a gap on that track.
    for (std::size_t k = 0; k < sequence.trackCount; ++k) {
        w.open("track");
        // The items stand two levels out from their track.
        w.shift(-2);
        for (std::size_t s = 0; s < plan.slots.size(); ++s) {
            const TimelineSlot& slot = plan.slots[s];
            const SlotPlace& place = sequence.places[s];
            if (k > slot.alternates.size()) continue;
            const VideoClip& clip = k == 0 ? slot.hero : slot.alternates[k - 1];
            if (audio && !clip.audio.hasAudioTrack) continue;
            const ClipValues& v = k == 0 ? place.hero : place.alternates[k - 1];
            // Video and audio share the slot's number base, so the partner ids agree between the
            // two passes: firstItem 7 and k = 1 give vclip-9 and aclip-10.
            const std::int64_t number = place.firstItem + 2 * static_cast<std::int64_t>(k);
            std::string videoID = "vclip-", audioID = "aclip-";
            appendDecimal(videoID, number);
            appendDecimal(audioID, number + 1);
            const std::string name = trackItemName(slot, clip, k);
            // Heroes fill the slot exactly. An alternate ends after its own length in sequence
            // frames, so it can run past the slot or stop short of it.
            const std::int64_t end = place.start + (k == 0 ? place.length : sequenceLength(v, sequenceRate));
            // Only heroes are enabled; alternates are disabled and labelled Iris.
            const std::string_view label = k == 0 ? colourLabel(clip) : std::string_view("Iris");
            if (audio) {
                // An audio item's video partner is always written, because the video pass skips no
                // clip.
                writeClipItem(w, {audioID, videoID, true, clip, v, name, k == 0, label, place.start, end}, items);
            } else {
                writeClipItem(w, {videoID, audioID, clip.audio.hasAudioTrack, clip, v, name, k == 0, label, place.start, end},
                              items);
            }
        }
        w.shift(2);
        w.close("track");
    }
}

// The sequence's video and audio: each medium's format, then its tracks.
void writeSequenceMedia(XmlWriter& w, const AssemblyPlan& plan, const SequencePlan& sequence,
                        const RationalRate& sequenceRate, const NLEExportOptions& options, Items& items) {
    // Video format carries the sequence rate and size; audio format is fixed at 16-bit, 48000.
    w.open("media");
    w.open("video");
    w.open("format");
    w.open("samplecharacteristics");
    rateLine(w, sequenceRate);
    w.number("width", options.sequenceWidth);
    w.number("height", options.sequenceHeight);
    w.close("samplecharacteristics");
    w.close("format");
    writeTracks(w, false, plan, sequence, sequenceRate, items);
    w.close("video");
    w.open("audio");
    w.open("format");
    w.open("samplecharacteristics");
    w.plain("depth", "16");
    w.plain("samplerate", "48000");
    w.close("samplecharacteristics");
    w.close("format");
    writeTracks(w, true, plan, sequence, sequenceRate, items);
    w.close("audio");
    w.close("media");
}

// A hero's first crew reaction as a sequence marker at the slot's start.
void writeCrewMarkers(XmlWriter& w, const AssemblyPlan& plan, const SequencePlan& sequence) {
    // Only the first crew comment of each hero becomes a marker, placed at the slot start in
    // sequence frames; the comment is the take rationale, or empty without a score.
    for (std::size_t s = 0; s < plan.slots.size(); ++s) {
        const VideoClip& hero = plan.slots[s].hero;
        if (hero.audio.crewComments.empty()) continue;
        w.open("marker");
        w.text("name", "Crew: " + hero.audio.crewComments.front().text);
        w.text("comment", hero.takeScore ? hero.takeScore->rationale : std::string{});
        w.number("in", sequence.places[s].start);
        w.plain("out", "-1");
        w.close("marker");
    }
}

void writeSequence(XmlWriter& w, const ShootSession& session, const AssemblyPlan& plan,
                   const NLEExportOptions& options, Items& items) {
    // All sequence positions are in frames of options.sequenceFPS, which may differ from each
    // clip's rate.
    const RationalRate sequenceRate = rationalRate(options.sequenceFPS);
    const SequencePlan sequence = placeSlots(plan, options, sequenceRate);
    w.start("sequence").attr("id", "sequence-1").open();
    w.element("name", [&] {
        XmlText::appendEscapedDroppingInvalid(w.buffer(), session.name);
        w.buffer() += " \xE2\x80\x94 Best Takes (Track 1) + Alternates";
    });
    // The duration is at least 1 even when the plan has no slots.
    w.number("duration", std::max<std::int64_t>(sequence.total, 1));
    rateLine(w, sequenceRate);
    w.open("timecode");
    rateLine(w, sequenceRate);
    w.plain("string", "01:00:00:00");
    // The timecode starts one hour in: 3600 times the timebase, so 86400 at a timebase of 24.
    w.number("frame", Wide{3600} * sequenceRate.timebase);
    w.plain("displayformat", "NDF");
    w.close("timecode");
    writeSequenceMedia(w, plan, sequence, sequenceRate, options, items);
    if (options.includeCrewCommentMarkers) {
        // The markers stand at the sequence's own indent.
        w.shift(-1);
        writeCrewMarkers(w, plan, sequence);
        w.shift(1);
    }
    w.close("sequence");
}

}  // namespace

// The raw bin value, followed by optional parts joined by " | ", as in "<bin> | Score 87/100 |
// <rationale> | Flags: <a>, <b> | xxHash64:<hash>"; parts without data are left out.
std::string buildLogNote(const VideoClip& clip) {
    std::string note(rawValue(clip.bin));
    if (clip.takeScore) {
        note += " | Score ";
        appendDecimal(note, wholeScore(clip.takeScore->totalScore));
        note += "/100";
        if (!clip.takeScore->rationale.empty()) {
            note += " | ";
            note += clip.takeScore->rationale;
        }
    }
    if (!clip.flags.empty()) {
        note += " | Flags: ";
        for (std::size_t i = 0; i < clip.flags.size(); ++i) {
            if (i > 0) note += ", ";
            note += rawValue(clip.flags[i]);
        }
    }
    if (clip.xxHash64) {
        note += " | xxHash64:";
        note += *clip.xxHash64;
    }
    return note;
}

std::string renderPremiereXMEML(const ShootSession& session, const std::vector<VideoClip>& clips,
                                const AssemblyPlan& plan, const NLEExportOptions& options) {
    Items items(clips);
    XmlWriter w;
    // Only a capacity hint, estimated per clip and per slot; the buffer still grows if the
    // document is larger.
    w.reserve(8192 + clips.size() * 3600 + plan.slots.size() * 2400);
    w.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    w.raw("<!DOCTYPE xmeml>");
    // All elements below go into this one buffer in document order, and finish returns it.
    w.start("xmeml").attr("version", "4").open();
    w.open("project");
    w.text("name", session.name);
    w.open("children");
    // Bins and People come first, so that every file and master clip is described before the
    // sequence refers to it; they stand at the indent of the children element that holds them.
    w.shift(-1);
    // Bins and People must come before writeSequence, and all three share items, so the ids in the
    // sequence match those in the bins.
    writeBins(w, clips, items, options);
    writePeopleBin(w, session, clips, items);
    w.shift(1);
    writeSequence(w, session, plan, options, items);
    return w.finish();
}

}  // namespace orvane::NLEProjectExporter
