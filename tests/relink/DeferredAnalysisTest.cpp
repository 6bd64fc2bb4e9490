/*
 * Tests analyzeDeferred, which finishes the shoot's clips marked analysisPending and ranks the
 * takes again. For each pending clip it hands a readable copy to the ClipAnalyzer in the options,
 * then merges the new analysis with what the pending clip already carried. FakeAnalysis records
 * every request in call order and returns a fixed clip whose transcript and scores come from a
 * per-file Finding, so a test can check both which file was read and which fields survived the
 * merge. The tests cover carried and replaced fields, a companion file against its camera file, a
 * clip with no readable copy, the points where a cancel is seen, and image naming under the real
 * analysis.
 */
#include "ingest/FolderAnalysis.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/media/MovieWriter.h"
#include "support/FileUrl.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

namespace orvane::IngestPipeline {
namespace {

namespace fs = std::filesystem;
using testing::randomBytes;
using testing::TempFolder;
using testing::urlOf;
using testing::writeFile;

// The two scripted lines: the clips that share a line are expected to form one take group, which
// gives the two groups checked in the first test.
const std::string lineX = "We engineered this cinema lens from a single billet of optical glass";
const std::string lineY = "Every frame of this commercial feels alive under the studio lights";

// What the analysis of a file finds, by the analysed file's name.
struct Finding {
    std::string line;
    double score = 50;  // vocal, eye-line and energy scores alike
};

// Stands in for the single-clip analysis.
struct FakeAnalysis {
    std::map<std::string, Finding> findings;
    // Requests in the order the analyzer was called; tests index it to tell the first pending clip
    // from the second.
    std::vector<AnalyzeSingleVideoParams> asked;
    // Optional hook run at the end of each analysis; the cancel test uses it to raise the cancel
    // flag once enough clips have been analysed.
    std::function<void()> afterEach{};
    // The returned analyzer captures this, so the FakeAnalysis must outlive every analyzeDeferred
    // call that uses it.
    ClipAnalyzer analyzer() {
        return [this](const AnalyzeSingleVideoParams& p) {
            asked.push_back(p);
            // Starts from copiedClip of the request, then overwrites the fields a real analysis
            // would detect.
            VideoClip clip = copiedClip(p);
            clip.codec = "H.264";
            clip.width = 64;
            clip.height = 36;
            clip.duration = 4;
            clip.captureDate = Date{1000};
            // operator[] inserts a default Finding for a file not listed, so such a file analyses
            // with an empty line and every score at 50.
            const Finding f = findings[clip.fileName];
            clip.audio.transcript = f.line;
            clip.audio.talentLineTranscript = f.line;
            clip.audio.vocalConfidenceScore = f.score;
            clip.visual.eyeLineStabilityScore = f.score;
            clip.visual.facialEnergyScore = f.score;
            clip.visual.technicalScore = f.score;
            clip.bin = ShotBin::wide;
            clip.decision = CullDecision::keep;
            // These detected values differ from what P1 carries, so the test can tell kept fields
            // from new ones: d1 keeps "S-Log3 S-Gamut3.Cine" while d2, which carried none, gets
            // "Detected Look".
            clip.colorProfile = "Detected Look";
            clip.slate = CameraSlate{.scene = "9", .take = "9", .roll = "Z9"};
            // Named after the clip's id, so the thumbnail check on d1 shows that the analysis ran
            // under the pending clip's own id.
            clip.thumbnailPath = (p.thumbnailsDirectory / (clip.id.text() + "-thumb.jpg")).string();
            // Runs after the request was recorded, so asked.size() already counts this call when
            // the hook reads it.
            if (afterEach) afterEach();
            return VideoClip::make(clip);
        };
    }
};

// An analysed clip as a shoot holds it: already ranked once, possibly marked by the user.
VideoClip analysedClip(const std::string& name, const std::string& line, double score) {
    VideoClip clip;
    clip.id = Uuid::random();
    clip.fileName = name;
    clip.sourceURL = Url::fileURL("/Volumes/CARD/" + name);
    clip.relativeCardPath = name;
    clip.cardName = "CARD";
    clip.duration = 4;
    clip.cleanOut = 4;
    clip.captureDate = Date{1000};
    clip.audio.transcript = line;
    clip.audio.talentLineTranscript = line;
    clip.audio.vocalConfidenceScore = score;
    clip.visual.eyeLineStabilityScore = score;
    clip.visual.facialEnergyScore = score;
    clip.visual.technicalScore = score;
    return clip;
}

// Carries only a placeholder codec, the pending flag and a card source under card/CARD; callers
// add copy URLs and write files to choose which copy is readable.
VideoClip pendingClip(const std::string& name, const fs::path& card) {
    VideoClip clip;
    clip.id = Uuid::random();
    clip.fileName = name;
    clip.sourceURL = urlOf(card / "CARD" / name);
    clip.relativeCardPath = "CLIP/" + name;
    clip.cardName = "CARD";
    clip.codec = "Pending analysis";
    clip.captureDate = Date{1000};
    clip.analysisPending = true;
    return clip;
}

TEST(DeferredAnalysis, FinishesPendingClipsAndKeepsWhatTheyCarried) {
    TempFolder temp;
    // P1: relinked after a move, with everything a user and other tools can attach.
    VideoClip p1 = pendingClip("P1.MOV", temp.path());
    p1.primaryCopyURL = urlOf(temp / "gone/P1.MOV");
    p1.backupCopyURL = urlOf(temp / "gone too/P1.MOV");
    p1.relinkedURL = urlOf(temp / "RAID/P1.MOV");
    // Only the relinked file is written; the primary and backup paths never exist, so the analysis
    // must read the relinked copy.
    writeFile(temp / "RAID/P1.MOV", randomBytes(100, 1));
    p1.xxHash64 = "0123456789abcdef";
    p1.sha256 = std::string(64, 'e');
    p1.primaryVerified = true;
    p1.backupVerified = true;
    p1.customLook = Bytes{1, 2, 3};
    p1.lookDisabled = true;
    p1.colorProfile = "S-Log3 S-Gamut3.Cine";
    p1.slate = CameraSlate{.scene = "12", .take = "3", .roll = "A001"};
    p1.dailyURL = urlOf(temp / "Dailies/P1.mov");
    p1.dailyIssue = "Daily skipped";
    p1.directorNotes = std::vector<DirectorNote>{{.id = Uuid::random(), .second = 1.5, .text = "Love it", .circled = true}};
    p1.shotMoments = std::vector<ShotMoment>{{.second = 2, .labels = {"lens"}}};
    p1.starRating = 3;
    // P2: nothing attached; the user rejected it before analysis. Its copy is on the primary.
    VideoClip p2 = pendingClip("P2.MOV", temp.path());
    p2.primaryCopyURL = urlOf(temp / "SSD/P2.MOV");
    // P2's only file on disk is its primary copy, which the second request is expected to read.
    writeFile(temp / "SSD/P2.MOV", randomBytes(100, 2));
    p2.decision = CullDecision::reject;
    p2.bin = ShotBin::garbage;
    // Clips analysed earlier, marked by the user since: a reject (binned B-Roll) and three stars.
    VideoClip a = analysedClip("A.MOV", lineX, 95);
    a.decision = CullDecision::reject;
    a.bin = ShotBin::bRoll;
    VideoClip b = analysedClip("B.MOV", lineY, 40);
    b.starRating = 3;

    ShootSession shoot;
    shoot.name = "Day 2";
    // Pending and analysed clips interleaved; the result must keep this order, as the id check
    // shows.
    shoot.clips = {a, p1, p2, b};
    shoot.cardVerifications = std::vector<CardVerification>{{.source = urlOf(temp / "CARD"), .primary = urlOf(temp / "SSD"),
                                                              .files = 4, .safe = true, .reason = "Verified."}};
    // The recorder file is random bytes, not a valid sound file, which is expected to yield the
    // "Audio check incomplete" warning.
    shoot.recorderFiles = std::vector<Url>{urlOf(temp / "sound/broken.wav")};
    writeFile(temp / "sound/broken.wav", randomBytes(50, 3));
    // Kept to show that analyzeDeferred leaves the shoot it was given unchanged.
    const ShootSession before = shoot;

    // Ranked by score: A leads line X over P1, P2 leads line Y over B.
    FakeAnalysis fake;
    fake.findings = {{"P1.MOV", {lineX, 40}}, {"P2.MOV", {lineY, 95}}};
    const ShootSession done = analyzeDeferred(
        shoot, {.speech = true, .locale = "fr-FR", .thumbnailsDirectory = temp / "Thumbs", .analyze = fake.analyzer()});
    EXPECT_EQ(shoot, before);

    // Only the two pending clips are sent; A and B keep their earlier analysis.
    ASSERT_EQ(fake.asked.size(), 2u);
    // The file read is the relinked one; the copy's record travels as the clip holds it.
    EXPECT_EQ(urlOf(fake.asked[0].file), *p1.relinkedURL);
    // The pending clip itself, unchanged, is passed as the copy record.
    EXPECT_EQ(fake.asked[0].copy, p1);
    EXPECT_TRUE(fake.asked[0].enableOnDeviceSpeech);
    EXPECT_EQ(fake.asked[0].transcriptLocale, "fr-FR");
    // cardFile is false because the file read is a relinked copy, not the card.
    EXPECT_FALSE(fake.asked[0].cardFile);
    EXPECT_EQ(fake.asked[0].thumbnailsDirectory, temp / "Thumbs");
    EXPECT_EQ(urlOf(fake.asked[1].file), *p2.primaryCopyURL);

    ASSERT_EQ(done.clips.size(), 4u);
    const VideoClip& d1 = done.clips[1];
    const VideoClip& d2 = done.clips[2];
    std::vector<Uuid> ids;
    for (const VideoClip& c : done.clips) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<Uuid>{a.id, p1.id, p2.id, b.id}));
    // Carried from the old clip.
    EXPECT_EQ(d1.fileName, "P1.MOV");
    EXPECT_EQ(d1.relinkedURL, p1.relinkedURL);
    EXPECT_EQ(d1.customLook, p1.customLook);
    EXPECT_EQ(d1.lookDisabled, true);
    EXPECT_EQ(d1.colorProfile, "S-Log3 S-Gamut3.Cine");
    EXPECT_EQ(d1.slate, p1.slate);
    EXPECT_EQ(d1.dailyURL, p1.dailyURL);
    EXPECT_EQ(d1.dailyIssue, "Daily skipped");
    EXPECT_EQ(d1.directorNotes, p1.directorNotes);
    EXPECT_EQ(d1.shotMoments, p1.shotMoments);
    EXPECT_EQ(d1.thumbnailPath, (temp / "Thumbs" / (p1.id.text() + "-thumb.jpg")).string());
    // From the new analysis.
    EXPECT_EQ(d1.codec, "H.264");
    // The flag is cleared to nullopt rather than set to false.
    EXPECT_EQ(d1.analysisPending, std::nullopt);
    EXPECT_EQ(d2.analysisPending, std::nullopt);
    EXPECT_EQ(d2.colorProfile, "Detected Look");
    EXPECT_EQ(d2.slate, (CameraSlate{.scene = "9", .take = "9", .roll = "Z9"}));

    // The user's marks stay on pending and analysed clips; the take fields follow the ranking.
    ASSERT_EQ(done.takeGroups.size(), 2u);
    // Expected per-clip result. The two rank-1 clips, A and P2, had no stars and end with 5; P1
    // and B, which the user gave 3 stars, keep 3.
    struct Mark {
        std::size_t at;
        CullDecision decision;
        ShotBin bin;
        std::int64_t stars;
        std::int64_t rank;
    };
    // Ranks follow the scores within each line: A at 95 over P1 at 40, P2 at 95 over B at 40. P2
    // stays reject and garbage although the fake returns keep and wide, while P1, which carried no
    // marks, takes keep and wide from the analysis.
    for (const Mark& m : {Mark{0, CullDecision::reject, ShotBin::bRoll, 5, 1}, Mark{1, CullDecision::keep, ShotBin::wide, 3, 2},
                          Mark{2, CullDecision::reject, ShotBin::garbage, 5, 1}, Mark{3, CullDecision::keep, ShotBin::interviews, 3, 2}}) {
        SCOPED_TRACE(done.clips[m.at].fileName);
        EXPECT_EQ(done.clips[m.at].decision, m.decision);
        EXPECT_EQ(done.clips[m.at].bin, m.bin);
        EXPECT_EQ(done.clips[m.at].starRating, m.stars);
        EXPECT_EQ(done.clips[m.at].takeRank, m.rank);
        // The assigned track is expected to equal the take rank in every case.
        EXPECT_EQ(done.clips[m.at].assignedTrack, m.rank);
    }

    EXPECT_EQ(done.cardVerifications, before.cardVerifications);
    EXPECT_EQ(done.recorderWarnings, (std::vector<std::string>{"broken.wav · Audio check incomplete"}));
    EXPECT_EQ(done.transcriptLocale, "fr-FR");
    EXPECT_EQ(done.people, std::vector<ShootPerson>{});
}

// Writes a real, decodable 24-frame video-only movie of the given size, creating its folder first.
void writeSmallMovie(const fs::path& path, int width, int height) {
    media::MovieRecipe recipe;
    media::VideoTrackRecipe video;
    video.width = width;
    video.height = height;
    video.frameCount = 24;
    recipe.video = video;
    fs::create_directories(path.parent_path());
    media::writeMovie(path, recipe);
}

// The companion is what the analysis reads, but the picture size must come from the camera file.
TEST(DeferredAnalysis, ACompanionIsAnalysedButTheCameraFileIsMeasured) {
    TempFolder temp;
    VideoClip clip = pendingClip("A001C001.R3D", temp.path());
    clip.primaryCopyURL = urlOf(temp / "SSD/A001C001.R3D");
    clip.decodedCompanion = urlOf(temp / "Companions/A001C001.mov");
    // The camera file decodes here too; its picture is larger than the companion's.
    writeSmallMovie(temp / "SSD/camera.mov", 160, 90);
    // The movie is written under a .mov name and then renamed, so the R3D-named file holds
    // decodable content.
    fs::rename(temp / "SSD/camera.mov", temp / "SSD/A001C001.R3D");
    writeSmallMovie(temp / "Companions/A001C001.mov", 64, 36);
    ShootSession shoot;
    shoot.clips = {clip};

    FakeAnalysis fake;
    const ShootSession done = analyzeDeferred(shoot, {.thumbnailsDirectory = temp / "Thumbs", .analyze = fake.analyzer()});
    ASSERT_EQ(fake.asked.size(), 1u);
    // The request reads the companion, although the primary copy also exists.
    EXPECT_EQ(urlOf(fake.asked[0].file), *clip.decodedCompanion);
    const VideoClip& d = done.clips[0];
    EXPECT_EQ(d.fileName, "A001C001.R3D");
    EXPECT_EQ(d.decodedCompanion, clip.decodedCompanion);
    EXPECT_EQ(d.hasMeasuredSize, true);
    // 160 by 90 from the camera file replaces the 64 by 36 that the fake reports from the
    // companion.
    EXPECT_EQ(d.width, 160);
    EXPECT_EQ(d.height, 90);
    EXPECT_TRUE(d.videoGateAlerts.has_value());
}

TEST(DeferredAnalysis, APendingClipWithNoReadableCopyStopsTheRun) {
    TempFolder temp;
    VideoClip first = pendingClip("C1.MOV", temp.path());
    first.primaryCopyURL = urlOf(temp / "SSD/C1.MOV");
    // Only C1 has a readable file, its primary copy.
    writeFile(temp / "SSD/C1.MOV", randomBytes(10, 1));
    VideoClip lost = pendingClip("C2.MOV", temp.path());
    lost.primaryCopyURL = urlOf(temp / "SSD/C2.MOV");
    lost.backupCopyURL = urlOf(temp / "Backup/C2.MOV");
    lost.relinkedURL = urlOf(temp / "RAID/C2.MOV");
    // None of this clip's four paths is written, and it has no card file either.
    lost.decodedCompanion = urlOf(temp / "Companions/C2.mov");
    VideoClip onCard = pendingClip("C3.MOV", temp.path());
    onCard.primaryCopyURL = urlOf(temp / "SSD/C3.MOV");
    // C3's primary copy is missing, but its file is present on the card.
    writeFile(temp / "CARD/C3.MOV", randomBytes(10, 3));
    ShootSession shoot;
    shoot.clips = {first, lost, onCard};
    const ShootSession before = shoot;

    FakeAnalysis fake;
    // thrownError runs the call and returns the Error it threw.
    const Error error = testing::thrownError([&] { analyzeDeferred(shoot, {.thumbnailsDirectory = temp / "T", .analyze = fake.analyzer()}); });
    EXPECT_EQ(error.domain(), "Orvane.Offload");
    EXPECT_EQ(error.code(), 8);
    EXPECT_EQ(error.message(), "Reconnect or relink C2.MOV before analysis.");
    EXPECT_EQ(fake.asked.size(), 1u);  // the clip after it is not looked at
    // A failed run leaves the shoot as it was.
    EXPECT_EQ(shoot, before);

    // With its copies gone, a clip whose card is still mounted is analysed from the card.
    shoot.clips = {onCard};
    FakeAnalysis fromCard;
    analyzeDeferred(shoot, {.thumbnailsDirectory = temp / "T", .analyze = fromCard.analyzer()});
    ASSERT_EQ(fromCard.asked.size(), 1u);
    // The card source is read when no copy exists.
    EXPECT_EQ(urlOf(fromCard.asked[0].file), onCard.sourceURL);
}

TEST(DeferredAnalysis, ACancelStopsBeforeAClipOrBeforeTheRanking) {
    TempFolder temp;
    ShootSession shoot;
    for (const char* name : {"C1.MOV", "C2.MOV"}) {
        VideoClip clip = pendingClip(name, temp.path());
        // Both clips can be read only from the card.
        writeFile(temp / "CARD" / name, randomBytes(10, 1));
        shoot.clips.push_back(clip);
    }
    struct Case {
        std::string name;
        std::size_t cancelAfter;  // analyses before the cancel
    };
    for (const Case& c : {Case{"before the first clip", 0}, Case{"before the second clip", 1}, Case{"before the ranking", 2}}) {
        SCOPED_TRACE(c.name);
        FakeAnalysis fake;
        // With cancelAfter 0 the flag is already up at the start, so no clip is analysed.
        bool cancelled = c.cancelAfter == 0;
        // For example, with cancelAfter 1 the flag rises after the first analysis, when
        // asked.size() is 1, so the second clip is never sent; with 2 both run and the cancel is
        // seen before the ranking.
        fake.afterEach = [&] { cancelled = fake.asked.size() >= c.cancelAfter; };
        EXPECT_THROW(analyzeDeferred(shoot, {.thumbnailsDirectory = temp / "T",
                                             .isCancelled = [&] { return cancelled; },
                                             .analyze = fake.analyzer()}),
                     Cancelled);
        EXPECT_EQ(fake.asked.size(), c.cancelAfter);
    }
}

// The real analysis writes its images under the id the clip keeps.
TEST(DeferredAnalysis, ImagesCarryTheKeptId) {
    TempFolder temp;
    VideoClip clip = pendingClip("C1.mov", temp.path());
    clip.primaryCopyURL = urlOf(temp / "SSD/C1.mov");
    writeSmallMovie(temp / "SSD/C1.mov", 160, 90);
    ShootSession shoot;
    shoot.clips = {clip};
    // No analyze hook is given, so the real single-clip analysis writes the thumbnail and
    // filmstrip.
    const ShootSession done = analyzeDeferred(shoot, {.thumbnailsDirectory = temp / "Thumbs"});
    const VideoClip& d = done.clips[0];
    EXPECT_EQ(d.id, clip.id);
    ASSERT_TRUE(d.thumbnailPath);
    // rfind with position 0 returns 0 only when the file name starts with the id text.
    EXPECT_EQ(fs::path(*d.thumbnailPath).filename().string().rfind(clip.id.text(), 0), 0u) << *d.thumbnailPath;
    EXPECT_TRUE(fs::exists(*d.thumbnailPath));
    EXPECT_FALSE(d.filmstripPaths.empty());
    for (const std::string& frame : d.filmstripPaths) {
        EXPECT_EQ(fs::path(frame).filename().string().rfind(clip.id.text(), 0), 0u) << frame;
        EXPECT_TRUE(fs::exists(frame));
    }
    // Every file in the thumbnails folder must carry the kept id, so no image is written under
    // another id.
    for (const auto& entry : fs::directory_iterator(temp / "Thumbs"))
        EXPECT_EQ(entry.path().filename().string().rfind(clip.id.text(), 0), 0u) << entry.path();
}

}  // namespace
}  // namespace orvane::IngestPipeline
