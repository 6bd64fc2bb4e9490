#include <algorithm>
#include <array>
#include <map>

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

void line(std::string& out, int indent, std::string_view text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += text;
    out += '\n';
}

// <tag>decimal</tag> on a line of its own.
void numberLine(std::string& out, int indent, std::string_view tag, Wide value) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += '<';
    out += tag;
    out += '>';
    appendDecimal(out, value);
    out += "</";
    out += tag;
    out += ">\n";
}

void textLine(std::string& out, int indent, std::string_view tag, std::string_view text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += '<';
    out += tag;
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += tag;
    out += ">\n";
}

// Director and clap notes inside a frame range, as xmeml markers on one line.
void directorPremiereMarkers(std::string& out, const VideoClip& clip, const FrameRange& range) {
    const RationalRate rate = rationalRate(clip.fps);
    for (const auto& note : editorialNotes(clip)) {
        const std::int64_t f = secondsToFrames(note.second, rate);
        if (f < range.lower || f >= range.upper) continue;
        out += note.circled ? "<marker><name>Circle take</name><comment>" : "<marker><name>Director</name><comment>";
        appendEscaped(out, note.text);
        out += "</comment><in>";
        appendDecimal(out, f);
        out += "</in><out>-1</out></marker>";
    }
}

struct ClipValues {
    RationalRate rate;
    std::string rateText;
    std::int64_t length = 1;
    FrameRange range;
};

ClipValues valuesOf(const VideoClip& clip, const NLEExportOptions& options) {
    ClipValues v;
    v.rate = rationalRate(clip.fps);
    v.rateText = rateElement(v.rate);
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

    std::map<Uuid, ItemIDs> ids;
    for (std::size_t n = 0; n < clips.size(); ++n) {
        ItemIDs item{"masterclip-", "file-"};
        appendDecimal(item.master, static_cast<std::int64_t>(n) + 1);
        appendDecimal(item.file, static_cast<std::int64_t>(n) + 1);
        ids.insert_or_assign(clips[n].id, std::move(item));
    }
    const auto idsOf = [&](const VideoClip& clip) {
        if (const auto it = ids.find(clip.id); it != ids.end()) return it->second;
        const std::string uuid = clip.id.text();
        return ItemIDs{"master-" + uuid, "file-" + uuid};
    };

    // Bins and People come first, so that every file and master clip is described before the
    // sequence refers to it.
    std::string bins;
    bins.reserve(clips.size() * 2500);
    constexpr std::array binOrder{ShotBin::interviews, ShotBin::closeUp, ShotBin::wide, ShotBin::drone,
                                  ShotBin::goldenHour, ShotBin::bRoll, ShotBin::garbage};
    for (const ShotBin bin : binOrder) {
        bool opened = false;
        for (std::size_t n = 0; n < clips.size(); ++n) {
            const VideoClip& clip = clips[n];
            if (clip.bin != bin) continue;
            if (!opened) {
                opened = true;
                line(bins, 4, "<bin>");
                bins += "      <name>";
                bins += binNumber(bin);
                bins += '_';
                appendEscaped(bins, rawValue(bin));
                bins += "</name>\n";
                line(bins, 6, "<children>");
            }
            const ClipValues v = valuesOf(clip, options);
            const ItemIDs item = idsOf(clip);
            const std::string name = editorialName(clip);
            bins += "        <clip id=\"";
            bins += item.master;
            bins += "\">\n";
            textLine(bins, 10, "masterclipid", item.master);
            line(bins, 10, "<ismasterclip>TRUE</ismasterclip>");
            textLine(bins, 10, "name", name);
            numberLine(bins, 10, "duration", v.length);
            line(bins, 10, v.rateText);
            numberLine(bins, 10, "in", v.range.lower);
            numberLine(bins, 10, "out", v.range.upper);
            line(bins, 10, "<media>");
            line(bins, 12, "<video>");
            line(bins, 14, "<track>");
            bins += "                <clipitem id=\"bin-";
            bins += item.master;
            bins += "\">\n";
            textLine(bins, 18, "masterclipid", item.master);
            textLine(bins, 18, "name", name);
            numberLine(bins, 18, "duration", v.length);
            line(bins, 18, v.rateText);
            numberLine(bins, 18, "in", v.range.lower);
            numberLine(bins, 18, "out", v.range.upper);
            bins.append(18, ' ');
            bins += fileElementXML(clip, item.file, true);
            bins += '\n';
            line(bins, 16, "</clipitem>");
            line(bins, 14, "</track>");
            line(bins, 12, "</video>");
            line(bins, 10, "</media>");
            bins.append(10, ' ');
            directorPremiereMarkers(bins, clip, FrameRange{0, v.length});
            bins += '\n';
            bins += "          <logginginfo><lognote>";
            appendEscaped(bins, buildLogNote(clip));
            bins += "</lognote><good>";
            bins += isBest(clip) ? "TRUE" : "FALSE";
            bins += "</good></logginginfo>\n";
            bins += "          <labels><label2>";
            bins += colourLabel(clip);
            bins += "</label2></labels>\n";
            line(bins, 8, "</clip>");
        }
        if (opened) {
            line(bins, 6, "</children>");
            line(bins, 4, "</bin>");
        }
    }

    std::string people;
    if (session.people) {
        for (const auto& person : *session.people) {
            if (!person.name) continue;
            std::string members;
            for (const auto& clip : clips) {
                if (!clip.faceTracks) continue;
                const bool seen = std::any_of(clip.faceTracks->begin(), clip.faceTracks->end(),
                                              [&](const FaceTrack& t) { return t.person == person.id; });
                if (!seen) continue;
                members += "<clip id=\"";
                members += idsOf(clip).master;
                members += "\"/>";
            }
            if (members.empty()) continue;
            people += "<bin><name>";
            appendEscaped(people, *person.name);
            people += "</name><children>";
            people += members;
            people += "</children></bin>";
        }
    }

    std::size_t trackCount = 1;
    for (const auto& slot : plan.slots) trackCount = std::max(trackCount, slot.alternates.size() + 1);
    std::vector<std::string> videoTracks(trackCount), audioTracks(trackCount);
    std::string markers;

    const auto clipItem = [&](std::string& out, const std::string& id, const std::string& other, bool otherWritten,
                              const VideoClip& clip, const ClipValues& v, const std::string& name, bool enabled,
                              std::string_view label, std::int64_t start, std::int64_t end) {
        const ItemIDs item = idsOf(clip);
        out += "          <clipitem id=\"";
        out += id;
        out += "\">\n";
        textLine(out, 12, "masterclipid", item.master);
        textLine(out, 12, "name", name);
        line(out, 12, enabled ? "<enabled>TRUE</enabled>" : "<enabled>FALSE</enabled>");
        numberLine(out, 12, "duration", v.length);
        line(out, 12, v.rateText);
        numberLine(out, 12, "start", start);
        numberLine(out, 12, "end", end);
        numberLine(out, 12, "in", v.range.lower);
        numberLine(out, 12, "out", v.range.upper);
        out.append(12, ' ');
        out += fileElementXML(clip, item.file, false);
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

    const auto place = [&](std::size_t track, std::int64_t& counter, const VideoClip& clip, const ClipValues& v,
                           const std::string& name, bool enabled, std::string_view label, std::int64_t start,
                           std::int64_t end) {
        std::string videoID = "vclip-", audioID = "aclip-";
        appendDecimal(videoID, counter);
        appendDecimal(audioID, counter + 1);
        counter += 2;
        const bool audio = clip.audio.hasAudioTrack;
        clipItem(videoTracks[track], videoID, audioID, audio, clip, v, name, enabled, label, start, end);
        if (audio) clipItem(audioTracks[track], audioID, videoID, true, clip, v, name, enabled, label, start, end);
    };

    std::int64_t u = 0;
    std::int64_t counter = 1;
    for (const auto& slot : plan.slots) {
        const VideoClip& hero = slot.hero;
        const ClipValues hv = valuesOf(hero, options);
        const std::int64_t heroLength = sequenceLength(hv, sequenceRate);
        std::string name;
        if (!hero.takeNumber) {
            name = hero.fileName;
        } else {
            name = slot.label + " \xC2\xB7 Take ";
            appendDecimal(name, *hero.takeNumber);
            name += " [BEST] \xC2\xB7 ";
            name += hero.fileName;
        }
        place(0, counter, hero, hv, name, true, colourLabel(hero), u, u + heroLength);

        if (options.includeCrewCommentMarkers && !hero.audio.crewComments.empty()) {
            line(markers, 6, "<marker>");
            textLine(markers, 8, "name", "Crew: " + hero.audio.crewComments.front().text);
            textLine(markers, 8, "comment", hero.takeScore ? hero.takeScore->rationale : std::string{});
            numberLine(markers, 8, "in", u);
            line(markers, 8, "<out>-1</out>");
            line(markers, 6, "</marker>");
        }

        for (std::size_t i = 0; i < slot.alternates.size(); ++i) {
            const VideoClip& alt = slot.alternates[i];
            const ClipValues av = valuesOf(alt, options);
            std::string altName = slot.label + " \xC2\xB7 Alt Take ";
            appendDecimal(altName, alt.takeNumber ? *alt.takeNumber : static_cast<std::int64_t>(i) + 2);
            altName += " \xC2\xB7 ";
            altName += alt.fileName;
            place(i + 1, counter, alt, av, altName, false, "Iris", u, u + sequenceLength(av, sequenceRate));
        }
        u += heroLength;
    }

    std::string out;
    std::size_t size = bins.size() + people.size() + markers.size() + 4096;
    for (const auto& t : videoTracks) size += t.size();
    for (const auto& t : audioTracks) size += t.size();
    out.reserve(size);
    line(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    line(out, 0, "<!DOCTYPE xmeml>");
    line(out, 0, "<xmeml version=\"4\">");
    line(out, 2, "<project>");
    textLine(out, 4, "name", session.name);
    line(out, 4, "<children>");
    out += bins;
    if (!people.empty()) {
        out += "<bin><name>People</name><children>";
        out += people;
        out += "</children></bin>\n";
    }
    line(out, 6, "<sequence id=\"sequence-1\">");
    out += "        <name>";
    appendEscaped(out, session.name);
    out += " \xE2\x80\x94 Best Takes (Track 1) + Alternates</name>\n";
    numberLine(out, 8, "duration", std::max<std::int64_t>(u, 1));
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
    for (const auto& track : videoTracks) {
        line(out, 12, "<track>");
        out += track;
        line(out, 12, "</track>");
    }
    line(out, 10, "</video>");
    line(out, 10, "<audio>");
    line(out, 12, "<format>");
    line(out, 14, "<samplecharacteristics>");
    line(out, 16, "<depth>16</depth>");
    line(out, 16, "<samplerate>48000</samplerate>");
    line(out, 14, "</samplecharacteristics>");
    line(out, 12, "</format>");
    for (const auto& track : audioTracks) {
        line(out, 12, "<track>");
        out += track;
        line(out, 12, "</track>");
    }
    line(out, 10, "</audio>");
    line(out, 8, "</media>");
    out += markers;
    line(out, 6, "</sequence>");
    line(out, 4, "</children>");
    line(out, 2, "</project>");
    line(out, 0, "</xmeml>");
    return out;
}

}  // namespace orvane::NLEProjectExporter
