/*
 * Turns a shoot's approved camera-to-recorder sync matches into reels and writes them as one
 * sequence, either as Premiere xmeml or as FCPXML. exportSequence checks the sequence format and
 * groups the approved matches by recorder, ordered by recorder path. It measures each recorder and
 * camera through SyncMedia into Reels whose positions are counted in sequence frames. It then
 * passes them to premiere or finalCut and writes the finished text atomically. Both writers lay
 * the reels end to end and shift each reel by -first, so its earliest clip or recording sits at
 * the reel's start. Clip items and resources are numbered in the order they are written, which
 * keeps their ids unique within one document.
 */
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

using NLEProjectExporter::RationalRate;

namespace {

// Every rejection in this file uses this one domain and code; only the message differs.
Error refusal(std::string message) { return Error("Orvane.Offload", 8, std::move(message)); }

// Uses the URL's path when it has one, otherwise its whole text; sorting and file access both go
// through this.
std::string pathOf(const Url& url) { return url.path().value_or(url.text); }

std::string lastComponent(const Url& url) { return std::filesystem::path(pathOf(url)).filename().string(); }

// A media file's own rate as xmeml states it: a whole timebase, NTSC when within reach of one.
struct MediaRate {
    // A whole number in [1, maxRate], never 0, so declared() and the frame counts built on it stay
    // positive.
    std::int64_t timebase = 1;
    bool ntsc = false;
    // The rate the element declares, which its frame counts must follow.
    double declared() const noexcept {
        return ntsc ? static_cast<double>(timebase) * 1000.0 / 1001.0 : static_cast<double>(timebase);
    }
};

MediaRate mediaRate(double r) {
    MediaRate m;
    // Rounds to the nearest whole rate and clamps it; a non-finite rate becomes 1. For example,
    // 23.976 rounds to 24.
    const double tb = std::isfinite(r) ? std::fmin(std::fmax(std::round(r), 1.0), NLEProjectExporter::maxRate) : 1.0;
    m.timebase = static_cast<std::int64_t>(tb);
    // NTSC when r lies within 0.002 of timebase/1.001. 23.976 and 29.97 qualify. 25 does not,
    // since 25/1.001 = 24.975 is 0.025 away.
    m.ntsc = std::fabs(r - tb / 1.001) < 0.002;
    return m;
}

// Whole frames of a time, with the same guard against a product landing just under an integer
// (0.417083 s at 23.976 is 10 frames, not 9) that secondsToFrames uses.
std::int64_t guardedFloor(double value) { return NLEProjectExporter::flooredCount(value + 0.0005); }

// Every rate element in the xmeml document goes through here, so sequence, clip and file rates
// share one form.
void rate(XmlWriter& w, std::int64_t timebase, bool ntsc) { w.raw(NLEProjectExporter::rateElement(timebase, ntsc)); }

// One file clip item of the xmeml document.
struct FileItem {
    // Becomes the "clipN" and "fileN" ids, so each item's clip and file share a number.
    std::int64_t number = 0;
    Url url;
    // Selects a video or an audio media element for the file.
    bool camera = true;
    MediaRate mediaRate;
    // Written as both duration and out, with in fixed at 0, so the item always spans its whole
    // file.
    std::int64_t frames = 1;
    // Sequence positions of the item, in sequence frames; start may be negative inside a multiclip
    // angle only through mediaDelay.
    std::int64_t start = 0;
    std::int64_t end = 1;
    // Written only when present; multiclip angles use it to place media, and lane tracks leave it
    // empty.
    std::optional<std::int64_t> mediaDelay;
};

// Writes one clipitem holding its file element, with the clip's timing first and then the file's
// name, path, rate, duration and a single empty media kind. mediadelay comes after the file.
void fileItem(XmlWriter& w, const FileItem& item) {
    const std::string name = lastComponent(item.url);
    w.start("clipitem").attrWith("id", [&] {
        w.buffer() += "clip";
        appendDecimal(w.buffer(), item.number);
    });
    w.open();
    w.text("name", name);
    w.number("duration", item.frames);
    rate(w, item.mediaRate.timebase, item.mediaRate.ntsc);
    w.number("start", item.start);
    w.number("end", item.end);
    w.plain("in", "0");
    w.number("out", item.frames);
    w.start("file").attrWith("id", [&] {
        w.buffer() += "file";
        appendDecimal(w.buffer(), item.number);
    });
    w.open();
    w.text("name", name);
    w.text("pathurl", item.url.text);
    rate(w, item.mediaRate.timebase, item.mediaRate.ntsc);
    w.number("duration", item.frames);
    w.open("media");
    w.start(item.camera ? "video" : "audio").empty();
    w.close("media");
    w.close("file");
    if (item.mediaDelay) w.number("mediadelay", *item.mediaDelay);
    w.close("clipitem");
}

// Frames per second as den/num. For example, num 1001 and den 24000 give 23.976.
double sequenceFrameRate(const RationalRate& r) { return static_cast<double>(r.den) / static_cast<double>(r.num); }

// The clip items of the xmeml document, numbered in the order they are made.
class PremiereItems {
public:
    // Recorder items declare the sequence's own rate, whole or NTSC, because their frame counts
    // are counted in sequence frames.
    explicit PremiereItems(const RationalRate& seqRate)
        : R_(sequenceFrameRate(seqRate)), recorderRate_(mediaRate(R_)) {}

    // The item declares the clip's own rate, with fps floored at 1, and counts its frames at that
    // rate. In a multiclip the count follows the angle's sequence length. For example, 240 frames
    // at R_ 24 is 10 s, and 10 s × 23.976 gives 239 frames. Otherwise the count follows the clip's
    // duration. There is always at least 1 frame.
    FileItem camera(const Angle& angle, std::int64_t start, std::int64_t end, std::optional<std::int64_t> delay,
                    bool multicamFrames) {
        const MediaRate m = mediaRate(std::fmax(angle.clip.fps, 1.0));
        // Counted at the rate the element declares, so that the item covers the whole clip.
        const std::int64_t frames = multicamFrames ? guardedFloor(static_cast<double>(angle.length) / R_ * m.declared())
                                                   : guardedFloor(m.declared() * angle.clip.duration);
        return FileItem{.number = counter_++, .url = angle.url, .camera = true, .mediaRate = m,
                        .frames = std::max<std::int64_t>(frames, 1), .start = start, .end = end, .mediaDelay = delay};
    }

    // Duration and end follow audioFrames, which are already counted in sequence frames at
    // recorderRate_.
    FileItem recorder(const Reel& reel, std::int64_t start, std::optional<std::int64_t> delay) {
        return FileItem{.number = counter_++, .url = reel.recorder, .camera = false, .mediaRate = recorderRate_,
                        .frames = std::max<std::int64_t>(reel.audioFrames, 1), .start = start,
                        .end = start + reel.audioFrames, .mediaDelay = delay};
    }

private:
    double R_;
    MediaRate recorderRate_;
    // One counter shared by cameras and recorders, starting at 1, so every item in a document has
    // a distinct number.
    std::int64_t counter_ = 1;
};

// Cameras on the video tracks, reel after reel, and the recorders into `audio`.
void writeLaneTracks(XmlWriter& w, XmlWriter& audio, const std::vector<Reel>& reels, PremiereItems& items) {
    std::size_t trackCount = 0;
    for (const auto& reel : reels) trackCount = std::max(trackCount, reel.angles.size());
    std::vector<XmlWriter> tracks(trackCount, XmlWriter(XmlWriter::Layout::compact));
    std::int64_t s = 0;
    for (const auto& reel : reels) {
        // Each reel's recorder is numbered before its cameras, and its item goes to the separate
        // audio buffer that premiere places in the audio track.
        fileItem(audio, items.recorder(reel, s - reel.first, std::nullopt));
        for (std::size_t k = 0; k < reel.angles.size(); ++k) {
            const Angle& a = reel.angles[k];
            const std::int64_t start = s + a.offset - reel.first;
            fileItem(tracks[k], items.camera(a, start, start + a.length, std::nullopt, false));
        }
        // The next reel begins where this reel's span (last - first) ends, so reels never overlap.
        s += reel.length;
    }
    for (const auto& t : tracks) {
        w.open("track");
        w.raw(t.text());
        w.close("track");
    }
}

// One angle of a multiclip: a clip holding one camera or the recorder.
void writeAngle(XmlWriter& w, const std::string& name, bool video, bool audio, const RationalRate& seqRate,
                std::int64_t length, const FileItem& item) {
    // Writes one angle of a multiclip as a clip at the sequence rate, length frames long, whose
    // single track holds the item. The video and audio flags mark which angle is active for each.
    w.open("angle");
    w.text("name", name);
    w.plain("activevideoangle", video ? "TRUE" : "FALSE");
    w.plain("activeaudioangle", audio ? "TRUE" : "FALSE");
    w.open("clip");
    w.text("name", name);
    rate(w, seqRate.timebase, seqRate.ntsc);
    w.number("duration", length);
    w.plain("in", "0");
    w.number("out", length);
    w.open("media");
    w.open(item.camera ? "video" : "audio");
    w.open("track");
    fileItem(w, item);
    w.close("track");
    w.close(item.camera ? "video" : "audio");
    w.close("media");
    w.close("clip");
    w.close("angle");
}

// One multiclip a reel on the video track: its cameras, the first active, and the recorder's sound.
void writeMulticlips(XmlWriter& w, const std::vector<Reel>& reels, const RationalRate& seqRate, PremiereItems& items) {
    // Writes one clipitem per reel, end to end on a single video track, each holding a multiclip.
    // Inside a multiclip every item starts at 0, and its place in the reel is carried by
    // mediadelay: offset - first for a camera and -first for the recorder.
    w.open("track");
    std::int64_t s = 0;
    for (const auto& reel : reels) {
        const std::string recorderName = lastComponent(reel.recorder);
        w.open("clipitem");
        w.text("name", recorderName);
        rate(w, seqRate.timebase, seqRate.ntsc);
        w.number("start", s);
        w.number("end", Wide{s} + reel.length);
        w.plain("in", "0");
        w.number("out", reel.length);
        w.open("multiclip");
        w.text("name", recorderName);
        w.plain("synctype", "1");
        for (std::size_t k = 0; k < reel.angles.size(); ++k) {
            const Angle& a = reel.angles[k];
            // Only the first camera is the active video angle, and no camera is an active audio
            // angle.
            writeAngle(w, editorialName(a.clip), k == 0, false, seqRate, a.length,
                       items.camera(a, 0, a.length, a.offset - reel.first, true));
        }
        // The recorder angle comes last and is the only active audio angle, so a reel's multiclip
        // has one more angle than it has cameras.
        writeAngle(w, recorderName, false, true, seqRate, reel.audioFrames, items.recorder(reel, 0, -reel.first));
        w.close("multiclip");
        w.close("clipitem");
        s += reel.length;
    }
    w.close("track");
}

}  // namespace

// Writes the xmeml sequence with a duration equal to the sum of the reel lengths and a format
// built from the options' size. One PremiereItems numbers the items across all reels. In multicam
// mode the audio track is written empty, because the recorders sit inside the multiclips.
std::string premiere(const std::string& shootName, const std::vector<Reel>& reels, const NLEExportOptions& options,
                     const RationalRate& seqRate, bool multicam) {
    XmlWriter w(XmlWriter::Layout::compact);
    w.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n");
    w.start("xmeml").attr("version", "4").open();
    w.start("sequence").attr("id", "sync").open();
    w.text("name", shootName);
    Wide total = 0;
    for (const auto& reel : reels) total += reel.length;
    w.number("duration", total);
    rate(w, seqRate.timebase, seqRate.ntsc);
    w.open("media");
    w.open("video");
    w.open("format");
    w.open("samplecharacteristics");
    rate(w, seqRate.timebase, seqRate.ntsc);
    w.number("width", options.sequenceWidth);
    w.number("height", options.sequenceHeight);
    w.close("samplecharacteristics");
    w.close("format");
    PremiereItems items(seqRate);
    // The recorders' items: one audio track of them, empty when each reel is a multiclip.
    XmlWriter audio(XmlWriter::Layout::compact);
    if (multicam) {
        writeMulticlips(w, reels, seqRate, items);
    } else {
        // Lane mode fills the video tracks in w and the recorder items in audio. The recorder
        // items are copied raw into the single audio track below.
        writeLaneTracks(w, audio, reels, items);
    }
    w.close("video");
    w.open("audio");
    w.open("track");
    w.raw(audio.text());
    return w.finish();
}

namespace {

// Times of the FCPXML document: sequence frames at the sequence rate, source seconds over 600000.
struct FinalCutTimes {
    // Sequence positions are written through rationalTime at this rate; source times use a fixed
    // 600000 timescale.
    RationalRate seqRate;

    std::string time(std::int64_t frames) const { return NLEProjectExporter::rationalTime(frames, seqRate); }

    // Rounds to the nearest 1/600000 s. For example, 1.5 s becomes "900000/600000s".
    static std::string sourceTime(double seconds) {
        std::string t;
        appendDecimal(t, NLEProjectExporter::roundedCount(seconds * 600000.0));
        t += "/600000s";
        return t;
    }

    // One clip frame at its own rate, with fps floored at 1. For example, 25 fps gives
    // 24000/600000s and 23.976 gives 25025/600000s.
    static std::string frameDuration(const VideoClip& clip) {
        std::string t;
        appendDecimal(t, NLEProjectExporter::roundedCount(600000.0 / std::fmax(clip.fps, 1.0)));
        t += "/600000s";
        return t;
    }
};

// The identifiers of one reel's resources.
struct ReelIDs {
    // Asset id "rN" of the reel's recorder.
    std::string recorder;
    // Asset ids of the cameras, in the reel's angle order, which writeMulticamMedia and
    // writeLaneReel index by k.
    std::vector<std::string> angles;
    // Set to "mcN" only when the reels are exported as multicam clips; otherwise it stays empty.
    std::string multicam;
};

// A gap before a clip that starts `frames` into its angle.
void writeGap(XmlWriter& w, const FinalCutTimes& t, std::int64_t frames) {
    // Callers pass offset - first, which is 0 for the reel's earliest item, so that item gets no
    // gap.
    if (frames <= 0) return;
    w.start("gap").attr("name", "Gap").attr("offset", "0s").attr("duration", t.time(frames)).empty();
}

// The camera clip's director and clap notes, one clip frame each.
void writeMarkers(XmlWriter& w, const Angle& a) {
    // Each editorial note becomes a marker at the clip's source start plus the note's second, so
    // it lands on the source time that the asset-clip's start refers to. Circled notes get a
    // prefix before their text.
    const std::string duration = FinalCutTimes::frameDuration(a.clip);
    for (const auto& note : editorialNotes(a.clip)) {
        w.start("marker").attr("start", FinalCutTimes::sourceTime(a.startSeconds + note.second));
        w.attr("duration", duration);
        w.escapedAttr("value", note.circled ? "Circle take \xC2\xB7 " + note.text : note.text).empty();
    }
}

// The start is the recording's BWF time in source seconds; the duration is the reel's audioFrames
// at the sequence rate.
void writeRecorderAsset(XmlWriter& w, const FinalCutTimes& t, const Reel& reel, const std::string& id) {
    w.start("asset").attr("id", id).escapedAttr("name", lastComponent(reel.recorder));
    w.attr("start", FinalCutTimes::sourceTime(reel.audioStart)).attr("duration", t.time(reel.audioFrames));
    w.attr("hasAudio", "1").open();
    w.start("media-rep").attr("kind", "original-media").escapedAttr("src", reel.recorder.text).empty();
    w.close("asset");
}

// Writes a format "fN" and an asset "rN" that share the same number. Width and height are floored
// at 1. The asset starts at the clip's embedded timecode and lasts the clip's full source
// duration.
void writeCameraAsset(XmlWriter& w, const Angle& a, const std::string& number) {
    w.start("format").attr("id", "f" + number).attr("frameDuration", FinalCutTimes::frameDuration(a.clip));
    w.attr("width", decimal(std::max<std::int64_t>(a.clip.width, 1)));
    w.attr("height", decimal(std::max<std::int64_t>(a.clip.height, 1))).empty();
    w.start("asset").attr("id", "r" + number).escapedAttr("name", editorialName(a.clip));
    w.attr("start", FinalCutTimes::sourceTime(a.startSeconds)).attr("duration", FinalCutTimes::sourceTime(a.clip.duration));
    w.attr("hasVideo", "1").attr("format", "f" + number).attr("hasAudio", a.clip.audio.hasAudioTrack ? "1" : "0").open();
    w.start("media-rep").attr("kind", "original-media").escapedAttr("src", a.url.text).empty();
    w.close("asset");
}

// A reel as one multicam clip: the recorder's angle, then a camera's each, every clip at its place.
void writeMulticamMedia(XmlWriter& w, const FinalCutTimes& t, const Reel& reel, const ReelIDs& ids) {
    const std::string recorderName = lastComponent(reel.recorder);
    w.start("media").attr("id", ids.multicam).escapedAttr("name", recorderName).open();
    // "seq" is the sequence format that writeResources declares before any asset.
    w.start("multicam").attr("format", "seq").attr("tcStart", "0s").attr("tcFormat", "NDF").open();
    w.start("mc-angle").escapedAttr("name", recorderName).attr("angleID", "sound").open();
    writeGap(w, t, -reel.first);
    w.start("asset-clip").attr("ref", ids.recorder).attr("offset", t.time(-reel.first));
    w.attr("start", FinalCutTimes::sourceTime(reel.audioStart)).attr("duration", t.time(reel.audioFrames)).open();
    w.close("asset-clip");
    w.close("mc-angle");
    for (std::size_t k = 0; k < reel.angles.size(); ++k) {
        const Angle& a = reel.angles[k];
        w.start("mc-angle").escapedAttr("name", editorialName(a.clip));
        w.attr("angleID", "cam" + decimal(static_cast<std::int64_t>(k))).open();
        writeGap(w, t, a.offset - reel.first);
        w.start("asset-clip").attr("ref", ids.angles[k]).attr("offset", t.time(a.offset - reel.first));
        w.attr("start", FinalCutTimes::sourceTime(a.startSeconds)).attr("duration", t.time(a.length)).open();
        writeMarkers(w, a);
        w.close("asset-clip");
        w.close("mc-angle");
    }
    w.close("multicam");
    w.close("media");
}

// The assets of every reel, numbered in document order, and with `multicam` a multicam clip each.
std::vector<ReelIDs> writeResources(XmlWriter& w, const FinalCutTimes& t, const std::vector<Reel>& reels,
                                    const NLEExportOptions& options, bool multicam) {
    // The "seq" format comes first, then each reel's recorder, cameras and (with multicam)
    // multicam media, all sharing counter n. Two reels of two and one cameras give r1, r2, r3,
    // mc4, r5, r6, mc7. The returned ids follow reel order.
    w.open("resources");
    w.start("format").attr("id", "seq");
    NLEProjectExporter::timeAttr(w, "frameDuration", 1, t.seqRate.num, t.seqRate.den);
    w.attr("width", decimal(options.sequenceWidth));
    w.attr("height", decimal(options.sequenceHeight)).empty();
    std::vector<ReelIDs> ids;
    std::int64_t n = 1;
    for (const auto& reel : reels) {
        ReelIDs reelIDs;
        reelIDs.recorder = "r" + decimal(n++);
        writeRecorderAsset(w, t, reel, reelIDs.recorder);
        for (const auto& a : reel.angles) {
            const std::string number = decimal(n++);
            reelIDs.angles.push_back("r" + number);
            writeCameraAsset(w, a, number);
        }
        if (multicam) {
            reelIDs.multicam = "mc" + decimal(n++);
            // Written after the reel's assets, since its clips refer to their ids.
            writeMulticamMedia(w, t, reel, reelIDs);
        }
        ids.push_back(std::move(reelIDs));
    }
    w.close("resources");
    return ids;
}

// A reel on the spine as its multicam clip: the first camera's picture and the recorder's sound.
void writeMulticamClip(XmlWriter& w, const FinalCutTimes& t, const Reel& reel, const ReelIDs& ids, std::int64_t at) {
    // Starts the reel's multicam clip at at and shows it for the reel's whole length, taking
    // picture from "cam0" and sound from "sound".
    w.start("mc-clip").attr("ref", ids.multicam).attr("offset", t.time(at)).attr("start", "0s");
    w.attr("duration", t.time(reel.length)).open();
    w.start("mc-source").attr("angleID", "cam0").attr("srcEnable", "video").empty();
    w.start("mc-source").attr("angleID", "sound").attr("srcEnable", "audio").empty();
    w.close("mc-clip");
}

// A reel on the spine as a gap holding the recorder below and the cameras, muted, on lanes above.
void writeLaneReel(XmlWriter& w, const FinalCutTimes& t, const Reel& reel, const ReelIDs& ids, std::int64_t at) {
    // The gap spans the reel and carries the recorder's name. The recorder sits on lane -1 at
    // -first. Cameras sit on lanes 1 to n at offset - first, relative to the gap, and each is
    // silenced at -96dB so only the recorder is heard.
    w.start("gap").escapedAttr("name", lastComponent(reel.recorder)).attr("offset", t.time(at)).attr("start", "0s");
    w.attr("duration", t.time(reel.length)).open();
    w.start("asset-clip").attr("ref", ids.recorder).attr("lane", "-1").attr("offset", t.time(-reel.first));
    w.attr("start", FinalCutTimes::sourceTime(reel.audioStart)).attr("duration", t.time(reel.audioFrames)).empty();
    for (std::size_t k = 0; k < reel.angles.size(); ++k) {
        const Angle& a = reel.angles[k];
        w.start("asset-clip").attr("ref", ids.angles[k]);
        w.attr("lane", decimal(static_cast<std::int64_t>(k) + 1));
        w.attr("offset", t.time(a.offset - reel.first)).attr("start", FinalCutTimes::sourceTime(a.startSeconds));
        w.attr("duration", t.time(a.length)).open();
        w.start("adjust-volume").attr("amount", "-96dB").empty();
        writeMarkers(w, a);
        w.close("asset-clip");
    }
    w.close("gap");
}

// The project: the reels one after another on the spine.
void writeProject(XmlWriter& w, const FinalCutTimes& t, const std::string& shootName, const std::vector<Reel>& reels,
                  const std::vector<ReelIDs>& ids, bool multicam) {
    // Lays the reels end to end on the spine, starting each at the running total s. ids[i] must
    // belong to reels[i], so ids has to come from writeResources run over the same reels.
    Wide total = 0;
    for (const auto& reel : reels) total += reel.length;
    w.open("library");
    w.start("event").attr("name", "Synced Media").open();
    w.start("project").escapedAttr("name", shootName).open();
    // The sequence duration is the sum of all reel lengths, matching where the last reel ends.
    w.start("sequence").attr("format", "seq").attr("duration", t.time(static_cast<std::int64_t>(total)));
    w.attr("tcStart", "0s").attr("tcFormat", "NDF").open();
    w.open("spine");
    std::int64_t s = 0;
    for (std::size_t i = 0; i < reels.size(); ++i) {
        if (multicam) {
            writeMulticamClip(w, t, reels[i], ids[i], s);
        } else {
            writeLaneReel(w, t, reels[i], ids[i], s);
        }
        s += reels[i].length;
    }
    w.close("spine");
    w.close("sequence");
    w.close("project");
    w.close("event");
    w.close("library");
}

}  // namespace

std::string finalCut(const std::string& shootName, const std::vector<Reel>& reels, const NLEExportOptions& options,
                     const RationalRate& seqRate, bool multicam) {
    // One FinalCutTimes serves both resources and project, so every sequence time uses the same
    // rate.
    const FinalCutTimes times{seqRate};
    XmlWriter w(XmlWriter::Layout::compact);
    w.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n");
    w.start("fcpxml").attr("version", "1.10").open();
    // Resources are written first because the project refers to their ids.
    const std::vector<ReelIDs> ids = writeResources(w, times, reels, options, multicam);
    writeProject(w, times, shootName, reels, ids, multicam);
    return w.finish();
}

void exportSequence(const ShootSession& session, const std::filesystem::path& destination,
                    const NLEExportOptions& options, bool multicam, const SyncMedia& media) {
    // The sequence rate must lie in [1, 1000] and width and height in [1, 65536]. A NaN rate
    // fails, because the test is negated.
    const auto inRange = [](std::int64_t v) { return v >= 1 && v <= 65536; };
    if (!(options.sequenceFPS >= 1 && options.sequenceFPS <= 1000) || !inRange(options.sequenceWidth) ||
        !inRange(options.sequenceHeight))
        throw refusal("Check the sequence format in Instant NLE.");
    const RationalRate seqRate = NLEProjectExporter::rationalRate(options.sequenceFPS);
    // Lowercased, so ".XML" also selects xmeml; any other extension, including none, gives FCPXML.
    std::string extension = destination.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool xmeml = extension == ".xml";
    // xmeml rates are whole timebases with an NTSC flag, so a rate that is neither NTSC nor within
    // 0.001 of its timebase is refused.
    if (xmeml && !seqRate.ntsc && !(std::fabs(options.sequenceFPS - static_cast<double>(seqRate.timebase)) <= 0.001))
        throw refusal("Premiere XML needs a whole-number or NTSC timeline frame rate.");

    // Approved matches grouped by recorder URL in order of first appearance; each group later
    // becomes one reel.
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
    // Reels follow recorder paths, and equal paths keep their first-seen order.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return pathOf(a.first) < pathOf(b.first); });

    const double R = sequenceFrameRate(seqRate);
    std::vector<Reel> reels;
    for (const auto& [recorder, matches] : groups) {
        const double recorderSeconds = media.duration(pathOf(recorder));
        // A missing, zero, NaN or infinite recorder length refuses the export, naming the file.
        if (!(recorderSeconds > 0) || !std::isfinite(recorderSeconds))
            throw refusal("Reconnect " + lastComponent(recorder) + ".");
        Reel reel;
        reel.recorder = recorder;
        // Rounded sequence frames, at least 1. For example, 60 s at 23.976 is 1438.56, which
        // rounds to 1439.
        reel.audioFrames = std::max<std::int64_t>(NLEProjectExporter::roundedCount(recorderSeconds * R), 1);
        // The span starts as the whole recording, so cameras can only widen it, and first never
        // rises above 0.
        std::int64_t first = 0, last = reel.audioFrames;
        for (const SyncMatch* match : matches) {
            const auto found = std::find_if(session.clips.begin(), session.clips.end(),
                                            [&](const VideoClip& c) { return c.id == match->clipID; });
            if (found == session.clips.end()) throw refusal("Reconnect the camera originals for export.");
            const Url url = found->playbackURL();
            const std::string path = pathOf(url);
            // A clip's playback URL must be a path the process can read; otherwise the export
            // stops.
            if (!url.path() || ::access(path.c_str(), R_OK) != 0)
                throw refusal("Reconnect the camera originals for export.");
            // Works on a copy, so re-measured values never change the session. They replace stored
            // ones only when duration or fps is missing.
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
            // Floors with the guard, at least 1. For example, 10.01 s at 24 gives 240.24, which
            // becomes 240 frames.
            const std::int64_t length = std::max<std::int64_t>(guardedFloor(clip.duration * R), 1);
            const double offset = match->offset;
            // The offset is in seconds from the recording's start. The clip must begin before the
            // recording ends and end after it begins; otherwise they share no time.
            if (!std::isfinite(offset) || !(offset < recorderSeconds) || !(clip.duration + offset > 0))
                throw refusal("The approved offset for " + clip.fileName + " has no overlap with the recording.");
            // For example, an offset of -2 s at 24 gives -48 frames, which later becomes first.
            const std::int64_t offsetFrames = NLEProjectExporter::roundedCount(R * offset);
            const double startSeconds = media.timecodeSeconds(path).value_or(0);
            first = std::min(first, offsetFrames);
            // Example: recording 1440 frames, camera at -48 lasting 720 gives first -48, last
            // 1440, reel length 1488.
            last = std::max(last, offsetFrames + length);
            reel.angles.push_back(Angle{.clip = std::move(clip), .url = url, .offset = offsetFrames, .length = length,
                                        .startSeconds = std::isfinite(startSeconds) ? startSeconds : 0});
        }
        reel.audioStart = media.bwfStart(pathOf(recorder)).value_or(0);
        // A missing or non-finite BWF start becomes 0, just as a missing timecode does for
        // cameras.
        if (!std::isfinite(reel.audioStart)) reel.audioStart = 0;
        reel.first = first;
        reel.length = last - first;
        reels.push_back(std::move(reel));
    }

    // The whole document is built in memory before anything is written, so a refusal or error
    // leaves the destination untouched.
    const std::string text = xmeml ? premiere(session.name, reels, options, seqRate, multicam)
                                   : finalCut(session.name, reels, options, seqRate, multicam);
    FileSystem::writeAtomically(destination, text);
}

}  // namespace orvane::ProductionSync
