/*
 * Turns one media file into an analysed VideoClip, and builds the copy-only and placeholder clips
 * used around an offload. `analyzeSingleVideo` reads metadata first and starts the gate, slate,
 * look and sound readers on their own threads. It runs the picture analysis on the calling thread,
 * then passes the measures and any sidecar cue to `composeClip`. `composeClip` merges per-second
 * sound into the picture samples and applies cue overrides. It then derives the trim range, bin
 * and first decision on top of `copiedClip`'s offload fields. `copyOf` and `pendingClip` build
 * clips from an offload record before any analysis.
 */
#include <algorithm>
#include <cmath>
#include <future>

#include "analysis/CameraSlateReader.h"
#include "analysis/GateVideo.h"
#include "analysis/RollSplitter.h"
#include "analysis/VideoMetadataReader.h"
#include "analysis/VisualAnalyzerBins.h"
#include "dailies/ViewingLook.h"
#include "ingest/IngestPipeline.h"
#include "platform/concurrency/UsableCores.h"

namespace orvane::IngestPipeline {

void mergeSound(std::vector<TimelineSample>& samples,
                const std::vector<AudioAndSpeechAnalyzer::PerSecondAudio>& perSecond) {
    // Without per-second audio, the samples keep whatever sound fields they already had.
    if (perSecond.empty()) return;
    for (auto& sample : samples) {
        const AudioAndSpeechAnalyzer::PerSecondAudio* nearest = &perSecond.front();
        // Linear nearest-neighbour search for each sample. Because the comparison is a strict <, a
        // tie keeps the earlier entry. For example, a sample at 2.5 s between entries at 2 s and 3
        // s takes the 2 s entry.
        double best = std::abs(nearest->second - sample.second);
        for (const auto& entry : perSecond) {
            const double distance = std::abs(entry.second - sample.second);
            if (distance < best) {
                best = distance;
                nearest = &entry;
            }
        }
        sample.audioRMSdB = nearest->rmsDB;
        sample.audioPeakdB = nearest->peakDB;
        sample.hasAudioClip = nearest->clipped;
        sample.hasSpeech = nearest->speech;
    }
}

// Visual flags keep their order and any duplicates among them. An audio flag is appended only when
// it is not already present.
std::vector<QualityFlag> mergeFlags(const std::vector<QualityFlag>& visual, const std::vector<QualityFlag>& audio) {
    std::vector<QualityFlag> flags = visual;
    for (const auto flag : audio)
        if (std::find(flags.begin(), flags.end(), flag) == flags.end()) flags.push_back(flag);
    return flags;
}

VideoClip composeClip(const AnalyzeSingleVideoParams& params, const Uuid& id, const Measured& measured,
                      const std::optional<SidecarCue>& cue) {
    const auto& meta = measured.metadata;
    AudioSpeechReport audio = measured.sound.report;
    if (cue) {
        const std::vector<TranscriptWord> words = cue->words.value_or(std::vector<TranscriptWord>{});
        // The cue's transcript and words are analysed against the measured per-second audio at the
        // fixed cue threshold.
        const auto analysis = AudioAndSpeechAnalyzer::analyzeTranscript({
            .transcript = cue->transcript,
            .words = words,
            .duration = meta.duration,
            .perSecondAudio = measured.sound.perSecondAudio,
            .speechThreshold = kCueSpeechThreshold,
        });
        applyCueTranscript(audio, *cue, analysis);
    }

    std::vector<TimelineSample> samples = measured.picture.samples;
    mergeSound(samples, measured.sound.perSecondAudio);
    const auto flags = mergeFlags(measured.picture.visualFlags, measured.sound.audioFlags);
    // Uses the speech bounds after the cue has been applied, so a cue can move the trim. The
    // duration is floored at 0.1 s so a zero or negative reading still yields a range.
    const auto [cleanIn, cleanOut] = VisualAnalyzer::computeCleanTrimRange(samples, std::max(meta.duration, 0.1),
                                                                           audio.speechStart, audio.speechEnd);
    VisualQualityReport visual = measured.picture.report;
    // The cue's picture overrides are applied before binning, so they can change the bin.
    if (cue) applyCuePicture(visual, *cue);
    const ShotBin bin = VisualAnalyzer::classifyBin(meta, visual, audio, flags);
    const bool garbage = bin == ShotBin::garbage;

    // copiedClip may draw its own random id. It is replaced with the id the picture analysis was
    // given, so the two agree.
    VideoClip clip = copiedClip(params);
    clip.id = id;
    clip.cameraLabel = meta.cameraLabel;
    clip.codec = meta.codec;
    clip.width = meta.width;
    clip.height = meta.height;
    clip.fps = meta.fps;
    clip.duration = meta.duration;
    clip.startTimecode = meta.startTimecode;
    clip.fileSize = meta.fileSize;
    clip.captureDate = meta.captureDate;
    clip.visual = std::move(visual);
    clip.audio = std::move(audio);
    clip.samples = std::move(samples);
    clip.flags = flags;
    clip.bin = bin;
    clip.decision = garbage ? CullDecision::reject : CullDecision::keep;
    // Garbage clips start rejected at zero stars; every other clip starts kept at three.
    clip.starRating = garbage ? 0 : 3;
    clip.cleanIn = cleanIn;
    clip.cleanOut = cleanOut;
    clip.assignedTrack = 1;
    clip.thumbnailPath = measured.picture.thumbnailPath;
    clip.hasMeasuredSize = meta.hasMeasuredSize;
    clip.measuredFPS = meta.measuredFPS;
    clip.faceTracks = measured.picture.faceTracks;
    clip.filmstripPaths = measured.picture.filmstripPaths;
    return VideoClip::make(std::move(clip));
}

VideoClip copiedClip(const AnalyzeSingleVideoParams& params) {
    const VideoClip& copy = params.copy;
    VideoClip clip;
    clip.id = params.clipID.value_or(Uuid::random());
    clip.fileName = params.file.filename().string();
    clip.sourceURL = copy.sourceURL;
    clip.primaryCopyURL = copy.primaryCopyURL;
    clip.backupCopyURL = copy.backupCopyURL;
    clip.relativeCardPath = copy.relativeCardPath;
    clip.cardName = copy.cardName;
    clip.xxHash64 = copy.xxHash64;
    clip.sha256 = copy.sha256;
    clip.primaryVerified = copy.primaryVerified;
    clip.backupVerified = copy.backupVerified;
    return clip;
}

VideoClip analyzeSingleVideo(const AnalyzeSingleVideoParams& params) {
    // Chosen once here and passed to both the picture analysis and composeClip, so both see the
    // same id.
    const Uuid id = params.clipID.value_or(Uuid::random());
    const std::filesystem::path& file = params.file;
    Measured measured;
    // Read synchronously first, because every later reader takes its duration, rates or metadata.
    measured.metadata = VideoMetadataReader::inspect(file, params.copy.cardName);

    const bool duringOffload = params.cardFile.has_value();
    const double duration = measured.metadata.duration;
    const double fps = measured.metadata.fps;
    // A missing measured rate reaches the gate scan as 0.
    const double gateRate = measured.metadata.measuredFPS.value_or(0);
    // The look reader still speaks URLs.
    const std::optional<Url> sidecars = duringOffload ? std::optional(Url::fileURL(params.cardFile->string())) : std::nullopt;
    // The readers that need nothing from the picture or sound measures start at once: the gate
    // scan decodes every frame and would otherwise run alone after the two heavy readers. Three
    // picture decoders then run beside speech recognition, so each takes a share of the cores
    // rather than a thread per core: more threads than cores only add the decoders' hand-overs.
    const int decoderThreads = std::max(1, static_cast<int>(usableCores() / 3));
    // Each picture decoder gets a third of the cores, at least one: 8 usable cores give 2 threads,
    // and fewer than 3 cores give 1. The lambdas capture locals by reference. Every future is
    // waited on before returning, and a future from std::async also blocks in its destructor. So
    // even when the picture analysis throws, these tasks finish before the locals go away.
    auto gate = std::async(std::launch::async, [&] { return GateVideo::scan(file, gateRate, {}, decoderThreads); });
    auto slate = std::async(std::launch::async,
                            [&] { return CameraSlateReader::detect(file, duration, fps, {}, decoderThreads); });
    auto look = std::async(std::launch::async, [&] { return ViewingLook::detect(Url::fileURL(file.string()), sidecars); });

    // Picture and sound are the two heavy readers; they run side by side.
    auto sound = std::async(std::launch::async, [&] {
        return AudioAndSpeechAnalyzer::analyze({.file = file,
                                                .metadata = measured.metadata,
                                                .enableOnDeviceSpeech = params.enableOnDeviceSpeech,
                                                .transcriptLocale = params.transcriptLocale});
    });
    // Runs on the calling thread while the four tasks proceed.
    measured.picture = VisualAnalyzer::analyze({.file = file,
                                                .metadata = measured.metadata,
                                                .thumbnailsDirectory = params.thumbnailsDirectory,
                                                .clipID = id,
                                                .maxSamples = VisualAnalyzer::kDefaultFrameBudget,
                                                .runVision = true,
                                                .decoderThreads = decoderThreads});
    // get rethrows any exception from the sound analysis.
    measured.sound = sound.get();

    // Looked up only after both heavy readers finish. lookup yields nothing rather than throwing.
    const auto cue = SidecarCue::lookup(file, params.cardFile);
    VideoClip clip = composeClip(params, id, measured, cue);

    RollSplitter::inspect(clip, file);

    // The three side readers are joined only after composition, so they have the whole picture and
    // sound time to finish.
    clip.videoGateAlerts = gate.get();
    clip.colorProfile = look.get();
    clip.slate = slate.get();
    // Runs after the colour profile is set on the clip.
    ViewingLook::refreshThumbnails(clip);
    return clip;
}

// Fills only the offload fields: URLs, card path, card name, hashes and verification flags.
// backupCopyURL stays unset when there is no backup.
VideoClip copyOf(const OffloadEngine::CopiedFileRecord& record, const std::string& cardName) {
    VideoClip clip;
    clip.sourceURL = Url::fileURL(record.entry.sourceURL.string());
    clip.primaryCopyURL = Url::fileURL(record.primaryURL.string());
    if (record.backupURL) clip.backupCopyURL = Url::fileURL(record.backupURL->string());
    clip.relativeCardPath = record.entry.relativePath;
    clip.cardName = cardName;
    clip.xxHash64 = record.xxh64;
    clip.sha256 = record.sha256;
    clip.primaryVerified = record.primaryVerified;
    clip.backupVerified = record.backupVerified;
    return clip;
}

VideoClip pendingClip(const OffloadEngine::CopiedFileRecord& record, const std::string& cardName) {
    const auto& entry = record.entry;
    VideoClip clip = copyOf(record, cardName);
    clip.id = Uuid::random();
    clip.fileName = entry.sourceURL.filename().string();
    // An empty card path falls back to the file name.
    if (clip.relativeCardPath.empty()) clip.relativeCardPath = clip.fileName;
    // Placeholder values stand until analysis replaces them; analysisPending is set so the clip is
    // known to be unanalysed.
    clip.cameraLabel = "Camera A";
    clip.codec = "Pending analysis";
    clip.startTimecode = "01:00:00:00";
    clip.fileSize = entry.size;
    clip.captureDate = entry.modifiedDate;
    clip.analysisPending = true;
    clip.visual = VisualQualityReport{};
    clip.visual.meanLuma = 0.5;
    clip.visual.eyesOpenScore = 100;
    clip.audio = AudioSpeechReport{};
    clip.audio.hasAudioTrack = false;
    clip.audio.channels = 0;
    clip.audio.sampleRate = 48000;
    clip.audio.meanRMSdB = -60;
    clip.audio.truePeakdB = -60;
    clip.bin = ShotBin::bRoll;
    clip.decision = CullDecision::unmarked;
    clip.starRating = 0;
    clip.assignedTrack = 1;
    return clip;
}

}  // namespace orvane::IngestPipeline
