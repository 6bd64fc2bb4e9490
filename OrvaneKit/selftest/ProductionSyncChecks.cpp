/*
 * Runs the production suite's sync groups in order, each feeding the next through files under
 * `root_` and through Run's fields. waveformChecks tests correlation on synthetic envelopes.
 * recorderChecks builds "Field recorder.wav" from the hero's own sound and stores the approved
 * match in `approvedMatch_`. timedRollCheck copies that WAV into a new TimedRoll folder next to a
 * timecoded movie, and lays out the card folders that multicamChecks offloads. dropCheck drives a
 * separate view model whose sync engine is counted by `dropWork_`, so that Run's destructor can
 * cancel it and wait for it. syncedExportChecks then exports `syncShoot_`, built from
 * `approvedMatch_`, and reads the XML back.
 */
#include "ingest/FolderAnalysis.h"
#include "ingest/IngestPipeline.h"
#include "ingest/SoundSync.h"
#include "platform/core/Error.h"
#include "platform/core/Date.h"
#include "platform/core/Uuid.h"
#include "platform/fs/FileContents.h"
#include "platform/xml/XmlDocument.h"
#include "production/SyncedCameraExport.h"
#include "selftest/ProductionSuite.h"
#include "selftest/RecorderWave.h"
#include "soundalign/ProductionSync.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <thread>

namespace orvane::selftest::production {

namespace {

// Makes exactly this folder: one that is already there, or a missing parent, is an error.
void makeFolder(const fs::path& folder) {
    // create_directory returns false when the folder already exists, and that case is reported as
    // EEXIST; a missing parent makes create_directory itself throw.
    if (!fs::create_directory(folder)) throw Error::posix(EEXIST, folder.string());
}

bool readableFile(const fs::path& file) {
    // The error_code overload makes a missing or unreachable path count as unreadable instead of
    // throwing; access then checks read permission.
    std::error_code ec;
    return fs::is_regular_file(file, ec) && ::access(file.c_str(), R_OK) == 0;
}

// The drop's sync engine with every call counted by the drop's work, so that the drop can be
// stopped and waited for; sound sync also stops between clips once the work is cancelled.
class CountedSync final : public app::SyncEngine {
public:
    // `inner` is the environment's own engine. It still serves probe, hasVideoTrack and
    // exportSync, while align goes to ProductionSync directly.
    CountedSync(std::shared_ptr<DropWork> work, std::shared_ptr<const app::SyncEngine> inner)
        : work_(std::move(work)), inner_(std::move(inner)) {}
    std::vector<SyncMatch> align(const std::vector<VideoClip>& clips, const std::vector<Url>& sounds) const override {
        // The cancel predicate holds its own copy of the shared pointer, so it never refers to a
        // destroyed DropWork. If the work is already cancelled, run throws Cancelled before
        // alignment starts.
        return work_->run([&] { return ProductionSync::align(clips, sounds, [work = work_] { return work->cancelled(); }); });
    }
    void exportSync(const ShootSession& shoot, const fs::path& to, const NLEExportOptions& options,
                    bool multicam) const override {
        // Export is passed through without going through DropWork, so cancelAndWait does not wait
        // for it.
        inner_->exportSync(shoot, to, options, multicam);
    }
    VideoTechnicalMetadata probe(const Url& file, std::string_view cardName) const override {
        return work_->run([&] { return inner_->probe(file, cardName); });
    }
    bool hasVideoTrack(const fs::path& file) const override {
        return work_->run([&] { return inner_->hasVideoTrack(file); });
    }

private:
    std::shared_ptr<DropWork> work_;
    std::shared_ptr<const app::SyncEngine> inner_;
};

std::optional<Url> first(const std::optional<std::vector<Url>>& urls) {
    // Gives nothing both when there is no list and when the list is empty; otherwise gives the
    // first URL.
    if (!urls || urls->empty()) return std::nullopt;
    return urls->front();
}

// An FCPXML time ("1001/24000s") in seconds; nothing unless it holds exactly two numbers.
std::optional<double> rationalSeconds(std::string text) {
    if (text.empty()) return std::nullopt;
    // Drops the last character, whichever it is, which is the unit "s" in a well-formed time.
    text.pop_back();
    std::vector<double> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        // When no further '/' is found, npos is clamped to the end, so the last piece runs to the
        // end of the text. A trailing '/' leaves an empty piece, which is skipped.
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string piece = text.substr(start, end - start);
        if (!piece.empty()) {
            char* stop = nullptr;
            const double value = std::strtod(piece.c_str(), &stop);
            // Only pieces that parse completely are counted. For "1001/24000s" this gives 1001 and
            // 24000, so 1001 / 24000 ≈ 0.0417 s; "5s" gives one number and so nothing.
            if (stop == piece.c_str() + piece.size()) numbers.push_back(value);
        }
        start = end + 1;
    }
    if (numbers.size() != 2) return std::nullopt;
    return numbers[0] / numbers[1];
}

}  // namespace

void Run::waveformChecks() {
    std::vector<float> signal;
    // A fixed seed makes the noise the same on every run. Each value is the top 16 bits of the
    // state scaled into [0, 1).
    std::uint32_t state = 7251;
    for (int i = 0; i < 220; ++i) {
        state = state * 1664525u + 1013904223u;
        signal.push_back(static_cast<float>(static_cast<double>(state >> 16) / 65536.0));
    }
    // The signal sits after 53 zero values and before 27 more, 300 in all. The check expects those
    // 53 values to read as a 0.53 s offset (one value per 10 ms), and the swapped arguments as
    // -0.53.
    std::vector<float> recorder(53, 0.0f);
    recorder.insert(recorder.end(), signal.begin(), signal.end());
    recorder.insert(recorder.end(), 27, 0.0f);

    const auto forward = ProductionSync::correlation(signal, recorder);
    const auto backward = ProductionSync::correlation(recorder, signal);
    check_("Waveform sync resolves positive and negative recorder offsets",
           forward && forward->clear && forward->offset == 0.53 && backward && backward->offset == -0.53);

    // Two copies of the recorder place the signal at values 53 and 353, so there are two equal
    // peaks and the result must not be clear.
    std::vector<float> repeatedRecorder = recorder;
    repeatedRecorder.insert(repeatedRecorder.end(), recorder.begin(), recorder.end());
    const auto repeated = ProductionSync::correlation(signal, repeatedRecorder);
    bool refused = repeated && !repeated->clear;
    // An all-zero signal must give no correlation at all. It is only tried once the repeated case
    // was refused.
    if (refused) refused = !ProductionSync::correlation(std::vector<float>(220, 0.0f), recorder);
    check_("Repeated and silent audio cannot silently approve a sync", refused);
}

void Run::recorderChecks() {
    // A missing playback path becomes an empty string.
    const auto heroEnvelope = ProductionSync::envelope(hero_.playbackURL().path().value_or(std::string()), 0, std::nullopt);
    // Fifty zero values put 0.5 s of silence ahead of the hero's sound, which is the 0.5 s offset
    // the check expects.
    std::vector<float> envelope(50, 0.0f);
    envelope.insert(envelope.end(), heroEnvelope.begin(), heroEnvelope.end());
    const fs::path recorder = root_ / "Field recorder.wav";
    writeRecorderWave(recorder, envelope);
    const auto start = ProductionSync::bwfStart(recorder);
    const auto matches = ProductionSync::align({hero_}, {Url::fileURL(recorder.string())});

    // 3600 s is the time reference that writeRecorderWave stores: 28,800,000 samples / 8000 Hz.
    check_("Broadcast WAV timestamp is read from the sample clock", start && *start == 3600);
    check_("A decoded movie and external WAV align without fabricated timecode",
           !matches.empty() && matches.front().method == SyncMethod::waveform && std::abs(matches.front().offset - 0.5) <= 0.02);
    // Later groups build on `approvedMatch_`, so the run stops here rather than going on with an
    // empty match. The match is marked approved by hand, because the export groups need an
    // approved one.
    if (matches.empty()) throw Error::failure("Missing decoded sound match.");
    approvedMatch_ = matches.front();
    approvedMatch_.approved = true;
}

void Run::timedRollCheck() {
    const fs::path roll = root_ / "TimedRoll";
    // The folder must not exist yet. The copy below depends on recorderChecks having written
    // "Field recorder.wav".
    makeFolder(roll);
    fs::copy_file(root_ / "Field recorder.wav", roll / "Recorder.wav");
    writeTimedMovie(hero_.playbackURL().path().value_or(std::string()), roll / "Camera B.mov");

    const ShootSession fixture = IngestPipeline::analyzeFolderInPlace({.folderURL = roll,
                                                                       .shootName = "Sync fixture",
                                                                       .enableOnDeviceSpeech = false,
                                                                       .transcriptLocale = "en-US",
                                                                       .thumbnailsDirectory = root_ / "Offline",
                                                                       .onTelemetry = [](const IngestPipeline::Telemetry&) {},
                                                                       .onClipReady = [](const VideoClip&) {}});
    // A roll without recorder files aligns against an empty list.
    const auto matches = ProductionSync::align(fixture.clips, fixture.recorderFiles.value_or(std::vector<Url>{}));
    check_("Ingest discovers the sound roll and aligns real camera timecode with Broadcast WAV",
           fixture.recorderFiles && fixture.recorderFiles->size() == 1 && !matches.empty() &&
               matches.front().method == SyncMethod::embeddedTimecode && matches.front().approved &&
               std::abs(matches.front().offset - 0.5) < 0.0001);

    // Lays out the two card roots and the destination that multicamChecks offloads. "Camera A.mov"
    // is a copy of the same timed movie, so both cameras should sync at the same 0.5 s.
    fs::create_directories(root_ / "Dailies SSD");
    makeFolder(root_ / "Second camera card");
    fs::copy_file(roll / "Camera B.mov", root_ / "Second camera card" / "Camera A.mov");
}

void Run::multicamChecks() {
    IngestPipeline::OffloadRequest params;
    IngestPipeline::Relays relays;
    params.cardRoots = {root_ / "Second camera card", root_ / "TimedRoll"};
    params.shootName = "Multicam";
    params.primaryDestination = root_ / "Dailies SSD";
    params.settings.writeASCMHL = false;
    params.settings.verifyReadBack = true;
    params.settings.enableOnDeviceSpeech = false;
    params.settings.transcriptLocale = "en-US";
    params.settings.analyzeDuringCopy = true;
    params.dailyFormat = IngestPipeline::DailyCodec::hevc;
    params.burnTimecode = true;
    params.thumbnailsDirectory = root_ / "Offline";
    relays.onTelemetry = [](const IngestPipeline::Telemetry&) {};
    relays.onClipReady = [](const VideoClip&) {};
    const ShootSession shoot = IngestPipeline::runOffloadAndAnalyze(params, relays);

    const auto recorder = first(shoot.recorderFiles);
    // Every clip id must appear among the matches, and every match must be approved against the
    // landed recorder at 0.5 s. Checking the two sets as equal rejects both missing and extra
    // clips.
    bool bothSynced = shoot.clips.size() == 2 && shoot.syncMatches.has_value();
    if (bothSynced) {
        std::set<Uuid> matched;
        std::set<Uuid> clips;
        for (const auto& match : *shoot.syncMatches) matched.insert(match.clipID);
        for (const auto& clip : shoot.clips) clips.insert(clip.id);
        bothSynced = matched == clips && std::ranges::all_of(*shoot.syncMatches, [&](const SyncMatch& match) {
                         return match.approved && recorder && match.recorder == *recorder &&
                                std::abs(match.offset - 0.5) < 0.001;
                     });
    }
    check_("Both camera cards sync during offload to the same landed Broadcast WAV", bothSynced);

    bool gates = std::ranges::all_of(shoot.clips, [](const VideoClip& clip) {
        // Both gate alert lists must be present, even if empty, on every clip. The recorder
        // warning is only looked for when they are.
        return clip.videoGateAlerts.has_value() && clip.audioGateAlerts.has_value();
    });
    if (gates)
        gates = shoot.recorderWarnings && std::ranges::any_of(*shoot.recorderWarnings, [](const std::string& warning) {
                    return warning.find("Single-channel audio") != std::string::npos;
                });
    check_("Analyzed offload retains completed picture, audio and recorder gate checks", gates);

    const SyncMatch* firstMatch = shoot.syncMatches && !shoot.syncMatches->empty() ? &shoot.syncMatches->front() : nullptr;
    check_("Analyzed offload syncs the camera and retains the landed recorder path",
           firstMatch && firstMatch->approved && recorder && firstMatch->recorder == *recorder &&
               *recorder != Url::fileURL((root_ / "TimedRoll" / "Recorder.wav").string()));

    bool delivered = false;
    // Only the first clip's daily is looked at, and its review page must sit in the same folder.
    if (!shoot.clips.empty() && shoot.clips.front().dailyURL) {
        const fs::path daily = shoot.clips.front().dailyURL->path().value_or(std::string());
        delivered = readableFile(daily) && readableFile(daily.parent_path() / "Review.html");
    }
    check_("An analyzed offload writes the daily and a portable review page on the destination", delivered);
}

void Run::dropCheck() {
    UiDispatcher& ui = *reporter_.mainLoop();
    dropWork_ = std::make_shared<DropWork>();
    app::Environment environment = dropEnvironment_.environment(*catalog_, ui);
    // Wraps the environment's own engine so that every drop call is counted by the same DropWork
    // that Run's destructor cancels.
    environment.desk.sync = std::make_shared<CountedSync>(dropWork_, environment.desk.sync);

    const fs::path roll = root_ / "TimedRoll";
    // The folder and "Camera B.mov" inside it name the same movie twice, which is why the check
    // expects a single clip.
    std::vector<Url> drop{Url::fileURL(roll.string()), Url::fileURL((roll / "Camera B.mov").string()),
                          Url::fileURL((roll / "Recorder.wav").string())};
    onMain([&] {
        dropModel_ = std::make_shared<app::OrvaneViewModel>(std::move(environment));
        dropModel_->addSyncMedia(std::move(drop));
    });

    // Polls the model on the main loop every 10 ms for up to 15 s. When the deadline passes, the
    // session is checked in whatever state it has reached.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        bool done = false;
        onMain([&] { done = !dropModel_->isRunningPipeline() && !dropModel_->backgroundOperation(); });
        if (done || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ShootSession shoot;
    onMain([&] { shoot = dropModel_->session(); });

    check_("Dropping loose camera files and a roll folder deduplicates and syncs in place",
           shoot.clips.size() == 1 && shoot.recorderFiles && shoot.recorderFiles->size() == 1 &&
               !shoot.clips.front().primaryCopyURL && !shoot.safeToFormatVerified && shoot.syncMatches &&
               !shoot.syncMatches->empty() && shoot.syncMatches->front().approved);
}

void Run::syncedExportChecks() {
    // The catalog keeps each clip id in one shoot, and the review shoot there already holds the
    // hero: this shoot's hero camera is the same take under an id of its own, its match following it.
    VideoClip heroCamera = hero_;
    heroCamera.id = Uuid::random();
    SyncMatch heroMatch = approvedMatch_;
    heroMatch.clipID = heroCamera.id;
    SyncMatch secondMatch = approvedMatch_;
    secondMatch.clipID = second_.id;
    // The second camera's match is moved to 0.25 s, so the Premiere export must place it 15 frames
    // in at 60 fps (0.25 × 60).
    secondMatch.offset = 0.25;
    VideoClip copyOnly = second_;
    // Zero fps and duration, with analysis pending, make the exporter measure the copy-only clip's
    // length itself.
    copyOnly.fps = 0;
    copyOnly.duration = 0;
    copyOnly.analysisPending = true;
    syncShoot_ = ShootSession{.id = Uuid::random(),
                              .name = "Two camera sync",
                              .createdAt = Date::now(),
                              .recorderFiles = std::vector{Url::fileURL((root_ / "Field recorder.wav").string())},
                              .syncMatches = std::vector{heroMatch, secondMatch},
                              .clips = {heroCamera, copyOnly}};

    const NLEExportOptions finalCut{.sequenceFPS = 23.976, .handleFrames = 0, .sequenceWidth = 3840, .sequenceHeight = 2160};
    const NLEExportOptions premiere{.sequenceFPS = 60.0, .handleFrames = 0, .sequenceWidth = 1280, .sequenceHeight = 2160};

    const fs::path fcpxml = root_ / "Synced.fcpxml";
    ProductionSync::exportSequence(syncShoot_, fcpxml, finalCut, false);
    const XmlDocument lanesDocument = XmlDocument::parse(FileSystem::readContents(fcpxml));
    const auto lanes = lanesDocument.select("//spine/gap/asset-clip/@lane");
    const auto durations = lanesDocument.select("//spine/gap/asset-clip[@lane='2']/@duration");
    check_("Synced sequence exports separate camera lanes and recorder audio",
           std::set<std::string>(lanes.begin(), lanes.end()) == std::set<std::string>{"-1", "1", "2"});
    const auto measured = durations.empty() ? std::nullopt : rationalSeconds(durations.front());
    check_("Copy-only camera media exports at its measured duration",
           measured && std::abs(*measured - second_.duration) < 1 / 23.976);

    const fs::path xmeml = root_ / "Synced.xml";
    ProductionSync::exportSequence(syncShoot_, xmeml, premiere, false);
    const XmlDocument premiereDocument = XmlDocument::parse(FileSystem::readContents(xmeml));
    const auto video = premiereDocument.select("/xmeml/sequence/media/video/track/clipitem");
    const auto audio = premiereDocument.select("/xmeml/sequence/media/audio/track/clipitem");
    bool offsets = video.size() == 2 && audio.size() == 1;
    try {
        if (offsets) {
            const auto start = premiereDocument.select("(/xmeml/sequence/media/video/track/clipitem)[2]/start");
            // The second video clip item must start at 15, the 0.25 s offset at the 60 fps
            // timebase checked next.
            offsets = !start.empty() && start.front() == "15";
        }
        if (offsets) {
            const auto timebase = premiereDocument.select("/xmeml/sequence/rate/timebase");
            offsets = !timebase.empty() && timebase.front() == "60";
        }
    } catch (const std::exception&) {
        offsets = false;
    }
    check_("Premiere sync export preserves camera offsets and recorder track", offsets);
}

}  // namespace orvane::selftest::production
