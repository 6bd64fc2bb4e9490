/*
 * Tests the desk player against a fake player, a manual UI dispatcher and a queue of background
 * work that runs only when the test drains it. Each test builds a Desk fixture, whose probe
 * answers from a map that movie() fills and throws an Error for any other path. The test completes
 * the fake's seeks by index and chooses when background work and UI tasks run. That lets each case
 * fix the order of loads, seeks, stops and probe results, and check which request ends up playing
 * and what title the desk shows.
 */
#include "app/DeskPlayer.h"
#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/core/Error.h"
#include "support/FakePlayer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::app;
using orvane::testing::FakePlayer;
using player::SeekOutcome;

namespace {

// A desk player over a fake player whose background work waits until the test runs it.
struct Desk {
    orvane::testing::TempFolder folder;
    std::shared_ptr<ManualUiDispatcher> ui = std::make_shared<ManualUiDispatcher>();
    FakePlayer* fake = nullptr;
    // Work handed to the background tool waits here until finishBackground runs it in FIFO order;
    // a test that finds it empty knows no probe was started.
    std::deque<std::function<void()>> background;
    // Probe results keyed by path; a path left out makes the probe throw, which is how the tests
    // produce the "could not be opened" title.
    std::map<fs::path, media::MediaInfo> media;
    std::unique_ptr<DeskPlayer> desk;

    Desk() {
        auto player = std::make_unique<FakePlayer>();
        // Raw pointer taken before ownership moves into DeskPlayer, so it is only usable while
        // desk is alive.
        fake = player.get();
        DeskPlayer::Tools tools;
        tools.background = [this](std::function<void()> work) { background.push_back(std::move(work)); };
        tools.probe = [this](const fs::path& path) {
            const auto found = media.find(path);
            if (found == media.end()) throw Error("Orvane.Media", 1, "The file could not be opened.");
            return found->second;
        };
        tools.cubeFolder = folder / "Looks";
        tools.previewFolder = folder / "Previews";
        desk = std::make_unique<DeskPlayer>(std::move(player), ui, tools);
    }

    // An online clip gets a small file on disk at its source URL; with online false no file is
    // written, which the tests use as an offline clip.
    VideoClip clip(const std::string& name, bool online = true) {
        VideoClip c;
        c.id = Uuid::random();
        c.fileName = name;
        c.sourceURL = Url::fileURL((folder / name).string());
        if (online) std::ofstream(folder / name) << "movie";
        return c;
    }
    void movie(const fs::path& path, double seconds, bool video, bool audio) {
        media::MediaInfo info;
        info.duration = seconds;
        if (video) info.videoTracks.emplace_back();
        if (audio) info.audioTracks.emplace_back();
        media[path] = info;
    }
    // Each item is moved out and popped before it runs, so work queued by running work is drained
    // by the same loop; UI tasks run only after the queue is empty.
    void finishBackground() {
        while (!background.empty()) {
            auto work = std::move(background.front());
            background.pop_front();
            work();
        }
        ui->runPending();
    }
};

TEST(DeskPlayer, PlayLoadsSeeksAndStartsOnlyAFinishedCurrentSeek) {
    Desk d;
    const VideoClip clip = d.clip("A001.mov");
    // A start of -3 is expected to become 0 in both the load and the seek, and the item loads
    // paused until its seek finishes.
    d.desk->play(clip, -3, std::nullopt, false);
    EXPECT_EQ(d.desk->title(), "A001.mov");
    ASSERT_EQ(d.fake->loads.size(), 1u);
    EXPECT_EQ(d.fake->loads[0].movie, d.folder / "A001.mov");
    EXPECT_EQ(d.fake->loads[0].start, 0);
    EXPECT_TRUE(d.fake->loads[0].paused);
    ASSERT_EQ(d.fake->seeks.size(), 1u);
    EXPECT_EQ(d.fake->seeks[0].seconds, 0);
    // Seeks are completed by their index in the fake's seek list; only a finished seek unpauses
    // here.
    d.fake->complete(0, SeekOutcome::finished);
    EXPECT_FALSE(d.fake->paused);

    // An end time and a hold: the frame stays paused after the seek.
    d.desk->play(clip, 2.5, 4.0, true);
    EXPECT_EQ(d.fake->loads.back().end, 4.0);
    // With hold set, the frame stays paused even though the seek finished.
    d.fake->complete(1, SeekOutcome::finished);
    EXPECT_TRUE(d.fake->paused);

    // An interrupted seek starts nothing.
    d.desk->play(clip, std::nan(""), std::nullopt, false);
    // A NaN start is expected to be treated like 0.
    EXPECT_EQ(d.fake->seeks.back().seconds, 0);
    d.fake->complete(2, SeekOutcome::interrupted);
    EXPECT_TRUE(d.fake->paused);
}

TEST(DeskPlayer, OnlyTheLatestRequestPlays) {
    Desk d;
    const VideoClip first = d.clip("A001.mov");
    const VideoClip second = d.clip("A002.mov");
    d.desk->play(first, 1, std::nullopt, false);
    d.desk->play(second, 2, std::nullopt, false);
    // The first seek has been overtaken by the second request, so finishing it leaves the player
    // paused.
    d.fake->complete(0, SeekOutcome::finished);
    EXPECT_TRUE(d.fake->paused);
    d.fake->complete(1, SeekOutcome::finished);
    EXPECT_FALSE(d.fake->paused);
    EXPECT_EQ(d.desk->title(), "A002.mov");

    // Stopped before the seek completed: nothing plays, the title stays empty.
    d.desk->play(first, 1, std::nullopt, false);
    // Stopping before the seek completes means the later finished seek plays nothing and clears
    // the title.
    d.desk->stop();
    d.fake->complete(2, SeekOutcome::finished);
    EXPECT_TRUE(d.fake->paused);
    EXPECT_FALSE(d.fake->hasItem());
    EXPECT_EQ(d.desk->title(), "");
}

TEST(DeskPlayer, OfflineClipNamesItselfAndLeavesThePlayerEmpty) {
    Desk d;
    d.desk->play(d.clip("A001.mov"), 1, std::nullopt, false);
    // The name keeps its markup and ampersand unchanged inside the offline title.
    d.desk->play(d.clip("<b>B</b> & 2.mov", false), 1, std::nullopt, false);
    EXPECT_EQ(d.desk->title(), "Reconnect the original or prepare an offline preview for <b>B</b> & 2.mov.");
    EXPECT_FALSE(d.fake->hasItem());
    // Only the first clip issued a seek; the offline clip sends nothing to the player.
    EXPECT_EQ(d.fake->seeks.size(), 1u);
}

TEST(DeskPlayer, AuditionOverlaps) {
    struct Case {
        const char* name;
        double offset, camera, recorder;
        std::optional<std::pair<double, double>> startEnd;
    };
    // The expected windows fit start = max(0, -offset) and end = min(camera, recorder - offset):
    // for -4, 20 and 10 that is 4 to 14, and for -10 with a 5 s camera the start of 10 passes the
    // end of 5, so there is no overlap.
    const Case cases[] = {
        {"recorder later", 2.5, 30, 60, std::pair{0.0, 30.0}},
        {"camera later", -4, 20, 10, std::pair{4.0, 14.0}},
        {"no overlap", -10, 5, 60, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk d;
        const VideoClip clip = d.clip("A001.mov");
        d.movie(d.folder / "A001.mov", c.camera, true, false);
        d.movie(d.folder / "R1.wav", c.recorder, false, true);
        d.desk->audition(clip, d.folder / "R1.wav", c.offset);
        // The title stays empty until the queued probe has run.
        EXPECT_EQ(d.desk->title(), "");
        d.finishBackground();
        if (!c.startEnd) {
            EXPECT_EQ(d.desk->title(), "These tracks have no overlapping picture and sound.");
            EXPECT_FALSE(d.fake->hasItem());
            continue;
        }
        ASSERT_TRUE(d.fake->current);
        const player::Item& item = *d.fake->current;
        EXPECT_EQ(item.start, c.startEnd->first);
        EXPECT_EQ(item.end, c.startEnd->second);
        EXPECT_EQ(item.audioFile, d.folder / "R1.wav");
        // The audio delay is the negated offset, e.g. -2.5 for an offset of 2.5.
        EXPECT_EQ(item.audioDelay, -c.offset);
        EXPECT_FALSE(item.paused);
        EXPECT_FALSE(item.cube);
        EXPECT_EQ(d.desk->title(), "A001.mov · R1.wav");
    }
}

TEST(DeskPlayer, AuditionFailures) {
    Desk d;
    const VideoClip clip = d.clip("A001.mov");
    d.movie(d.folder / "A001.mov", 20, true, false);
    d.movie(d.folder / "picture.mov", 20, true, false);
    // picture.mov has a video track but no audio track, so there is no sound to overlap.
    d.desk->audition(clip, d.folder / "picture.mov", 0);
    d.finishBackground();
    EXPECT_EQ(d.desk->title(), "These tracks have no overlapping picture and sound.");

    d.desk->audition(d.clip("gone.mov", false), d.folder / "picture.mov", 0);
    EXPECT_EQ(d.desk->title(), "Reconnect the camera clip.");
    // An offline camera clip is rejected before any probe is queued.
    EXPECT_TRUE(d.background.empty());

    d.desk->audition(clip, d.folder / "missing.wav", 0);
    d.finishBackground();
    // The probe throws for the unregistered path, and the Error's message becomes the title.
    EXPECT_EQ(d.desk->title(), "The file could not be opened.");
}

TEST(DeskPlayer, AStaleAuditionShowsNothing) {
    Desk d;
    const VideoClip clip = d.clip("A001.mov");
    d.movie(d.folder / "A001.mov", 20, true, false);
    d.movie(d.folder / "R1.wav", 20, false, true);
    // A failure and a success, each overtaken by a page change before the media was read.
    d.desk->audition(clip, d.folder / "missing.wav", 0);
    // Stop comes before the queued probe runs, so its failure must not reach the title.
    d.desk->stop();
    d.finishBackground();
    EXPECT_EQ(d.desk->title(), "");
    d.desk->audition(clip, d.folder / "R1.wav", 0);
    d.desk->stop();
    d.finishBackground();
    EXPECT_EQ(d.desk->title(), "");
    EXPECT_FALSE(d.fake->hasItem());
}

TEST(DeskPlayer, LateResultsAfterTheDeskIsGoneAreDropped) {
    Desk d;
    const VideoClip clip = d.clip("A001.mov");
    d.movie(d.folder / "A001.mov", 20, true, false);
    d.movie(d.folder / "R1.wav", 20, false, true);
    d.desk->audition(clip, d.folder / "R1.wav", 0);
    // The desk is destroyed while its probe is still queued; draining afterwards must not touch
    // it, and the test only checks that this completes.
    d.desk.reset();
    d.finishBackground();
    SUCCEED();
}

}  // namespace
