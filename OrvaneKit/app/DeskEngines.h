#pragma once

#include "delivery/DirectorReviewRecords.h"
#include "model/FaceTrack.h"
#include "model/NLEExportOptions.h"
#include "model/NLETarget.h"
#include "model/RoughPlan.h"
#include "model/RoughSettings.h"
#include "model/ShootSession.h"
#include "model/ShotMoment.h"
#include "model/SyncMatch.h"
#include "model/VideoClip.h"
#include "model/VideoTechnicalMetadata.h"
#include "production/ScriptCoverage.h"
#include "platform/core/Error.h"
#include "platform/core/Url.h"
#include "platform/core/Uuid.h"
#include "platform/media/Image.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The engines the desk, edit and hand-off actions call, one narrow interface per kind of work.
// Every slow call runs off the UI thread, several at once: implementations keep no state between
// calls. Tests give scripted ones; `DeskEngines::standard()` binds the real engines.

// Recheck: measures sources again in place.
class SourceChecks {
public:
    virtual ~SourceChecks() = default;
    // A clip's source again (size, rate, gates, hum, sound issue), written into the clip.
    virtual void inspectSource(VideoClip& clip, const Url& source) const = 0;
    // One line per finding in the recorder files.
    virtual std::vector<std::string> recorderItems(const std::vector<Url>& files) const = 0;
};

// Faces and the people they belong to.
class PeopleIndex {
public:
    virtual ~PeopleIndex() = default;
    // A clip's face tracks; throws with the sentence shown for that clip.
    virtual std::vector<FaceTrack> scanFaces(const VideoClip& clip) const = 0;
    virtual void clusterPeople(ShootSession& shoot) const = 0;
};

// What a decoded companion movie says about itself.
struct CompanionMovie {
    double duration = 0;
    double fps = 0;
    int width = 0;
    int height = 0;
    // Its first frame, upright and within 640 × 640; nothing when none could be made.
    std::optional<media::Image> still{};
};
// A companion is whole and frame-matched: a finite duration, a positive rate and, for a clip of known
// duration, at most two of the movie's frames longer or shorter than the clip.
bool frameMatched(double clipDuration, const CompanionMovie& movie);

// Offline dailies: written, their slates read again, sent to Frame.io, and the director's selects
// coming back; a clip's look and its decoded companion.
class DailiesEngine {
public:
    virtual ~DailiesEngine() = default;
    // One daily movie of a clip for the offline review (ProRes, or H.264 that browsers play; timecode burnt in or not).
    virtual void writeDaily(const VideoClip& clip, const std::filesystem::path& to, bool proRes, bool stamp) const = 0;
    // The review page of the dailies in a folder; throws "No playable dailies were exported.".
    virtual void writeReviewPage(const ShootSession& shoot, const std::filesystem::path& folder) const = 0;
    // The director's selects of a feedback file applied to a shoot; throws the reader's sentence.
    virtual ShootSession applySelects(const std::string& bytes, const ShootSession& shoot) const = 0;
    // A slate read again from a clip's picture (the movie at the URL); nothing when none is readable.
    virtual std::optional<CameraSlate> readSlate(const Url& movie, double duration, double fps) const = 0;
    // Frame.io: sends a daily into a folder as `name`, the token used for this request alone; the
    // file's view URL when the service gives one. Throws the upload's sentence, or Cancelled.
    virtual std::optional<std::string> uploadDaily(const std::filesystem::path& daily, const std::string& name,
                                                   const Uuid& account, const Uuid& folder, const std::string& token,
                                                   const std::atomic<bool>& cancelled) const = 0;
    // The built-in look the camera metadata of a movie names, or nothing. Never throws.
    virtual std::optional<std::string> detectLook(const Url& movie) const = 0;
    // Opens a companion movie. Throws with the user's sentence ("Choose a decoded movie." without a
    // video track, or the reader's own).
    virtual CompanionMovie readCompanion(const std::filesystem::path& movie) const = 0;
};

// Director review: its media and its server.
class ReviewEngine {
public:
    virtual ~ReviewEngine() = default;
    // Writes a clip's preview into the folder unless there, returns its moments.
    virtual std::vector<ShotMoment> prepareReview(const VideoClip& clip, const std::filesystem::path& folder) const = 0;
    virtual std::shared_ptr<DeskReview> makeReview() const = 0;
    // The IPv4 address a phone on the same network reaches; nothing when there is none.
    virtual std::optional<std::string> localAddress() const = 0;
};

// Shot search: the clip's best moment for a description, with its score.
class ShotSearch {
public:
    virtual ~ShotSearch() = default;
    virtual std::optional<std::pair<ShotMoment, double>> matchShot(std::string_view description,
                                                                   const VideoClip& clip) const = 0;
};

// Sound sync and the camera files dropped for it.
class SyncEngine {
public:
    virtual ~SyncEngine() = default;
    // Camera clips against recorder files, at most one match per clip.
    virtual std::vector<SyncMatch> align(const std::vector<VideoClip>& clips, const std::vector<Url>& sounds) const = 0;
    virtual void exportSync(const ShootSession& shoot, const std::filesystem::path& to, const NLEExportOptions& options,
                            bool multicam) const = 0;
    // A dropped camera file's probe (throws when unreadable), and whether it holds a video track.
    virtual VideoTechnicalMetadata probe(const Url& file, std::string_view cardName) const = 0;
    virtual bool hasVideoTrack(const std::filesystem::path& file) const = 0;
};

// Scripts and their coverage.
class ScriptEngine {
public:
    virtual ~ScriptEngine() = default;
    // Coverage of a script line by clips (pure).
    virtual ProductionMedia::Coverage coverage(const ScriptLine& line, const std::vector<VideoClip>& clips) const = 0;
    // The text of a PDF, nothing when it has none.
    virtual std::optional<std::string> pdfText(const std::filesystem::path& file) const = 0;
    virtual void exportScriptCut(const ShootSession& board, const std::vector<VideoClip>& clips,
                                 const NLEExportOptions& options, const std::filesystem::path& to) const = 0;
};

// Takes and rough cuts: a continuous roll split into its takes, a shoot's rough-cut plan and its
// timeline files.
class CutEngine {
public:
    virtual ~CutEngine() = default;
    // A roll's measured rate, then its takes, sound alerts, hum and sound issue, set in place; never
    // throws for a failed scan, which it records in the clip.
    virtual void inspectRoll(VideoClip& clip, const Url& source) const = 0;
    // The plan of a shoot; throws orvane::Cancelled once `cancelled` says so.
    virtual RoughPlan roughCut(const ShootSession& shoot, const RoughSettings& settings, const NLEExportOptions& options,
                               const std::function<bool()>& cancelled) const = 0;
    // A plan's timeline files, written into a new folder inside the given one.
    virtual std::vector<Url> writeRoughCut(const RoughPlan& plan, const std::string& name,
                                           const NLEExportOptions& options, NLETarget target,
                                           const std::filesystem::path& folder) const = 0;
};

// Hand-off: the NLE projects of a shoot, the editor program that opens a target's projects
// (nothing when none is installed), the DIT report. The controller opens and reveals files
// through its desktop port.
class DeliveryEngine {
public:
    virtual ~DeliveryEngine() = default;
    virtual NLEProjectExporter::NLEExportResult exportProject(const ShootSession& shoot, NLETarget target,
                                                              const std::filesystem::path& folder,
                                                              const NLEExportOptions& options) const = 0;
    virtual std::optional<std::string> editorFor(NLETarget target) const = 0;
    virtual std::filesystem::path writeReport(const ShootSession& shoot, const std::filesystem::path& to,
                                              double projectFPS) const = 0;
};

// The desk's engines as the controller holds them. Copies share the engines; a background job
// keeps the one it calls alive.
struct DeskEngines {
    std::shared_ptr<const SourceChecks> recheck;
    std::shared_ptr<const PeopleIndex> people;
    std::shared_ptr<const DailiesEngine> dailies;
    std::shared_ptr<const ReviewEngine> review;
    std::shared_ptr<const ShotSearch> search;
    std::shared_ptr<const SyncEngine> sync;
    std::shared_ptr<const ScriptEngine> script;
    std::shared_ptr<const CutEngine> cuts;
    std::shared_ptr<const DeliveryEngine> delivery;

    static DeskEngines standard();
};

}  // namespace orvane::app
