/*
 * Tests per-clip background jobs on the controller (roll analysis, look detection and attaching a
 * decoded companion movie), which work on a copy of a clip off the UI thread and land their result
 * on the shoot as it is when they finish. A Gate holds the scripted engine so the test can edit or
 * replace the shoot while a job runs. The checks then show that only the job's own fields are
 * written, other edits survive, and a clip that is gone or a shoot that was replaced gets nothing.
 * The last test reads a generated movie with the standard engines.
 */
#include "DeskFixture.h"

#include "platform/core/Error.h"
#include "platform/media/MovieWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <limits>

namespace orvane::app {
namespace {
using testing::catalogClip;
using testing::catalogShoot;
using testing::Desk;
using testing::Gate;
namespace fs = std::filesystem;

// A 3D look table of size 2, whose eight rows are the 2 × 2 × 2 grid points; it serves as a custom
// look that look detection must clear.
const std::string validCube = "TITLE \"Two\"\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

RollTake take(double start, double end, std::int64_t group, double score, bool preferred, std::string text = {}) {
    return {.id = Uuid::random(), .start = start, .end = end, .text = std::move(text), .group = group, .score = score,
            .preferred = preferred};
}

TEST(RollAnalysis, StoresOnlyItsOwnFieldsOnTheClipAsItIsNow) {
    Desk d;
    Gate gate;
    const RollTake found = take(2, 9, 0, 0.8, true, "Action");
    // Runs on the worker thread and changes the controller's copy of the clip; only the
    // roll-analysis fields set here may reach the shoot.
    d.engines.inspectRoll = [&](VideoClip& clip, const Url&) {
        gate.wait();
        clip.measuredFPS = 23.976;
        clip.rollTakes = std::vector<RollTake>{found};
        clip.audioGateAlerts = std::vector<GateAlert>{};
        clip.mainsHum.reset();
        clip.rollAudioIssue.reset();
        // Whatever else the analysis did to its copy stays there.
        clip.fileName = "renamed.mov";
        clip.directorNotes.reset();
    };
    VideoClip roll = catalogClip("ROLL_A001.mov");
    // An earlier scan issue, which the analysis clears by resetting rollAudioIssue.
    roll.rollAudioIssue = "Audio scan incomplete \u00B7 old";
    const ShootSession shoot = catalogShoot("Day 1", {roll, catalogClip("B001.mov")});
    auto& m = d.open(shoot);
    m.analyzeRoll(roll.id);
    ASSERT_TRUE(gate.reached());
    EXPECT_EQ(m.backgroundOperation(), "Analyzing takes and mic hum");

    // A note arrives while the analysis runs.
    ShootSession noted = m.session();
    noted.clips[0].directorNotes = std::vector<DirectorNote>{{.id = Uuid::random(), .second = 3, .text = "Keep this"}};
    // Saved while the engine waits at the gate, so the merge at the end must start from this newer
    // shoot.
    ASSERT_TRUE(m.saveProduction(noted));
    gate.open();
    ASSERT_TRUE(d.settle());
    const VideoClip after = m.session().clips[0];
    EXPECT_EQ(after.directorNotes, noted.clips[0].directorNotes);
    // The rename made on the copy is not merged, because fileName is not a roll-analysis field.
    EXPECT_EQ(after.fileName, "ROLL_A001.mov");
    EXPECT_EQ(after.measuredFPS, 23.976);
    EXPECT_EQ(after.rollTakes, std::vector<RollTake>{found});
    EXPECT_FALSE(after.rollAudioIssue);
    // The merged clip is stored in the catalog as well, not only shown.
    EXPECT_EQ(d.stored(shoot.id)->clips[0], after);
    EXPECT_FALSE(m.errorMessage());
}

TEST(RollAnalysis, AClipGoneMeanwhileGetsNothingAndAFailedScanIsStoredAndShown) {
    Desk d;
    Gate gate;
    d.engines.inspectRoll = [&](VideoClip& clip, const Url&) {
        gate.wait();
        clip.rollTakes.reset();
        clip.rollAudioIssue = "Audio scan incomplete \u00B7 The file ended early.";
    };
    const ShootSession shoot = catalogShoot("Day 1", {catalogClip("ROLL_A001.mov"), catalogClip("B001.mov")});
    auto& m = d.open(shoot);
    // An id that names no clip starts nothing, so the desk is not busy.
    m.analyzeRoll(Uuid::random());
    EXPECT_FALSE(m.deskBusy()) << "no such clip";
    m.analyzeRoll(shoot.clips[0].id);
    ASSERT_TRUE(gate.reached());
    ShootSession without = m.session();
    without.clips.erase(without.clips.begin());
    // The analysed clip is removed while the engine waits, so its result has nowhere to land.
    ASSERT_TRUE(m.saveProduction(without));
    gate.open();
    ASSERT_TRUE(d.settle());
    // The late result is dropped, and both the session and the stored shoot keep the removal.
    EXPECT_EQ(m.session(), without);
    EXPECT_EQ(d.stored(shoot.id), without);

    m.setErrorMessage(std::nullopt);
    // After the removal the first clip is B001; the gate is already open, so this run finishes at
    // once.
    m.analyzeRoll(without.clips[0].id);
    ASSERT_TRUE(d.settle());
    // A failed scan is shown as the error message and also stored as the clip's rollAudioIssue.
    EXPECT_EQ(m.errorMessage(), "Audio scan incomplete \u00B7 The file ended early.");
    EXPECT_EQ(m.session().clips[0].rollAudioIssue, "Audio scan incomplete \u00B7 The file ended early.");
    EXPECT_FALSE(m.session().clips[0].rollTakes);
}

TEST(LookDetection, LandsOnlyItsFieldsOnTheClipAsItIsNow) {
    Desk d;
    Gate gate;
    d.engines.detectLook = [&](const Url& movie) -> std::optional<std::string> {
        gate.wait();
        // Detects nothing for the movie whose URL contains "B002", and a profile for every other
        // movie.
        return movie.text.find("B002") != std::string::npos ? std::nullopt : std::optional<std::string>("V-Log V-Gamut");
    };
    VideoClip a = catalogClip("A001.mov"), b = catalogClip("B002.mov");
    // Custom look, disabled look and daily are set so the check below can show detection clears
    // them.
    a.customLook = Bytes(validCube.begin(), validCube.end());
    a.lookDisabled = true;
    a.dailyURL = Url::fileURL("/review/A001.mp4");
    b.colorProfile = "Apple Log";
    auto& m = d.open(catalogShoot("Day 1", {a, b}));

    m.detectLook(a.id);
    ASSERT_TRUE(gate.reached());
    // A slate is saved on the same clip meanwhile.
    m.saveSlate(a.id, CameraSlate{.scene = "12", .take = "3", .roll = "A001"});
    gate.open();
    // The detection lands later through the UI thread, so pump until the profile appears.
    ASSERT_TRUE(d.pumpUntil([&] { return m.session().clips[0].colorProfile == "V-Log V-Gamut"; }));
    const VideoClip& after = m.session().clips[0];
    EXPECT_EQ(after.slate->scene, "12");
    // A detected look drops the custom look, turns the look back on and clears the daily, while
    // the slate saved meanwhile stays.
    EXPECT_FALSE(after.customLook);
    EXPECT_EQ(after.lookDisabled, false);
    EXPECT_FALSE(after.dailyURL);
    EXPECT_EQ(d.stored(m.session().id)->clips[0], after);

    // Nothing detected clears the profile.
    m.detectLook(b.id);
    // A detection that finds nothing clears the existing profile.
    ASSERT_TRUE(d.pumpUntil([&] { return !m.session().clips[1].colorProfile; }));
}

TEST(LookDetection, ALateDetectionForAGoneClipOrShootWritesNothing) {
    Desk d;
    Gate gate;
    // Atomic because the count rises on the worker thread and is read on the test thread.
    std::atomic<int> returned{0};
    d.engines.detectLook = [&](const Url&) -> std::optional<std::string> {
        gate.wait();
        ++returned;
        return "Apple Log";
    };
    // Runs the UI thread until the detections that returned have handed on their result.
    const auto landed = [&](int count) {
        ASSERT_TRUE(d.pumpUntil([&] { return returned == count; }));
        // A returned detection still hands its result to the UI thread through a posted task, so
        // run pending work for up to half a second.
        d.ui.runPendingWithin(std::chrono::milliseconds(500));
    };
    const ShootSession day1 = catalogShoot("Day 1", {catalogClip("A001.mov"), catalogClip("B002.mov")});
    auto& m = d.open(day1);
    m.detectLook(day1.clips[0].id);
    ASSERT_TRUE(gate.reached());
    ShootSession without = m.session();
    without.clips.erase(without.clips.begin());
    ASSERT_TRUE(m.saveProduction(without));
    gate.open();
    landed(1);
    EXPECT_EQ(m.session(), without);
    // The clip was gone, so the detection wrote nothing and the removal remains stored.
    EXPECT_EQ(*d.stored(day1.id), without);

    // Another shoot opened meanwhile: dropped without a message.
    m.detectLook(without.clips[0].id);
    const ShootSession day2 = catalogShoot("Day 2", {catalogClip("C003.mov")});
    d.catalog.save(day2);
    // Replacing the open shoot while the detection runs drops its result with no message.
    m.setSession(day2);
    landed(2);
    EXPECT_EQ(m.session(), day2);
    EXPECT_EQ(*d.stored(day1.id), without);
    EXPECT_FALSE(m.errorMessage());
}

TEST(Companion, AcceptedOnlyWhenFrameMatchedKeepingEditsMadeMeanwhile) {
    Desk d;
    Gate gate;
    // Queued reads for the two non-WAV attempts below, in order: 10.10 seconds and then 10.08
    // seconds.
    std::vector<CompanionMovie> movies{{.duration = 10.10, .fps = 24, .width = 1920, .height = 1080},
                                       {.duration = 10.08, .fps = 24, .width = 1920, .height = 1080}};
    bool hold = false;
    d.engines.readCompanion = [&](const fs::path& path) {
        if (hold) gate.wait();
        // A path ending in .wav is refused before any queued movie is used.
        if (path.extension() == ".wav") throw Error::failure("Choose a decoded movie.");
        auto movie = movies.front();
        movies.erase(movies.begin());
        return movie;
    };
    VideoClip a = catalogClip("A001.R3D");
    a.sourceURL = Url::fileURL("/card/A001.R3D");
    a.dailyURL = Url::fileURL("/review/A001.mp4");
    auto& m = d.open(catalogShoot("Day 1", {a}));

    m.attachCompanion(a.id, d.temp / "sound.wav");
    ASSERT_TRUE(d.pumpUntil([&] { return m.errorMessage() == std::optional<std::string>("Choose a decoded movie."); }));
    // Takes the first queued movie, which the controller refuses as not full-length and
    // frame-matched.
    m.attachCompanion(a.id, d.temp / "A001 long.mov");
    ASSERT_TRUE(d.pumpUntil(
        [&] { return m.errorMessage() == std::optional<std::string>("Choose a full-length, frame-matched companion."); }));
    // Both refusals leave the clip exactly as it was.
    EXPECT_EQ(m.session().clips[0], a);

    // The accepted one lands beside a slate saved while it was read.
    hold = true;
    // Takes the second queued movie, which is accepted; the gate holds the read so a slate can be
    // saved meanwhile.
    m.attachCompanion(a.id, d.temp / "A001 decoded.mov");
    ASSERT_TRUE(gate.reached());
    m.saveSlate(a.id, CameraSlate{.scene = "4A"});
    gate.open();
    ASSERT_TRUE(d.pumpUntil([&] { return m.session().clips[0].decodedCompanion.has_value(); }));
    const VideoClip& after = m.session().clips[0];
    EXPECT_EQ(after.decodedCompanion, Url::fileURL((d.temp / "A001 decoded.mov").string()));
    EXPECT_EQ(after.slate->scene, "4A");
    // Attaching a companion clears the clip's daily.
    EXPECT_FALSE(after.dailyURL);
    EXPECT_EQ(after.duration, a.duration) << "a known duration stays";
    EXPECT_EQ(after.width, a.width);
}

TEST(Companion, FromARealMovie) {
    Desk d;
    const fs::path movie = d.temp / "B001 decoded.mov";
    media::VideoTrackRecipe picture;
    picture.width = 96;
    picture.height = 54;
    picture.frameCount = 48;
    // 48 frames read back as 2.0 seconds, which means 24 fps (48 / 24 = 2).
    media::writeMovie(movie, {.video = picture});
    const fs::path sound = d.temp / "B001 sound.mov";
    // Sound only, 9600 silent samples with no picture, so the controller refuses it as not a
    // decoded movie.
    media::writeMovie(sound, {.audio = {{.samples = std::vector<float>(9600, 0.0f)}}});

    // Reads through the standard dailies engine directly, outside the controller.
    const CompanionMovie read = DeskEngines::standard().dailies->readCompanion(movie);
    EXPECT_NEAR(read.duration, 2.0, 1e-6);
    EXPECT_NEAR(read.fps, 24.0, 1e-6);
    EXPECT_EQ(read.width, 96);
    EXPECT_EQ(read.height, 54);
    ASSERT_TRUE(read.still);
    EXPECT_EQ(read.still->width, 96);

    VideoClip raw = catalogClip("B001.braw");
    raw.sourceURL = Url::fileURL("/card/B001.braw");
    // Zero duration and size let the companion's values be taken, unlike the known values kept in
    // the previous test.
    raw.duration = 0;
    raw.width = 0;
    raw.height = 0;
    auto& m = d.open(catalogShoot("Day 1", {raw}));

    m.attachCompanion(raw.id, sound);
    ASSERT_TRUE(d.pumpUntil([&] { return m.errorMessage() == std::optional<std::string>("Choose a decoded movie."); }));

    // A thumbnails folder that cannot be written stores nothing.
    fs::create_directories(d.temp / "Support");
    // A plain file where the thumbnails folder should be stops the still from being written, so
    // nothing about the companion is stored.
    std::ofstream(d.temp / "Support" / "Thumbnails") << "in the way";
    m.setErrorMessage(std::nullopt);
    m.attachCompanion(raw.id, movie);
    ASSERT_TRUE(d.pumpUntil([&] { return m.errorMessage().has_value(); }));
    EXPECT_EQ(m.session().clips[0], raw);

    fs::remove(d.temp / "Support" / "Thumbnails");
    m.attachCompanion(raw.id, movie);
    ASSERT_TRUE(d.pumpUntil([&] { return m.session().clips[0].decodedCompanion.has_value(); }));
    const VideoClip& stored = m.session().clips[0];
    EXPECT_NEAR(stored.duration, 2.0, 1e-6);
    // The clean out point is set to the companion's 2.0-second duration as well.
    EXPECT_NEAR(stored.cleanOut, 2.0, 1e-6);
    EXPECT_NEAR(stored.fps, 24.0, 1e-6);
    EXPECT_EQ(stored.width, 96);
    EXPECT_EQ(stored.height, 54);
    // The still is stored as the clip's id followed by "-companion.jpg" inside the Thumbnails
    // folder, and serves as both thumbnail and the single filmstrip frame.
    const fs::path still = d.temp / "Support" / "Thumbnails" / (raw.id.text() + "-companion.jpg");
    EXPECT_EQ(stored.originalThumbnail, still.string());
    EXPECT_EQ(stored.originalFilmstrip, std::vector<std::string>{still.string()});
    EXPECT_GT(fs::file_size(still), 0u);
}

}  // namespace
}  // namespace orvane::app
