/*
 * Tests that run Engine::offloadCard end to end over a small card built in temporary folders. Each
 * test checks the returned result: its rolls, records, byte totals and speeds, and its
 * safe-to-format verdict with reason. It also checks the progress events and video hand-overs
 * caught by an OffloadLog, and the ASC MHL files written into each roll. Journaled cases acquire
 * the job's lock and set p.job before running. A cancelled or refused run throws, and a later run
 * with the same job resumes into the roll the journal recorded.
 */
#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "offload/OffloadErrors.h"
#include "platform/core/Error.h"
#include "platform/fs/FileContents.h"
#include "support/CardOffloadFixture.h"
#include "support/SchemaCheck.h"
#include "support/SysCallSeam.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

// 4 * MiB is the 4194304-byte chunk size that the event checks below count in.
constexpr std::size_t MiB = 1048576;

class CardOffload : public CardOffloadFixture {
protected:
    // Two chunks for the first clip; a sidecar, a clip in a folder, a RED clip, an empty file.
    void fillCard() {
        // 4 MiB + 1000 bytes spans two chunks. The other entries are the 7-byte sidecar, a
        // 70000-byte clip, a RED clip and a zero-byte file, so the card has five entries in all.
        writeFile(card / "A001C001.MOV", randomBytes(4 * MiB + 1000, 1));
        writeFile(card / "A001C001.XML", std::string("<clip/>"));
        writeFile(card / "CLIP/A001C002.mxf", randomBytes(70000, 2));
        writeFile(card / "CLIP/empty.txt", std::string());
        writeFile(card / "R/A001_C003.R3D", randomBytes(5000, 3));
    }
};

}  // namespace

TEST_F(CardOffload, TwoDestinationsEndToEnd) {
    fillCard();
    auto p = params();
    p.shootName = "Day 1/2";
    // The slash in "Day 1/2" and the colon in "A:001" become underscores in the folder names, as
    // the root paths below show.
    p.cardName = "A:001";
    OffloadLog log;
    // Each logged event holds the run for 25 ms, so that time spent inside events shows up in the
    // measured speeds.
    log.pause = std::chrono::milliseconds(25);
    const auto result = Engine::offloadCard(log.attach(p));
    const auto entries = Engine::scanCard(card);
    ASSERT_EQ(entries.size(), 5u);

    EXPECT_EQ(result.cardName, "A:001");
    EXPECT_EQ(result.primaryRoot, primary / "Day 1_2" / "A_001");
    EXPECT_EQ(result.backupRoot, backup / "Day 1_2" / "A_001");
    ASSERT_EQ(result.records.size(), entries.size());
    // total is the sum of all entry sizes: 4194304 + 1000 + 7 + 70000 + 0 + 5000 = 4270311 bytes.
    std::int64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& r = result.records[i];
        EXPECT_EQ(r.entry, entries[i]);
        EXPECT_EQ(r.primaryURL, result.primaryRoot / entries[i].relativePath);
        EXPECT_EQ(r.backupURL, *result.backupRoot / entries[i].relativePath);
        EXPECT_TRUE(r.primaryVerified && r.backupVerified);
        total += entries[i].size;
    }
    EXPECT_EQ(result.totalBytes, total);
    expectRollMatchesCard(result.primaryRoot, card, true);
    expectRollMatchesCard(*result.backupRoot, card, true);
    double peak = 0;
    for (const auto& r : result.records) peak = std::max(peak, r.copyThroughputMBps);
    EXPECT_GT(peak, 0);
    // peakMBps must equal exactly the highest per-record copy speed.
    EXPECT_EQ(result.peakMBps, peak);

    // Videos in inventory order, each handed over once its copies were in place.
    std::vector<std::string> videos;
    for (const auto& v : log.videos) videos.push_back(v.entry.relativePath);
    // Only the .MOV, .mxf and .R3D entries count as videos; the XML sidecar and the empty text
    // file are never handed over.
    EXPECT_EQ(videos, (std::vector<std::string>{"A001C001.MOV", "CLIP/A001C002.mxf", "R/A001_C003.R3D"}));
    EXPECT_EQ(log.videoLanded, std::vector<bool>(3, true));

    // Per file: one file event, then one chunk event per 4 MiB written; then the final event.
    // Every event tells the average speed since the start, the file events and the final one too:
    // the files' own speeds (of the group), and the peak among them, would be far above it.
    std::size_t at = 0;
    // running holds the bytes written before the current chunk. A file's own event therefore shows
    // the bytes of the earlier files only.
    std::int64_t running = 0;
    for (std::size_t k = 0; k < log.events.size(); ++k) expectAverageSinceTheStart(log, k);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].relativePath);
        ASSERT_LT(at, log.events.size());
        EXPECT_EQ(log.events[at], (Engine::ProgressEvent{entries[i].relativePath, static_cast<std::int64_t>(i), 5, running,
                                                          total, log.events[at].currentMBps, Engine::Stage::copying}));
        ++at;
        // This is a ceiling division into 4 MiB chunks. For example, 4 MiB + 1000 bytes gives 2
        // chunks, the second adding 1000 bytes; 7 bytes gives 1 chunk; the empty file gives 0
        // chunks, so it has only its file event.
        const auto chunks = (entries[i].size + 4194303) / 4194304;
        for (std::int64_t c = 0; c < chunks; ++c, ++at) {
            ASSERT_LT(at, log.events.size());
            const auto& e = log.events[at];
            running += std::min<std::int64_t>(4194304, entries[i].size - c * 4194304);
            EXPECT_EQ(e.currentFile, entries[i].relativePath);
            EXPECT_EQ(e.filesCopied, static_cast<std::int64_t>(i));
            EXPECT_EQ(e.bytesCopied, running);
            EXPECT_STREQ(Engine::stageText(e.stage), "Copying + xxHash64");  // the text shown, unchanged
            EXPECT_GT(e.currentMBps, 0);
        }
    }
    // Exactly one event, the final one, must follow the last file's events.
    ASSERT_EQ(at + 1, log.events.size());
    EXPECT_EQ(log.events.back(),
              (Engine::ProgressEvent{"Read-back complete", 5, 5, total, total, log.events.back().currentMBps,
                                     Engine::Stage::verified}));

    EXPECT_TRUE(result.safeToFormat);
    // The reason names the three distinct disks that the fixture's disk lookup gives for the card
    // and the two destinations.
    EXPECT_EQ(result.safeToFormatReason,
              "All files passed read-back verification on disk3 and disk4, independent of source disk2.");

    // Manifest and chain on each roll, in that order, valid and verifying.
    ASSERT_EQ(result.mhlURLs.size(), 4u);
    // Order is primary manifest, primary chain, backup manifest, backup chain. Even k values are
    // .mhl files checked against ASCMHL.xsd, odd ones .xml files checked against the directory
    // schema, and 0 means xmllint accepted the file.
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& roll = k < 2 ? result.primaryRoot : *result.backupRoot;
        EXPECT_EQ(result.mhlURLs[k].parent_path(), roll / "ascmhl");
        const bool manifest = k % 2 == 0;
        EXPECT_EQ(result.mhlURLs[k].extension(), manifest ? ".mhl" : ".xml");
        EXPECT_EQ(xmllintSchemaStatus(result.mhlURLs[k], manifest ? "ascmhl/ASCMHL.xsd" : "ascmhl/ASCMHLDirectory.xsd"),
                  0);
    }
    for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
        const auto report = ASCMHLWriter::verifyHistory(roll);
        EXPECT_EQ(report.verifiedCount, 5);
        EXPECT_TRUE(report.chainIntact && report.mismatchedPaths.empty() && report.missingPaths.empty() &&
                    report.extraPaths.empty());
    }
}

// exFAT through FUSE has neither a no-replace rename nor hard links: the copies still land, each
// only where its name is free, and a stopped run resumes and finishes there too.
TEST_F(CardOffload, DrivesWithoutNoReplaceRenameOrHardLinksTakeTheWholeCardVerified) {
    fillCard();
    const OffloadJob job = makeJob();
    ScopedSysCalls calls;
    // The file system's calls are altered only while calls is in scope, so the whole journaled run
    // below goes without no-replace rename or hard links.
    withoutNoReplaceRenameOrHardLinks(FileSystem::sysCalls());
    const auto results = runJournaledToTheEnd(job, {"A001"}, true);
    // One result is expected, for the roll A001.
    ASSERT_EQ(results.size(), 1u);
    const auto& result = results.front();
    EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
    for (const auto& r : result.records) EXPECT_TRUE(r.primaryVerified && r.backupVerified) << r.entry.relativePath;
    for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
        expectRollMatchesCard(roll, card, true);
        EXPECT_EQ(leftoverStaging(roll), std::vector<std::string>{});
        const auto report = ASCMHLWriter::verifyHistory(roll);
        EXPECT_EQ(report.verifiedCount, 5);
        EXPECT_TRUE(report.chainIntact && report.mismatchedPaths.empty() && report.missingPaths.empty() &&
                    report.extraPaths.empty());
    }
    finishWhole(job, results);
}

TEST_F(CardOffload, VerdictsAndClosingEvents) {
    struct Case {
        const char* name;
        bool files, withBackup, readBack;
        Engine::PhysicalDiskLookup disks;
        std::size_t manifests;
        const char* currentFile;
        Engine::Stage stage;
        const char* reason;
    };
    // Every path maps to "disk2", so the card and both destinations appear to share one disk.
    const Engine::PhysicalDiskLookup oneDisk = [](const std::filesystem::path&) { return std::optional<std::string>("disk2"); };
    // Manifest counts follow the rolls written: 0 for an empty card, 2 with a primary roll only,
    // and 4 with both rolls. Every case, the empty card included, ends with safeToFormat false and
    // its own reason.
    const Case cases[] = {
        {"empty card", false, true, true, diskOf, 0, "Read-back complete", Engine::Stage::complete, "No files offloaded yet."},
        {"no backup", true, false, true, diskOf, 2, "Read-back complete", Engine::Stage::complete,
         "Only 1 SSD copy exists. Add a Backup Mirror SSD before formatting the card."},
        {"read-back off", true, true, false, diskOf, 4, "Copy complete", Engine::Stage::complete,
         "Not all files completed read-back xxHash64 verification on both drives."},
        {"one disk", true, true, true, oneDisk, 4, "Read-back complete", Engine::Stage::complete,
         "The camera card, Primary and Backup must be on three independent physical disks."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder place;
        // Each case starts on fresh, empty folders: card, primary and backup are repointed and
        // SetUp runs again.
        card = place / "card", primary = place / "primary", backup = place / "backup";
        SetUp();
        if (c.files) writeFile(card / "C0001.MP4", randomBytes(3000, 4));
        auto p = params(c.withBackup);
        // With read-back off, records are not marked verified and the final event reads "Copy
        // complete" instead of "Read-back complete".
        p.settings.verifyReadBack = c.readBack;
        p.physicalDisk = c.disks;
        OffloadLog log;
        const auto result = Engine::offloadCard(log.attach(p));

        EXPECT_EQ(result.primaryRoot, primary / "Day 1" / "A001");
        EXPECT_TRUE(std::filesystem::is_directory(result.primaryRoot));
        EXPECT_EQ(result.backupRoot.has_value(), c.withBackup);
        if (c.withBackup) {
            EXPECT_TRUE(std::filesystem::is_directory(*result.backupRoot));
        }
        EXPECT_EQ(result.mhlURLs.size(), c.manifests);
        EXPECT_FALSE(result.safeToFormat);
        EXPECT_EQ(result.safeToFormatReason, c.reason);
        for (const auto& r : result.records) {
            EXPECT_EQ(r.backupURL.has_value(), c.withBackup);
            EXPECT_EQ(r.primaryVerified, c.readBack);
        }
        const std::int64_t n = c.files ? 1 : 0;
        // One 3000-byte file gives its file event, one chunk event and the final event. An empty
        // card gives only the final event.
        EXPECT_EQ(log.events.size(), c.files ? 3u : 1u);  // file, chunk, final
        EXPECT_EQ(log.events.back(), (Engine::ProgressEvent{c.currentFile, n, n, result.totalBytes, result.totalBytes,
                                                            log.events.back().currentMBps, c.stage}));
        expectAverageSinceTheStart(log, log.events.size() - 1);
        if (!c.files) {
            EXPECT_EQ(result.peakMBps, 0);
        }
    }
}

TEST_F(CardOffload, TakenRollNamesGetTheNextFreeSuffixOnBothDrives) {
    writeFile(card / "C0001.MP4", randomBytes(3000, 5));
    auto p = params();
    // Manifests are turned off, because only the choice of roll names is tested here.
    p.settings.writeASCMHL = false;
    EXPECT_EQ(Engine::offloadCard(p).primaryRoot, primary / "Day 1" / "A001");
    const auto again = Engine::offloadCard(p);
    // A001 is now taken on both drives, so the second run moves to A001_2 on both.
    EXPECT_EQ(again.primaryRoot, primary / "Day 1" / "A001_2");
    EXPECT_EQ(again.backupRoot, backup / "Day 1" / "A001_2");

    // B001 free on the primary but taken on the backup: the primary's attempt is given back.
    std::filesystem::create_directories(backup / "Day 1" / "B001");
    p.cardName = "B001";
    const auto third = Engine::offloadCard(p);
    EXPECT_EQ(third.primaryRoot, primary / "Day 1" / "B001_2");
    EXPECT_EQ(third.backupRoot, backup / "Day 1" / "B001_2");
    EXPECT_FALSE(std::filesystem::exists(primary / "Day 1" / "B001"));
    EXPECT_TRUE(std::filesystem::is_empty(backup / "Day 1" / "B001"));
    expectRollMatchesCard(third.primaryRoot, card, true);
}

TEST_F(CardOffload, DestinationsInsideTheCardOrTwiceTheSameAreRefused) {
    writeFile(card / "C0001.MP4", randomBytes(3000, 6));
    std::filesystem::create_directories(card / "sub");
    // The first link resolves into the card and the second to the primary, so the refusals must
    // hold through symlinks too.
    std::filesystem::create_symlink(card / "sub", folder / "link-into-card");
    std::filesystem::create_symlink(primary, folder / "link-to-primary");
    struct Case {
        const char* name;
        std::filesystem::path primary;
        std::optional<std::filesystem::path> backup;
        int code;
        std::filesystem::path notCreated;  // must not exist afterwards
    };
    // Code 6 means a destination inside the card, and code 7 means the backup is the primary.
    // notCreated names a folder the refused run must not have made.
    const Case cases[] = {
        {"primary inside the card", card / "sub" / "deeper", backup, 6, card / "sub" / "deeper"},
        {"primary is the card", card, backup, 6, card / "Day 1"},
        {"backup through a link into the card", primary, folder / "link-into-card", 6, card / "sub" / "Day 1"},
        {"backup is the primary", primary, primary, 7, {}},
        {"backup is the primary through a link", primary, folder / "link-to-primary", 7, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = params();
        p.primaryDestination = c.primary;
        p.backupDestination = c.backup;
        const auto error = thrownError([&] { Engine::offloadCard(p); });
        EXPECT_EQ(error.domain(), "Orvane.Offload");
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message(), c.code == 6 ? "Choose a destination outside the source folder."
                                               : "Choose different Primary and Backup folders.");
        if (!c.notCreated.empty()) {
            EXPECT_FALSE(std::filesystem::exists(c.notCreated));
        }
        // For code 7, the primary's Day 1 folder exists after the refusal, but no A001 roll was
        // made under it.
        if (c.code == 7) {
            EXPECT_TRUE(std::filesystem::is_directory(primary / "Day 1"));
            EXPECT_FALSE(std::filesystem::exists(primary / "Day 1" / "A001"));
        }
    }
}

TEST_F(CardOffload, ACancelSeenOnlyOnceSmallFilesLandKeepsEveryEarlierFileAndWritesNoManifest) {
    // Small files are copied as one group: the cancel asked for when the second one lands must
    // neither drop the first one nor let the run finish as if nothing was asked.
    for (const char* name : {"A.MOV", "B.MOV", "C.MOV"}) writeFile(card / name, std::string("take") + name[0]);
    const OffloadJob job = makeJob();
    auto lock = job.acquire();
    const auto roll = primary / "Day 1" / "A001";
    auto p = params();
    p.job = job;
    // The cancel is polled, and it reads true only once B.MOV is in the primary roll, which
    // happens during the group copy of the small files.
    p.isCancelled = [&] { return std::filesystem::exists(roll / "B.MOV"); };

    EXPECT_THROW(Engine::offloadCard(p), Cancelled);
    // A.MOV and B.MOV must both be on both drives with exact contents, and no ascmhl folder is
    // written for the cancelled run.
    for (const auto& folder : {roll, backup / "Day 1" / "A001"}) {
        for (const char* name : {"A.MOV", "B.MOV"}) {
            ASSERT_TRUE(std::filesystem::is_regular_file(folder / name)) << folder / name;
            EXPECT_EQ(FileSystem::readContents(folder / name), std::string("take") + name[0]);
        }
        EXPECT_FALSE(std::filesystem::exists(folder / "ascmhl")) << folder;
    }
}

TEST_F(CardOffload, CancelledRunResumesIntoItsRecordedRoll) {
    writeFile(card / "A.MOV", randomBytes(5 * MiB, 7));
    writeFile(card / "B.wav", randomBytes(9000, 8));
    const OffloadJob job = makeJob();
    auto lock = job.acquire();

    auto p = params();
    p.job = job;
    // A cancel that is true from the start stops the run before any event. The roll is still
    // claimed on both drives: a marker file and a stage folder are there, but no media.
    p.isCancelled = [] { return true; };
    OffloadLog cancelledLog;
    EXPECT_THROW(Engine::offloadCard(cancelledLog.attach(p)), Cancelled);
    EXPECT_TRUE(cancelledLog.events.empty());
    const auto roll = primary / "Day 1" / "A001";
    for (const auto& folder : {roll, backup / "Day 1" / "A001"}) {
        EXPECT_TRUE(mediaBelow(folder).empty());
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / job.markerName()));
        EXPECT_TRUE(std::filesystem::is_directory(folder / job.stageName()));
    }

    // Other destinations given this time play no part: the journal's roll is used.
    TempFolder elsewhere;
    // The new destinations and the removal of the backup are ignored: the resume writes into the
    // rolls the journal recorded, and elsewhere stays empty.
    p.primaryDestination = elsewhere.path();
    p.backupDestination = std::nullopt;
    p.isCancelled = {};
    OffloadLog log;
    log.pause = std::chrono::milliseconds(20);
    const auto result = Engine::offloadCard(log.attach(p));
    EXPECT_EQ(result.primaryRoot, roll);
    EXPECT_EQ(result.backupRoot, backup / "Day 1" / "A001");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    expectRollMatchesCard(result.primaryRoot, card, true);
    expectRollMatchesCard(*result.backupRoot, card, true);
    // The resumed files tell their speed as fresh copies do, each timed from before its resume:
    // the pause of its chunk event, told before its resume ends, is in its time.
    double peak = 0;
    for (const auto& r : result.records) {
        SCOPED_TRACE(r.entry.relativePath);
        // pausedWithin sums this file's 20 ms repairing-event pauses, which fall inside its timed
        // copy. That sum gives an upper bound on its speed, and the whole run's time gives a lower
        // bound.
        double pausedWithin = 0;
        for (std::size_t k = 0; k < log.events.size(); ++k)
            if (log.events[k].stage == Engine::Stage::repairing && log.events[k].currentFile == r.entry.relativePath)
                pausedWithin += log.paused[k];
        const double mebibytes = static_cast<double>(r.entry.size) / MiB;
        EXPECT_GE(pausedWithin, 0.02);
        EXPECT_LE(r.copyThroughputMBps, mebibytes / pausedWithin);
        EXPECT_GE(r.copyThroughputMBps, mebibytes / log.heardAt.back());
        peak = std::max(peak, r.copyThroughputMBps);
    }
    EXPECT_EQ(result.peakMBps, peak);
    EXPECT_TRUE(result.safeToFormat);
    std::size_t chunkEvents = 0;
    for (const auto& e : log.events) {
        if (e.stage == Engine::Stage::repairing) ++chunkEvents;
    }
    // Two repairing events in all, while each of the two records needs at least 0.02 s of pauses,
    // so each file had at least one.
    EXPECT_EQ(chunkEvents, 2u);
    // Only A.MOV is a video; B.wav is not handed over.
    EXPECT_EQ(log.videos.size(), 1u);
    for (const auto& r : result.records) EXPECT_TRUE(r.primaryVerified && r.backupVerified);
}

// Checksums are recorded only for copies into a recorded roll: one without the roll record is a
// damaged journal, and nothing is copied afresh beside the copies it stands for.
TEST_F(CardOffload, ChecksumRecordWithoutItsRollIsADamagedJournal) {
    writeFile(card / "A.MOV", randomBytes(20000, 9));
    const OffloadJob job = makeJob();
    auto lock = job.acquire();
    const auto journal = job.cardDirectory(card);
    std::filesystem::create_directories(journal);
    // A checksum record is written into the job's journal folder for this card without its
    // roll.json, so the journal holds a checksum record but no roll record.
    writeFile(journal / "0.sha256", std::string(64, 'a'));

    auto p = params();
    p.job = job;
    const auto error = thrownError([&] { Engine::offloadCard(p); });
    EXPECT_EQ(error.domain(), "Orvane.Offload");
    EXPECT_EQ(error.code(), 8);
    EXPECT_EQ(error.message(), "The offload journal is damaged: " + (journal / "roll.json").string() +
                                   " is missing while checksum records of its copies remain.");
    // The damaged journal is refused before any roll folder is made on either drive.
    for (const auto& roll : {primary / "Day 1" / "A001", backup / "Day 1" / "A001"}) EXPECT_FALSE(fs::exists(roll));
}

// A roll name another folder already takes is never put on record as this card's claim: an empty
// folder of that name would pass for this card's stopped claim and be taken over.
TEST_F(CardOffload, AJournaledCardNeverTakesOverAnEmptyFolderOfItsRollName) {
    writeFile(card / "A.MOV", randomBytes(20000, 10));
    const fs::path taken = primary / "Day 1" / "A001";
    // An empty A001 folder already exists on the primary before the journaled run starts.
    fs::create_directories(taken);
    const OffloadJob job = makeJob();
    auto lock = job.acquire();
    auto p = params();
    p.job = job;
    const auto result = Engine::offloadCard(p);
    EXPECT_EQ(result.primaryRoot, primary / "Day 1" / "A001_2");
    EXPECT_EQ(result.backupRoot, backup / "Day 1" / "A001_2");
    EXPECT_TRUE(fs::is_empty(taken)) << "the folder that was there stays as it was";
    // The backup gets no A001 either: the skipped name is passed over on both drives.
    EXPECT_FALSE(fs::exists(backup / "Day 1" / "A001"));
}
