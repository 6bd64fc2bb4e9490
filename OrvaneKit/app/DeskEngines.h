#pragma once

#include "delivery/DirectorReviewRecords.h"
#include "model/FaceTrack.h"
#include "model/NLEExportOptions.h"
#include "model/NLETarget.h"
#include "model/ShootSession.h"
#include "model/ShotMoment.h"
#include "model/SyncMatch.h"
#include "model/VideoClip.h"
#include "model/VideoTechnicalMetadata.h"
#include "production/ScriptCoverage.h"
#include "platform/core/Error.h"
#include "platform/core/Url.h"
#include "platform/core/Uuid.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::NLEProjectExporter {
struct NLEExportResult;
}

namespace orvane::app {

// A director review server as the desk drives it: made, then started once, then stopped.
class DeskReview {
public:
    virtual ~DeskReview() = default;
    using Feedback = std::function<bool(const DirectorReviewFeedback&)>;
    using State = std::function<void(std::variant<Url, Error>)>;
    // Throws when the review cannot listen on `address`. `feedback` is called on a thread of the
    // server's own and may block; `state` on the server's queue.
    virtual void start(std::vector<DirectorReviewItem> items, const std::string& address,
                       const std::filesystem::path& previews, Feedback feedback, State state) = 0;
    // Returns at once; the server closes shortly after.
    virtual void stop() = 0;
};

// The engines the desk, edit and hand-off actions call. Every slow one runs off the UI thread; tests
// replace them to script slow or failing work. `standard()` binds the real engines.
struct DeskEngines {
    // Recheck: measures a clip's source again (size, rate, gates, hum, sound issue) in place.
    std::function<void(VideoClip&, const Url&)> inspectSource;
    // Recheck: one line per finding in the recorder files.
    std::function<std::vector<std::string>(const std::vector<Url>&)> recorderItems;
    // Faces: a clip's face tracks; throws with the sentence shown for that clip.
    std::function<std::vector<FaceTrack>(const VideoClip&)> scanFaces;
    std::function<void(ShootSession&)> clusterPeople;

    // Offline dailies: one daily movie of a clip (ProRes or HEVC, timecode burnt in or not).
    std::function<void(const VideoClip&, const std::filesystem::path&, bool proRes, bool stamp)> writeDaily;
    // The review page of the dailies in a folder; throws "No playable dailies were exported.".
    std::function<void(const ShootSession&, const std::filesystem::path&)> writeReviewPage;
    // The director's selects of a feedback file applied to a shoot; throws the reader's sentence.
    std::function<ShootSession(const std::string& bytes, const ShootSession&)> applySelects;

    // Review media: writes a clip's preview into the folder unless there, returns its moments.
    std::function<std::vector<ShotMoment>(const VideoClip&, const std::filesystem::path&)> prepareReview;
    std::function<std::shared_ptr<DeskReview>()> makeReview;
    // The IPv4 address a phone on the same network reaches; nothing when there is none.
    std::function<std::optional<std::string>()> localAddress;

    // Shot search: the clip's best moment for a description, with its score.
    std::function<std::optional<std::pair<ShotMoment, double>>(std::string_view, const VideoClip&)> matchShot;

    // Sound sync: camera clips against recorder files, at most one match per clip.
    std::function<std::vector<SyncMatch>(const std::vector<VideoClip>&, const std::vector<Url>&)> align;
    std::function<void(const ShootSession&, const std::filesystem::path&, const NLEExportOptions&, bool multicam)>
        exportSync;
    // A dropped camera file: its probe, and whether it holds a video track (throws when unreadable).
    std::function<VideoTechnicalMetadata(const Url&, std::string_view cardName)> probe;
    std::function<bool(const std::filesystem::path&)> hasVideoTrack;

    // Coverage of a script line by clips (pure).
    std::function<ProductionMedia::Coverage(const ScriptLine&, const std::vector<VideoClip>&)> coverage;
    // Scripts: the text of a PDF, nothing when it has none.
    std::function<std::optional<std::string>(const std::filesystem::path&)> pdfText;
    std::function<void(const ShootSession&, const std::vector<VideoClip>&, const NLEExportOptions&,
                       const std::filesystem::path&)>
        exportScriptCut;

    // Slate: read again from a clip's picture (the movie at the URL); nothing when none is readable.
    std::function<std::optional<CameraSlate>(const Url&, double duration, double fps)> readSlate;
    // Frame.io: sends a daily into a folder as `name`, the token used for this request alone; the
    // file's view URL when the service gives one. Throws the upload's sentence, or Cancelled.
    std::function<std::optional<std::string>(const std::filesystem::path& daily, const std::string& name,
                                             const Uuid& account, const Uuid& folder, const std::string& token,
                                             const std::atomic<bool>& cancelled)>
        uploadDaily;

    // Hand-off: the NLE projects of a shoot, the editor program that opens a target's projects
    // (nothing when none is installed), the DIT report. The controller opens and reveals files
    // through its desktop port.
    std::function<NLEProjectExporter::NLEExportResult(const ShootSession&, NLETarget, const std::filesystem::path&,
                                                      const NLEExportOptions&)>
        exportProject;
    std::function<std::optional<std::string>(NLETarget)> editorFor;
    std::function<std::filesystem::path(const ShootSession&, const std::filesystem::path&, double projectFPS)>
        writeReport;

    static DeskEngines standard();
};

}  // namespace orvane::app
