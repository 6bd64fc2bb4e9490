#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/AudioSpeechReport.h"
#include "model/CameraSlate.h"
#include "model/CullDecision.h"
#include "model/DirectorNote.h"
#include "model/FaceTrack.h"
#include "model/GateAlert.h"
#include "model/HumFinding.h"
#include "model/QualityFlag.h"
#include "model/RollTake.h"
#include "model/ShotBin.h"
#include "model/ShotMoment.h"
#include "model/TakeScoreBreakdown.h"
#include "model/TimelineSample.h"
#include "model/VisualQualityReport.h"
#include "platform/core/Base64.h"
#include "platform/core/Date.h"
#include "platform/core/JsonCodec.h"
#include "platform/core/Record.h"
#include "platform/core/Url.h"
#include "platform/core/Uuid.h"

namespace orvane {

// One camera clip of a shoot: where its media lies and how it was copied, what the probe and the
// analysis found, how it was binned, culled, trimmed and ranked, and what later steps attached to it.
struct VideoClip {
    Uuid id{};
    // Last path component, with extension.
    std::string fileName{};
    // The file on the card, or the file itself when a folder is analysed in place.
    Url sourceURL{};
    std::optional<Url> primaryCopyURL{};
    std::optional<Url> backupCopyURL{};
    // "/"-separated path below the card root; each copy lies at this path in its roll folder.
    std::string relativeCardPath{};
    std::string cardName{};
    std::string cameraLabel{};
    std::string codec{};
    std::int64_t width = 0;
    std::int64_t height = 0;
    double fps = 0;
    double duration = 0;
    std::string startTimecode{};
    std::int64_t fileSize = 0;
    Date captureDate{};
    // 16 lower-case hexadecimal digits, as the offload records it.
    std::optional<std::string> xxHash64{};
    std::optional<std::string> sha256{};
    // Where the media was found again after it moved.
    std::optional<Url> relinkedURL{};
    std::optional<bool> analysisPending{};
    bool primaryVerified = false;
    bool backupVerified = false;
    VisualQualityReport visual{};
    AudioSpeechReport audio{};
    std::vector<TimelineSample> samples{};
    std::vector<QualityFlag> flags{};
    ShotBin bin = ShotBin::interviews;
    CullDecision decision = CullDecision::unmarked;
    // 0 to 5; 0 when unrated.
    std::int64_t starRating = 0;
    double cleanIn = 0;
    double cleanOut = 0;
    std::optional<Uuid> takeGroupID{};
    // Counted from 1 within the take group.
    std::optional<std::int64_t> takeNumber{};
    // 1 is the best take.
    std::optional<std::int64_t> takeRank{};
    // 1 is the main track; alternates lie above it.
    std::int64_t assignedTrack = 0;
    std::optional<TakeScoreBreakdown> takeScore{};
    std::optional<std::string> thumbnailPath{};
    std::optional<std::vector<RollTake>> rollTakes{};
    std::optional<HumFinding> mainsHum{};
    // Absent: not checked; empty: checked and clean.
    std::optional<std::vector<GateAlert>> audioGateAlerts{};
    std::optional<std::vector<GateAlert>> videoGateAlerts{};
    std::optional<bool> hasMeasuredSize{};
    std::optional<double> measuredFPS{};
    std::optional<std::string> rollAudioIssue{};
    std::optional<CameraSlate> slate{};
    // A decoded movie of the same take, for media the program cannot decode itself.
    std::optional<Url> decodedCompanion{};
    std::optional<std::string> colorProfile{};
    // A ".cube" LUT file's contents; takes precedence over colorProfile.
    std::optional<Bytes> customLook{};
    std::optional<bool> lookDisabled{};
    std::optional<Url> dailyURL{};
    std::optional<std::string> dailyIssue{};
    std::optional<std::string> originalThumbnail{};
    std::optional<std::vector<std::string>> originalFilmstrip{};
    // Absent: never indexed; empty: indexed, no face kept.
    std::optional<std::vector<FaceTrack>> faceTracks{};
    std::optional<std::vector<ShotMoment>> shotMoments{};
    std::optional<std::vector<DirectorNote>> directorNotes{};
    std::vector<std::string> filmstripPaths{};

    // A clip as the ingest builds it: an empty relativeCardPath becomes fileName, and unless
    // cleanIn < cleanOut the clean range ends at duration. Values read from JSON skip these rules.
    static VideoClip make(VideoClip fields);

    // The best reachable copy: relinked, primary, backup (the first whose file exists), else the source.
    Url playbackURL() const;
    // A readable decoded companion, else playbackURL().
    Url viewingURL() const;
    // cleanOut - cleanIn, never negative.
    double cleanDuration() const noexcept;
    bool isGarbage() const noexcept;
    bool isBestTake() const noexcept;
    std::string verificationLabel() const;
    std::string resolutionLabel() const;
    std::string fpsLabel() const;
    std::string trimmedSummary() const;
    // The file name followed by what the slate says: "A001C003.MOV · Scene 12 · Take 3 · Roll A001".
    std::string editorialName() const;
    // The director's notes, then a fresh note at the slate's clap when one was confirmed.
    std::vector<DirectorNote> editorialNotes() const;

    static constexpr std::string_view recordName = "VideoClip";
    static constexpr auto fields() {
        return std::tuple{
            field("id", &VideoClip::id),
            field("fileName", &VideoClip::fileName),
            field("sourceURL", &VideoClip::sourceURL),
            field("primaryCopyURL", &VideoClip::primaryCopyURL),
            field("backupCopyURL", &VideoClip::backupCopyURL),
            field("relativeCardPath", &VideoClip::relativeCardPath),
            field("cardName", &VideoClip::cardName),
            field("cameraLabel", &VideoClip::cameraLabel),
            field("codec", &VideoClip::codec),
            field("width", &VideoClip::width),
            field("height", &VideoClip::height),
            field("fps", &VideoClip::fps),
            field("duration", &VideoClip::duration),
            field("startTimecode", &VideoClip::startTimecode),
            field("fileSize", &VideoClip::fileSize),
            field("captureDate", &VideoClip::captureDate),
            field("xxHash64", &VideoClip::xxHash64),
            field("sha256", &VideoClip::sha256),
            field("relinkedURL", &VideoClip::relinkedURL),
            field("analysisPending", &VideoClip::analysisPending),
            field("primaryVerified", &VideoClip::primaryVerified),
            field("backupVerified", &VideoClip::backupVerified),
            field("visual", &VideoClip::visual),
            field("audio", &VideoClip::audio),
            field("samples", &VideoClip::samples),
            field("flags", &VideoClip::flags),
            field("bin", &VideoClip::bin),
            field("decision", &VideoClip::decision),
            field("starRating", &VideoClip::starRating),
            field("cleanIn", &VideoClip::cleanIn),
            field("cleanOut", &VideoClip::cleanOut),
            field("takeGroupID", &VideoClip::takeGroupID),
            field("takeNumber", &VideoClip::takeNumber),
            field("takeRank", &VideoClip::takeRank),
            field("assignedTrack", &VideoClip::assignedTrack),
            field("takeScore", &VideoClip::takeScore),
            field("thumbnailPath", &VideoClip::thumbnailPath),
            field("rollTakes", &VideoClip::rollTakes),
            field("mainsHum", &VideoClip::mainsHum),
            field("audioGateAlerts", &VideoClip::audioGateAlerts),
            field("videoGateAlerts", &VideoClip::videoGateAlerts),
            field("hasMeasuredSize", &VideoClip::hasMeasuredSize),
            field("measuredFPS", &VideoClip::measuredFPS),
            field("rollAudioIssue", &VideoClip::rollAudioIssue),
            field("slate", &VideoClip::slate),
            field("decodedCompanion", &VideoClip::decodedCompanion),
            field("colorProfile", &VideoClip::colorProfile),
            field("customLook", &VideoClip::customLook),
            field("lookDisabled", &VideoClip::lookDisabled),
            field("dailyURL", &VideoClip::dailyURL),
            field("dailyIssue", &VideoClip::dailyIssue),
            field("originalThumbnail", &VideoClip::originalThumbnail),
            field("originalFilmstrip", &VideoClip::originalFilmstrip),
            field("faceTracks", &VideoClip::faceTracks),
            field("shotMoments", &VideoClip::shotMoments),
            field("directorNotes", &VideoClip::directorNotes),
            field("filmstripPaths", &VideoClip::filmstripPaths),
        };
    }
    friend bool operator==(const VideoClip& a, const VideoClip& b) { return sameFields(a, b); }
};

}  // namespace orvane

ORVANE_JSON_CODEC_EXTERN(orvane::VideoClip)
