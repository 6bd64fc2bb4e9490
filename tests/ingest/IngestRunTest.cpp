/*
 * Runs one full ingest over two cards and checks what it produces end to end: copies, analysis,
 * take groups, timecode sync with a recorder file, dailies with a review page, and the catalog
 * entry. Card A holds five movies, two of them takes of one spoken line with slate cue files, plus
 * a large file. Card B holds a mono Broadcast WAV. Observer records every callback and stalls the
 * copy inside the large file until a clip has been reported, which can only happen if analysis
 * runs while copying. Unlike the edge tests, the run uses the default seams, so the movies are
 * really analysed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "catalog/ShootCatalog.h"
#include "ingest/IngestFixtures.h"
#include "ingest/IngestPipeline.h"
#include "offload/OffloadJob.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
namespace fs = std::filesystem;

// The same line is spoken in the generated audio and written into the cue transcripts, so the
// takes can be grouped by it.
constexpr const char* kLine = "Bring the lantern closer";

// Card A: two takes of a spoken line with cue files, three silent B-rolls, all timecoded
// 01:00:00:12, and a big file copied last. Card B: the recorder's mono Broadcast WAV.
struct Cards {
    fs::path a;
    fs::path b;
    static constexpr const char* bigFile = "ZZ_archive.bin";

    explicit Cards(const fs::path& root) : a(root / "A001"), b(root / "SOUND_B") {
        const auto& line = testing::spokenLine(kLine);
        const auto take = testing::placed(line, 0.2, 2);
        // The created times set the capture order D5, C2, C10, E7, A1. C2 and C10 share a second,
        // so their order comes from natural name order.
        testing::writeMovie(a / "D5.mov", {.seconds = 1, .created = "2026-03-01T10:00:00Z"});
        testing::writeMovie(a / "C2.mov", {.seconds = 2, .sound = take, .created = "2026-03-01T10:00:01Z"});
        testing::writeMovie(a / "C10.mov", {.seconds = 2, .sound = take, .created = "2026-03-01T10:00:01Z"});
        testing::writeMovie(a / "E7.mov", {.seconds = 1, .created = "2026-03-01T10:00:02Z"});
        testing::writeMovie(a / "A1.mov", {.seconds = 1, .created = "2026-03-01T10:00:03Z"});
        // Only C2's cue carries an override of 82 and an interview face, which the test later
        // reads back as vocalConfidenceScore 82 and a face ratio of at least 0.85.
        testing::writeFile(a / "C2.slate.json", std::string(R"({"transcript":")") + kLine +
                                                    R"(","vocalConfidenceOverride":82,"hasInterviewFace":true})");
        testing::writeFile(a / "C10.slate.json", std::string(R"({"transcript":")") + kLine + R"("})");
        // 40 MiB (40u << 20 = 41,943,040 bytes).
        testing::writeFile(a / bigFile, testing::randomBytes(40u << 20, 7));  // copied alone, not in a group
        testing::writeBroadcastWav(b / "T001.WAV", testing::placed(line, 0.5, 4), 3600.0);
    }
};

// A run's callbacks, recorded; telemetry can hold the copy at a file until a clip is reported.
struct Observer {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<VideoClip> ready;
    std::vector<IngestTelemetry> telemetry;
    std::vector<CardVerification> verified;
    std::int64_t maxDecoders = 0;
    std::optional<std::string> holdAt;
    bool heldUntilClip = false;
    bool holdTimedOut = false;
    std::atomic<bool> returned = false;
    std::atomic<int> lateCallbacks = 0;

    void attach(testing::IngestRunInputs& p) {
        p.relays.onClipReady = [this](const VideoClip& clip) {
            if (returned) ++lateCallbacks;
            std::lock_guard lock(mutex);
            ready.push_back(clip);
            changed.notify_all();
        };
        p.relays.onTelemetry = [this](const IngestTelemetry& t) {
            if (returned) ++lateCallbacks;
            std::unique_lock lock(mutex);
            telemetry.push_back(t);
            // The highest number of concurrent decoders seen, bounded to 1..3 by the test.
            maxDecoders = std::max(maxDecoders, t.activeDecoders);
            // Holds only on a copy stage of that file, and only once. wait_for releases the mutex
            // while it waits, which lets onClipReady push a clip and notify. After a timeout,
            // holdTimedOut stops any later telemetry from waiting again.
            if (holdAt && t.currentFile == *holdAt && t.stage != IngestPipeline::kAnalyzingStage && !heldUntilClip &&
                !holdTimedOut) {
                // The copy waits inside this file until an analysis finishes: only overlap lets it go on.
                if (changed.wait_for(lock, 120s, [&] { return !ready.empty(); }))
                    heldUntilClip = true;
                else
                    holdTimedOut = true;
            }
        };
        p.relays.onCardVerified = [this](const CardVerification& v) {
            if (returned) ++lateCallbacks;
            std::lock_guard lock(mutex);
            verified.push_back(v);
        };
    }
};

std::vector<std::string> names(const std::vector<VideoClip>& clips) {
    std::vector<std::string> out;
    for (const auto& c : clips) out.push_back(c.fileName);
    return out;
}

const VideoClip& named(const ShootSession& shoot, const std::string& name) {
    for (const auto& c : shoot.clips)
        if (c.fileName == name) return c;
    // Throws when no clip has that name, so the caller fails with an error instead of reading a
    // missing entry.
    throw std::runtime_error("no clip " + name);
}

class IngestRun : public ::testing::Test {
protected:
    TempFolder folder;
    fs::path primary = folder / "primary";
    fs::path storage = folder / "Interrupted Offloads";
    fs::path thumbnails = folder / "Thumbnails";

    void SetUp() override { fs::create_directories(primary); }

    OffloadJob makeJob(const std::vector<fs::path>& cards) const {
        return OffloadJob::create({.name = "Day 1",
                                   .cards = cards,
                                   .primary = primary,
                                   .storage = storage});
    }

    // Turns on ASC MHL writing and read-back verification, and sets no job or catalog.
    testing::IngestRunInputs params(const std::vector<fs::path>& cards) const {
        return {.request = {.cardRoots = cards,
                            .shootName = "Day 1",
                            .primaryDestination = primary,
                            .settings = {.writeASCMHL = true, .verifyReadBack = true},
                            .thumbnailsDirectory = thumbnails}};
    }
};

TEST_F(IngestRun, CopiesAnalysesSyncsAndCataloguesTwoCards) {
    const Cards cards(folder / "cards");
    ShootCatalog catalog(folder / "Catalog.sqlite");
    const OffloadJob job = makeJob({cards.a, cards.b});
    auto p = params({cards.a, cards.b});
    p.request.job = job;
    p.request.catalog = &catalog;
    p.request.dailyFormat = IngestPipeline::DailyCodec::hevc;
    p.request.burnTimecode = true;
    Observer observer;
    observer.holdAt = Cards::bigFile;
    observer.attach(p);

    const ShootSession shoot = testing::runIngest(p);
    observer.returned = true;

    EXPECT_TRUE(observer.heldUntilClip) << "no clip was reported while the card was still copying";
    EXPECT_FALSE(observer.holdTimedOut);
    EXPECT_LE(observer.maxDecoders, 3);
    EXPECT_GE(observer.maxDecoders, 1);

    // Capture order; equal dates in natural name order.
    EXPECT_EQ(names(shoot.clips), (std::vector<std::string>{"D5.mov", "C2.mov", "C10.mov", "E7.mov", "A1.mov"}));
    EXPECT_EQ(shoot.id, job.id);
    EXPECT_EQ(shoot.cardsOffloaded, (std::vector<std::string>{"A001", "SOUND_B"}));
    ASSERT_TRUE(shoot.cardVerifications);
    ASSERT_EQ(shoot.cardVerifications->size(), 2u);
    // Card A's 8 files are 5 movies, 2 slate cue files and the large file; card B holds only the
    // WAV.
    EXPECT_EQ((*shoot.cardVerifications)[0].files, 8);
    EXPECT_EQ((*shoot.cardVerifications)[1].files, 1);
    EXPECT_EQ(observer.verified.size(), 2u);
    for (const auto& clip : shoot.clips) {
        SCOPED_TRACE(clip.fileName);
        EXPECT_TRUE(clip.primaryVerified);
        ASSERT_TRUE(clip.primaryCopyURL);
        EXPECT_TRUE(fs::is_regular_file(*clip.primaryCopyURL->path()));
        EXPECT_EQ(clip.startTimecode, "01:00:00:12");
    }
    EXPECT_EQ(observer.ready.size(), 5u);

    // The cues, found on the card before they were copied.
    const auto& first = named(shoot, "C2.mov");
    EXPECT_EQ(first.audio.transcript, kLine);
    EXPECT_EQ(first.audio.vocalConfidenceScore, 82);
    EXPECT_GE(first.visual.faceFrameRatio, 0.85);
    EXPECT_EQ(named(shoot, "C10.mov").audio.transcript, kLine);

    // The two takes form one group with a hero.
    ASSERT_EQ(shoot.takeGroups.size(), 1u);
    const auto& group = shoot.takeGroups.front();
    EXPECT_EQ(group.clipIDs.size(), 2u);
    EXPECT_TRUE(group.heroClipID == first.id || group.heroClipID == named(shoot, "C10.mov").id);
    EXPECT_EQ(std::count_if(shoot.clips.begin(), shoot.clips.end(), [](const VideoClip& c) { return c.takeRank == 1; }), 1);

    // Every camera clip syncs by timecode with the landed copy of the recorder file. All five start
    // at the same timecode on one card, which one camera cannot roll: none is approved on its own.
    const Url landedWav = Url::fileURL((primary / "Day 1" / "SOUND_B" / "T001.WAV").string());
    ASSERT_TRUE(shoot.recorderFiles);
    EXPECT_EQ(*shoot.recorderFiles, std::vector<Url>{landedWav});
    ASSERT_TRUE(shoot.syncMatches);
    ASSERT_EQ(shoot.syncMatches->size(), 5u);
    for (const auto& match : *shoot.syncMatches) {
        EXPECT_EQ(match.method, SyncMethod::embeddedTimecode);
        EXPECT_FALSE(match.approved);
        // Each match is offset by 0.5 s from the recorder file.
        EXPECT_NEAR(match.offset, 0.5, 0.0001);
        EXPECT_EQ(match.recorder, landedWav);
    }
    ASSERT_TRUE(shoot.recorderWarnings);
    EXPECT_TRUE(std::any_of(shoot.recorderWarnings->begin(), shoot.recorderWarnings->end(), [](const std::string& w) {
        return w.find("T001.WAV") != std::string::npos && w.find("Single-channel audio") != std::string::npos;
    })) << ::testing::PrintToString(*shoot.recorderWarnings);

    // One ".mp4" daily per clip, the page beside them.
    std::optional<fs::path> review;
    for (const auto& item : fs::directory_iterator(primary))
        if (item.path().filename().string().starts_with("Orvane Review ")) review = item.path();
    ASSERT_TRUE(review);
    for (const auto& clip : shoot.clips) {
        SCOPED_TRACE(clip.fileName);
        EXPECT_FALSE(clip.dailyIssue);
        ASSERT_TRUE(clip.dailyURL);
        // Each daily sits in the review folder, named after its clip's id with an ".mp4"
        // extension.
        EXPECT_EQ(*clip.dailyURL->path(), (*review / (clip.id.text() + ".mp4")).string());
    }
    std::size_t movies = 0;
    for (const auto& item : fs::directory_iterator(*review)) movies += item.path().extension() == ".mp4";
    EXPECT_EQ(movies, 5u);
    EXPECT_TRUE(fs::is_regular_file(*review / "Review.html"));

    // Saved under the job's id; the journal is gone.
    const auto saved = catalog.loadShoot(job.id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->clips.size(), 5u);
    EXPECT_FALSE(fs::exists(job.jobDirectory()));
    // No pause precedes this check, so only callbacks that arrived after returned was set, and
    // before this line, are counted.
    EXPECT_EQ(observer.lateCallbacks, 0);
}

}  // namespace
}  // namespace orvane
