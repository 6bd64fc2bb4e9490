#include "app/DeskEngines.h"

#include "analysis/CameraSlateReader.h"
#include "analysis/PeopleBins.h"
#include "analysis/ShootWarnings.h"
#include "analysis/VideoMetadataReader.h"
#include "dailies/ProxyWriter.h"
#include "delivery/DITReportGenerator.h"
#include "delivery/DirectorReview.h"
#include "delivery/FrameUpload.h"
#include "export/NLEProjectExporter.h"
#include "ingest/ReviewPack.h"
#include "ingest/SoundSync.h"
#include "platform/media/MediaInfo.h"
#include "platform/net/CurlHttpTransport.h"
#include "platform/pdf/PdfText.h"
#include "production/ReviewMedia.h"
#include "production/ScriptCut.h"
#include "production/SyncedCameraExport.h"
#include "words/ProductionMedia.h"

#include <cstring>

namespace orvane::app {
namespace {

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
    DirectorReview server_;
};

}  // namespace

DeskEngines DeskEngines::standard() {
    DeskEngines e;
    e.inspectSource = [](VideoClip& clip, const Url& url) { ShootWarnings::inspectSource(clip, url); };
    e.recorderItems = [](const std::vector<Url>& files) { return ShootWarnings::recorderItems(files); };
    e.scanFaces = [](const VideoClip& clip) { return PeopleBins::scan(clip); };
    e.clusterPeople = [](ShootSession& shoot) { PeopleBins::cluster(shoot); };

    e.writeDaily = [](const VideoClip& clip, const std::filesystem::path& to, bool proRes, bool stamp) {
        ProxyWriter::write(clip, to, {.proRes = proRes, .stamp = stamp});
    };
    e.writeReviewPage = [](const ShootSession& shoot, const std::filesystem::path& folder) {
        ReviewPack::page(shoot, folder);
    };
    e.applySelects = [](const std::string& bytes, const ShootSession& shoot) { return ReviewPack::apply(bytes, shoot); };

    e.prepareReview = [](const VideoClip& clip, const std::filesystem::path& folder) {
        return ProductionMedia::prepare(clip, folder);
    };
    e.makeReview = [] { return std::make_shared<DirectorReviewDesk>(); };
    e.localAddress = [] { return DirectorReview::localAddress(); };
    e.matchShot = [](std::string_view description, const VideoClip& clip) {
        return ProductionMedia::match(description, clip);
    };

    e.align = [](const std::vector<VideoClip>& clips, const std::vector<Url>& sounds) {
        return ProductionSync::align(clips, sounds);
    };
    e.exportSync = [](const ShootSession& shoot, const std::filesystem::path& to, const NLEExportOptions& options,
                      bool multicam) { ProductionSync::exportSequence(shoot, to, options, multicam); };
    e.probe = [](const Url& url, std::string_view card) { return VideoMetadataReader::inspect(url, card); };
    e.hasVideoTrack = [](const std::filesystem::path& file) { return !media::probeMedia(file).videoTracks.empty(); };

    e.coverage = [](const ScriptLine& line, const std::vector<VideoClip>& clips) {
        return ProductionMedia::coverage(line, clips);
    };
    e.pdfText = [](const std::filesystem::path& file) { return Pdf::text(file); };
    e.exportScriptCut = [](const ShootSession& board, const std::vector<VideoClip>& clips,
                           const NLEExportOptions& options, const std::filesystem::path& to) {
        ScriptCut::exportCut(board, clips, options, to);
    };

    e.readSlate = [](const Url& url, double duration, double fps) { return CameraSlateReader::detect(url, duration, fps); };
    e.uploadDaily = [](const std::filesystem::path& daily, const std::string& name, const Uuid& account, const Uuid& folder,
                       const std::string& token, const std::atomic<bool>& cancelled) {
        Net::CurlHttpTransport transport;
        FrameUpload::UploadParams params{.file = daily, .name = name, .account = account, .folder = folder,
                                         .token = token, .transport = transport, .cancelled = cancelled};
        // The copy made for the request is overwritten however the upload ends.
        struct Wipe {
            std::string& secret;
            ~Wipe() { explicit_bzero(secret.data(), secret.size()); }
        } wipe{params.token};
        return FrameUpload::upload(params);
    };
    e.exportProject = [](const ShootSession& shoot, NLETarget target, const std::filesystem::path& folder,
                         const NLEExportOptions& options) {
        return NLEProjectExporter::exportProject(shoot, target, folder, options);
    };
    e.editorFor = [](NLETarget target) { return NLEProjectExporter::installedEditor(target); };
    e.writeReport = [](const ShootSession& shoot, const std::filesystem::path& to, double fps) {
        return DITReportGenerator::writePDF({.session = shoot, .destination = to, .projectFPS = fps});
    };
    return e;
}

}  // namespace orvane::app
