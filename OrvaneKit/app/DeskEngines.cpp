/*
 * Binds each of the desk's narrow engine interfaces to the real modules by forwarding every call
 * to a static function of the analysis, dailies, delivery, export, ingest and production code.
 * Stored URLs are turned into file paths by fileOf before they reach a reader. The adapters keep
 * no members, apart from DirectorReviewDesk, which owns the one review server that makeReview
 * hands out per call. standard() builds one instance of each adapter and returns them as shared
 * pointers, so copies of DeskEngines share them. frameMatched is the test a decoded companion
 * movie must pass against the clip it stands beside.
 */
#include "app/DeskEngines.h"

#include "analysis/CameraSlateReader.h"
#include "analysis/PeopleBins.h"
#include "analysis/RollSplitter.h"
#include "analysis/ShootWarnings.h"
#include "analysis/VideoMetadataReader.h"
#include "dailies/ProxyWriter.h"
#include "dailies/ViewingLook.h"
#include "delivery/DITReportGenerator.h"
#include "delivery/DirectorReview.h"
#include "delivery/FrameUpload.h"
#include "export/NLEProjectExporter.h"
#include "export/RoughCutExporter.h"
#include "ingest/ReviewPack.h"
#include "ingest/SoundSync.h"
#include "platform/media/MediaInfo.h"
#include "platform/media/VideoFrameReader.h"
#include "platform/net/CurlHttpTransport.h"
#include "platform/pdf/PdfText.h"
#include "production/ReviewMedia.h"
#include "production/RoughCut.h"
#include "production/ScriptCut.h"
#include "production/SyncedCameraExport.h"
#include "words/ProductionMedia.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvane::app {

// The tolerance is two of the movie's frames. At 24 fps that is 2/24 ≈ 0.083 s, so a 10.05 s movie
// matches a 10.0 s clip and a 10.1 s one does not.
bool frameMatched(double clipDuration, const CompanionMovie& movie) {
    // A duration left as NaN by readCompanion fails here. The negated comparison also rejects a
    // NaN rate, which `fps <= 0` would let through.
    if (!std::isfinite(movie.duration) || !(movie.fps > 0) || !std::isfinite(movie.fps)) return false;
    // A clip duration that is zero, negative or NaN counts as unknown, so any whole companion is
    // accepted for it.
    if (!(clipDuration > 0)) return true;
    return std::abs(movie.duration - clipDuration) <= 2.0 / movie.fps;
}

namespace {

// The file a stored URL names; a URL of another scheme gives the empty path, which every reader
// takes as a file it cannot open.
std::filesystem::path fileOf(const Url& url) { return url.path().value_or(std::string()); }

// Owns one DirectorReview server for as long as the caller keeps this object. start moves the
// items and both callbacks into the server's options.
class DirectorReviewDesk final : public DeskReview {
public:
    void start(std::vector<DirectorReviewItem> items, const std::string& address,
               const std::filesystem::path& previews, Feedback feedback, State state) override {
        server_.start({.items = std::move(items),
                       .address = address,
                       .directory = previews,
                       .feedback = std::move(feedback),
                       .state = std::move(state)});
    }
    void stop() override { server_.stop(); }

private:
    // Lives and dies with this desk object, which StartedReview holds through a shared pointer.
    DirectorReview server_;
};

class StandardSourceChecks final : public SourceChecks {
public:
    // A source URL of a non-file scheme reaches the warnings code as the empty path.
    void inspectSource(VideoClip& clip, const Url& source) const override { ShootWarnings::inspectSource(clip, fileOf(source)); }
    std::vector<std::string> recorderItems(const std::vector<Url>& files) const override {
        return ShootWarnings::recorderItems(files);
    }
};

class StandardPeopleIndex final : public PeopleIndex {
public:
    std::vector<FaceTrack> scanFaces(const VideoClip& clip) const override { return PeopleBins::scan(clip); }
    void clusterPeople(ShootSession& shoot) const override { PeopleBins::cluster(shoot); }
};

class StandardDailies final : public DailiesEngine {
public:
    void writeDaily(const VideoClip& clip, const std::filesystem::path& to, bool proRes, bool stamp) const override {
        // The offline review is played in a web browser, which decodes H.264 but seldom HEVC.
        ProxyWriter::write(clip, to, {.proRes = proRes, .h264 = !proRes, .stamp = stamp});
    }
    void writeReviewPage(const ShootSession& shoot, const std::filesystem::path& folder) const override {
        ReviewPack::page(shoot, folder);
    }
    ShootSession applySelects(const std::string& bytes, const ShootSession& shoot) const override {
        return ReviewPack::apply(bytes, shoot);
    }
    std::optional<CameraSlate> readSlate(const Url& movie, double duration, double fps) const override {
        return CameraSlateReader::detect(fileOf(movie), duration, fps);
    }
    // Builds a fresh curl transport on every call, so concurrent uploads share no connection
    // state, in keeping with the rule that engines keep nothing between calls.
    std::optional<std::string> uploadDaily(const std::filesystem::path& daily, const std::string& name,
                                           const Uuid& account, const Uuid& folder, const std::string& token,
                                           const std::atomic<bool>& cancelled) const override {
        Net::CurlHttpTransport transport;
        FrameUpload::UploadParams params{.file = daily, .name = name, .account = account, .folder = folder,
                                         .token = token, .transport = transport, .cancelled = cancelled};
        // The copy made for the request is overwritten however the upload ends.
        struct Wipe {
            std::string& secret;
            // explicit_bzero is not removed by the optimiser the way a plain memset on a dying
            // buffer can be.
            ~Wipe() { explicit_bzero(secret.data(), secret.size()); }
        } wipe{params.token};
        // The result is built before the locals unwind. The token is zeroed after the upload has
        // finished with it.
        return FrameUpload::upload(params);
    }
    std::optional<std::string> detectLook(const Url& movie) const override { return ViewingLook::detect(movie); }
    // Probes the file, takes the first video track's rate and size, then tries for a small
    // thumbnail separately, so a failed thumbnail never fails the companion.
    CompanionMovie readCompanion(const std::filesystem::path& path) const override {
        const media::MediaInfo info = media::probeMedia(path);
        // A file with audio only, or one the probe reads no tracks from, is refused with the
        // user-facing sentence.
        if (info.videoTracks.empty()) throw Error::failure("Choose a decoded movie.");
        const media::VideoTrackInfo& track = info.videoTracks.front();
        CompanionMovie movie;
        // A probe without a duration stores NaN rather than 0, so frameMatched rejects the movie
        // instead of treating it as matching an unknown length.
        movie.duration = info.duration.value_or(std::numeric_limits<double>::quiet_NaN());
        movie.fps = track.nominalFrameRate;
        movie.width = track.naturalWidth;
        movie.height = track.naturalHeight;
        // A movie without a picture at its start is still a companion; it only brings no thumbnail.
        try {
            media::VideoFrameReader reader(path);
            const int w = reader.width(), h = reader.height();
            if (w > 0 && h > 0) {
                // The factor is capped at 1.0 so frames are never enlarged. A 1920×1080 frame
                // gives min(1, 0.333, 0.593) = 0.333 and becomes 640×360, while a 320×240 frame
                // stays as it is.
                const double scale = std::min({1.0, 640.0 / w, 640.0 / h});
                // The floor of 1 keeps a very thin frame from rounding to zero. For 6400×4 the
                // factor is 0.1, and the height of 0.4 rounds to 0, so it becomes 1.
                const int fitW = std::max(1, static_cast<int>(std::lround(w * scale)));
                const int fitH = std::max(1, static_cast<int>(std::lround(h * scale)));
                movie.still = reader.frameNear(0, 1e9, fitW, fitH);
            }
        } catch (const std::exception&) {
            // Any failure opening the reader or decoding leaves the companion without a still
            // rather than propagating.
            movie.still.reset();
        }
        return movie;
    }
};

class StandardReview final : public ReviewEngine {
public:
    std::vector<ShotMoment> prepareReview(const VideoClip& clip, const std::filesystem::path& folder) const override {
        return ProductionMedia::prepare(clip, folder);
    }
    // Each call makes a new server wrapper, so a review that was stopped is never restarted; the
    // next one starts from scratch.
    std::shared_ptr<DeskReview> makeReview() const override { return std::make_shared<DirectorReviewDesk>(); }
    std::optional<std::string> localAddress() const override { return DirectorReview::localAddress(); }
};

class StandardShotSearch final : public ShotSearch {
public:
    std::optional<std::pair<ShotMoment, double>> matchShot(std::string_view description,
                                                           const VideoClip& clip) const override {
        return ProductionMedia::match(description, clip);
    }
};

class StandardSync final : public SyncEngine {
public:
    std::vector<SyncMatch> align(const std::vector<VideoClip>& clips, const std::vector<Url>& sounds) const override {
        return ProductionSync::align(clips, sounds);
    }
    void exportSync(const ShootSession& shoot, const std::filesystem::path& to, const NLEExportOptions& options,
                    bool multicam) const override {
        ProductionSync::exportSequence(shoot, to, options, multicam);
    }
    VideoTechnicalMetadata probe(const Url& file, std::string_view cardName) const override {
        return VideoMetadataReader::inspect(fileOf(file), cardName);
    }
    // Runs a full media probe just to learn whether any video track exists. A probe that throws
    // propagates to the caller.
    bool hasVideoTrack(const std::filesystem::path& file) const override {
        return !media::probeMedia(file).videoTracks.empty();
    }
};

class StandardScript final : public ScriptEngine {
public:
    ProductionMedia::Coverage coverage(const ScriptLine& line, const std::vector<VideoClip>& clips) const override {
        return ProductionMedia::coverage(line, clips);
    }
    std::optional<std::string> pdfText(const std::filesystem::path& file) const override { return Pdf::text(file); }
    void exportScriptCut(const ShootSession& board, const std::vector<VideoClip>& clips, const NLEExportOptions& options,
                         const std::filesystem::path& to) const override {
        ScriptCut::exportCut(board, clips, options, to);
    }
};

class StandardCuts final : public CutEngine {
public:
    // Sets the measured rate first, so the splitter runs on a clip that already carries it.
    void inspectRoll(VideoClip& clip, const Url& source) const override {
        const std::filesystem::path file = fileOf(source);
        clip.measuredFPS = VideoMetadataReader::inspect(file, clip.cardName).measuredFPS;
        RollSplitter::inspect(clip, file);
    }
    RoughPlan roughCut(const ShootSession& shoot, const RoughSettings& settings, const NLEExportOptions& options,
                       const std::function<bool()>& cancelled) const override {
        return RoughCut::make(shoot, settings, options, cancelled);
    }
    std::vector<Url> writeRoughCut(const RoughPlan& plan, const std::string& name, const NLEExportOptions& options,
                                   NLETarget target, const std::filesystem::path& folder) const override {
        return RoughCutExporter::write(plan, name, options, target, folder);
    }
};

class StandardDelivery final : public DeliveryEngine {
public:
    NLEProjectExporter::NLEExportResult exportProject(const ShootSession& shoot, NLETarget target,
                                                      const std::filesystem::path& folder,
                                                      const NLEExportOptions& options) const override {
        return NLEProjectExporter::exportProject(shoot, target, folder, options);
    }
    std::optional<std::string> editorFor(NLETarget target) const override {
        return NLEProjectExporter::installedEditor(target);
    }
    std::filesystem::path writeReport(const ShootSession& shoot, const std::filesystem::path& to,
                                      double projectFPS) const override {
        // The report's destination and frame rate go through the generator's option struct; its
        // return is the written PDF's path.
        return DITReportGenerator::writePDF({.session = shoot, .destination = to, .projectFPS = projectFPS});
    }
};

}  // namespace

// Every adapter here is stateless, so one instance of each serves all callers and threads. Review
// servers come from makeReview instead.
DeskEngines DeskEngines::standard() {
    return {.recheck = std::make_shared<StandardSourceChecks>(),
            .people = std::make_shared<StandardPeopleIndex>(),
            .dailies = std::make_shared<StandardDailies>(),
            .review = std::make_shared<StandardReview>(),
            .search = std::make_shared<StandardShotSearch>(),
            .sync = std::make_shared<StandardSync>(),
            .script = std::make_shared<StandardScript>(),
            .cuts = std::make_shared<StandardCuts>(),
            .delivery = std::make_shared<StandardDelivery>()};
}

}  // namespace orvane::app
