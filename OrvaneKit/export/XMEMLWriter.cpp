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

bool isBest(const VideoClip& clip) { return clip.decision == CullDecision::bestTake || clip.takeRank == 1; }

std::string_view colourLabel(const VideoClip& clip) { return isBest(clip) ? "Forest" : nleColorLabel(clip.bin); }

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
    return "00";
}

using namespace NLEProjectExporter::ProjectXml;

// <tag>decimal</tag> on a line of its own.
void numberLine(std::string& out, int indent, std::string_view tag, Wide value) {
    out.append(static_cast<std::size_t>(indent), ' ');
    element(out, tag, value);
    out += '\n';
}

void textLine(std::string& out, int indent, std::string_view tag, std::string_view text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    escapedElement(out, tag, text);
    out += '\n';
}

// Director and clap notes inside a frame range, as xmeml markers on one line.
void directorPremiereMarkers(std::string& out, const VideoClip& clip, const FrameRange& range) {
    const RationalRate rate = rationalRate(clip.fps);
    forEachEditorialNote(clip, [&](const DirectorNote& note) {
        const std::int64_t f = secondsToFrames(note.second, rate);
        if (f < range.lower || f >= range.upper) return;
        out += note.circled ? "<marker><name>Circle take</name><comment>" : "<marker><name>Director</name><comment>";
        appendEscaped(out, note.text);
        out += "</comment><in>";
        appendDecimal(out, f);
        out += "</in><out>-1</out></marker>";
    });
}

struct ClipValues {
    RationalRate rate;
    std::int64_t length = 1;
    FrameRange range;
};

ClipValues valuesOf(const VideoClip& clip, const NLEExportOptions& options) {
    ClipValues v;
    v.rate = rationalRate(clip.fps);
    v.length = std::max<std::int64_t>(secondsToFrames(clip.duration, v.rate), 1);
    v.range = exportFrames(clip, options);
    return v;
}

std::int64_t sequenceLength(const ClipValues& v, const RationalRate& sequence) {
    const double seconds =
        static_cast<double>(v.range.count()) * static_cast<double>(v.rate.num) / static_cast<double>(v.rate.den);
    return std::max<std::int64_t>(secondsToFrames(seconds, sequence), 1);
}

struct ItemIDs {
    std::string master;
    std::string file;
};

}  // namespace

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
    const RationalRate sequenceRate = rationalRate(options.sequenceFPS);
    const std::string sequenceRateText = rateElement(sequenceRate);

    std::unordered_map<Uuid, ItemIDs> ids;
    ids.reserve(clips.size());
    for (std::size_t n = 0; n < clips.size(); ++n) {
        ItemIDs item{"masterclip-", "file-"};
        appendDecimal(item.master, static_cast<std::int64_t>(n) + 1);
        appendDecimal(item.file, static_cast<std::int64_t>(n) + 1);
        ids.insert_or_assign(clips[n].id, std::move(item));
    }
    // Clips outside the exported list keep identifiers of their own (the plan never holds one when
    // the export entry builds it).
    std::unordered_map<Uuid, ItemIDs> fallback;
    const auto idsOf = [&](const VideoClip& clip) -> const ItemIDs& {
        if (const auto it = ids.find(clip.id); it != ids.end()) return it->second;
        auto [it, added] = fallback.try_emplace(clip.id);
        if (added) it->second = ItemIDs{"master-" + clip.id.text(), "file-" + clip.id.text()};
        return it->second;
    };

    // Where each slot starts on the sequence and the first item number it takes, worked out first so
    // that the document can be written from top to bottom into one buffer, one track after another.
    struct SlotPlace {
        std::int64_t start = 0;
        std::int64_t length = 1;
        std::int64_t firstItem = 1;
        ClipValues hero;
        std::vector<ClipValues> alternates;
    };
    std::vector<SlotPlace> places;
    places.reserve(plan.slots.size());
    std::size_t trackCount = 1;
    {
        std::int64_t u = 0, counter = 1;
        for (const auto& slot : plan.slots) {
            SlotPlace place;
            place.hero = valuesOf(slot.hero, options);
            place.start = u;
            place.length = sequenceLength(place.hero, sequenceRate);
            place.firstItem = counter;
            for (const auto& alt : slot.alternates) place.alternates.push_back(valuesOf(alt, options));
            counter += 2 * static_cast<std::int64_t>(1 + slot.alternates.size());
            u += place.length;
            trackCount = std::max(trackCount, slot.alternates.size() + 1);
            places.push_back(std::move(place));
        }
    }
    const std::int64_t total = places.empty() ? 0 : places.back().start + places.back().length;

    std::string out;
    out.reserve(8192 + clips.size() * 3600 + plan.slots.size() * 2400);
    line(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    line(out, 0, "<!DOCTYPE xmeml>");
    line(out, 0, "<xmeml version=\"4\">");
    line(out, 2, "<project>");
    textLine(out, 4, "name", session.name);
    line(out, 4, "<children>");

    // Bins and People come first, so that every file and master clip is described before the
    // sequence refers to it.
    constexpr std::array binOrder{ShotBin::interviews, ShotBin::closeUp, ShotBin::wide, ShotBin::drone,
                                  ShotBin::goldenHour, ShotBin::bRoll, ShotBin::garbage};
    for (const ShotBin bin : binOrder) {
        bool opened = false;
        for (const auto& clip : clips) {
            if (clip.bin != bin) continue;
            if (!opened) {
                opened = true;
                line(out, 4, "<bin>");
                out += "      <name>";
                out += binNumber(bin);
                out += '_';
                appendEscaped(out, rawValue(bin));
                out += "</name>\n";
                line(out, 6, "<children>");
            }
            const ClipValues v = valuesOf(clip, options);
            const ItemIDs& item = idsOf(clip);
            const std::string name = editorialName(clip);
            out += "        <clip id=\"";
            out += item.master;
            out += "\">\n";
            textLine(out, 10, "masterclipid", item.master);
            line(out, 10, "<ismasterclip>TRUE</ismasterclip>");
            textLine(out, 10, "name", name);
            numberLine(out, 10, "duration", v.length);
            out.append(10, ' ');
            appendRateElement(out, v.rate);
            out += '\n';
            numberLine(out, 10, "in", v.range.lower);
            numberLine(out, 10, "out", v.range.upper);
            line(out, 10, "<media>");
            line(out, 12, "<video>");
            line(out, 14, "<track>");
            out += "                <clipitem id=\"bin-";
            out += item.master;
            out += "\">\n";
            textLine(out, 18, "masterclipid", item.master);
            textLine(out, 18, "name", name);
            numberLine(out, 18, "duration", v.length);
            out.append(18, ' ');
            appendRateElement(out, v.rate);
            out += '\n';
            numberLine(out, 18, "in", v.range.lower);
            numberLine(out, 18, "out", v.range.upper);
            out.append(18, ' ');
            appendFileElement(out, clip, item.file, true);
            out += '\n';
            line(out, 16, "</clipitem>");
            line(out, 14, "</track>");
            line(out, 12, "</video>");
            line(out, 10, "</media>");
            out.append(10, ' ');
            directorPremiereMarkers(out, clip, FrameRange{0, v.length});
            out += '\n';
            out += "          <logginginfo><lognote>";
            appendEscaped(out, buildLogNote(clip));
            out += "</lognote><good>";
            out += isBest(clip) ? "TRUE" : "FALSE";
            out += "</good></logginginfo>\n";
            out += "          <labels><label2>";
            out += colourLabel(clip);
            out += "</label2></labels>\n";
            line(out, 8, "</clip>");
        }
        if (opened) {
            line(out, 6, "</children>");
            line(out, 4, "</bin>");
        }
    }

    bool peopleOpened = false;
    if (session.people) {
        for (const auto& person : *session.people) {
            if (!person.name) continue;
            bool personOpened = false;
            for (const auto& clip : clips) {
                if (!clip.faceTracks) continue;
                const bool seen = std::any_of(clip.faceTracks->begin(), clip.faceTracks->end(),
                                              [&](const FaceTrack& t) { return t.person == person.id; });
                if (!seen) continue;
                if (!peopleOpened) {
                    peopleOpened = true;
                    out += "<bin><name>People</name><children>";
                }
                if (!personOpened) {
                    personOpened = true;
                    out += "<bin><name>";
                    appendEscaped(out, *person.name);
                    out += "</name><children>";
                }
                out += "<clip id=\"";
                out += idsOf(clip).master;
                out += "\"/>";
            }
            if (personOpened) out += "</children></bin>";
        }
    }
    if (peopleOpened) out += "</children></bin>\n";

    line(out, 6, "<sequence id=\"sequence-1\">");
    out += "        <name>";
    appendEscaped(out, session.name);
    out += " \xE2\x80\x94 Best Takes (Track 1) + Alternates</name>\n";
    numberLine(out, 8, "duration", std::max<std::int64_t>(total, 1));
    line(out, 8, sequenceRateText);
    line(out, 8, "<timecode>");
    line(out, 10, sequenceRateText);
    line(out, 10, "<string>01:00:00:00</string>");
    numberLine(out, 10, "frame", Wide{3600} * sequenceRate.timebase);
    line(out, 10, "<displayformat>NDF</displayformat>");
    line(out, 8, "</timecode>");
    line(out, 8, "<media>");
    line(out, 10, "<video>");
    line(out, 12, "<format>");
    line(out, 14, "<samplecharacteristics>");
    line(out, 16, sequenceRateText);
    numberLine(out, 16, "width", options.sequenceWidth);
    numberLine(out, 16, "height", options.sequenceHeight);
    line(out, 14, "</samplecharacteristics>");
    line(out, 12, "</format>");

    const auto clipItem = [&](const std::string& id, const std::string& other, bool otherWritten,
                              const VideoClip& clip, const ClipValues& v, const std::string& name, bool enabled,
                              std::string_view label, std::int64_t start, std::int64_t end) {
        const ItemIDs& item = idsOf(clip);
        out += "          <clipitem id=\"";
        out += id;
        out += "\">\n";
        textLine(out, 12, "masterclipid", item.master);
        textLine(out, 12, "name", name);
        line(out, 12, enabled ? "<enabled>TRUE</enabled>" : "<enabled>FALSE</enabled>");
        numberLine(out, 12, "duration", v.length);
        out.append(12, ' ');
        appendRateElement(out, v.rate);
        out += '\n';
        numberLine(out, 12, "start", start);
        numberLine(out, 12, "end", end);
        numberLine(out, 12, "in", v.range.lower);
        numberLine(out, 12, "out", v.range.upper);
        out.append(12, ' ');
        appendFileElement(out, clip, item.file, false);
        out += '\n';
        out.append(12, ' ');
        directorPremiereMarkers(out, clip, FrameRange{v.range.lower, std::max(v.range.upper, v.range.lower)});
        out += '\n';
        out += "            <labels><label2>";
        out += label;
        out += "</label2></labels>\n";
        out += "            <link><linkclipref>";
        out += id;
        out += "</linkclipref></link>\n";
        // A link to an audio item that was never written would point at nothing.
        if (otherWritten) {
            out += "            <link><linkclipref>";
            out += other;
            out += "</linkclipref></link>\n";
        }
        line(out, 10, "</clipitem>");
    };

    // Track k holds the heroes (k = 0) or each slot's alternate k - 1.
    const auto writeTracks = [&](bool audio) {
        for (std::size_t k = 0; k < trackCount; ++k) {
            line(out, 12, "<track>");
            for (std::size_t s = 0; s < plan.slots.size(); ++s) {
                const TimelineSlot& slot = plan.slots[s];
                const SlotPlace& place = places[s];
                if (k > slot.alternates.size()) continue;
                const VideoClip& clip = k == 0 ? slot.hero : slot.alternates[k - 1];
                if (audio && !clip.audio.hasAudioTrack) continue;
                const ClipValues& v = k == 0 ? place.hero : place.alternates[k - 1];
                const std::int64_t number = place.firstItem + 2 * static_cast<std::int64_t>(k);
                std::string videoID = "vclip-", audioID = "aclip-";
                appendDecimal(videoID, number);
                appendDecimal(audioID, number + 1);
                std::string name;
                if (k == 0) {
                    if (!clip.takeNumber) {
                        name = clip.fileName;
                    } else {
                        name = slot.label + " \xC2\xB7 Take ";
                        appendDecimal(name, *clip.takeNumber);
                        name += " [BEST] \xC2\xB7 ";
                        name += clip.fileName;
                    }
                } else {
                    name = slot.label + " \xC2\xB7 Alt Take ";
                    appendDecimal(name, clip.takeNumber ? *clip.takeNumber : static_cast<std::int64_t>(k) + 1);
                    name += " \xC2\xB7 ";
                    name += clip.fileName;
                }
                const std::int64_t end = place.start + (k == 0 ? place.length : sequenceLength(v, sequenceRate));
                const std::string_view label = k == 0 ? colourLabel(clip) : std::string_view("Iris");
                if (audio) {
                    clipItem(audioID, videoID, true, clip, v, name, k == 0, label, place.start, end);
                } else {
                    clipItem(videoID, audioID, clip.audio.hasAudioTrack, clip, v, name, k == 0, label, place.start,
                             end);
                }
            }
            line(out, 12, "</track>");
        }
    };
    writeTracks(false);
    line(out, 10, "</video>");
    line(out, 10, "<audio>");
    line(out, 12, "<format>");
    line(out, 14, "<samplecharacteristics>");
    line(out, 16, "<depth>16</depth>");
    line(out, 16, "<samplerate>48000</samplerate>");
    line(out, 14, "</samplecharacteristics>");
    line(out, 12, "</format>");
    writeTracks(true);
    line(out, 10, "</audio>");
    line(out, 8, "</media>");

    if (options.includeCrewCommentMarkers) {
        for (std::size_t s = 0; s < plan.slots.size(); ++s) {
            const VideoClip& hero = plan.slots[s].hero;
            if (hero.audio.crewComments.empty()) continue;
            line(out, 6, "<marker>");
            textLine(out, 8, "name", "Crew: " + hero.audio.crewComments.front().text);
            textLine(out, 8, "comment", hero.takeScore ? hero.takeScore->rationale : std::string{});
            numberLine(out, 8, "in", places[s].start);
            line(out, 8, "<out>-1</out>");
            line(out, 6, "</marker>");
        }
    }
    line(out, 6, "</sequence>");
    line(out, 4, "</children>");
    line(out, 2, "</project>");
    line(out, 0, "</xmeml>");
    return out;
}

}  // namespace orvane::NLEProjectExporter
