/*
 * Drives IngestPipeline::landClip against a Landing fixture. landClip takes one clip whose copy
 * has landed through analysis, sync, daily writing, recording and reporting. The fixture's seams
 * and relays are lambdas that write into its own fields. Each test builds a Landing, adjusts the
 * request or flags, and calls task() to get a LandedClip that points at the fixture's members. It
 * then runs landClip and checks the returned VideoClip against what the lambdas recorded and the
 * files left in the review folder. The lambdas capture this and the task holds raw pointers into
 * the fixture, so a Landing must stay in place for as long as its task is used.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ingest/IngestPipeline.h"
#include "support/TempFolder.h"

namespace orvane {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// One landed clip with stand-ins for the analysis, the sync and the daily writer.
struct Landing {
    // Holds the card, roll and primary folders for this fixture; they go away with the Landing.
    TempFolder folder;
    // Three permits. SyncsRecordsReportsAndGivesThePermitBack checks that landClip hands back what
    // it took, so permits() reads 3 after the call.
    AsyncSemaphore semaphore{3};
    // Receives the finished clip. Tests expect completedClips() to hold one clip on every path,
    // cancel and failures included, and activeCount() to be back at 0.
    IngestPipeline::ConcurrentCollector collector;
    // Where landClip files the sync matches it keeps; it stays empty when align throws.
    IngestPipeline::LandingMatches matches;
    Uuid clipID = Uuid::random();
    // Every writeDaily call is logged here before any failure is thrown, so a failed write still
    // shows up as attempted.
    std::vector<std::pair<fs::path, ProxyWriter::Options>> written;
    // Compared with the target path's extension including its dot, e.g. ".mp4".
    std::optional<std::string> failOn;  // extension whose write fails
    // Counts align calls, to prove sync was skipped on cancel, with no recorders, or when the copy
    // is gone.
    int alignCalls = 0;
    bool alignThrows = false;
    // Returned by relays.isCancelled, so setting it before landClip makes every cancellation check
    // answer true.
    bool cancelled = false;
    std::vector<VideoClip> ready;
    std::vector<IngestTelemetry> telemetry;

    // burnTimecode is on, and WritesTheDailyTheFormatAsksFor expects every daily write to carry
    // stamp set. dailyFormat stays empty unless a test sets it.
    IngestPipeline::OffloadRequest request{.burnTimecode = true};
    IngestPipeline::Relays relays{};
    IngestPipeline::RunSeams seams{};
    // One recorder URL on the card. Its file is never created, because align here only passes the
    // URL back in its match. Clearing the vector makes landClip skip align.
    std::vector<Url> sounds{Url::fileURL((folder / "card" / "T1.WAV").string())};

    // Wires the relays and seams to this fixture and returns a fresh task. The task holds
    // pointers, so later changes to request, seams or flags still reach landClip, as
    // ACopyLostWithItsDriveIsNotBlamedOnTheClip does with seams.analyze.
    IngestPipeline::LandedClip task() {
        relays.isCancelled = [this] { return cancelled; };
        relays.onClipReady = [this](const VideoClip& c) { ready.push_back(c); };
        relays.onTelemetry = [this](const IngestTelemetry& r) { telemetry.push_back(r); };
        // Returns a clip carrying the fixture's clipID, so the daily path can be predicted with
        // daily().
        seams.analyze = [this](const IngestPipeline::AnalyzeSingleVideoParams& p) {
            EXPECT_TRUE(p.cardFile);
            VideoClip clip;
            clip.id = clipID;
            clip.fileName = "C1.mov";
            return clip;
        };
        seams.align = [this](const std::vector<VideoClip>& clips, const std::vector<Url>& recorders) {
            ++alignCalls;
            if (alignThrows) throw orvane::Error::failure("Reconnect or add a readable recorder WAV.");
            // One approved match of the first clip against the first recorder.
            return std::vector<SyncMatch>{{clips.front().id, recorders.front(), 0.5, SyncMethod::embeddedTimecode, 1, true}};
        };
        seams.writeDaily = [this](const VideoClip&, const fs::path& to, const ProxyWriter::Options& options) {
            written.emplace_back(to, options);
            // Only a write whose target ends in failOn throws. Other writes leave a small file, so
            // tests can see what stays in the review folder.
            if (failOn && to.extension() == *failOn) throw orvane::Error::failure("Cannot encode the daily.");
            std::ofstream(to) << "movie";
        };
        // reviewFolder sits under primary, the drive being copied to; daily() builds its paths
        // inside it.
        IngestPipeline::LandedClip t{.request = &request,
                                     .relays = &relays,
                                     .seams = &seams,
                                     .semaphore = &semaphore,
                                     .landingMatches = &matches,
                                     .recorderSounds = &sounds,
                                     .reviewFolder = folder / "primary" / "Orvane Review X",
                                     .collector = &collector,
                                     .cardName = "A001",
                                     .cardFileCount = 4,
                                     .cardVideoCount = 2};
        t.record.entry = {.sourceURL = folder / "card" / "C1.mov", .relativePath = "C1.mov", .size = 10, .modifiedDate = Date{}, .isVideo = true};
        t.record.primaryURL = folder / "roll" / "C1.mov";
        // Written only when missing, so calling task() again keeps whatever a test put there.
        if (!fs::exists(t.record.primaryURL)) testing::writeFile(t.record.primaryURL, std::string("the copy"));
        // Surfaces as throughputMBps 250 in the telemetry.
        t.record.copyThroughputMBps = 250;
        return t;
    }
    // Expected daily path: review folder / clip id text + extension. daily("").parent_path() is
    // the review folder itself.
    fs::path daily(const char* extension) const { return folder / "primary" / "Orvane Review X" / (clipID.text() + extension); }
};

// Each case sets the daily format and the failing extension. It then lists, in order, the writes
// expected with their ProRes flag, the extension dailyURL should carry, the issue text, and the
// sorted extensions left in the review folder.
TEST(LandedClip, WritesTheDailyTheFormatAsksFor) {
    struct Case {
        const char* name;
        std::optional<IngestPipeline::DailyCodec> format;
        std::optional<std::string> failOn;
        std::vector<std::pair<std::string, bool>> writes;  // extension, ProRes
        std::optional<std::string> dailyURL;
        std::optional<std::string> issue;
        std::vector<std::string> filesLeft;
    };
    // ProRes writes the .mov first and then an .mp4 companion, and dailyURL names the .mov. Any
    // failure leaves no dailyURL, the writer's message as dailyIssue, and an empty folder.
    const Case cases[] = {
        {"no daily", std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt, {}},
        {"HEVC", IngestPipeline::DailyCodec::hevc, std::nullopt, {{".mp4", false}}, ".mp4", std::nullopt, {".mp4"}},
        {"ProRes with its companion", IngestPipeline::DailyCodec::proResProxy, std::nullopt, {{".mov", true}, {".mp4", false}}, ".mov", std::nullopt,
         {".mov", ".mp4"}},
        {"writer fails", IngestPipeline::DailyCodec::hevc, ".mp4", {{".mp4", false}}, std::nullopt, "Cannot encode the daily.", {}},
        {"ProRes fails", IngestPipeline::DailyCodec::proResProxy, ".mov", {{".mov", true}}, std::nullopt, "Cannot encode the daily.", {}},
        // The clip records no daily, so the ".mov" must not stay behind on the drive being copied to.
        {"companion fails", IngestPipeline::DailyCodec::proResProxy, ".mp4", {{".mov", true}, {".mp4", false}}, std::nullopt,
         "Cannot encode the daily.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Landing per case, so writes, files and counters do not carry over.
        Landing landing;
        landing.failOn = c.failOn;
        landing.request.dailyFormat = c.format;
        auto task = landing.task();
        const VideoClip clip = IngestPipeline::landClip(task);

        // ASSERT here keeps the index loop below in range.
        ASSERT_EQ(landing.written.size(), c.writes.size());
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            EXPECT_EQ(landing.written[i].first, landing.daily(c.writes[i].first.c_str()));
            EXPECT_EQ(landing.written[i].second.proRes, c.writes[i].second);
            EXPECT_TRUE(landing.written[i].second.stamp);
        }
        if (c.dailyURL) {
            ASSERT_TRUE(clip.dailyURL);
            EXPECT_EQ(*clip.dailyURL->path(), landing.daily(c.dailyURL->c_str()).string());
        } else {
            EXPECT_FALSE(clip.dailyURL);
        }
        EXPECT_EQ(clip.dailyIssue, c.issue);
        std::vector<std::string> left;
        // With no daily format the review folder may never be made, so its absence counts as
        // nothing left.
        if (fs::exists(landing.daily("").parent_path()))
            for (const auto& item : fs::directory_iterator(landing.daily("").parent_path()))
                left.push_back(item.path().extension().string());
        // directory_iterator order is unspecified, hence the sort before comparing.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.filesLeft);
        // Recorded and reported either way.
        EXPECT_EQ(landing.collector.completedClips().size(), 1u);
        EXPECT_EQ(landing.ready.size(), 1u);
    }
}

// A daily already at the target path blocks writing. The writer is never called, the file keeps
// its size, and the clip carries the issue instead of a URL.
TEST(LandedClip, LeavesAnExistingDailyAlone) {
    Landing landing;
    landing.request.dailyFormat = IngestPipeline::DailyCodec::hevc;
    auto task = landing.task();
    fs::create_directories(task.reviewFolder);
    std::ofstream(landing.daily(".mp4")) << "someone else's";
    const VideoClip clip = IngestPipeline::landClip(task);
    EXPECT_TRUE(landing.written.empty());
    EXPECT_EQ(clip.dailyIssue, "A daily for this clip already exists in this folder.");
    EXPECT_FALSE(clip.dailyURL);
    EXPECT_EQ(testing::readFile(landing.daily(".mp4")).size(), std::string("someone else's").size());
}

TEST(LandedClip, ReviewFolderThatCannotBeMadeBecomesTheIssue) {
    Landing landing;
    landing.request.dailyFormat = IngestPipeline::DailyCodec::hevc;
    auto task = landing.task();
    fs::create_directories(task.reviewFolder.parent_path());
    // A plain file at the review folder's path makes creating the folder fail; the test only
    // requires some non-empty issue text.
    std::ofstream(task.reviewFolder) << "a file in the way";
    const VideoClip clip = IngestPipeline::landClip(task);
    ASSERT_TRUE(clip.dailyIssue);
    EXPECT_FALSE(clip.dailyIssue->empty());
    EXPECT_FALSE(clip.dailyURL);
    EXPECT_TRUE(landing.written.empty());
}

TEST(LandedClip, SyncsRecordsReportsAndGivesThePermitBack) {
    Landing landing;
    // The copy had come this far when the clip's analysis ended.
    IngestPipeline::CopyProgress progress;
    // Progress stands at 1 of 4 files and 500 of 2000 bytes. The telemetry should copy these
    // through, not count the landed clip as another copied file.
    progress.update({.filesCopied = 1, .totalFiles = 4, .bytesCopied = 500, .totalBytes = 2000});
    auto task = landing.task();
    task.progress = &progress;
    const VideoClip clip = IngestPipeline::landClip(task);
    EXPECT_EQ(landing.alignCalls, 1);
    ASSERT_EQ(landing.matches.items().size(), 1u);
    EXPECT_EQ(landing.matches.items()[0].clipID, clip.id);

    ASSERT_EQ(landing.telemetry.size(), 1u);
    const auto& t = landing.telemetry[0];
    EXPECT_EQ(t.stage, "Analyzing frames & audio in RAM");
    EXPECT_EQ(t.currentFile, "C1.mov");
    EXPECT_EQ(t.filesCopied, 1) << "never more files than were copied";
    EXPECT_EQ(t.totalFiles, 4);
    EXPECT_EQ(t.clipsAnalyzed, 1);
    EXPECT_EQ(t.totalVideos, 2);
    EXPECT_EQ(t.bytesCopied, 500);
    EXPECT_EQ(t.totalBytes, 2000);
    EXPECT_EQ(t.throughputMBps, 250);
    // The report says 1 active decoder, taken while this clip was being analysed, yet
    // activeCount() is 0 once landClip returns.
    EXPECT_EQ(t.activeDecoders, 1);
    EXPECT_EQ(landing.collector.activeCount(), 0);
    EXPECT_EQ(landing.semaphore.permits(), 3);

    // A failed sync leaves the clip unmatched; no recorders, no sync at all.
    Landing failing;
    failing.alignThrows = true;
    // landClip absorbs the throwing align; the clip still lands, only unmatched.
    IngestPipeline::landClip(failing.task());
    EXPECT_TRUE(failing.matches.items().empty());
    Landing silent;
    silent.sounds.clear();
    IngestPipeline::landClip(silent.task());
    // With no recorder URLs, align is never called.
    EXPECT_EQ(silent.alignCalls, 0);
}

// With cancellation on, landClip skips align and writeDaily even though ProRes was asked for, and
// leaves dailyIssue empty. It still records the clip, calls onClipReady once and sends one
// telemetry report.
TEST(LandedClip, CancelSkipsSyncAndDailyButStillReportsTheClip) {
    Landing landing;
    landing.cancelled = true;
    landing.request.dailyFormat = IngestPipeline::DailyCodec::proResProxy;
    auto task = landing.task();
    const VideoClip clip = IngestPipeline::landClip(task);
    EXPECT_EQ(landing.alignCalls, 0);
    EXPECT_TRUE(landing.written.empty());
    EXPECT_FALSE(clip.dailyURL);
    EXPECT_FALSE(clip.dailyIssue);
    EXPECT_EQ(landing.collector.completedClips().size(), 1u);
    EXPECT_EQ(landing.ready.size(), 1u);
    EXPECT_EQ(landing.telemetry.size(), 1u);
}

// The real analysis of a copy it cannot read: a copy that went away with its drive is not the
// clip's fault and the clip keeps what its copy says; a copy that is there but undecodable is.
TEST(LandedClip, ACopyLostWithItsDriveIsNotBlamedOnTheClip) {
    struct Case {
        const char* name;
        bool copyThere;
        bool blamed;
    };
    // Each case is taken by value; a copy that is missing must not be flagged, and one that is
    // present but unreadable must be.
    for (const Case c : {Case{"copy gone with its drive", false, false}, Case{"copy there, undecodable", true, true}}) {
        SCOPED_TRACE(c.name);
        Landing landing;
        landing.request.dailyFormat = IngestPipeline::DailyCodec::hevc;
        auto task = landing.task();
        // Clearing the analyze seam makes landClip run its real analysis on the file at
        // primaryURL.
        landing.seams.analyze = nullptr;
        // Either replaces the copy with 5000 bytes that are not a movie, or deletes it.
        if (c.copyThere)
            testing::writeFile(task.record.primaryURL, testing::randomBytes(5000, 3));
        else
            fs::remove(task.record.primaryURL);
        const VideoClip clip = IngestPipeline::landClip(task);

        // flagged records whether visualAnalysisUnavailable was set on the clip.
        const bool flagged = std::find(clip.flags.begin(), clip.flags.end(), QualityFlag::visualAnalysisUnavailable) !=
                             clip.flags.end();
        EXPECT_EQ(flagged, c.blamed);
        // analysisPending is expected true only when the copy was missing, and false or absent
        // when it was there but unreadable.
        EXPECT_EQ(clip.analysisPending.value_or(false), !c.blamed);
        // The name and copy URL still come from the landed record.
        EXPECT_EQ(clip.fileName, "C1.mov");
        EXPECT_EQ(clip.primaryCopyURL, Url::fileURL(task.record.primaryURL.string()));
        // Nothing more is tried with a copy that is not there: no sync, no daily.
        EXPECT_EQ(landing.alignCalls, c.blamed ? 1 : 0);
        EXPECT_EQ(landing.written.size(), c.blamed ? 1u : 0u);
        // Recorded and reported all the same.
        ASSERT_EQ(landing.ready.size(), 1u);
        EXPECT_EQ(landing.ready[0].id, clip.id);
        EXPECT_EQ(landing.collector.completedClips().size(), 1u);
    }
}

}  // namespace
}  // namespace orvane
