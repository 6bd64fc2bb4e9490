#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "analysis/AudioAndSpeechAnalyzer.h"
#include "analysis/VisualAnalyzerClip.h"
#include "catalog/ShootCatalog.h"
#include "dailies/ProxyWriter.h"
#include "ingest/SidecarCue.h"
#include "model/CardVerification.h"
#include "model/ShootSession.h"
#include "model/SyncMatch.h"
#include "model/VideoClip.h"
#include "model/VideoTechnicalMetadata.h"
#include "offload/CardEntry.h"
#include "offload/CopyAndVerify.h"
#include "offload/OffloadJob.h"
#include "offload/OffloadSettings.h"
#include "offload/SafeToFormatVerdict.h"
#include "platform/concurrency/AsyncSemaphore.h"
#include "platform/core/Url.h"
#include "platform/disks/DiskRoots.h"

// Cards in, an analysed, ranked and catalogued shoot out: the cards are copied one after another
// while each landed video is analysed on a pool below the copy's priority, at most three at once.
namespace orvane::IngestPipeline {

// Live progress of a run; each record stands on its own. The file and byte counts are those of the
// whole run, every card queued (or of the folder analysed in place): a file counts as copied once
// it is in its roll on every destination, and the bytes go on while a file is copied. The clip
// counts are those of the card being copied.
struct Telemetry {
    std::string stage{};
    std::string currentFile{};
    std::int64_t filesCopied = 0;
    std::int64_t totalFiles = 0;
    std::int64_t clipsAnalyzed = 0;
    std::int64_t totalVideos = 0;
    std::int64_t bytesCopied = 0;
    std::int64_t totalBytes = 0;
    // Megabytes of 2^20 bytes per second.
    double throughputMBps = 0;
    std::int64_t activeDecoders = 0;
    // The sentence of the failure the run ends with, once it is known (empty until then): the clips
    // already copied are still being analysed, and the run ends when they are.
    std::string failure{};

    friend bool operator==(const Telemetry&, const Telemetry&) = default;
};

// The stage text of a landed clip's record.
inline constexpr const char* kAnalyzingStage = "Analyzing frames & audio in RAM";

// ---- Single-clip analysis ----------------------------------------------------------------------

struct AnalyzeSingleVideoParams {
    // The file read and measured.
    std::filesystem::path file{};
    // The clip as its copy describes it: where it came from and was copied, below which card
    // root, its checksums and their verification. The analysed clip keeps these as they are.
    VideoClip copy{};
    // During a card offload, the clip's file on the card: searched too for a cue and camera
    // sidecars. Absent for a clip analysed later or in place.
    std::optional<std::filesystem::path> cardFile{};
    std::filesystem::path thumbnailsDirectory{};
    bool enableOnDeviceSpeech = false;
    std::string transcriptLocale = "en-US";
    // The clip's id, which also names its thumbnails; absent: a fresh one.
    std::optional<Uuid> clipID{};
};

// What the probe and the two heavy analysers found, before anything is merged.
struct Measured {
    VideoTechnicalMetadata metadata{};
    VisualAnalyzer::AnalysisOutput picture{};
    AudioAndSpeechAnalyzer::AudioAnalysisOutput sound{};
};

// The clip from the measurements and the optional cue: transcript redone from the cue, sound merged
// into the picture timeline, flags joined, clean range, cue overrides, bin, first cull. Pure apart
// from the bin rules' local time.
VideoClip composeClip(const AnalyzeSingleVideoParams& params, const Uuid& id, const Measured& measured,
                      const std::optional<SidecarCue>& cue);

// Each sample takes the sound of the per-second entry nearest to it (the earlier of two equally
// near); unchanged when there are none.
void mergeSound(std::vector<TimelineSample>& samples, const std::vector<AudioAndSpeechAnalyzer::PerSecondAudio>& perSecond);

// The picture flags, then each sound flag not already among them.
std::vector<QualityFlag> mergeFlags(const std::vector<QualityFlag>& visual, const std::vector<QualityFlag>& audio);

// One video file into a complete clip: probe, picture and sound in parallel, the sidecar cue, the
// merged timeline, bin and cull, then look, slate and picture gate beside the roll split, and the
// thumbnails through the clip's look. Never fails; writes only thumbnails named by the new id.
VideoClip analyzeSingleVideo(const AnalyzeSingleVideoParams& params);
// The clip as its copy describes it (id, names, places, checksums), before any measuring.
VideoClip copiedClip(const AnalyzeSingleVideoParams& params);

// What a copy record says of a clip, as the clip stores it: places, relative path (as the record
// has it), card name, checksums and their verification.
VideoClip copyOf(const OffloadEngine::CopiedFileRecord& record, const std::string& cardName);

// The clip of a video stored without analysis, waiting for deferred analysis.
VideoClip pendingClip(const OffloadEngine::CopiedFileRecord& record, const std::string& cardName);

// ---- Coordination ------------------------------------------------------------------------------

// The landed-clip tasks of one card and the clips they finished.
class ConcurrentCollector {
public:
    // Registers a task's future result; called from the copy thread, once per landed video.
    void addTask(std::shared_future<VideoClip> task);
    // Records a finished clip; returns how many clips are finished now.
    std::int64_t record(const VideoClip& clip);
    // The values of the tasks registered so far, in registration order, once each has finished.
    std::vector<VideoClip> waitAll();

    // A task passed the semaphore: the active count after this task's increment.
    std::int64_t began();
    // A task is done decoding: the active count goes down by one, never below 0.
    void ended();

    std::int64_t activeCount() const;
    std::vector<VideoClip> completedClips() const;

private:
    mutable std::mutex lock_;
    std::vector<std::shared_future<VideoClip>> tasks_;
    std::vector<VideoClip> completedClips_;
    std::int64_t activeCount_ = 0;
};

// How far the run's copy has come, as its last report said, and the failure it ends with once one
// is known: a landed clip's record carries these, so that it never claims more than has landed.
class CopyProgress {
public:
    struct Counts {
        std::int64_t filesCopied = 0;
        std::int64_t totalFiles = 0;
        std::int64_t bytesCopied = 0;
        std::int64_t totalBytes = 0;
    };
    void update(const Counts& counts);
    Counts latest() const;
    // The first failure told stays.
    void fail(const std::string& sentence);
    std::optional<std::string> failure() const;

private:
    mutable std::mutex lock_;
    Counts counts_;
    std::optional<std::string> failure_;
};

// The sound-sync matches found while the cards copy, in the order found.
class LandingMatches {
public:
    void append(SyncMatch match);
    std::vector<SyncMatch> items() const;

private:
    mutable std::mutex mutex_;
    std::vector<SyncMatch> items_;
};

// Writes one daily movie; ProxyWriter::write unless a test says otherwise.
using DailyWriter = std::function<void(const VideoClip& clip, const std::filesystem::path& to, const ProxyWriter::Options&)>;
// Analyses one landed clip; analyzeSingleVideo unless a test says otherwise.
using ClipAnalyzer = std::function<VideoClip(const AnalyzeSingleVideoParams&)>;
// Matches one clip against the recorders; ProductionSync::align unless a test says otherwise.
using ClipAligner = std::function<std::vector<SyncMatch>(const std::vector<VideoClip>&, const std::vector<Url>&)>;

// The codec of the dailies written while clips land. ProRes 422 Proxy comes with an HEVC ".mp4" companion.
enum class DailyCodec { proResProxy, hevc };

// The stored daily setting: "Off" writes none, "ProRes Proxy" ProRes, any other name HEVC.
inline constexpr const char* kNoDailyFormat = "Off";
inline constexpr const char* kProResDailyFormat = "ProRes Proxy";
inline std::optional<DailyCodec> dailyCodec(std::string_view setting) {
    if (setting == kNoDailyFormat) return std::nullopt;
    return setting == kProResDailyFormat ? DailyCodec::proResProxy : DailyCodec::hevc;
}

// ---- The run -----------------------------------------------------------------------------------

// How far the analysis threads lower their priority below the copy's: the card must keep
// streaming while clips are measured.
inline constexpr int kAnalysisNiceness = 5;

// Test seams of a run; every one defaults to the real thing.
struct RunSeams {
    ClipAnalyzer analyze{};
    ClipAligner align{};
    DailyWriter writeDaily{};
    std::function<void(const ShootSession&, const std::filesystem::path&)> writeReviewPage{};
    // Where the safe-to-format verdict finds physical disks.
    OffloadEngine::PhysicalDiskLookup physicalDisk{};
    // How many landed clips are analysed at once.
    std::int64_t analysisLimit = 3;
};

// One offload and analysis of camera cards, as the controller asks for it. Every file is a path;
// a journal's URLs are read once, by `of`.
struct OffloadRequest {
    // Camera cards (or any media folders), copied in this order.
    std::vector<std::filesystem::path> cardRoots{};
    std::string shootName{};
    std::filesystem::path primaryDestination{};
    std::optional<std::filesystem::path> backupDestination{};
    OffloadSettings settings{};
    // Absent: no dailies.
    std::optional<DailyCodec> dailyFormat{};
    bool burnTimecode = false;
    // The run's journal; a journaled run locks it, saves the shoot and removes the journal itself.
    std::optional<OffloadJob> job{};
    // Where a journaled run saves; required with a job (std::invalid_argument otherwise, before anything is touched).
    ShootCatalog* catalog = nullptr;
    std::filesystem::path thumbnailsDirectory{};
    // Where the job's folders and the destinations' volumes are looked up.
    DiskRoots roots{};

    // The run a journal records (its cards, destinations and switches, and the journal itself) on
    // top of the settings the journal does not hold. Throws orvane::Error when one of its URLs
    // names no file path.
    static OffloadRequest of(const OffloadJob& job, OffloadRequest settings);
};

// What a run reports while it works. Called from background threads, several at once.
struct Relays {
    std::function<void(const CardVerification&)> onCardVerified{};  // empty: not reported
    std::function<void(const Telemetry&)> onTelemetry{};
    std::function<void(const VideoClip&)> onClipReady{};
    std::function<bool()> isCancelled{};
    // A destination the copy found unusable (gone, read-only, refusing writes, not answering), with
    // the reason in words: told as soon as the copy fails on it, before the run ends.
    std::function<void(const std::filesystem::path& destination, const std::string& reason)> onDestinationUnusable{};
};

// Everything one landed-clip task is handed: the run it lands in, which outlives its tasks, the
// card it comes from, and its own copy record.
struct LandedClip {
    const OffloadRequest* request = nullptr;
    const Relays* relays = nullptr;
    const RunSeams* seams = nullptr;
    AsyncSemaphore* semaphore = nullptr;
    LandingMatches* landingMatches = nullptr;
    // The recorder files of every card, matched against the clip.
    const std::vector<Url>* recorderSounds = nullptr;
    std::filesystem::path reviewFolder{};

    ConcurrentCollector* collector = nullptr;
    // The card's copy as it stands; without one, nothing counts as copied yet.
    const CopyProgress* progress = nullptr;
    std::string cardName{};
    std::int64_t cardFileCount = 0;
    std::int64_t cardVideoCount = 0;

    OffloadEngine::CopiedFileRecord record{};
};

// The body of a landed-clip task: permit, analysis, sync, daily, record, report, permit back (on
// every path). Never fails: a sync error leaves the clip unmatched, a daily failure becomes its
// `dailyIssue`. A daily that cannot be completed leaves no file of its own behind. A clip whose copy
// went away with its drive while it was measured is not blamed for what could not be read: it stays
// as its copy describes it, waiting for analysis, with no finding, sync or daily.
VideoClip landClip(const LandedClip& task);

// Offloads the cards one after another, analysing each landed video during the copy when asked,
// then sorts the clips, ranks retakes, attaches the sound-sync matches, writes the review page
// when dailies were made, clusters faces, and for a journaled run saves the shoot and removes the
// journal. Blocks the calling thread; no relay runs after it returns. Throws orvane::Cancelled
// when cancelled, and the errors of the catalog, the job, the card scan and the offload unchanged;
// nothing is saved then and the journal stays for a resume.
ShootSession runOffloadAndAnalyze(const OffloadRequest& request, const Relays& relays = {}, const RunSeams& seams = {});

// Capture order: by date, equal dates by file name in natural order (C2 before C10).
void sortClips(std::vector<VideoClip>& clips);

}  // namespace orvane::IngestPipeline

namespace orvane {
// The name the controller knows the progress record by.
using IngestTelemetry = IngestPipeline::Telemetry;
}  // namespace orvane
