/*
 * Exercises the desk controller's sound-sync drop, manual sync offsets, synced export and shot
 * search against a Desk fixture. Tests swap the fixture's engine slots (probe, align, exportSync,
 * matchShot) for lambdas where they need control. camera and recorder write real media files, so
 * the first test runs the real reader and matcher end to end. Background work is awaited through
 * settle, pumpUntil or a UI polling loop before the session is read back. Gate objects hold a
 * worker at a known point so a test can change the session, or start a newer search, while that
 * worker waits.
 */
#include "DeskFixture.h"

#include "platform/fs/FileContents.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane::app {
namespace {
using testing::catalogClip;
using testing::catalogShoot;
using testing::Desk;
using testing::Gate;

// Writes a one-second camera clip: 24 frames at 24 fps, so the first test expects a cleanOut near
// 1.0.
void camera(const std::filesystem::path& path) {
    media::VideoTrackRecipe video;
    video.frameCount = 24;
    video.timecode = "01:00:00:12";
    media::writeMovie(path, media::MovieRecipe{video, {}, {}});
}

// A 16-bit mono Broadcast WAV file of two seconds whose "bext" time reference is 01:00:00:00.
void recorder(const std::filesystem::path& path) {
    // 96000 samples at the 48000 Hz rate give the two seconds; the time reference counts samples,
    // so 3600 s × 48000 = 172,800,000 marks 01:00:00:00.
    const std::vector<std::int16_t> samples(96000, 0x1010);
    FileSystem::writeNewFile(path, media::waveFile({.sampleRate = 48000, .timeReference = 3600ull * 48000}, samples));
}

// Stands in for the matcher: every clip on the first recorder, by its timecode, approved.
std::vector<SyncMatch> matchAll(const std::vector<VideoClip>& clips, const std::vector<Url>& sounds) {
    // Returns one approved match per clip, each at a 0.5 s offset on sounds.front(), so sounds
    // must not be empty.
    std::vector<SyncMatch> out;
    for (const auto& c : clips)
        out.push_back({.clipID = c.id, .recorder = sounds.front(), .offset = 0.5, .method = SyncMethod::embeddedTimecode,
                       .score = 1, .approved = true});
    return out;
}

// Turns a filesystem path into the file URL form that the drop and the session fields are compared
// in.
Url url(const std::filesystem::path& p) { return Url::fileURL(p.string()); }

// The real reader and matcher: the camera's timecode 01:00:00:12 at 24 fps lies 0.5 s into the recording.
TEST(SoundSyncDrop, AFolderAndItsTwoFilesGiveOneClipOneRecorderAndAMatch) {
    Desk d;
    const auto roll = d.temp / "TimedRoll";
    std::filesystem::create_directories(roll);
    camera(roll / "Camera B.mov");
    recorder(roll / "Recorder.wav");
    // A text file inside the dropped folder that the reader must pass over: only one clip and one
    // recorder are expected.
    FileSystem::writeNewFile(roll / "notes.txt", "ignored");
    auto& m = d.make();
    m.setShootName("Sync Day");
    // The folder and both files inside it are dropped together, so each file is named twice; the
    // counts below check that each is kept once.
    m.addSyncMedia({url(roll), url(roll / "Camera B.mov"), url(roll / "Recorder.wav")});
    // Read right after the call: the reading is already under way in the background when
    // addSyncMedia returns.
    EXPECT_EQ(m.backgroundOperation(), "Reading camera and sound media");
    // Polled between UI turns, as the production suite does: never idle before the match is stored.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (m.deskBusy() && std::chrono::steady_clock::now() < deadline) d.ui.runPendingWithin(std::chrono::milliseconds(10));
    const ShootSession shoot = m.session();
    ASSERT_EQ(shoot.clips.size(), 1u);
    ASSERT_TRUE(shoot.recorderFiles);
    EXPECT_EQ(shoot.recorderFiles->size(), 1u);
    EXPECT_FALSE(shoot.clips[0].primaryCopyURL) << "used where it lies, not copied";
    EXPECT_EQ(shoot.clips[0].sourceURL, url(roll / "Camera B.mov"));
    // The card name is expected to be the dropped folder's name.
    EXPECT_EQ(shoot.clips[0].cardName, "TimedRoll");
    EXPECT_EQ(shoot.clips[0].analysisPending, true);
    EXPECT_EQ(shoot.clips[0].bin, ShotBin::bRoll);
    // 24 frames at 24 fps end at 1.0 s, checked within 0.05.
    EXPECT_NEAR(shoot.clips[0].cleanOut, 1.0, 0.05);
    EXPECT_FALSE(shoot.safeToFormatVerified);
    ASSERT_TRUE(shoot.syncMatches && !shoot.syncMatches->empty());
    EXPECT_TRUE(shoot.syncMatches->front().approved);
    EXPECT_EQ(shoot.syncMatches->front().method, SyncMethod::embeddedTimecode);
    EXPECT_NEAR(shoot.syncMatches->front().offset, 0.5, 1e-4);
    EXPECT_EQ(shoot.name, "Sync Day");
    EXPECT_EQ(m.statusBanner(), "Sound sync found 1 of 1 camera matches.");
    // The catalog's stored copy must equal the in-memory session, so the match was saved and not
    // only shown.
    EXPECT_EQ(d.stored(shoot.id), shoot);
}

TEST(SoundSyncDrop, DuplicatesLinksCapitalsAndFailures) {
    Desk d;
    // matchAll replaces the matcher, so this test checks only which files are taken, not how they
    // align.
    d.engines.align = matchAll;
    const auto media = d.temp / "Media";
    std::filesystem::create_directories(media);
    camera(media / "A.mov");
    camera(media / "Copy.mov");
    recorder(media / "R1.WAV");
    // A link outside the media folder that points at R1.WAV, which is already a recorder of the
    // shoot.
    std::filesystem::create_symlink(media / "R1.WAV", d.temp / "Link.wav");
    // Not a movie, so decoding it fails and takes the whole drop down with it.
    FileSystem::writeNewFile(media / "Broken.mov", "not a movie");

    ShootSession shoot = catalogShoot("Untitled Shoot", {catalogClip("Existing.mov")});
    // Copy.mov is registered as the existing clip's primary copy, so dropping it later must not
    // add a clip.
    shoot.clips[0].primaryCopyURL = url(media / "Copy.mov");
    shoot.recorderFiles = std::vector<Url>{url(media / "R1.WAV")};
    // Set true so later checks can see whether a drop clears it: a drop that adds nothing keeps
    // it, one that adds a clip resets it.
    shoot.safeToFormatVerified = true;
    auto& m = d.open(shoot);
    m.setShootName("Named");

    // A.mov is good but Broken.mov is not; the session comparison below shows A.mov is not added
    // either.
    m.addSyncMedia({url(media / "A.mov"), url(media / "Broken.mov")});
    ASSERT_TRUE(d.settle());
    EXPECT_EQ(m.errorMessage(), "Cannot decode camera media in Broken.mov.");
    EXPECT_EQ(m.session(), shoot) << "nothing of a failed drop is added";

    // The error is cleared between drops so each errorMessage check reads only the latest drop's
    // result.
    m.setErrorMessage(std::nullopt);
    // Gone.mov does not exist; only the error is checked here, not the session.
    m.addSyncMedia({url(d.temp / "Link.wav"), url(media / "Copy.mov"), url(d.temp / "Gone.mov")});
    ASSERT_TRUE(d.settle());
    EXPECT_TRUE(m.errorMessage()) << "a missing file ends the reading";

    m.setErrorMessage(std::nullopt);
    // Both files are already known: Link.wav resolves to R1.WAV and Copy.mov is the existing
    // clip's copy, so nothing is added, yet matching still runs.
    m.addSyncMedia({url(d.temp / "Link.wav"), url(media / "Copy.mov")});
    ASSERT_TRUE(d.settle());
    EXPECT_EQ(m.session().clips.size(), 1u) << "a copy of an existing clip is not added again";
    EXPECT_EQ(m.session().recorderFiles->size(), 1u) << "a recorder named through a link is known";
    EXPECT_TRUE(m.session().safeToFormatVerified) << "nothing new: left as it was";
    EXPECT_EQ(m.session().name, "Named");
    EXPECT_TRUE(m.session().syncMatches) << "still saved and synced";

    // The same file dropped twice adds one clip, taking the count from 1 to 2, and the new clip
    // clears safeToFormatVerified.
    m.addSyncMedia({url(media / "A.mov"), url(media / "A.mov")});
    ASSERT_TRUE(d.settle());
    EXPECT_EQ(m.session().clips.size(), 2u);
    EXPECT_FALSE(m.session().safeToFormatVerified);
}

TEST(SoundSyncDrop, AnotherShootOpenedWhileReading) {
    Desk d;
    Gate gate;
    // The probe waits on the gate before delegating to the standard sync probe, holding the
    // reading open while the test swaps the shoot.
    d.engines.probe = [&](const Url& u, std::string_view card) {
        gate.wait();
        return DeskEngines::standard().sync->probe(u, card);
    };
    const auto media = d.temp / "Media";
    std::filesystem::create_directories(media);
    camera(media / "A.mov");
    auto& m = d.open(catalogShoot("First", {}));
    m.addSyncMedia({url(media / "A.mov")});
    // The probe has been entered, so the reading is in flight when the session changes.
    ASSERT_TRUE(gate.reached());
    const ShootSession other = catalogShoot("Other", {});
    m.setSession(other);
    // Opened only after setSession, so the reading finishes against a shoot that is no longer
    // active and its result must be discarded.
    gate.open();
    ASSERT_TRUE(d.settle());
    EXPECT_EQ(m.errorMessage(), "The active shoot changed. Add the media again.");
    EXPECT_EQ(m.session(), other);
}

TEST(SoundSync, ManualMatchesSurviveAndOffsetsAreChecked) {
    Desk d;
    ShootSession shoot = catalogShoot("Sync", {catalogClip("A.mov"), catalogClip("B.mov")});
    // One recorder, so matchAll has a sounds.front() to use.
    shoot.recorderFiles = std::vector<Url>{Url::fileURL("/s/R1.wav")};
    d.engines.align = matchAll;
    auto& m = d.open(shoot);
    const Uuid a = shoot.clips[0].id, b = shoot.clips[1].id;
    // The first automatic sync gives both clips a match, so setSync below replaces A's entry
    // instead of adding a third.
    m.syncSound();
    ASSERT_TRUE(d.settle());
    struct Case {
        double offset;
        bool accepted;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // 86400 s is one day: both ±86400 pass, 86400.001 is just over and fails, infinity and NaN are
    // not finite, and -12.5 comes last so it is the offset left on A.
    const std::vector<Case> cases = {{86400, true}, {-86400, true}, {86400.001, false}, {inf, false},
                                     {std::nan(""), false}, {-12.5, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.offset);
        m.setErrorMessage(std::nullopt);
        // A rejected offset sets the fixed sentence checked below; an accepted one leaves
        // errorMessage empty.
        m.setSync({.clipID = a, .recorder = Url::fileURL("/s/R1.wav"), .offset = k.offset, .method = SyncMethod::manual});
        EXPECT_EQ(m.errorMessage().has_value(), !k.accepted);
        if (!k.accepted) {
            EXPECT_EQ(m.errorMessage(), "Enter a finite offset within one day.");
        }
    }
    EXPECT_EQ(m.session().syncMatches->size(), 2u) << "one match per clip";
    // Right after the edits A's manual match sits at the back; after the next syncSound the stored
    // order is by clip again, A then B.
    EXPECT_EQ(m.session().syncMatches->back().offset, -12.5);
    // A second automatic pass must keep A's manual match instead of replacing it with matchAll's
    // 0.5 s one.
    m.syncSound();
    ASSERT_TRUE(d.settle());
    const auto matches = *d.stored(shoot.id)->syncMatches;
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].method, SyncMethod::manual);
    EXPECT_EQ(matches[0].clipID, a);
    EXPECT_EQ(matches[1].clipID, b);
    EXPECT_EQ(m.statusBanner(), "Sound sync found 2 of 2 camera matches.") << "A's automatic match still counts";

    // An aligner that throws; its Error text is expected to become the controller's errorMessage.
    d.engines.align = [](const std::vector<VideoClip>&, const std::vector<Url>&) -> std::vector<SyncMatch> {
        throw Error("Orvane.Offload", 8, "Cannot read audio in R1.wav.");
    };
    // The throwing aligner runs on a fresh desk opened on the same shoot.
    Desk e;
    e.engines.align = d.engines.align;
    auto& n = e.open(shoot);
    n.syncSound();
    ASSERT_TRUE(e.settle());
    EXPECT_EQ(n.errorMessage(), "Cannot read audio in R1.wav.");
}

TEST(SoundSync, ExportFollowsTheChosenName) {
    Desk d;
    std::vector<std::filesystem::path> written;
    // Records each path the synced export is written to, and refuses any path ending in .bad with
    // an Error whose text becomes errorMessage.
    d.engines.exportSync = [&](const ShootSession&, const std::filesystem::path& to, const NLEExportOptions&, bool) {
        if (to.extension() == ".bad") throw Error("Orvane.Export", 3, "Approve at least one camera and recorder match.");
        written.push_back(to);
    };
    auto& m = d.open(catalogShoot("Export", {catalogClip("A.mov")}));
    // Two save answers queued in order: the first export takes the .fcpxml path, the second the
    // .bad one.
    d.prompter.saveLocations = {d.temp / "Synced Cameras.fcpxml", d.temp / "x.bad"};
    m.exportSync(true, false);
    ASSERT_TRUE(d.pumpUntil([&] { return m.statusBanner().has_value(); }));
    // The save prompt proposes Synced Cameras.xml, yet the file is written at the .fcpxml path
    // that was picked, as written shows.
    EXPECT_EQ(d.prompter.asked.front(), "save: Export Synced Cameras | Synced Cameras.xml");
    EXPECT_EQ(written, std::vector<std::filesystem::path>{d.temp / "Synced Cameras.fcpxml"});
    EXPECT_EQ(m.statusBanner(), "Synced sequence saved to " + (d.temp / "Synced Cameras.fcpxml").string() + ".");
    // Takes the x.bad location, so the export throws and only an error is shown.
    m.exportSync(false, true);
    ASSERT_TRUE(d.pumpUntil([&] { return m.errorMessage().has_value(); }));
    EXPECT_EQ(m.errorMessage(), "Approve at least one camera and recorder match.");
}

// Builds a catalog shoot of clips named name_0.mov upward, created at created; drive false drops
// its primary destination name.
ShootSession searchShoot(const std::string& name, int clips, double created, bool drive = true) {
    std::vector<VideoClip> list;
    for (int i = 0; i < clips; ++i) list.push_back(catalogClip(name + "_" + std::to_string(i) + ".mov"));
    ShootSession s = catalogShoot(name, list, created);
    if (!drive) s.primaryDestinationName.reset();
    return s;
}

TEST(ShotSearch, BestHundredStableOrderAndDriveNames) {
    Desk d;
    // Two shoots of 60 clips each, 120 in all, so the cap of 100 hits cuts some off; New is the
    // later one by creation time.
    d.catalog.save(searchShoot("Old", 60, 1.6e9));
    d.catalog.save(searchShoot("New", 60, 1.7e9, false));
    // Every clip scores 0.5 except those ending in _7.mov at 0.9, and the query "the" matches
    // nothing.
    d.engines.matchShot = [](std::string_view query, const VideoClip& clip) -> std::optional<std::pair<ShotMoment, double>> {
        if (query == "the") return std::nullopt;
        return std::pair{ShotMoment{.second = 1, .labels = {"lake"}}, clip.fileName.ends_with("_7.mov") ? 0.9 : 0.5};
    };
    auto& m = d.make();
    m.findShots("lake");
    ASSERT_TRUE(d.pumpUntil([&] { return !m.searchingShots(); }));
    const auto& hits = m.shotHits();
    // Trace: New_7 and Old_7 lead on 0.9, New's other 59 clips fill indices 2 to 60, Old_0 starts
    // at 61, and the list stops at 100 after 39 of Old's 0.5 clips.
    ASSERT_EQ(hits.size(), 100u);
    EXPECT_EQ(hits[0].clip.fileName, "New_7.mov");
    // New has no primary destination and its hits are expected under "Source"; Old's come under
    // "RAID".
    EXPECT_EQ(hits[0].driveName, "Source");
    EXPECT_EQ(hits[1].clip.fileName, "Old_7.mov");
    EXPECT_EQ(hits[1].driveName, "RAID");
    EXPECT_EQ(hits[2].clip.fileName, "New_0.mov") << "equal scores: newest shoot first, then clip order";
    EXPECT_EQ(hits[60].clip.fileName, "New_59.mov");
    EXPECT_EQ(hits[61].clip.fileName, "Old_0.mov");

    m.findShots("the");
    ASSERT_TRUE(d.pumpUntil([&] { return !m.searchingShots(); }));
    EXPECT_TRUE(m.shotHits().empty());
    // No hits is not an error.
    EXPECT_FALSE(m.errorMessage());

    // An empty catalog ends the search with no hits.
    Desk empty;
    auto& n = empty.make();
    n.findShots("lake");
    ASSERT_TRUE(empty.pumpUntil([&] { return !n.searchingShots(); }));
    EXPECT_TRUE(n.shotHits().empty());
}

TEST(ShotSearch, OnlyTheNewestSearchPublishes) {
    Desk d;
    d.catalog.save(searchShoot("Day", 3, 1.7e9));
    Gate first;
    std::atomic<int> firstCalls{0};
    // The "first" query blocks on the gate at its first clip and counts the clips it reached; any
    // other query returns at once with its own text as the label.
    d.engines.matchShot = [&](std::string_view query, const VideoClip&) -> std::optional<std::pair<ShotMoment, double>> {
        if (query == "first") {
            ++firstCalls;
            first.wait();
        }
        return std::pair{ShotMoment{.labels = {std::string(query)}}, 0.7};
    };
    auto& m = d.make();
    std::vector<std::size_t> published;
    // Records the hit count each time shotHits is published.
    m.observe([&](Field f) {
        if (f == Field::shotHits) published.push_back(m.shotHits().size());
    });
    m.findShots("first");
    ASSERT_TRUE(first.reached());
    // Started while the first search is still held on its first clip.
    m.findShots("second");
    ASSERT_TRUE(d.pumpUntil([&] { return !m.searchingShots(); }));
    first.open();  // the first search finishes late
    // Runs anything the released first search posts back, so a late publish would show up in
    // shotHits or published.
    d.ui.runPendingWithin(std::chrono::milliseconds(200));
    ASSERT_EQ(m.shotHits().size(), 3u);
    EXPECT_EQ(m.shotHits().front().moment.labels, std::vector<std::string>{"second"});
    // Each findShots empties the hits once, giving the two zeros; only the second search fills
    // them, with its 3 hits.
    EXPECT_EQ(published, (std::vector<std::size_t>{0, 0, 3})) << "emptied twice, filled once";
    EXPECT_EQ(firstCalls, 1) << "the first search stopped at its next clip";
}

}  // namespace
}  // namespace orvane::app
