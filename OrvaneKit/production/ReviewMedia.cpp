/*
 * Makes and reads review media for a video clip. prepare transcodes the clip's viewing file into a
 * small H.264 preview when none exists. It then samples frames from that preview and turns what
 * the vision look finds in each into labelled shot moments. The transcode and look steps reach
 * prepare through ReviewTools, which reviewTools fills with this file's own functions. Previews
 * are named by clip id in the given directory or in the support directory's "Review Media" folder,
 * and playback prefers the clip's own file over the preview.
 */
#include "production/ReviewMedia.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "analysis/VisualAnalyzerVision.h"
#include "catalog/ShootCatalog.h"
#include "platform/core/Error.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/StagingFile.h"
#include "platform/media/AudioReader.h"
#include "platform/media/MediaInfo.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoFrameReader.h"
#include "platform/vision/TextRecognizer.h"
#include "platform/vision/Vision.h"

namespace orvane::ProductionMedia {
namespace {

constexpr int kPreviewWidth = 640;
constexpr int kPreviewHeight = 480;
constexpr int kFrameLimit = 448;

Error fileError(const std::error_code& error, const std::filesystem::path& path) {
    return Error("Orvane.POSIX", error.value(), error.message() + ": " + path.string());
}

// The largest size of the picture's shape inside the box, never enlarged; even for the encoder.
std::pair<int, int> fitted(int width, int height, int boxWidth, int boxHeight, bool even) {
    // A picture of unknown size takes the whole box.
    if (width <= 0 || height <= 0) return {boxWidth, boxHeight};
    // Capped at 1.0 so nothing is enlarged: 1920x1080 in 640x480 scales by 1/3 to 640x360, and in
    // the 448 square it becomes 448x252.
    const double scale = std::min({1.0, double(boxWidth) / width, double(boxHeight) / height});
    int w = std::max(1, int(std::lround(width * scale)));
    int h = std::max(1, int(std::lround(height * scale)));
    if (even) {
        // An odd side is rounded down, but never below 2.
        w = std::max(2, w - w % 2);
        h = std::max(2, h - h % 2);
    }
    return {w, h};
}

void transcode(const std::filesystem::path& source, const std::filesystem::path& destination,
               const std::function<bool()>& cancelled) {
    const media::MediaInfo info = media::probeMedia(source);
    media::VideoFrameReader reader(source);
    double fps = info.videoTracks.empty() ? 0 : info.videoTracks.front().nominalFrameRate;
    // A missing or NaN rate, or one outside (0, 240], becomes 25.
    if (!(fps > 0 && fps <= 240)) fps = 25;
    const auto [width, height] = fitted(reader.width(), reader.height(), kPreviewWidth, kPreviewHeight, true);
    const double duration = reader.duration() > 0 ? reader.duration() : info.duration.value_or(0);

    media::VideoTrackRecipe video;
    video.codec = media::VideoCodec::h264;
    video.width = width;
    video.height = height;
    // The rate is kept in units of 1/1001: 25 gives 25025/1001, and 29.97 rounds to 30000/1001.
    video.rateNumerator = int(std::lround(fps * 1001));
    video.rateDenominator = 1001;
    // At least one frame, even when the duration is unknown and falls to 0.
    video.frameCount = std::max<std::int64_t>(1, std::llround(duration * fps));
    // Shared with the draw callback so that a time where no frame decodes repeats the last decoded
    // frame. Before any frame has decoded, the output frame is left untouched.
    auto last = std::make_shared<std::optional<media::Image>>();
    // Captures the reader and cancelled by reference, so it may only run inside writeMovie below,
    // while both live. A cancel throws Cancelled from inside the draw.
    video.draw = [&reader, last, fps, width = width, height = height, &cancelled](std::int64_t index, media::Image& frame) {
        if (cancelled && cancelled()) throw Cancelled();
        if (auto decoded = reader.frameNear(double(index) / fps, 1.0 / fps, width, height)) *last = std::move(decoded);
        if (*last) frame = **last;
    };

    media::MovieRecipe recipe;
    recipe.video = std::move(video);
    recipe.fastStart = true;
    recipe.ownerOnly = true;
    // Audio is decoded whole, as 48 kHz stereo, only when the source has an audio track.
    if (!info.audioTracks.empty()) {
        media::AudioTrackRecipe audio;
        audio.codec = media::AudioCodec::aac;
        audio.sampleRate = 48000;
        audio.channels = 2;
        media::AudioReadOptions options;
        options.sampleRate = audio.sampleRate;
        options.channels = audio.channels;
        audio.samples = media::decodeAudio(source, options);
        recipe.audio.push_back(std::move(audio));
    }
    media::writeMovie(destination, recipe);
}

FrameFindings look(const media::Image& frame) {
    FrameFindings found;
    const vision::RgbImage rgb = VisualAnalyzer::rgbImage(frame);
    for (const auto& label : vision::classifyScene(rgb)) found.scenes.emplace_back(label.identifier, label.confidence);
    for (const auto& face : vision::detectFaces(rgb)) found.faceYaws.push_back(face.yaw);
    // Text recognition reads the RGBA pixels directly: four bytes a pixel, with rows width times
    // four apart.
    const vision::TextImage image{frame.rgba.data(), frame.width, frame.height, 4, frame.width * 4};
    for (const auto& line : vision::recognizeText(image)) found.text.push_back(line.text);
    return found;
}

}  // namespace

ReviewTools reviewTools() { return ReviewTools{transcode, look}; }

std::filesystem::path previewURL(const Uuid& clip, const std::optional<std::filesystem::path>& directory) {
    const auto folder = directory ? *directory : ShootCatalog::supportDirectory() / "Review Media";
    return folder / (clip.text() + ".mp4");
}

std::optional<std::filesystem::path> playback(const VideoClip& clip, const std::optional<std::filesystem::path>& directory) {
    std::error_code ignored;
    // The clip's own viewing file comes first; an error from exists is ignored and counts as
    // absent.
    if (const auto own = clip.viewingURL().path(); own && std::filesystem::exists(*own, ignored)) return *own;
    const auto preview = previewURL(clip.id, directory);
    if (std::filesystem::exists(preview, ignored)) return preview;
    return std::nullopt;
}

std::vector<double> sampleTimes(double duration) {
    std::vector<double> times;
    // Zero, negative, NaN and infinite durations give no times.
    if (!(duration > 0) || !std::isfinite(duration)) return times;
    // At most about 180 samples, never closer than 2 s apart. 60 s gives 0, 2, …, 58 (30 times),
    // and 720 s gives a 4 s step. Each time is rounded to 1/600 s.
    const double step = std::max(duration / 180, 2.0);
    for (std::int64_t k = 0;; ++k) {
        const double t = double(k) * step;
        if (!(t < duration)) break;
        times.push_back(std::round(t * 600) / 600);
    }
    return times;
}

std::vector<ShotMoment> prepare(const VideoClip& clip, const std::optional<std::filesystem::path>& directory,
                                const std::function<bool()>& cancelled, const ReviewTools& tools) {
    const auto preview = previewURL(clip.id, directory);
    std::error_code error;
    std::filesystem::create_directories(preview.parent_path(), error);
    if (error) throw fileError(error, preview.parent_path());

    // An existing preview is reused as it is; only a missing one is transcoded.
    if (!std::filesystem::exists(preview, error)) {
        const auto source = clip.viewingURL().path();
        if (!source || !std::filesystem::exists(*source, error))
            throw Error::failure("Reconnect or relink " + clip.fileName + " to generate a preview.");
        // Written under its own name (ending in the extension the transcoder picks its container by)
        // and published only where nothing is yet, so a preview that another preparation placed
        // meanwhile is kept.
        FileSystem::StagingFile temporary(preview, {.keepExtension = true});
        tools.transcode(*source, temporary.path(), cancelled);
        if (cancelled && cancelled()) throw Cancelled();
        const int moved = temporary.commit(FileSystem::Existing::fail);
        // EEXIST means another preparation placed the preview first, and that preview is kept; any
        // other nonzero value fails.
        if (moved != 0 && moved != EEXIST) throw fileError(std::error_code(moved, std::generic_category()), preview);
    }

    // Stored non-empty moments skip the frame analysis, though the preview is still made first.
    if (clip.shotMoments && !clip.shotMoments->empty()) return *clip.shotMoments;

    media::VideoFrameReader reader(preview);
    const double duration = reader.duration();
    if (!(duration > 0) || !std::isfinite(duration)) throw Error::failure("Empty preview for " + clip.fileName + ".");
    const auto [width, height] = fitted(reader.width(), reader.height(), kFrameLimit, kFrameLimit, false);
    const auto times = sampleTimes(duration);
    // Half the sampling step, so each search window reaches halfway to the next sample.
    const double tolerance = std::max(duration / 180, 2.0) / 2;

    std::vector<ShotMoment> moments;
    // A plain pair rather than an optional: GCC cannot follow the optional through this loop.
    bool remembers = false;
    double rememberedYaw = 0;
    bool decodedAny = false;
    for (const double t : times) {
        if (cancelled && cancelled()) throw Cancelled();
        std::optional<media::Image> frame;
        try {
            // A frame that fails with Error is skipped like one not found, so one bad frame does
            // not end the analysis.
            frame = reader.frameNear(t, tolerance, width, height);
        } catch (const Error&) {
            frame.reset();
        }
        if (!frame) continue;
        decodedAny = true;
        const FrameFindings found = tools.look(*frame);
        ShotMoment moment;
        // The time reported for the decoded frame, which can differ from t within the tolerance.
        moment.second = reader.lastFrameTime();
        for (const auto& [identifier, confidence] : found.scenes) {
            // Only labels above 0.12 confidence are kept, at most 12 of them, with underscores
            // turned into spaces.
            if (!(confidence > 0.12)) continue;
            if (moment.labels.size() == 12) break;
            std::string label = identifier;
            std::replace(label.begin(), label.end(), '_', ' ');
            moment.labels.push_back(std::move(label));
        }
        if (found.faceYaws.empty()) {
            // A frame without a face breaks the run, so a head turn is judged only across
            // consecutive frames with faces. A face without a yaw keeps the remembered yaw.
            remembers = false;
        } else {
            moment.labels.push_back("person face");
            if (const auto yaw = found.faceYaws.front()) {
                // Only the first face is judged. A yaw more than 0.45 off straight ahead reads as
                // profile, and a change above 0.5 from the remembered yaw reads as a head turn.
                if (std::abs(*yaw) > 0.45) moment.labels.push_back("looking sideways profile");
                if (remembers && std::abs(rememberedYaw - *yaw) > 0.5) moment.labels.push_back("turns head looks back");
                rememberedYaw = *yaw;
                remembers = true;
            }
        }
        for (const auto& line : found.text) moment.labels.push_back(line);
        moments.push_back(std::move(moment));
    }
    // Frames that decode but find nothing still count, each giving a moment with no labels.
    if (!decodedAny) throw Error::failure("No review frames could be decoded in " + clip.fileName + ".");
    return moments;
}

}  // namespace orvane::ProductionMedia
