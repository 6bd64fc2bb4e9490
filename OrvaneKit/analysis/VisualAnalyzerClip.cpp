/*
 * Runs the picture analysis of one clip. analyze opens a frame reader at a size fitted within the
 * analysis frame. sampleFrames then decodes the planned instants in turn, measures each one, hands
 * chosen frames to a small pool of vision workers and folds the results back strictly in order
 * into samples, face findings, the best thumbnail frame and the filmstrip JPEGs. analyze then
 * writes the thumbnail, builds the report, flags and clean range, and settles face tracks. A clip
 * that cannot be opened, yields no sample or throws anywhere comes back flagged unavailable.
 */
#include "analysis/VisualAnalyzerClip.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <set>

#include "analysis/PeopleBins.h"
#include "analysis/VisualAnalyzerBins.h"
#include "analysis/VisualAnalyzerFrames.h"
#include "analysis/VisualAnalyzerVision.h"
#include "platform/concurrency/UsableCores.h"
#include "platform/concurrency/WorkerPool.h"
#include "platform/media/FrameSampler.h"
#include "platform/media/VideoFrameReader.h"
#include "platform/vision/ImageCodec.h"

namespace orvane::VisualAnalyzer {
namespace {

constexpr double kFrameTolerance = 0.25;
// At most five filmstrip JPEGs per clip and eight scene labels in the report; the two qualities
// apply to the filmstrip and thumbnail JPEGs.
constexpr std::size_t kFilmstripImages = 5;
constexpr double kFilmstripQuality = 0.72;
constexpr double kThumbnailQuality = 0.84;
constexpr std::size_t kReportSceneLabels = 8;
// With more instants than this, vision looks at the even-indexed frames only.
constexpr std::size_t kVisionEveryFrameUpTo = 20;

double clamp01x100(double v) { return std::clamp(v, 0.0, 100.0); }

double mean(const std::vector<double>& values) {
    if (values.empty()) return 0;
    double sum = 0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

// Fits the picture within the analysis size, never enlarging it.
std::pair<int, int> fittedSize(int width, int height) {
    // A non-positive size gives 0 by 0, which openClip treats as unreadable. The scale is the
    // smallest of 1 and the two ratios, so the aspect is kept: a picture twice the analysis width
    // and within its height is halved both ways.
    if (width <= 0 || height <= 0) return {0, 0};
    const double s = std::min({1.0, static_cast<double>(kAnalysisFrameWidth) / width,
                               static_cast<double>(kAnalysisFrameHeight) / height});
    return {std::max(1, static_cast<int>(std::lround(width * s))), std::max(1, static_cast<int>(std::lround(height * s)))};
}

// Sets only the unavailable flag and a clean range over the whole clip; every other output keeps
// its default.
AnalysisOutput unavailable(double d) {
    AnalysisOutput out;
    out.visualFlags = {QualityFlag::visualAnalysisUnavailable};
    out.cleanIn = 0;
    out.cleanOut = d;
    return out;
}

// The clip's frame reader and the size frames are decoded at; nothing when the file cannot be read.
struct OpenedClip {
    media::VideoFrameReader reader;
    int width = 0;
    int height = 0;
};

// An exception while opening, an empty path or a size that fits to zero all give nothing, which
// analyze turns into an unavailable result.
std::optional<OpenedClip> openClip(const std::filesystem::path& file, int decoderThreads) {
    try {
        if (file.empty()) return std::nullopt;
        media::VideoFrameReader reader(file, decoderThreads);
        const auto [width, height] = fittedSize(reader.width(), reader.height());
        if (width <= 0) return std::nullopt;
        return OpenedClip{std::move(reader), width, height};
    } catch (...) {
        return std::nullopt;
    }
}

// Up to five instants spread evenly over the samples.
std::set<std::size_t> filmstripIndices(std::size_t n) {
    std::set<std::size_t> out;
    // From n = 5 up it takes every n/5-th index, otherwise every index. For example, n = 12 gives
    // step 2 and indices 0, 2, 4, 6, 8, 10, of which the fold keeps the first five it writes; n =
    // 3 gives 0, 1, 2.
    const std::size_t step = n >= 5 ? n / 5 : 1;
    for (std::size_t i = 0; i < n; i += step) out.insert(i);
    return out;
}

// A sample from a frame's measures, with the sound fields at their placeholders and no face.
TimelineSample measuredSample(double second, const FrameMetrics& metrics) {
    TimelineSample sample{};
    sample.second = second;
    sample.sharpness = metrics.sharpness;
    sample.luma = metrics.luma;
    sample.highlightClip = metrics.highlightClip;
    sample.shadowClip = metrics.shadowClip;
    sample.motion = metrics.motion;
    sample.warmth = metrics.warmth;
    sample.audioRMSdB = -40;
    sample.audioPeakdB = -20;
    sample.hasAudioClip = false;
    sample.hasSpeech = false;
    // These face fields keep their values unless FaceFindings::add sees a face in this frame.
    sample.faceCount = 0;
    sample.eyeLineScore = 0.5;
    sample.facialEnergy = 0.5;
    sample.eyesOpenRatio = 1.0;
    return sample;
}

// What the frames with a face and the scene labels add up to over the clip.
struct FaceFindings {
    std::int64_t faceFrames = 0;
    double faceHeightSum = 0;
    std::vector<Point> eyeCentres;
    std::vector<double> faceQualities, mouthValues, eyesOpenValues;
    std::map<std::string, float> sceneScores;
    std::vector<FaceTrack> tracks;
    std::vector<PeopleBins::Sighting> sightings;
    // Counts every frame vision looked at, with or without a face, for settling short tracks.
    std::size_t framesLookedAt = 0;

    // Folds one frame's vision result in and sets the sample's face fields from it.
    void add(const vision::RgbImage& frame, double frameTime, const VisionFrameResult& result, TimelineSample& sample) {
        ++framesLookedAt;
        sample.faceCount = result.faceCount;
        if (result.faceCount >= 1) {
            // Only frames with at least one face feed the people tracks and the per-face averages.
            PeopleBins::addSightings(PeopleBins::collect(frame, result.boxes, frameTime, tracks), result.boxes, frameTime,
                                     sightings);
            ++faceFrames;
            faceHeightSum += result.primaryFaceHeightRatio;
            if (result.eyeCenter) eyeCentres.push_back(*result.eyeCenter);
            if (result.faceQuality) faceQualities.push_back(*result.faceQuality);
            if (result.mouthOpenness) mouthValues.push_back(*result.mouthOpenness);
            eyesOpenValues.push_back(result.eyesOpenRatio);

            const double o = result.eyesOpenRatio;
            const double yawTerm = result.yaw ? std::min(std::abs(*result.yaw) / 0.65, 1.0) : 0.0;
            const double rollTerm = result.roll ? std::min(std::abs(*result.roll) / 0.35, 1.0) : 0.0;
            // The eye line falls with yaw (full penalty at 0.65) and with roll (full at 0.35) and
            // is scaled by open eyes: yaw 0.325, no roll and eyes open give (1 - 0.275) * 1 =
            // 0.725.
            sample.eyeLineScore = std::clamp((1 - 0.55 * yawTerm - 0.25 * rollTerm) * (0.6 * o + 0.4), 0.0, 1.0);
            const double m = result.mouthOpenness.value_or(0.12);
            const double q = result.faceQuality.value_or(0.55);
            // Missing mouth and quality readings use 0.12 and 0.55; mouth 0.2, quality 0.55 and
            // open eyes give 0.192 + 0.3025 + 0.15 = 0.6445.
            sample.facialEnergy = std::clamp(0.3 * std::min(3.2 * m, 1.0) + 0.55 * q + 0.15 * o, 0.0, 1.0);
            sample.eyesOpenRatio = o;
        }
        for (const auto& [label, confidence] : result.sceneLabels) {
            // Each label keeps its highest confidence over all frames; operator[] starts a new
            // label at 0.
            float& score = sceneScores[label];
            score = std::max(score, confidence);
        }
    }
};

// The frame kept for the thumbnail: sharp, still, with a face, not crushed to black.
struct BestFrame {
    std::optional<vision::RgbImage> frame;
    double score = -1;

    void consider(const vision::RgbImage& candidate, const TimelineSample& sample) {
        // Sharpness minus 25 times motion, plus 15 with a face, minus 40 when shadows are crushed:
        // sharpness 40, motion 0.4 and a face score 45. The strict > keeps the earliest of equal
        // scores, and if every frame scores -1 or less no frame is kept and no thumbnail is
        // written.
        double s = sample.sharpness - 25 * sample.motion + (sample.faceCount >= 1 ? 15 : 0);
        if (sample.shadowClip > 0.7) s -= 40;
        if (s > score) {
            score = s;
            frame = candidate;
        }
    }
};

// Frames handed to the vision workers ahead of the one being folded in.
constexpr std::size_t kVisionAhead = 4;
// Vision workers of one clip, fewer when the process may use only one core.
constexpr std::size_t kVisionWorkers = 2;

// What the sampled frames gave.
struct SampledFrames {
    std::vector<TimelineSample> samples;
    FaceFindings faces;
    BestFrame best;
    std::vector<std::string> filmstrip;
};

// Decodes, measures and looks at every instant; writes the filmstrip frames as it goes.
SampledFrames sampleFrames(const AnalyzeParams& params, OpenedClip clip, const std::vector<double>& times) {
    const std::size_t n = times.size();
    const std::set<std::size_t> strip = filmstripIndices(n);
    const std::string clipText = params.clipID.text();
    SampledFrames out;
    std::optional<std::vector<float>> previousLuma;

    // A measured frame waiting for its vision result; frames are folded in strictly in order, so
    // the result does not depend on which worker finished first.
    struct Pending {
        std::size_t index = 0;
        double frameTime = 0;
        TimelineSample sample;
        std::shared_ptr<const vision::RgbImage> frame;
        std::optional<std::future<VisionFrameResult>> vision;
    };
    // get() waits for that frame's vision worker and rethrows anything it threw, which analyze
    // catches. Filmstrip names are numbered by the count written so far, so a failed write leaves
    // no gap.
    const auto fold = [&](Pending& p) {
        if (p.vision) out.faces.add(*p.frame, p.frameTime, p.vision->get(), p.sample);
        out.samples.push_back(p.sample);
        out.best.consider(*p.frame, p.sample);
        if (strip.contains(p.index) && out.filmstrip.size() < kFilmstripImages) {
            const auto path =
                params.thumbnailsDirectory / (clipText + "-strip-" + std::to_string(out.filmstrip.size()) + ".jpg");
            if (vision::writeJpeg(*p.frame, path, kFilmstripQuality)) out.filmstrip.push_back(path.string());
        }
    };
    std::deque<Pending> pending;
    // Threads that live for the whole clip, so that each sets up its face detectors once.
    std::optional<WorkerPool> workers;
    // At most two workers, fewer when usableCores reports fewer.
    if (params.runVision) workers.emplace(std::min(kVisionWorkers, usableCores()), 0);

    // The next instant decodes while this one is measured, and earlier ones are looked at.
    media::FrameSampler sampler(std::move(clip.reader), times, kFrameTolerance, clip.width, clip.height);
    for (std::size_t i = 0; i < n; ++i) {
        auto sampled = sampler.next();
        // An empty result from the sampler ends the loop; later instants are not tried.
        if (!sampled) break;
        const std::optional<media::Image>& decoded = sampled->image;
        // A missing or empty picture is skipped without a sample, so there can be fewer samples
        // than times.
        if (!decoded || decoded->empty()) continue;
        const FrameMetrics metrics = measureFrame(*decoded, previousLuma);
        // The sample carries the planned time, while frameTime, the time of the decoded frame,
        // goes to face tracking.
        Pending p{.index = i,
                  .frameTime = sampled->frameTime,
                  .sample = measuredSample(times[i], metrics),
                  .frame = std::make_shared<const vision::RgbImage>(rgbImage(*decoded)),
                  .vision = std::nullopt};
        // With up to 20 instants, vision looks at every frame; beyond that, only even indices, so
        // 40 instants give 20 vision frames.
        if (params.runVision && (n <= kVisionEveryFrameUpTo || i % 2 == 0)) {
            // Scene classification runs only on the first, middle and last instants, e.g. 0, 5 and
            // 9 of 10.
            const bool classify = i == 0 || i == n / 2 || i == n - 1;
            // The task is shared so the lambda handed to the pool can hold it by copy while the
            // future stays with the pending frame.
            auto job = std::make_shared<std::packaged_task<VisionFrameResult()>>(
                [frame = p.frame, classify] { return inspectVision(*frame, classify); });
            p.vision = job->get_future();
            workers->submit([job] { (*job)(); });
        }
        pending.push_back(std::move(p));
        // At most four frames wait. The oldest is folded, blocking on its vision result if needed,
        // before decoding moves further ahead, which bounds the frames held in memory.
        while (pending.size() > kVisionAhead) {
            fold(pending.front());
            pending.pop_front();
        }
    }
    // Frames still waiting after the last instant are folded in the same order.
    for (; !pending.empty(); pending.pop_front()) fold(pending.front());
    return out;
}

// The clip's picture report from its samples and face findings.
VisualQualityReport qualityReport(const std::vector<TimelineSample>& samples, const FaceFindings& faces) {
    // samples must be non-empty, as analyze ensures, because front() and the divisions by N rely
    // on it.
    const double N = static_cast<double>(samples.size());
    const double F = static_cast<double>(faces.faceFrames);
    VisualQualityReport r;
    double sharpSum = 0, lumaSum = 0, motionSum = 0, warmthSum = 0, eyeLineSum = 0;
    r.peakSharpness = samples.front().sharpness;
    r.maxHighlightClip = samples.front().highlightClip;
    r.maxShadowClip = samples.front().shadowClip;
    r.peakMotion = samples.front().motion;
    for (const auto& s : samples) {
        sharpSum += s.sharpness;
        lumaSum += s.luma;
        motionSum += s.motion;
        warmthSum += s.warmth;
        r.peakSharpness = std::max(r.peakSharpness, s.sharpness);
        r.maxHighlightClip = std::max(r.maxHighlightClip, s.highlightClip);
        r.maxShadowClip = std::max(r.maxShadowClip, s.shadowClip);
        r.peakMotion = std::max(r.peakMotion, s.motion);
        if (s.faceCount >= 1) eyeLineSum += s.eyeLineScore;
    }
    r.meanSharpness = sharpSum / N;
    r.meanLuma = lumaSum / N;
    r.meanMotion = motionSum / N;
    r.meanWarmth = warmthSum / N;
    // N counts every sample, but F counts only frames vision looked at: 40 samples with vision on
    // 20 and faces in 10 give 0.25.
    r.faceFrameRatio = F / N;
    r.meanFaceHeightRatio = faces.faceFrames > 0 ? faces.faceHeightSum / F : 0;
    if (faces.faceFrames == 0) {
        r.eyeLineStabilityScore = 50;
        r.facialEnergyScore = 50;
        r.eyesOpenScore = 100;
    } else {
        const double meanEyeLine = eyeLineSum / F;
        // Blends the mean per-frame eye-line score (65%) with the steadiness of the eye centres
        // (35%); the steadiness term reaches zero at a spread of 0.125.
        r.eyeLineStabilityScore =
            clamp01x100((0.65 * meanEyeLine + 0.35 * std::max(1 - 8 * pointStdDev(faces.eyeCentres), 0.0)) * 100);
        // Without quality or mouth readings, Q and M fall back to 0.275 and 0.25.
        const double Q = faces.faceQualities.empty() ? 0.275 : 0.5 * mean(faces.faceQualities);
        const double M = faces.mouthValues.empty() ? 0.25 : 1.6 * mean(faces.mouthValues);
        const double E = mean(faces.eyesOpenValues);
        r.facialEnergyScore = clamp01x100((Q + 0.35 * std::min(9 * stdDev(faces.mouthValues) + M, 1.0) + 0.15 * E) * 100);
        r.eyesOpenScore = clamp01x100(100 * E);
    }
    // Highest score first; equal scores in label order.
    std::vector<std::pair<std::string, float>> ranked(faces.sceneScores.begin(), faces.sceneScores.end());
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (std::size_t k = 0; k < ranked.size() && k < kReportSceneLabels; ++k) r.sceneLabels.push_back(ranked[k].first);
    // Sharpness counts up to a mean of 65, while clipping and motion subtract: mean sharpness 65,
    // highlight clip 0.2, no crushed shadows and motion 0.2 give 55 + 45 - 9 - 15 = 76.
    r.technicalScore = clamp01x100(0.55 * std::min(100 * r.meanSharpness / 65, 100.0) + 45 -
                                   (45 * r.maxHighlightClip + (r.maxShadowClip > 0.75 ? 35 : 0)) -
                                   std::min(75 * r.meanMotion, 50.0));
    return r;
}

// The picture flags of a clip of `d` seconds; marks a pocket or tripod clip in the report.
std::vector<QualityFlag> pictureFlags(const std::vector<TimelineSample>& samples, double d, VisualQualityReport& r) {
    const double N = static_cast<double>(samples.size());
    int dark = 0, soft = 0, over = 0, shaky = 0;
    for (const auto& s : samples) {
        if (s.luma < 0.07 || s.shadowClip > 0.8) ++dark;
        if (s.sharpness < 18) ++soft;
        if (s.highlightClip > 0.38 || s.luma > 0.9) ++over;
        if (s.motion > 0.52) ++shaky;
    }
    // Each share is the fraction of samples past its threshold, e.g. 14 dark samples out of 20
    // give 0.7.
    const double darkShare = dark / N, softShare = soft / N, overShare = over / N, shakyShare = shaky / N;
    std::vector<QualityFlag> flags;
    if (d < 1.35) flags.push_back(QualityFlag::accidentalShort);
    // A pocket or floor shot needs 70% dark frames, or 45% with mean sharpness under 16, and it
    // replaces the underexposed flag.
    const bool pocket = darkShare >= 0.7 || (darkShare >= 0.45 && r.meanSharpness < 16);
    if (pocket) {
        flags.push_back(QualityFlag::pocketShot);
        r.isPocketOrFloorShot = true;
    }
    if (softShare >= 0.65 || r.peakSharpness < 20) flags.push_back(QualityFlag::outOfFocus);
    if (overShare >= 0.55) flags.push_back(QualityFlag::overexposed);
    if (darkShare >= 0.55 && !pocket) flags.push_back(QualityFlag::underexposed);
    if (shakyShare >= 0.45) {
        // Shake in a soft clip under 8 s without faces counts as setting up a tripod, not as shaky
        // footage.
        if (r.faceFrameRatio == 0 && d < 8 && r.meanSharpness < 28) {
            flags.push_back(QualityFlag::tripodSetup);
            r.isTripodSetup = true;
        } else {
            flags.push_back(QualityFlag::shaky);
        }
    }
    return flags;
}

}  // namespace

AnalysisOutput analyze(const AnalyzeParams& params) {
    // Duration is at least 0.1 s, and a non-finite probe duration also becomes 0.1.
    const double d = std::isfinite(params.metadata.duration) ? std::max(params.metadata.duration, 0.1) : 0.1;
    try {
        auto clip = openClip(params.file, params.decoderThreads);
        if (!clip) return unavailable(d);
        std::error_code ignored;
        // A failed folder creation is ignored; the JPEG writes below then fail and their paths
        // stay empty.
        std::filesystem::create_directories(params.thumbnailsDirectory, ignored);

        SampledFrames frames = sampleFrames(params, std::move(*clip), frameSampleTimes(d, params.maxSamples));
        if (frames.samples.empty()) return unavailable(d);

        AnalysisOutput out;
        if (frames.best.frame) {
            const auto path = params.thumbnailsDirectory / (params.clipID.text() + "-thumb.jpg");
            if (vision::writeJpeg(*frames.best.frame, path, kThumbnailQuality)) out.thumbnailPath = path.string();
        }
        out.filmstripPaths = std::move(frames.filmstrip);
        out.report = qualityReport(frames.samples, frames.faces);
        out.visualFlags = pictureFlags(frames.samples, d, out.report);
        // There are no speech bounds at this stage, so the range comes from the picture alone.
        std::tie(out.cleanIn, out.cleanOut) = computeCleanTrimRange(frames.samples, d, std::nullopt, std::nullopt);
        // The samples are moved only after the report, flags and range have read them.
        out.samples = std::move(frames.samples);
        if (params.runVision) {
            // Face tracks are settled and returned only when vision ran.
            PeopleBins::settleShortTracks(frames.faces.tracks, frames.faces.sightings, frames.faces.framesLookedAt);
            out.faceTracks = std::move(frames.faces.tracks);
        }
        return out;
    } catch (...) {
        // Nothing escapes: whatever went wrong, the clip stays available for review.
        return unavailable(d);
    }
}

}  // namespace orvane::VisualAnalyzer
