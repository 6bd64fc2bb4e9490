/*
 * Exercises the edge cases of a full ingest run: a cancel and its resume, a copy failure while
 * analyses are still running, and a destination lost mid-run or between cards. It also covers a
 * backup roll found lacking at the finish, a drive unmounted without a journal, and runs with no
 * cards, no videos, no analysis or a failing review page. Each test fills a fresh temp folder with
 * card files, builds run inputs, optionally binds an OffloadJob and a ShootCatalog, and calls
 * testing::runIngest. Tests steer the run from inside its telemetry, verification or analysis
 * callbacks by setting a cancel flag, throwing, waiting or moving folders away. Recorder collects
 * the callbacks and counts any that arrive after the run has returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "catalog/ShootCatalog.h"
#include "delivery/DITReportGenerator.h"
#include "delivery/PdfReadBack.h"
#include "ingest/IngestFixtures.h"
#include "ingest/IngestPipeline.h"
#include "offload/OffloadJob.h"
#include "platform/core/JsonCodec.h"
#include "support/FakeDrives.h"
#include "support/ScopedTmpfs.h"
#include "support/ThrownError.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::standInClip;
using testing::TempFolder;
namespace fs = std::filesystem;

// Collects what the run reports through its relays. The two vectors are guarded by the mutex
// because callbacks may come from the run's worker threads. `returned` and `late` are atomics so
// they can be read without the lock.
struct Recorder {
    std::mutex mutex;
    std::vector<VideoClip> ready;
    std::vector<CardVerification> verified;
    std::atomic<bool> returned = false;
    std::atomic<int> late = 0;

    // Replaces the clip, verification and telemetry relays on p, so it must run before a test
    // installs its own handler for any of them. The optional onTelemetry is forwarded so a test
    // can act on progress, for example by cancelling, throwing or waiting, while the Recorder
    // still counts late calls.
    void attach(testing::IngestRunInputs& p, std::function<void(const IngestTelemetry&)> onTelemetry = {}) {
        p.relays.onClipReady = [this](const VideoClip& c) {
            if (returned) ++late;
            std::lock_guard lock(mutex);
            ready.push_back(c);
        };
        p.relays.onCardVerified = [this](const CardVerification& v) {
            if (returned) ++late;
            std::lock_guard lock(mutex);
            verified.push_back(v);
        };
        p.relays.onTelemetry = [this, onTelemetry](const IngestTelemetry& t) {
            if (returned) ++late;
            if (onTelemetry) onTelemetry(t);
        };
    }
    // Callbacks still arriving after the call returned would show up here.
    void finish() {
        returned = true;
        // The 50 ms pause is only a window: a callback arriving after it goes uncounted.
        std::this_thread::sleep_for(50ms);
    }
};

// Every test gets its own TempFolder. Only primary is created up front; a card folder exists only
// once fakeVideos or writeFile puts something in it. The catalog file lives in the same temp
// folder, so each test starts with an empty catalog.
class IngestRunEdges : public ::testing::Test {
protected:
    TempFolder folder;
    fs::path primary = folder / "primary";
    fs::path cardA = folder / "cards" / "A001";
    fs::path cardB = folder / "cards" / "B002";
    ShootCatalog catalog{folder / "Catalog.sqlite"};

    void SetUp() override { fs::create_directories(primary); }

    void fakeVideos(const fs::path& card, const std::vector<std::string>& names) {
        // Each file gets 4096 random bytes, and its name's length is passed to randomBytes along
        // with the count.
        for (const auto& n : names) testing::writeFile(card / n, testing::randomBytes(4096, n.size()));
    }

    OffloadJob makeJob(const std::vector<fs::path>& cards) const {
        return OffloadJob::create({.name = "Day 1",
                                   .cards = cards,
                                   .primary = primary,
                                   .storage = folder / "storage"});
    }

    // The request carries no job and no catalog, so a run from it is unjournaled until a test sets
    // them. Analysis goes through standInClip rather than real decoding.
    testing::IngestRunInputs params(const std::vector<fs::path>& cards) {
        testing::IngestRunInputs p;
        p.request.cardRoots = cards;
        p.request.shootName = "Day 1";
        p.request.primaryDestination = primary;
        p.request.thumbnailsDirectory = folder / "Thumbnails";
        p.seams.analyze = standInClip;
        return p;
    }
};

// Card B gets an extra 12 MiB file (12u << 20 = 12,582,912 bytes), large enough that the copy
// reports it in telemetry. Seeing its name raises the cancel flag, so the run stops inside card B
// after card A has been verified.
TEST_F(IngestRunEdges, CancelDuringTheSecondCardSavesNothingAndResumes) {
    fakeVideos(cardA, {"C1.mov", "C2.mov"});
    fakeVideos(cardB, {"C3.mov"});
    testing::writeFile(cardB / "Z_big.bin", testing::randomBytes(12u << 20, 3));
    const OffloadJob job = makeJob({cardA, cardB});
    std::atomic<bool> cancel = false;
    auto p = params({cardA, cardB});
    p.request.job = job;
    p.request.catalog = &catalog;
    // The run polls this predicate; the flag is raised from the telemetry callback below and read
    // here, hence the atomic.
    p.relays.isCancelled = [&] { return cancel.load(); };
    Recorder recorder;
    recorder.attach(p, [&](const IngestTelemetry& t) {
        if (t.currentFile == "Z_big.bin") cancel = true;
    });

    EXPECT_THROW(testing::runIngest(p), Cancelled);
    recorder.finish();
    EXPECT_EQ(recorder.late, 0);
    EXPECT_EQ(recorder.verified.size(), 1u) << "only card A was finished";
    // A cancelled run saves no shoot, yet its job directory must survive so the same job can be
    // resumed.
    EXPECT_FALSE(catalog.loadShoot(job.id));
    EXPECT_TRUE(fs::exists(job.jobDirectory())) << "the journal stays for the resume";

    // The same inputs, and so the same job and catalog, are reused for the resume. Attaching a new
    // Recorder also replaces the telemetry relay that set the cancel flag, so this second run is
    // not cancelled again.
    cancel = false;
    Recorder again;
    again.attach(p);
    const ShootSession shoot = testing::runIngest(p);
    again.finish();
    EXPECT_EQ(shoot.clips.size(), 3u);
    EXPECT_EQ(shoot.cardsOffloaded, (std::vector<std::string>{"A001", "B002"}));
    EXPECT_TRUE(catalog.loadShoot(job.id));
    EXPECT_FALSE(fs::exists(job.jobDirectory()));

    // The resumed run tells its speed as a whole run does: the report gives the peak it reached.
    EXPECT_GT(shoot.peakThroughputMBps, 1);
    const fs::path report = DITReportGenerator::writePDF({.session = shoot, .destination = folder / "Day 1.pdf"});
    const auto pages = testing::readPdf(report);
    ASSERT_FALSE(pages.empty());
    // The peak is truncated to whole megabytes by the cast, so 143.7 MB/s is looked for as "Peak
    // 143 MB/s".
    const std::string peak = "Peak " + std::to_string(static_cast<long long>(shoot.peakThroughputMBps)) + " MB/s";
    EXPECT_NE(pages[0].text.find(peak), std::string::npos) << pages[0].text;
    EXPECT_EQ(pages[0].text.find("Peak 0 MB/s"), std::string::npos);
}

// The copy fails at D1.txt while three analyses, each slowed to 150 ms, are still running. The run
// must let every started analysis report its clip before the error surfaces, and nothing may be
// reported after it returns.
TEST_F(IngestRunEdges, AnOffloadFailingHalfWayReportsTheStartedClipsFirst) {
    fakeVideos(cardA, {"C1.mov", "C2.mov", "C3.mov", "D1.txt"});
    std::atomic<int> started = 0;
    auto p = params({cardA});
    p.seams.analyze = [&](const IngestPipeline::AnalyzeSingleVideoParams& a) {
        ++started;
        std::this_thread::sleep_for(150ms);  // still analysing when the copy fails
        return standInClip(a);
    };
    Recorder recorder;
    recorder.attach(p, [&](const IngestTelemetry& t) {
        // Throwing from the telemetry relay stands for the copy failing at that file. The run must
        // pass the message through unchanged.
        if (t.currentFile == "D1.txt") throw orvane::Error::failure("The destination drive was disconnected.");
    });
    EXPECT_EQ(testing::thrownError([&] { testing::runIngest(p); }).message(),
              "The destination drive was disconnected.");
    // Read before finish, so the count reflects only the clips reported before runIngest returned.
    const auto reportedAtReturn = recorder.ready.size();
    recorder.finish();
    EXPECT_EQ(started, 3);
    EXPECT_EQ(reportedAtReturn, 3u);
    EXPECT_EQ(recorder.late, 0);
}

// The primary drive goes as the first landed clip is analysed, while the card's last file waits to
// be copied: the run names the destination it lost before it ends, and the clips whose copies went
// with the drive are not blamed for what could not be read.
TEST_F(IngestRunEdges, ADestinationLostMidRunIsToldAtOnceAndItsClipsAreNotBlamed) {
    for (const char* name : {"C1.mov", "C2.mov", "C3.mov"}) testing::writeMovie(cardA / name, {});
    testing::writeFile(cardA / "D_big.bin", testing::randomBytes(33u << 20, 5));  // copied on its own
    // DestinationDrives registers primary as a drive root. unplug later marks it gone, and the job
    // and request both receive the same roots.
    testing::DestinationDrives drives({primary});
    const OffloadJob job = OffloadJob::create(
        {.name = "Day 1", .cards = {cardA}, .primary = primary, .storage = folder / "storage", .roots = drives.roots()});
    auto p = params({cardA});
    p.request.roots = drives.roots();
    p.request.job = job;
    p.request.catalog = &catalog;
    // Analysis must run while the card is still copying, so the seam below fires before D_big.bin
    // is done.
    p.request.settings.analyzeDuringCopy = true;

    std::mutex mutex;
    std::condition_variable changed;
    bool lost = false;
    std::vector<std::pair<fs::path, std::string>> unusable;
    // The first analysis to arrive takes the drive away: its contents move aside, an empty folder
    // is left at the old path, and the drive is unplugged. The lost flag is set under the mutex so
    // that only the first call does this. The clip is then analysed for real, after its landed
    // copy has gone.
    p.seams.analyze = [&](const IngestPipeline::AnalyzeSingleVideoParams& a) {
        {
            std::lock_guard lock(mutex);
            if (!lost) {
                fs::rename(primary, folder / "primary (lost)");
                fs::create_directories(primary);  // the empty mount point
                drives.unplug(primary);
                lost = true;
            }
        }
        changed.notify_all();
        return IngestPipeline::analyzeSingleVideo(a);
    };
    p.relays.onDestinationUnusable = [&](const fs::path& destination, const std::string& reason) {
        std::lock_guard lock(mutex);
        unusable.emplace_back(destination, reason);
    };
    Recorder recorder;
    // Holds the copy of D_big.bin, for up to 10 s, until the drive is gone, so the loss always
    // happens while that file is still to be written. The timeout keeps the test from hanging if
    // no analysis ever starts.
    recorder.attach(p, [&](const IngestTelemetry& t) {
        if (t.currentFile != "D_big.bin") return;
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return lost; });
    });

    const Error error = testing::thrownError([&] { testing::runIngest(p); });
    recorder.finish();
    EXPECT_EQ(error.message(), "Offload failed for A001 on Primary SSD at " + primary.string() +
                                   ": the destination went away (disconnected or unmounted).");
    // The lost destination is reported exactly once through onDestinationUnusable, with the reason
    // without the card and drive prefix that the thrown message carries.
    EXPECT_EQ(unusable, (std::vector<std::pair<fs::path, std::string>>{
                            {primary, "the destination went away (disconnected or unmounted)"}}));
    ASSERT_EQ(recorder.ready.size(), 3u);
    // Clips whose copies vanished carry no flags of their own and stay pending, so a missing copy
    // is not turned into a finding against the clip.
    for (const VideoClip& clip : recorder.ready) {
        SCOPED_TRACE(clip.fileName);
        EXPECT_TRUE(clip.flags.empty()) << "no finding of the clip's own";
        EXPECT_EQ(clip.analysisPending, true);
    }
    EXPECT_TRUE(fs::is_empty(primary)) << "nothing is made where the drive was mounted";
}

// The primary drive is unmounted once the first card is verified: an empty folder stands at its
// path, on the system disk. Nothing of the second card lands there, the job stays on offer, and
// once the drive is back its resume completes both cards and leaves no mark of the job in a roll.
TEST_F(IngestRunEdges, APrimaryUnmountedBetweenCardsTakesNothingOfTheNextCard) {
    fakeVideos(cardA, {"C1.mov"});
    fakeVideos(cardB, {"C2.mov"});
    const fs::path backup = folder / "backup";
    const fs::path lost = folder / "primary (unmounted)";
    fs::create_directories(backup);
    testing::DestinationDrives drives({primary, backup});
    const OffloadJob job = OffloadJob::create({.name = "Day 1",
                                               .cards = {cardA, cardB},
                                               .primary = primary,
                                               .backup = backup,
                                               .storage = folder / "storage",
                                               .roots = drives.roots()});
    auto p = params({cardA, cardB});
    p.request.roots = drives.roots();
    p.request.backupDestination = backup;
    p.request.job = job;
    p.request.catalog = &catalog;
    // The drive a path is on now: the empty mount point lies on the system disk.
    const auto below = [](const fs::path& at, const fs::path& top) {
        const fs::path relative = at.lexically_normal().lexically_relative(top);
        return !relative.empty() && *relative.begin() != "..";
    };
    // Cards sit on disk2 and the backup on disk4. Primary reports disk3 until the lost folder
    // exists, and the system disk after that, which lets the run tell the empty mount folder from
    // the drive.
    p.seams.physicalDisk = [&](const fs::path& at) -> std::optional<std::string> {
        if (below(at, folder / "cards")) return "disk2";
        if (below(at, backup)) return "disk4";
        if (below(at, primary)) return fs::exists(lost) ? "system" : "disk3";
        return std::nullopt;
    };
    Recorder first;
    first.attach(p);
    // Installed after attach, so it replaces the Recorder's own verification handler and fills
    // first.verified itself. Only the first verification, card A's, unmounts the drive.
    p.relays.onCardVerified = [&](const CardVerification& v) {
        first.verified.push_back(v);
        if (first.verified.size() > 1) return;
        fs::rename(primary, lost);
        fs::create_directories(primary);
        drives.unplug(primary);
    };

    const Error error = testing::thrownError([&] { testing::runIngest(p); });
    first.finish();
    EXPECT_EQ(error.message(), "Offload failed for B002 on Primary SSD at " + primary.string() +
                                   ": the destination went away (disconnected or unmounted).");
    ASSERT_EQ(first.verified.size(), 1u);
    EXPECT_TRUE(first.verified[0].safe) << first.verified[0].reason;
    EXPECT_TRUE(fs::is_empty(primary)) << "nothing is made where the drive was mounted";
    EXPECT_FALSE(fs::exists(backup / "Day 1" / "B002")) << "nor on the other drive";
    // Card B must leave no roll record in the job's directory for a card it never copied.
    EXPECT_FALSE(fs::exists(job.cardDirectory(cardB) / "roll.json"));
    // Surveying storage with the drive roots must still offer the job as resumable and must not
    // count it as damaged.
    const auto offered = OffloadJob::survey(folder / "storage", drives.roots());
    EXPECT_EQ(offered.jobs.size(), 1u);
    EXPECT_TRUE(offered.damaged.empty());
    EXPECT_FALSE(catalog.loadShoot(job.id));

    fs::remove(primary);
    fs::rename(lost, primary);
    drives.plug(primary);
    Recorder again;
    again.attach(p);
    const ShootSession shoot = testing::runIngest(p);
    again.finish();
    ASSERT_TRUE(shoot.cardVerifications);
    ASSERT_EQ(shoot.cardVerifications->size(), 2u);
    for (const auto& verification : *shoot.cardVerifications) {
        EXPECT_TRUE(verification.safe) << verification.reason;
        EXPECT_EQ(verification.files, 1);
    }
    EXPECT_TRUE(shoot.safeToFormatVerified);
    for (const fs::path& roll : {primary / "Day 1" / "A001", primary / "Day 1" / "B002", backup / "Day 1" / "A001",
                                 backup / "Day 1" / "B002"}) {
        SCOPED_TRACE(roll.string());
        // After a completed resume no roll on either drive may keep the job's marker or staging
        // name.
        EXPECT_FALSE(fs::exists(roll / job.markerName()));
        EXPECT_FALSE(fs::exists(roll / job.stageName()));
    }
    EXPECT_TRUE(fs::exists(primary / "Day 1" / "B002" / "C2.mov"));
    EXPECT_FALSE(fs::exists(job.jobDirectory()));
    EXPECT_TRUE(catalog.loadShoot(job.id));
}

// A folder taken from the backup roll after its card was judged safe, before the finish: the
// finish keeps the job, and the shoot as returned and as saved carries the verdict withdrawn with
// the sentence that names what the roll lacks; with two cards so taken, each card's verdict.
TEST_F(IngestRunEdges, ARollTheFinishFindsLackingWithdrawsTheSafeVerdict) {
    struct Case {
        std::string name;
        // The finish fails before it ends, as a run killed there would leave it. The catalog must
        // not say safe meanwhile.
        bool stopped;
        std::vector<fs::path> cards;
    };
    const Case cases[] = {
        {"the finish done", false, {cardA}},
        {"the finish stopped", true, {cardA}},
        {"two cards, both rolls lacking", false, {cardA, cardB}},
    };
    fakeVideos(cardA, {"C1.mov"});
    fakeVideos(cardB, {"C2.mov"});
    // Every card carries an empty DCIM/EMPTY folder, which a complete roll must also hold. Taking
    // it from the backup roll is what the finish then finds lacking.
    for (const fs::path& card : {cardA, cardB}) fs::create_directories(card / "DCIM" / "EMPTY");
    const fs::path backup = folder / "backup";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty destinations and storage, so no roll or journal from an
        // earlier case leaks into the next.
        for (const fs::path& place : {primary, backup, folder / "storage"}) {
            fs::remove_all(place);
            fs::create_directories(place);
        }
        const OffloadJob job = OffloadJob::create(
            {.name = "Day 1", .cards = c.cards, .primary = primary, .backup = backup, .storage = folder / "storage"});
        auto p = params(c.cards);
        p.request.backupDestination = backup;
        p.request.job = job;
        p.request.catalog = &catalog;
        p.seams.physicalDisk = [&](const fs::path& at) -> std::optional<std::string> {
            // Anything not under backup or primary, including the cards, is put on disk2.
            const auto below = [&](const fs::path& top) { return !at.lexically_relative(top).string().starts_with(".."); };
            if (below(backup)) return "disk4";
            if (below(primary)) return "disk3";
            return "disk2";
        };
        const auto backupRoll = [&](const fs::path& card) { return backup / "Day 1" / card.filename(); };
        Recorder recorder;
        recorder.attach(p);
        // The removal runs on every verification. With two cards, card B's roll may not exist yet
        // at the first call (fs::remove of a missing path just returns false), so the second call
        // is the one that takes B's folder.
        p.relays.onCardVerified = [&](const CardVerification& v) {
            recorder.verified.push_back(v);
            for (const fs::path& card : c.cards) fs::remove(backupRoll(card) / "DCIM" / "EMPTY");
            // The record cannot be set aside as finished.
            if (c.stopped) fs::create_directories(job.jobDirectory() / "finished.json" / "in the way");
        };

        if (c.stopped) {
            EXPECT_ANY_THROW(testing::runIngest(p));
            recorder.finish();
            // Even when the finish stopped, the saved shoot must already carry the withdrawn
            // verdict and not the earlier safe one.
            const auto saved = catalog.loadShoot(job.id);
            ASSERT_TRUE(saved && saved->cardVerifications);
            EXPECT_FALSE(saved->cardVerifications->front().safe);
            EXPECT_NE(saved->cardVerifications->front().reason.find("lacks its folder DCIM/EMPTY"), std::string::npos);
            EXPECT_FALSE(saved->safeToFormatVerified);
            continue;
        }
        const ShootSession shoot = testing::runIngest(p);
        recorder.finish();
        ASSERT_EQ(recorder.verified.size(), c.cards.size());
        // At verification time every card was still judged safe; only the finish withdraws the
        // verdict.
        for (const auto& verified : recorder.verified) EXPECT_TRUE(verified.safe) << verified.reason;
        const auto kept = OffloadJob::survey(folder / "storage");
        // The job is kept as one damaged journal of kind rollLacking, listing one lacking roll per
        // card in card order.
        ASSERT_EQ(kept.damaged.size(), 1u);
        EXPECT_EQ(kept.damaged[0].kind, OffloadJob::DamagedJournal::Kind::rollLacking);
        ASSERT_EQ(kept.damaged[0].lacking.size(), c.cards.size());
        if (c.cards.size() == 1) {
            // With a single card, the journal's sentence is that card's own sentence.
            EXPECT_EQ(kept.damaged[0].sentence, kept.damaged[0].lacking[0].sentence);
        }

        ASSERT_TRUE(shoot.cardVerifications);
        ASSERT_EQ(shoot.cardVerifications->size(), c.cards.size());
        for (std::size_t k = 0; k < c.cards.size(); ++k) {
            SCOPED_TRACE(c.cards[k].filename().string());
            const auto& lacking = kept.damaged[0].lacking[k];
            EXPECT_EQ(lacking.roll, backupRoll(c.cards[k]));
            EXPECT_NE(lacking.sentence.find("lacks its folder DCIM/EMPTY"), std::string::npos);
            // The lacking roll keeps the job's marker, leaving it tied to the kept journal.
            EXPECT_TRUE(fs::exists(lacking.roll / job.markerName()));
            EXPECT_FALSE((*shoot.cardVerifications)[k].safe);
            EXPECT_EQ((*shoot.cardVerifications)[k].reason, lacking.sentence);
        }
        EXPECT_FALSE(shoot.safeToFormatVerified);
        // The shoot returned and the shoot saved must agree field for field.
        EXPECT_EQ(catalog.loadShoot(job.id), shoot);
    }
}

// Without a journal, the destination is the folder the run found, or made for its first card: a
// drive unmounted after that card, its mount folder removed by the automounter, is not made again
// for the next card on the system disk.
TEST_F(IngestRunEdges, WithoutAJournalTheNextCardNeedsTheDriveTheFirstOneUsed) {
    fakeVideos(cardA, {"C1.mov"});
    fakeVideos(cardB, {"C2.mov"});
    const fs::path drive = folder / "drive";
    const fs::path destination = drive / "Offloads";  // not there yet: the first card makes it
    // Mounted for real: the folder that held its mount folder lies on another disk.
    testing::ScopedTmpfs mounted(drive, "size=4m,mode=0755");
    if (!mounted.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(mounted.error());
    auto p = params({cardA, cardB});
    p.request.primaryDestination = destination;
    bool landed = false;
    // After card A, the handler notes whether C1 landed under the new Offloads folder. It then
    // detaches the mount lazily and removes the empty mount folder, as an automounter would. The
    // ASSERT inside returns only from this lambda.
    p.relays.onCardVerified = [&](const CardVerification&) {
        landed = fs::exists(destination / "Day 1" / "A001" / "C1.mov");
        ASSERT_EQ(::umount2(drive.c_str(), MNT_DETACH), 0);
        fs::remove(drive);
    };
    const Error error = testing::thrownError([&] { testing::runIngest(p); });
    EXPECT_EQ(error.message(), "Offload failed for B002 on Primary SSD at " + destination.string() +
                                   ": the destination went away (disconnected or unmounted).");
    // The run must not recreate the drive's folder, or Offloads under it, on the parent disk for
    // card B.
    EXPECT_FALSE(fs::exists(drive));
    EXPECT_TRUE(landed);
}

// With a job but no cards, the run still produces a shoot with every total at zero and every list
// empty, saves it under the job's id and removes the journal.
TEST_F(IngestRunEdges, NoCardsStillMakesAndSavesAnEmptyShoot) {
    const OffloadJob job = makeJob({});
    auto p = params({});
    p.request.job = job;
    p.request.catalog = &catalog;
    Recorder recorder;
    recorder.attach(p);
    const ShootSession shoot = testing::runIngest(p);
    EXPECT_TRUE(shoot.clips.empty());
    EXPECT_TRUE(shoot.cardsOffloaded.empty());
    EXPECT_EQ(shoot.cardVerifications, std::vector<CardVerification>{});
    EXPECT_TRUE(shoot.mhlWrittenPaths.empty());
    EXPECT_EQ(shoot.totalBytesOffloaded, 0);
    EXPECT_EQ(shoot.peakThroughputMBps, 0);
    EXPECT_FALSE(shoot.safeToFormatVerified);
    EXPECT_EQ(shoot.recorderFiles, std::vector<Url>{});
    EXPECT_FALSE(shoot.syncMatches);
    // With no recorder audio analysed, the locale stays at en-US.
    EXPECT_EQ(shoot.transcriptLocale, "en-US");
    EXPECT_TRUE(recorder.ready.empty());
    EXPECT_TRUE(recorder.verified.empty());
    EXPECT_TRUE(catalog.loadShoot(job.id));
    EXPECT_FALSE(fs::exists(job.jobDirectory()));

    // Without a job nothing is saved, even with a catalog given.
    auto unjournaled = params({});
    unjournaled.request.catalog = &catalog;
    const ShootSession loose = testing::runIngest(unjournaled);
    // Without a job the shoot gets a fresh id, and nothing is stored even though a catalog was
    // given.
    EXPECT_NE(loose.id, job.id);
    EXPECT_FALSE(catalog.loadShoot(loose.id));
}

TEST_F(IngestRunEdges, AJournaledRunWithoutACatalogIsRefusedBeforeItCopies) {
    fakeVideos(cardA, {"C1.mov"});
    const OffloadJob job = makeJob({cardA});
    auto p = params({cardA});
    p.request.job = job;
    // A job needs a catalog to save into. The run checks this before copying, throws
    // std::invalid_argument, and leaves the job directory in place.
    EXPECT_THROW(testing::runIngest(p), std::invalid_argument);
    EXPECT_TRUE(fs::is_empty(primary)) << "nothing was copied";
    EXPECT_TRUE(fs::exists(job.jobDirectory()));
}

// A card with only a text note and a nested CSV still gets verified. Both files are counted,
// including the one in MISC, and the recorder warnings come out as a present but empty list.
TEST_F(IngestRunEdges, ACardWithoutVideosIsStillVerified) {
    testing::writeFile(cardA / "notes.txt", std::string("scene 4"));
    testing::writeFile(cardA / "MISC" / "log.csv", std::string("1,2"));
    auto p = params({cardA});
    Recorder recorder;
    recorder.attach(p);
    const ShootSession shoot = testing::runIngest(p);
    EXPECT_TRUE(shoot.clips.empty());
    ASSERT_EQ(recorder.verified.size(), 1u);
    EXPECT_EQ(recorder.verified[0].files, 2);
    EXPECT_EQ(recorder.verified[0].recorderWarnings, std::vector<std::string>{});
    EXPECT_EQ(shoot.recorderWarnings, std::vector<std::string>{});
    ASSERT_TRUE(shoot.cardVerifications);
    EXPECT_EQ(shoot.cardVerifications->front(), recorder.verified[0]);
}

TEST_F(IngestRunEdges, WithoutAnalysisEveryVideoWaitsAsAPendingClip) {
    fakeVideos(cardA, {"C10.MOV", "C2.MOV"});
    // Both videos get the same date so that only the name decides their order. Natural order puts
    // C2 before C10, where plain string order would put C10 first.
    const auto sameTime = fs::last_write_time(cardA / "C10.MOV");
    fs::last_write_time(cardA / "C2.MOV", sameTime);
    testing::writeFile(cardA / "T1.WAV", testing::randomBytes(1000, 1));
    auto p = params({cardA});
    p.request.settings.analyzeDuringCopy = false;
    p.request.dailyFormat = IngestPipeline::DailyCodec::hevc;
    // With analysis off, any call to this seam fails the test.
    p.seams.analyze = [](const IngestPipeline::AnalyzeSingleVideoParams&) -> VideoClip {
        ADD_FAILURE() << "nothing is analysed";
        return {};
    };
    Recorder recorder;
    recorder.attach(p);
    ShootSession shoot = testing::runIngest(p);
    EXPECT_TRUE(recorder.ready.empty());
    EXPECT_TRUE(shoot.takeGroups.empty());
    // Unlike the card without videos, no recorder warnings are set here at all, even with a WAV on
    // the card.
    EXPECT_FALSE(shoot.recorderWarnings);
    EXPECT_FALSE(shoot.cardVerifications->front().recorderWarnings);
    EXPECT_FALSE(shoot.syncMatches);
    ASSERT_EQ(shoot.clips.size(), 2u);
    for (const auto& item : fs::directory_iterator(primary))
        EXPECT_FALSE(item.path().filename().string().starts_with("Orvane Review")) << "no dailies, no page";

    // Equal file dates are put in natural name order.
    VideoClip& pending = shoot.clips.front();
    ASSERT_EQ(pending.fileName, "C2.MOV");
    EXPECT_TRUE(pending.primaryVerified);
    ASSERT_TRUE(pending.xxHash64 && pending.sha256);
    // 16 characters, the hex form of a 64-bit hash.
    EXPECT_EQ(pending.xxHash64->size(), 16u);
    // Pin what depends on the moment and the place, then compare the stored form.
    pending.id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    pending.fileName = "C3.MOV";
    pending.sourceURL = Url::fileURL("/card/CLIPS/C3.MOV");
    pending.primaryCopyURL = Url::fileURL("/roll/C3.MOV");
    pending.relativeCardPath = "C3.MOV";
    pending.cardName = "A001";
    pending.fileSize = 4096;
    pending.captureDate = Date{100};
    pending.xxHash64 = "00000000000000ff";
    pending.sha256 = std::string(64, 'a');
    const auto golden = testing::readFile(fs::path(ORVANE_TEST_DATA_DIR) / "ingest" / "pending-clip.json");
    // The fields that change from run to run are pinned above, so the clip's JSON encoding plus a
    // trailing newline must match the stored file byte for byte.
    EXPECT_EQ(Json::encode(pending) + "\n", std::string(golden.begin(), golden.end()));
}

// The review page always fails, and in one case the first clip's daily fails too. The page's
// message is added to the first clip's daily issue, joined with " · " after any issue of its own.
// The run still returns, and the second clip has no issue.
TEST_F(IngestRunEdges, AReviewPageFailureJoinsTheFirstClipsOwnIssue) {
    fakeVideos(cardA, {"C1.mov", "C2.mov"});
    const struct {
        const char* name;
        bool firstDailyFails;
        const char* issue;
    } cases[] = {
        {"first clip had its own trouble", true, "Cannot encode the daily. · The review folder is full."},
        {"first clip was fine", false, "The review folder is full."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder destination;
        auto p = params({cardA});
        p.request.primaryDestination = destination.path();
        p.request.dailyFormat = IngestPipeline::DailyCodec::hevc;
        p.seams.writeDaily = [&](const VideoClip& clip, const fs::path& to, const ProxyWriter::Options&) {
            if (c.firstDailyFails && clip.fileName == "C1.mov") throw orvane::Error::failure("Cannot encode the daily.");
            // A successful daily is just a small file at the given path.
            std::ofstream(to) << "movie";
        };
        p.seams.writeReviewPage = [](const ShootSession&, const fs::path&) {
            throw orvane::Error::failure("The review folder is full.");
        };
        const ShootSession shoot = testing::runIngest(p);
        ASSERT_EQ(shoot.clips.size(), 2u);
        EXPECT_EQ(shoot.clips[0].fileName, "C1.mov");
        EXPECT_EQ(shoot.clips[0].dailyIssue, c.issue);
        EXPECT_FALSE(shoot.clips[1].dailyIssue);
    }
}

}  // namespace
}  // namespace orvane
