/*
 * Builds shared test data for the model tests. minimalClip gives a clip with only the fields every
 * clip has. fullShoot starts from one of these and fills optional fields with boundary and unusual
 * values. It links the clip to the shoot's script line, take group, sync match and face track
 * through shared identifiers. TemporaryFolder creates a uniquely named directory and deletes it
 * when the object is destroyed.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/ShootSession.h"
#include "model/VideoClip.h"

namespace orvane::fixtures {

// A clip with only the fields every clip has.
inline VideoClip minimalClip(std::string fileName = "A001C001.mov") {
    // Each call draws a new random id, so two calls give clips with different ids. The source URL
    // is the file name appended to a fixed card folder.
    return VideoClip::make({.id = Uuid::random(),
                            .fileName = fileName,
                            .sourceURL = Url::fileURL("/media/card/" + fileName),
                            .cardName = "A001",
                            .cameraLabel = "Camera A",
                            .codec = "Apple ProRes 422",
                            .width = 1920,
                            .height = 1080,
                            .fps = 23.976,
                            .duration = 12.5,
                            .startTimecode = "01:00:00:00",
                            .fileSize = 1234,
                            .captureDate = Date{788918400},
                            .assignedTrack = 1});
}

// A shoot with every optional field present, every nested record and awkward values: accents composed
// and decomposed, quotes, emoji, control characters, a huge byte count and doubles that need 17 digits.
inline ShootSession fullShoot() {
    // Generated once so that the script line, take group, sync match and face track refer to the
    // same clip and person.
    const Uuid clipID = Uuid::random();
    const Uuid personID = Uuid::random();
    VideoClip clip = minimalClip("Caf\xC3\xA9 \"take\" \xF0\x9F\x8E\xAC.mov");
    clip.relativeCardPath = "PRIVATE/M4ROOT/CLIP/Cafe\xCC\x81 1.mov";
    // Overwrites the id minimalClip drew, so the clip matches clipID used in the cross-references
    // below.
    clip.id = clipID;
    clip.sourceURL = Url::fileURL("/media/A001 card/PRIVATE/M4ROOT/CLIP/Caf\xC3\xA9 1.mov");
    clip.primaryCopyURL = Url::fileURL("/dest/Shoot #1/A001/clip 100%.mov");
    clip.backupCopyURL = Url::fileURL("/backup/Shoot/A001/clip?.mov");
    // 0.1 + 0.2 gives 0.30000000000000004, not 0.3, so a round trip must keep every digit.
    clip.fps = 0.1 + 0.2;
    clip.duration = 1.0 / 3.0;
    // The largest 64-bit signed value, so any narrower or unsigned storage would overflow.
    clip.fileSize = 9223372036854775807;
    clip.captureDate = Date{788918400.123456789};
    clip.xxHash64 = "0123456789abcdef";
    // Sixty-four characters, the length of a hexadecimal SHA-256 digest.
    clip.sha256 = std::string(64, 'e');
    clip.relinkedURL = Url::fileURL("/relinked/clip.mov");
    clip.analysisPending = false;
    clip.primaryVerified = true;
    clip.visual.sceneLabels = {"sky", "outdoor", ""};
    clip.visual.meanLuma = 0.123456789012345678;
    clip.audio.hasAudioTrack = true;
    // The text holds an escaped quote, a backslash, a control character and a tab. The duration
    // 5e-324 is the smallest positive subnormal double.
    clip.audio.words = {TranscriptWord{.id = Uuid::random(), .text = "\"Hello\\\" \x01\t", .start = 1e-9,
                                       .duration = 5e-324, .confidence = 0.999999999999, .isFillerOrStumble = true}};
    clip.audio.crewComments = {CrewComment{.id = Uuid::random(), .timestamp = 3, .text = "print it \xF0\x9F\x91\x8D",
                                           .sentiment = CrewReactionSentiment::positive, .scoreDelta = 18}};
    clip.audio.speechStart = 0.0;
    // Negative zero equals 0.0 in comparisons, but it has its own sign bit, which a round trip may
    // drop.
    clip.audio.speechEnd = -0.0;
    // The largest finite double and the negated smallest normal double.
    clip.audio.clippedTimestamps = {1.7976931348623157e308, -2.2250738585072014e-308};
    // A negative face count, outside the values a real scan produces.
    clip.samples = {TimelineSample{.second = 0.5, .sharpness = 33.333333333333336, .faceCount = -7}};
    clip.flags = {QualityFlag::shaky, QualityFlag::visualAnalysisUnavailable};
    clip.bin = ShotBin::goldenHour;
    clip.decision = CullDecision::bestTake;
    clip.starRating = 5;
    clip.cleanIn = 0.25;
    clip.cleanOut = 0.3;
    clip.takeGroupID = Uuid::random();
    clip.takeNumber = 2;
    clip.takeRank = 1;
    clip.takeScore = TakeScoreBreakdown{.totalScore = 99.99999999999999, .rationale = "Clean \xC2\xB7 Fast"};
    clip.thumbnailPath = "/thumbs/x.jpg";
    clip.rollTakes = std::vector{RollTake{.id = Uuid::random(), .start = 1, .end = 2, .text = "go", .group = 0,
                                          .score = 1, .preferred = true}};
    clip.mainsHum = HumFinding{.hz = 60, .second = 2};
    // An optional holding an empty vector, which is distinct from an absent one.
    clip.audioGateAlerts = std::vector<GateAlert>{};
    clip.videoGateAlerts = std::vector{GateAlert{.title = "Frozen frames", .second = std::nullopt, .detail = ""}};
    clip.hasMeasuredSize = true;
    clip.measuredFPS = 23.976023976023978;
    clip.rollAudioIssue = "Audio scan incomplete \xC2\xB7 decode error";
    // Mixes an empty roll string, an absent clap and MOS set, so present-but-empty and absent
    // fields are both covered.
    clip.slate = CameraSlate{.scene = "4A", .take = "2", .roll = "", .observed = 0.75, .clap = std::nullopt,
                             .mos = true, .tail = false};
    clip.decodedCompanion = Url::fileURL("/companions/clip.mov");
    clip.colorProfile = "S-Log3";
    // Arbitrary bytes that include a zero byte and the value 255.
    clip.customLook = Bytes{'T', 'I', 'T', 'L', 'E', 0, 255, 10};
    clip.lookDisabled = true;
    clip.dailyURL = Url::fileURL("/dailies/clip.mov");
    // An empty string rather than no value.
    clip.dailyIssue = "";
    clip.originalThumbnail = "/thumbs/original.jpg";
    clip.originalFilmstrip = std::vector<std::string>{};
    clip.faceTracks = std::vector{FaceTrack{.id = Uuid::random(), .person = personID, .printData = {1, 2, 3, 4},
                                            .portrait = std::nullopt, .times = {0.5, 1.5}}};
    clip.shotMoments = std::vector{ShotMoment{.second = 1, .labels = {"sky"}}};
    clip.directorNotes = std::vector{DirectorNote{.id = Uuid::random(), .second = 2, .text = "circle", .circled = true}};
    clip.filmstripPaths = {"/strip/1.jpg", "/strip/2.jpg"};

    ShootSession shoot{.id = Uuid::random(), .name = "Jour \xC3\xA9t\xC3\xA9 \"B\" \xF0\x9F\x8E\xA5", .createdAt = Date{788918400}};
    shoot.scriptLines = std::vector{ScriptLine{.id = Uuid::random(), .text = "She opens the door.", .shot = true,
                                               .beat = "EXT. GARDEN", .approvedClip = clipID, .decision = "Covered",
                                               .reviewedClipIDs = std::vector{clipID}}};
    shoot.coverageSources = std::vector<Uuid>{};
    shoot.recorderFiles = std::vector{Url::fileURL("/sound/Day 1/T001.WAV")};
    shoot.recorderWarnings = std::vector<std::string>{"No timecode in T002.WAV"};
    // The second person has only an id, leaving its name at the default.
    shoot.people = std::vector{ShootPerson{.id = personID, .name = "Zo\xC3\xAB"}, ShootPerson{.id = Uuid::random()}};
    shoot.syncMatches = std::vector{SyncMatch{.clipID = clipID, .recorder = Url::fileURL("/sound/Day 1/T001.WAV"),
                                              .offset = -0.041666666666666664, .method = SyncMethod::waveform, .score = 0.7,
                                              .approved = true}};
    shoot.cardsOffloaded = {"A001", "B\xC3\xB6rse"};
    shoot.primaryDestinationName = "RAID";
    shoot.primaryDestinationUUID = "6F1D2A0C-8E1B-4B55-9A57-0C4E2D3B1A90";
    shoot.primaryDestinationPath = "/media/RAID";
    shoot.backupDestinationName = "Shuttle";
    // An empty UUID string beside a filled primary UUID.
    shoot.backupDestinationUUID = "";
    shoot.backupDestinationPath = "/media/Shuttle";
    // The second clip is minimal, so the shoot also holds a clip with no optional fields.
    shoot.clips = {clip, minimalClip("B002C003.mov")};
    // Dereferences takeGroupID, which was assigned above, so the group's id matches the clip's.
    shoot.takeGroups = {TakeGroup{.id = *clip.takeGroupID, .label = "Line 01", .canonicalLine = "hello",
                                  .clipIDs = {clipID}, .heroClipID = clipID, .averageDuration = 0.05,
                                  .hasCrewPraise = true}};
    shoot.totalBytesOffloaded = 9223372036854775807;
    shoot.peakThroughputMBps = 1234.5678901234567;
    shoot.mhlWrittenPaths = {"/dest/Shoot/A001/ascmhl/0001_A001_2026-01-01_000000Z.mhl"};
    shoot.cardVerifications = std::vector{CardVerification{.source = Url::fileURL("/media/A001 card"),
                                                           .primary = Url::fileURL("/dest/Shoot #1/A001"),
                                                           .backup = Url::fileURL("/backup/Shoot/A001"),
                                                           .files = 2,
                                                           .safe = false,
                                                           .reason = "Backup not verified.",
                                                           .recorderWarnings = std::vector<std::string>{}}};
    shoot.transcriptLocale = "en-US";
    shoot.safeToFormatVerified = false;
    return shoot;
}

// A folder of its own under the system's temporary folder, removed at the end of the test.
class TemporaryFolder {
public:
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's writable buffer. A
    // null result throws. canonical resolves symlinks in the temporary path so comparisons against
    // canonical paths match.
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-model-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = std::filesystem::canonical(pattern);
    }
    ~TemporaryFolder() {
        std::error_code ec;
        // Restores owner permissions first so remove_all can enter folders a test made read-only.
        // The error_code overloads keep the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is disabled so only one object ever removes the folder.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace orvane::fixtures
