/*
 * Tests how an interrupted offload job resumes and finishes. The areas covered are recording a
 * roll, refusing changed sources and rolls that are not the job's, proving or recopying each file,
 * and keeping the journal while a roll is not whole. The JournalResume fixture writes a card
 * holding a 200000-byte clip in a subfolder and a 3000-byte audio file, creates the job and both
 * roll folders, and scans the card. record() must run before existingRoll, resumeFile or finish
 * can find the roll, because it writes roll.json, the markers and the staging folders. copyFresh
 * copies one file the way a card run does. landAll leaves both rolls as a completed run does, with
 * every copy, folder and ASC MHL history. journalAndMarks snapshots the journal and the markers,
 * so tests can show that judging a roll changes nothing.
 */
#include <gtest/gtest.h>

#include "JournalFixture.h"
#include "support/FakeDrives.h"
#include "support/MovedFolder.h"
#include "platform/core/AsciiText.h"
#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "offload/CopyAndVerify.h"
#include "offload/RollRepair.h"
#include "platform/crypto/Sha.h"
#include "platform/core/RecordJson.h"
#include "platform/fs/FileContents.h"

#include <fcntl.h>

#include <sys/stat.h>
#include <utime.h>

#include <functional>

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::testing;
namespace Engine = orvane::OffloadEngine;

namespace {

ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    // Returns 0 when stat fails, so a missing file reads as inode 0; tests use the inode to tell a
    // file left in place from one that was replaced.
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    // A missing folder yields an empty list, so an absent staging folder and an empty one compare
    // the same.
    if (!fs::exists(folder)) return names;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(item.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A job with one card of two files whose roll has been recorded on both destinations.
class JournalResume : public JournalFixture {
protected:
    const std::vector<std::uint8_t> clip = randomBytes(200000, 1);
    const std::vector<std::uint8_t> audio = randomBytes(3000, 2);
    OffloadJob job;
    std::vector<Engine::CardEntry> entries;
    fs::path primaryRoll = primary / "Day_1" / "card";
    fs::path backupRoll = backup / "Day_1" / "card";

    void SetUp() override {
        JournalFixture::SetUp();
        writeFile(card / "CLIP" / "A001.MXF", clip);
        writeFile(card / "SOUND.WAV", audio);
        entries = Engine::scanCard(card);
        // job is replaced again by tests that need a fresh journal or other creation settings.
        job = makeJob();
        fs::create_directories(primaryRoll);
        fs::create_directories(backupRoll);
    }

    void record() const {
        // Passing the folder list as well records empty card folders, which the finish later
        // requires in each roll.
        job.recordRoll({.source = card,
                        .primary = primaryRoll,
                        .backup = backupRoll,
                        .entries = entries,
                        .folders = Engine::scanCardWithFolders(card).folders});
    }

    // Per-file checksum record name in the card's journal folder, "<index>.sha256".
    fs::path sidecar(int index) const { return job.cardDirectory(card) / (std::to_string(index) + ".sha256"); }

    // What the card run does for a fresh file: staged in the job's folder, checksum recorded before commit.
    Engine::CopiedFileRecord copyFresh(int index) const {
        const auto& entry = entries[static_cast<std::size_t>(index)];
        return Engine::copyAndVerifyFile({.entry = entry,
                                   .primaryRoot = primaryRoll,
                                   .backupRoot = backupRoll,
                                   .stagingPath = job.stageName() + "/" + std::to_string(index) + ".partial",
                                   .beforeCommit = job.checksumRecorder(card, index, entry.relativePath)});
    }

    // Both rolls as a whole run leaves them: every copy and folder, and its history.
    void landAll() const {
        // History entries are collected in card order from what each copy reports, so the manifest
        // matches the bytes that landed.
        std::vector<ASCMHLWriter::Entry> history;
        for (int i = 0; i < 2; ++i) {
            const auto landed = copyFresh(i);
            history.push_back({.relativePath = landed.entry.relativePath,
                               .fileSize = landed.entry.size,
                               .lastModified = landed.entry.modifiedDate,
                               .xxh64 = landed.xxh64,
                               .sha256 = landed.sha256,
                               .hashedAt = Date::now()});
        }
        for (const auto& roll : {primaryRoll, backupRoll}) {
            // Folders are created in each roll, empty ones included, before the history is
            // written, so each roll holds the card's whole layout.
            for (const auto& path : Engine::scanCardWithFolders(card).folders) fs::create_directories(roll / path);
            ASCMHLWriter::writeHistory({.root = roll, .entries = history, .toolVersion = "1.0.0", .process = "transfer"});
        }
    }

    // The journal's files, and this job's markers and staging folders in both rolls.
    std::vector<std::string> journalAndMarks() const {
        // Journal entries are relative to the job folder; markers and staging folders are added as
        // absolute paths, and only when they exist.
        std::vector<std::string> names = namesIn(job.jobDirectory());
        for (const auto& roll : {primaryRoll, backupRoll})
            for (const auto& name : {job.markerName(), job.stageName()})
                if (fs::exists(roll / name)) names.push_back((roll / name).string());
        return names;
    }

    Engine::CopiedFileRecord resume(int index, std::vector<std::int64_t>* progress = nullptr,
                                    std::function<bool()> cancelled = {}) const {
        return job.resumeFile({.entry = entries[static_cast<std::size_t>(index)],
                               .source = card,
                               .index = index,
                               .primary = primaryRoll,
                               .backup = backupRoll,
                               .progress = [progress](std::int64_t n) {
                                   if (progress) progress->push_back(n);
                               },
                               .cancelled = std::move(cancelled)});
    }
};

TEST_F(JournalResume, RecordedRollComesBackWithItsMarkers) {
    // Markers from a recording that never reached "roll.json" are not looked for.
    writeFile(primaryRoll / job.markerName(), std::string("card-0"));
    EXPECT_FALSE(job.existingRoll(card, entries).has_value());
    fs::remove(primaryRoll / job.markerName());

    // Recording writes the marker naming card index 0 and a staging folder in each roll, and
    // roll.json in the journal.
    record();
    for (const auto& roll : {primaryRoll, backupRoll}) {
        EXPECT_EQ(FileSystem::readContents(roll / job.markerName()), "card-0");
        EXPECT_TRUE(fs::is_directory(roll / job.stageName()));
    }
    const auto roll = job.existingRoll(card, entries);
    ASSERT_TRUE(roll.has_value());
    EXPECT_EQ(roll->primary, primaryRoll);
    EXPECT_EQ(roll->backup, backupRoll);
    ASSERT_EQ(roll->inventory.size(), 2u);
    EXPECT_EQ(roll->inventory[0].path, "CLIP/A001.MXF");
    EXPECT_EQ(roll->inventory[0].date, entries[0].modifiedDate);
    // A path that is not one of the job's cards is refused by message rather than treated as
    // unrecorded.
    EXPECT_EQ(thrownError([&] { (void)job.existingRoll(primary, entries); }).message(), "Unknown source card.");
}

TEST_F(JournalResume, ChangedInventoryIsRefused) {
    record();
    // Shifts a scanned date by a quarter second, to show that dates are compared exactly.
    const auto later = [&](Engine::CardEntry e) {
        e.modifiedDate.secondsSince2001 += 0.25;
        return e;
    };
    const struct {
        const char* name;
        std::vector<Engine::CardEntry> scan;
    } cases[] = {
        {"file added", {entries[0], entries[1], Engine::CardEntry{.sourceURL = card / "NEW", .relativePath = "NEW", .size = 0, .modifiedDate = {}, .isVideo = false}}},
        {"date changed by a fraction of a second", {later(entries[0]), entries[1]}},
        {"same files in another order", {entries[1], entries[0]}},
        {"file removed", {entries[0]}},
    };
    // Each row differs from the recorded inventory in one way, and every one is refused with the
    // same message naming the card.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(thrownError([&] { (void)job.existingRoll(card, row.scan); }).message(),
                  "The source inventory of " + card.string() + " changed. Start a new offload to preserve the previous roll.");
    }
}

TEST_F(JournalResume, RollThatIsNoLongerThisCardsIsRefused) {
    record();
    // A marker naming another card means the roll now belongs to someone else, so it is refused.
    writeFile(backupRoll / job.markerName(), std::string("card-1"));
    EXPECT_EQ(thrownError([&] { (void)job.existingRoll(card, entries); }).message(),
              "The reserved roll at " + backupRoll.string() + " does not belong to this job: its marker " +
                  (backupRoll / job.markerName()).string() + " names another card.");
    fs::remove(backupRoll / job.markerName());
    // With the marker gone, existingRoll fails with ENOENT rather than treating the roll as
    // unrecorded.
    const Error missing = thrownError([&] { (void)job.existingRoll(card, entries); });
    EXPECT_EQ(missing.errnum(), ENOENT);
    writeFile(backupRoll / job.markerName(), std::vector<std::uint8_t>{0xff, 0xfe});
    // A marker of unreadable bytes fails with the error code checked here, not with the
    // foreign-card message.
    EXPECT_EQ(thrownError([&] { (void)job.existingRoll(card, entries); }).code(), 261);
}

TEST_F(JournalResume, RollRecordPointingOutsideItsDestinationIsRefused) {
    record();
    // A hand-edited record sends the primary roll to a folder of the user's, marker and all.
    const fs::path victim = folder / "Documents";
    fs::create_directories(victim);
    writeFile(victim / job.markerName(), std::string("card-0"));
    writeFile(victim / "SOUND.WAV", std::string("the user's own file"));
    const fs::path rollFile = job.cardDirectory(card) / "roll.json";
    Json::Value stored = Json::Value::parse(FileSystem::readContents(rollFile));
    // The rewritten URL still starts at the primary destination but climbs out through "..", so
    // the check must resolve the path, not compare text.
    stored["primary"] = urlOf(primary / ".." / "Documents").text;
    writeFile(rollFile, stored.dump());

    EXPECT_EQ(thrownError([&] { (void)job.existingRoll(card, entries); }).message(),
              "The reserved roll at " + (primary / ".." / "Documents").string() +
                  " does not belong to this job: the roll record " + rollFile.string() + " places it outside " +
                  primary.string() + ".");
    // Finishing must not touch the folder that the edited record names: the user's marker-named
    // file and other files stay.
    job.finish();
    EXPECT_TRUE(fs::exists(victim / job.markerName()));
    EXPECT_EQ(FileSystem::readContents(victim / "SOUND.WAV"), "the user's own file");
}

TEST_F(JournalResume, ReservedNamesAtTheTopOfTheCardAreRefused) {
    // The uppercased staging name is still refused, so the reserved-name check ignores case.
    const std::string upper = Ascii::uppercased(job.stageName());
    auto scan = entries;
    scan.push_back({.sourceURL = card / "x", .relativePath = upper, .size = 0, .modifiedDate = {}, .isVideo = false});
    EXPECT_EQ(thrownError([&] { job.recordRoll({.source = card, .primary = primaryRoll, .entries = scan}); })
                  .message(),
              "Source contains a reserved job filename.");
    // The refusal comes before anything is written to the roll.
    EXPECT_FALSE(fs::exists(primaryRoll / job.markerName()));
    // An empty folder of that name would be taken for the job's own staging folder.
    EXPECT_EQ(thrownError([&] {
                  job.recordRoll({.source = card, .primary = primaryRoll, .entries = entries, .folders = {"CLIP", upper}});
              }).message(),
              "Source contains a reserved job filename.");
    EXPECT_FALSE(fs::exists(primaryRoll / job.markerName()));

    // The marker name below the top level, here under CLIP, is an ordinary file name and is
    // recorded.
    scan.back().relativePath = "CLIP/" + job.markerName();
    job.recordRoll({.source = card, .primary = primaryRoll, .entries = scan});
    EXPECT_TRUE(fs::exists(job.cardDirectory(card) / "roll.json"));
}

TEST_F(JournalResume, ExistingStagingFolderStopsTheRecording) {
    // A staging folder already at the job's name in one roll makes recording fail with EEXIST, and
    // no roll.json is written.
    fs::create_directories(backupRoll / job.stageName());
    EXPECT_EQ(thrownError([&] { record(); }).errnum(), EEXIST);
    EXPECT_FALSE(fs::exists(job.cardDirectory(card) / "roll.json"));
    EXPECT_FALSE(job.existingRoll(card, entries).has_value());
}

TEST_F(JournalResume, CompleteCopiesAreProvenNotCopied) {
    record();
    copyFresh(0);
    EXPECT_EQ(FileSystem::readContents(sidecar(0)), Sha256::hex(clip));
    // The inode shows afterwards whether resume rewrote the backup copy or only read it.
    const ino_t before = inodeOf(backupRoll / "CLIP/A001.MXF");

    std::vector<std::int64_t> progress;
    const auto result = resume(0, &progress);
    // A proven copy reports progress once, with the whole size, and its throughput is zero because
    // nothing was copied.
    EXPECT_EQ(progress, std::vector<std::int64_t>{static_cast<std::int64_t>(clip.size())});
    EXPECT_EQ(inodeOf(backupRoll / "CLIP/A001.MXF"), before);
    EXPECT_EQ(result.entry, entries[0]);
    EXPECT_EQ(result.primaryURL, primaryRoll / "CLIP/A001.MXF");
    EXPECT_EQ(result.backupURL, backupRoll / "CLIP/A001.MXF");
    EXPECT_EQ(result.sha256, Sha256::hex(clip));
    EXPECT_TRUE(result.primaryVerified);
    EXPECT_TRUE(result.backupVerified);
    EXPECT_EQ(result.copyThroughputMBps, 0);
}

// A missing copy is made again in one step. One that differs from the source, cut short or of
// other bytes at its size, is not proven the job's (a copy is committed only once verified): it is
// refused by name and left as it is.
TEST_F(JournalResume, MissingCopyIsMadeAndADifferingOneIsLeftAsItIs) {
    record();
    copyFresh(0);
    // Only the backup copy is missing; the primary copy, already verified, must keep its inode.
    const ino_t primaryBefore = inodeOf(primaryRoll / "CLIP/A001.MXF");
    fs::remove(backupRoll / "CLIP/A001.MXF");
    resume(0);
    EXPECT_EQ(inodeOf(primaryRoll / "CLIP/A001.MXF"), primaryBefore);
    EXPECT_EQ(readFile(backupRoll / "CLIP/A001.MXF"), clip);

    auto otherBytes = clip;
    // Flipping byte 5 keeps the size but changes the contents, so a size check alone would not
    // catch it.
    otherBytes[5] ^= 0xff;
    const std::vector<std::uint8_t> cutShort(clip.begin(), clip.begin() + 1000);
    for (const auto& differing : {cutShort, otherBytes}) {
        SCOPED_TRACE(differing.size());
        writeFile(primaryRoll / "CLIP/A001.MXF", differing);
        EXPECT_EQ(thrownError([&] { resume(0); }).message(),
                  "The file \u201C" + (primaryRoll / "CLIP/A001.MXF").string() +
                      "\u201D is not this offload\u2019s copy of CLIP/A001.MXF, and Orvane does not replace it. Move "
                      "that file out of the roll, then resume the offload.");
        EXPECT_EQ(readFile(primaryRoll / "CLIP/A001.MXF"), differing);
    }
    // A refused resume leaves no staging files behind in either roll.
    for (const auto& roll : {primaryRoll, backupRoll}) EXPECT_EQ(namesIn(roll / job.stageName()), std::vector<std::string>{});
}

TEST_F(JournalResume, FileNeverReachedIsRecordedAndCopiedToBoth) {
    record();
    const auto result = resume(1);
    // A file that was never copied gets its checksum recorded first, and is then copied to both
    // rolls.
    EXPECT_EQ(FileSystem::readContents(sidecar(1)), Sha256::hex(audio));
    EXPECT_EQ(readFile(primaryRoll / "SOUND.WAV"), audio);
    EXPECT_EQ(readFile(backupRoll / "SOUND.WAV"), audio);
    // 16 characters is the length of the hex form of a 64-bit hash.
    EXPECT_EQ(result.xxh64.size(), 16u);
}

TEST_F(JournalResume, CopyWithoutChecksumRecordCannotBeTrusted) {
    record();
    writeFile(primaryRoll / "SOUND.WAV", audio);
    // A copy whose bytes match the card is still refused when the journal holds no checksum for
    // it, and nothing is recorded or copied in its place.
    EXPECT_EQ(thrownError([&] { resume(1); }).message(),
              "The journal lacks a source checksum for existing file SOUND.WAV. Start a new offload.");
    EXPECT_FALSE(fs::exists(sidecar(1)));
    EXPECT_FALSE(fs::exists(backupRoll / "SOUND.WAV"));
}

TEST_F(JournalResume, ChangedSourceIsRefused) {
    record();
    copyFresh(1);
    // Same size and date, other bytes.
    auto changed = audio;
    changed[0] ^= 1;
    struct stat info {};
    ASSERT_EQ(::stat((card / "SOUND.WAV").c_str(), &info), 0);
    writeFile(card / "SOUND.WAV", changed);
    // The saved access and modification times are put back, so the rescan sees the same size and
    // date and only the contents differ.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (card / "SOUND.WAV").c_str(), times, 0), 0);
    EXPECT_EQ(Engine::scanCard(card), entries);
    EXPECT_EQ(thrownError([&] { resume(1); }).message(), "Source contents changed for SOUND.WAV.");
    EXPECT_EQ(readFile(primaryRoll / "SOUND.WAV"), audio);

    // The checksum recorder of a fresh copy refuses the same way, before anything is committed.
    fs::remove(primaryRoll / "SOUND.WAV");
    fs::remove(backupRoll / "SOUND.WAV");
    EXPECT_EQ(thrownError([&] { copyFresh(1); }).message(), "Source contents changed for SOUND.WAV.");
    EXPECT_FALSE(fs::exists(primaryRoll / "SOUND.WAV"));

    // 10 bytes against the recorded 3000: a size change is reported as such, before the contents
    // are checked.
    writeFile(card / "SOUND.WAV", randomBytes(10, 3));
    EXPECT_EQ(thrownError([&] { resume(1); }).message(), "Source size changed for SOUND.WAV.");
}

// The card rewritten between its two copies: one copy holds the recorded bytes, the other the
// card's new ones. The copy that holds the recorded bytes shows the card changed, whichever drive
// holds which.
TEST_F(JournalResume, CardRewrittenBetweenItsCopiesIsTheSourceChanging) {
    auto changed = audio;
    changed[0] ^= 1;
    for (const bool primaryHoldsNew : {true, false}) {
        SCOPED_TRACE(primaryHoldsNew ? "the primary holds the new bytes" : "the backup holds the new bytes");
        for (const auto& roll : {primaryRoll, backupRoll}) {
            fs::remove_all(roll);
            fs::create_directories(roll);
        }
        // The card's journal folder is removed too, so each round records and copies from scratch.
        fs::remove_all(job.cardDirectory(card));
        writeFile(card / "SOUND.WAV", audio);
        entries = Engine::scanCard(card);
        record();
        copyFresh(1);
        struct stat info {};
        ASSERT_EQ(::stat((card / "SOUND.WAV").c_str(), &info), 0);
        writeFile(card / "SOUND.WAV", changed);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, (card / "SOUND.WAV").c_str(), times, 0), 0);
        // One copy is overwritten with the card's new bytes; the other still holds the bytes whose
        // checksum the journal recorded.
        writeFile((primaryHoldsNew ? primaryRoll : backupRoll) / "SOUND.WAV", changed);
        EXPECT_EQ(thrownError([&] { resume(1); }).message(), "Source contents changed for SOUND.WAV.");
        // Whichever roll holds the recorded bytes, that copy is left as it was.
        EXPECT_EQ(readFile((primaryHoldsNew ? backupRoll : primaryRoll) / "SOUND.WAV"), audio);
    }
}

TEST_F(JournalResume, DestinationThatLeavesTheRollIsRefused) {
    record();
    TempFolder outside;
    // A link at CLIP in the primary roll points outside it; resuming CLIP/A001.MXF must refuse and
    // name the link.
    fs::create_directory_symlink(outside.path(), primaryRoll / "CLIP");
    EXPECT_EQ(thrownError([&] { resume(0); }).message(), "File resolves outside the reserved roll " + primaryRoll.string() +
                                                        ": CLIP/A001.MXF. \u201C" + (primaryRoll / "CLIP").string() +
                                                        "\u201D is a symbolic link that leads out of the roll: "
                                                        "remove the link, then resume the offload.");
    // Nothing was written through the link.
    EXPECT_EQ(namesIn(outside.path()), std::vector<std::string>{});
}

TEST_F(JournalResume, ReplacedStagingFolderIsRefusedBeforeAnythingIsTouched) {
    record();
    TempFolder outside;
    writeFile(outside / "0.partial", std::string("not ours"));
    fs::remove(backupRoll / job.stageName());
    // The staging folder is swapped for a link to another folder that holds a file of the same
    // name the job would use.
    fs::create_directory_symlink(outside.path(), backupRoll / job.stageName());
    EXPECT_EQ(thrownError([&] { resume(0); }).message(),
              "The job staging folder was replaced: " + (backupRoll / job.stageName()).string() + ".");
    // The refusal comes before any cleanup, so the file behind the link is left unread and
    // unremoved.
    EXPECT_EQ(FileSystem::readContents(outside / "0.partial"), "not ours");
}

TEST_F(JournalResume, StaleStagingFilesAreReclaimed) {
    record();
    copyFresh(1);
    fs::remove(backupRoll / "SOUND.WAV");
    // Leftover staging files for index 1, under both suffixes, are removed before the backup copy
    // is made again.
    writeFile(backupRoll / job.stageName() / "1.partial", std::string("half"));
    writeFile(backupRoll / job.stageName() / "1.replacement", std::string("stale"));
    resume(1);
    EXPECT_EQ(readFile(backupRoll / "SOUND.WAV"), audio);
    EXPECT_EQ(namesIn(backupRoll / job.stageName()), std::vector<std::string>{});
}

TEST_F(JournalResume, CancelledResumeLeavesDestinationsAsTheyWere) {
    record();
    copyFresh(0);
    fs::remove(backupRoll / "CLIP/A001.MXF");
    // Stopped while the copy is being staged.
    const fs::path partial = backupRoll / job.stageName() / "0.partial";
    // Cancellation is reported only once the partial file exists, so the resume is stopped while
    // it is staging the backup copy.
    EXPECT_THROW(resume(0, nullptr, [&] { return fs::exists(partial); }), Cancelled);
    EXPECT_FALSE(fs::exists(backupRoll / "CLIP/A001.MXF"));
    EXPECT_EQ(readFile(primaryRoll / "CLIP/A001.MXF"), clip);
    // The cancelled copy's partial file is removed, and the primary copy is untouched.
    EXPECT_EQ(namesIn(backupRoll / job.stageName()), std::vector<std::string>{});
}

TEST_F(JournalResume, FinishRemovesOnlyWhatIsThisJobs) {
    record();
    landAll();
    // A file the job did not make, left in the primary's staging folder, must keep that folder
    // from being removed.
    writeFile(primaryRoll / job.stageName() / "left behind", std::string("x"));
    // Judging the whole rolls clears nothing.
    const auto kept = journalAndMarks();
    // Plus four: a marker and a staging folder in each of the two rolls.
    EXPECT_EQ(kept.size(), namesIn(job.jobDirectory()).size() + 4);
    EXPECT_TRUE(job.lackingRolls().empty());
    EXPECT_EQ(journalAndMarks(), kept);
    job.finish();
    EXPECT_FALSE(fs::exists(storage / job.id.text()));
    EXPECT_TRUE(fs::exists(storage));
    EXPECT_FALSE(fs::exists(primaryRoll / job.markerName()));
    EXPECT_TRUE(fs::exists(primaryRoll / job.stageName() / "left behind"));
    EXPECT_FALSE(fs::exists(backupRoll / job.markerName()));
    EXPECT_FALSE(fs::exists(backupRoll / job.stageName()));
    EXPECT_EQ(readFile(primaryRoll / "CLIP/A001.MXF"), clip);
}

TEST_F(JournalResume, FinishLeavesRollsTakenOverByAnotherJob) {
    record();
    landAll();
    // The removed copy would make the backup roll lacking, if it were still this job's.
    fs::remove(backupRoll / "SOUND.WAV");  // not this job's roll any more: what it holds is not judged
    // The marker now names another card, so finish leaves this roll's marker and staging folder
    // alone.
    writeFile(backupRoll / job.markerName(), std::string("card-7"));
    job.finish();
    EXPECT_FALSE(fs::exists(storage / job.id.text()));
    EXPECT_FALSE(fs::exists(primaryRoll / job.markerName()));
    EXPECT_EQ(FileSystem::readContents(backupRoll / job.markerName()), "card-7");
    EXPECT_TRUE(fs::exists(backupRoll / job.stageName()));
}

// A roll whose marker cannot be cleared when the job finishes, because its drive is not there or
// the marker cannot be read, keeps the whole journal, listed with a sentence that names the marker.
// A later survey that finds the roll as it should be clears it and removes the journal.
TEST_F(JournalResume, AMarkerThatCannotBeClearedKeepsTheJobListed) {
    // Where the primary destination's real folder is moved while its drive is reported as gone.
    const fs::path away = folder / "primary (unmounted)";
    DestinationDrives drives({primary, backup});
    // The fixture's roots now come from the fake drives, so jobs made below look volumes up
    // through them.
    roots = drives.roots();
    struct Case {
        const char* name;
        std::function<void()> spoil, mend;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"drive unmounted, an empty folder at its path",
         [&] {
             fs::rename(primary, away);
             fs::create_directories(primary);
             drives.unplug(primary);
         },
         [&] {
             fs::remove(primary);
             fs::rename(away, primary);
             drives.plug(primary);
         },
         "the destination went away (disconnected or unmounted)"},
        {"marker not a file",
         [&] {
             fs::remove(primaryRoll / job.markerName());
             // A FIFO at the marker's path is not a file the finish can clear, though its drive is
             // connected.
             ASSERT_EQ(::mkfifo((primaryRoll / job.markerName()).c_str(), 0644), 0);
         },
         [&] { fs::remove(primaryRoll / job.markerName()); },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty storage and empty rolls, with a new job made under the
        // current roots.
        fs::remove_all(storage);
        for (const auto& roll : {primaryRoll, backupRoll}) {
            fs::remove_all(roll);
            fs::create_directories(roll);
        }
        job = makeJob();
        record();
        landAll();
        c.spoil();
        job.finish(roots);

        auto found = OffloadJob::survey(storage, roots);
        EXPECT_TRUE(found.jobs.empty());
        ASSERT_EQ(found.damaged.size(), 1u);
        EXPECT_EQ(found.damaged[0].folder, job.jobDirectory());
        const std::string& sentence = found.damaged[0].sentence;
        // The reason follows the marker's path only when the drive is gone; for the FIFO nothing
        // specific is expected after the colon.
        EXPECT_TRUE(sentence.starts_with("The offload finished, but " + (primaryRoll / job.markerName()).string() +
                                         " could not be removed from its roll: " + c.why))
            << sentence;
        // Said only where the drive is not there: the marker's drive is connected.
        EXPECT_EQ(sentence.find("reconnect the drive") != std::string::npos, !c.why.empty()) << sentence;
        EXPECT_TRUE(fs::exists(job.cardDirectory(card) / "roll.json")) << "the journal is kept";
        // The backup roll is cleared even though the primary keeps the journal.
        EXPECT_FALSE(fs::exists(backupRoll / job.markerName())) << "what could be cleared is";
        EXPECT_FALSE(fs::exists(backupRoll / job.stageName()));

        c.mend();
        // Once mended, a survey clears the primary's marker and staging folder and removes the
        // journal.
        found = OffloadJob::survey(storage, roots);
        EXPECT_TRUE(found.jobs.empty());
        EXPECT_TRUE(found.damaged.empty());
        EXPECT_FALSE(fs::exists(job.jobDirectory()));
        EXPECT_FALSE(fs::exists(primaryRoll / job.markerName()));
        EXPECT_FALSE(fs::exists(primaryRoll / job.stageName()));
    }
}

// A finished run whose primary roll, or the shoot folder above it, was moved away before the finish
// cleared it, with nothing, a link (to where it went, to nothing, to the next roll) or a file left in
// its place: never passed over, whatever a link leads to. The journal is kept, the roll is
// reported with its card (no longer safe to format) in a sentence naming the folder and the step,
// and once the folder is put back as it says the next listing clears everything and both rolls verify.
TEST_F(JournalResume, AFinishKeepsTheJobOfARollThatIsNotWhereTheRunMadeIt) {
    struct Case {
        const char* name;
        const char* moved;  // below the primary; empty: the primary destination folder itself
        LeftInPlace left;
        bool fromBothRolls = false;
    };
    std::vector<Case> cases;
    for (const char* moved : {"Day_1/card", "Day_1", ""})
        for (const auto& [left, how] : everyWayLeft) cases.push_back({how, moved, left});
    cases.push_back({"removed from both rolls", "Day_1", LeftInPlace::nothing, true});
    cases.push_back({"moved behind a link on both rolls", "Day_1/card", LeftInPlace::linkToIt, true});
    cases.push_back({"a new folder made in its place", "Day_1/card", LeftInPlace::emptyFolder});
    cases.push_back({"a new folder made in its place on its drive", "", LeftInPlace::emptyFolder});
    cases.push_back({"removed from both drives", "", LeftInPlace::nothing, true});

    const fs::path aside = folder / "aside";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.moved) + " " + c.name);
        // Destinations, storage and the aside folder are rebuilt for each case.
        for (const auto& place : {primary, backup, storage, aside}) fs::remove_all(place);
        for (const auto& place : {primaryRoll, backupRoll, aside / "primary", aside / "backup"}) fs::create_directories(place);
        job = makeJob();
        record();
        landAll();

        // Maps a destination to the folder that is moved away: the named subfolder, or the
        // destination itself when moved is empty.
        const auto below = [&](const fs::path& destination) { return *c.moved ? destination / c.moved : destination; };
        std::vector<fs::path> movedFolders{below(primary)};
        if (c.fromBothRolls) movedFolders.push_back(below(backup));
        const auto asideOf = [&](const fs::path& moved) {
            // A prefix test on the primary's path decides which subfolder of aside gets the moved
            // folder, keeping its last name.
            return aside / (moved.string().starts_with(primary.string()) ? "primary" : "backup") / moved.filename();
        };
        // The folder "nowhere" serves as a link target that is never created, as checked after the
        // listings.
        for (const fs::path& moved : movedFolders) moveAway(moved, asideOf(moved), c.left, folder / "nowhere");
        // Gives what stands in the moved folder's place and the step that undoes it; every link
        // kind shares the default wording.
        const auto state = [&](const fs::path& moved) {
            const std::string q = "\u201C" + moved.string() + "\u201D";
            switch (c.left) {
                case LeftInPlace::nothing: return std::pair{q + " is gone", "put " + q + " back where it was"};
                case LeftInPlace::file:
                    return std::pair{"a file stands in place of " + q,
                                     "move the file at " + q + " away and put the folder back where it was"};
                case LeftInPlace::emptyFolder:
                    // An empty folder at the destination path itself is described as another
                    // folder, not a roll without its mark.
                    if (!*c.moved)
                        return std::pair{"another folder stands at " + q + ", not the destination folder the run found",
                                         "move the folder at " + q +
                                             " aside and put the destination folder back where it was"};
                    return std::pair{"another folder, without its mark, stands at " + q,
                                     "move the folder at " + q + " aside and put the roll back where it was"};
                default:
                    return std::pair{q + " is a symbolic link",
                                     "remove the link " + q + " and put the folder back where it was"};
            }
        };
        const auto [primaryState, primaryStep] = state(below(primary));
        std::string sentence;
        // When both rolls moved, one sentence names both and says neither can be repaired from its
        // twin; that sentence is listed for each roll.
        if (c.fromBothRolls) {
            const auto [backupState, backupStep] = state(below(backup));
            sentence = "The offload finished, but the roll " + primaryRoll.string() + " is not where the run made it: " +
                       primaryState + ", and the roll " + backupRoll.string() + " is not where the run made it: " +
                       backupState +
                       ". The journal is kept until the rolls are whole, and neither can be repaired from its twin: " +
                       primaryStep + ", and " + backupStep +
                       ". If that cannot be done, keep the card, offload it again, then discard this journal.";
        } else {
            sentence = "The offload finished, but the roll " + primaryRoll.string() + " is not where the run made it: " +
                       primaryState + ". The journal is kept until the roll is back; " + primaryStep +
                       ". If it cannot be put back, keep the card, offload it again, then discard this journal.";
        }
        std::vector<OffloadJob::LackingRoll> lacking{{primaryRoll, sentence}};
        if (c.fromBothRolls) lacking.push_back({backupRoll, sentence});
        // The destination folder reached through a link is still the folder the job recorded,
        // with the roll whole in it.
        if (!*c.moved && c.left == LeftInPlace::linkToIt) lacking.clear();

        const auto kept = journalAndMarks();
        EXPECT_EQ(job.lackingRolls(), lacking);
        EXPECT_EQ(journalAndMarks(), kept) << "judging clears nothing";
        EXPECT_EQ(job.finish(), lacking);
        if (lacking.empty()) {
            EXPECT_FALSE(fs::exists(job.jobDirectory()));
            continue;
        }
        // Listed twice to show that a survey neither clears nor rewrites the kept journal.
        for (int listing = 0; listing < 2; ++listing) {
            const auto found = OffloadJob::survey(storage);
            EXPECT_TRUE(found.jobs.empty());
            ASSERT_EQ(found.damaged.size(), 1u);
            EXPECT_EQ(found.damaged[0].sentence, sentence);
            EXPECT_EQ(found.damaged[0].kind, OffloadJob::DamagedJournal::Kind::rollLacking);
            EXPECT_EQ(found.damaged[0].lacking, lacking);
        }
        EXPECT_TRUE(fs::exists(job.cardDirectory(card) / "roll.json")) << "the journal is kept";
        EXPECT_FALSE(fs::exists(folder / "nowhere"));

        // As the sentence says: what stands there goes, the folder comes back.
        for (const fs::path& moved : movedFolders) {
            // fs::remove takes away the link, file or empty folder itself, never what a link
            // points at.
            if (c.left != LeftInPlace::nothing) fs::remove(moved);
            fs::rename(asideOf(moved), moved);
        }
        const auto found = OffloadJob::survey(storage);
        EXPECT_TRUE(found.jobs.empty() && found.damaged.empty());
        EXPECT_FALSE(fs::exists(job.jobDirectory()));
        for (const fs::path& roll : {primaryRoll, backupRoll}) {
            EXPECT_FALSE(fs::exists(roll / job.markerName())) << roll;
            EXPECT_FALSE(fs::exists(roll / job.stageName())) << roll;
            // After the put-back survey, both rolls must verify whole, with their two files and no
            // extras.
            const auto report = ASCMHLWriter::verifyHistory(roll);
            EXPECT_TRUE(report.chainIntact && report.missingPaths.empty() && report.mismatchedPaths.empty() &&
                        report.extraPaths.empty() && report.verifiedCount == 2)
                << roll;
        }
    }
}

TEST_F(JournalResume, FinishNeedsEveryCardsRoll) {
    auto p = params();
    fs::create_directories(folder / "second card");
    // A second card is part of the job but is never recorded.
    p.cards.push_back(folder / "second card");
    job = OffloadJob::create(p);
    record();
    const Error error = thrownError([&] { job.finish(); });
    // The missing roll for the second card makes finish fail with ENOENT, and nothing is cleared.
    EXPECT_EQ(error.errnum(), ENOENT);
    EXPECT_TRUE(fs::exists(job.cardDirectory(card) / "roll.json"));
    EXPECT_TRUE(fs::exists(primaryRoll / job.markerName()));
}

// Both layouts of checksum records resume: one record shared by small files copied together, and
// one record per file, as earlier journals kept them. The line of each file is the one compared;
// a shared record that is damaged or holds another checksum stops the resume.
TEST_F(JournalFixture, InterruptedRunResumesFromEitherChecksumLayout) {
    constexpr int files = 6;
    std::vector<std::vector<std::uint8_t>> bytes;
    for (int i = 0; i < files; ++i) {
        // Sizes 2000 to 3500 in steps of 300, with distinct seeds, so each file's bytes and
        // checksum differ.
        bytes.push_back(randomBytes(2000 + 300 * static_cast<std::size_t>(i), 40 + static_cast<unsigned>(i)));
        writeFile(card / "S" / ("F" + std::to_string(i) + ".WAV"), bytes.back());
    }
    const auto name = [](int i) { return "S/F" + std::to_string(i) + ".WAV"; };
    struct Case {
        std::string title;
        std::function<void(const fs::path& journal)> change;
        std::string error;  // empty: the resume lands every file
    };
    const std::vector<Case> cases = {
        {"shared record", [](const fs::path&) {}, ""},
        {"a record per file",
         [&](const fs::path& journal) {
             const std::string shared = FileSystem::readContents(journal / "0-5.sha256");
             for (int i = 0; i < files; ++i)
                 writeFile(journal / (std::to_string(i) + ".sha256"), shared.substr(static_cast<std::size_t>(i) * 65, 64));
             fs::remove(journal / "0-5.sha256");
         },
         ""},
        {"shared record cut short",
         [](const fs::path& journal) { fs::resize_file(journal / "0-5.sha256", 3 * 65); },
         "The offload journal's checksum record of S/F0.WAV is damaged ("},
        {"another checksum on the third line",
         [](const fs::path& journal) {
             std::string shared = FileSystem::readContents(journal / "0-5.sha256");
             // Offset 2 × 65 is the third line, which belongs to S/F2.WAV.
             shared.replace(2 * 65, 64, std::string(64, 'a'));
             writeFile(journal / "0-5.sha256", shared);
         },
         // The card and the primary's copy agree: the record is at fault, not the card.
         "The offload journal's checksum record of S/F2.WAV is damaged ("},
        {"another checksum on the fifth line, no copy left to tell",
         [](const fs::path& journal) {
             std::string shared = FileSystem::readContents(journal / "0-5.sha256");
             // The fifth line belongs to S/F4.WAV, whose copies are removed from both rolls, so
             // only the card can be compared with the record.
             shared.replace(4 * 65, 64, std::string(64, 'a'));
             writeFile(journal / "0-5.sha256", shared);
         },
         "Source contents changed for S/F4.WAV."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Rolls and storage are rebuilt each round so the fresh run starts a new journal.
        for (const auto& folder : {primary, backup, storage}) fs::remove_all(folder);
        fs::create_directories(primary);
        fs::create_directories(backup);
        const OffloadJob job = makeJob();
        const auto lock = job.acquire();
        const Engine::OffloadCardParams p{.cardRoot = card, .cardName = "A001", .shootName = "Day 1",
                                          .primaryDestination = primary, .backupDestination = backup, .job = job};
        const auto fresh = Engine::offloadCard(p);
        const fs::path journal = job.cardDirectory(card);
        // The six small files are copied as one group, so the card's journal has the single record
        // "0-5.sha256".
        ASSERT_TRUE(fs::exists(journal / "0-5.sha256"));
        for (int i = 0; i < files; ++i)
            EXPECT_EQ(job.recordedChecksum(card, i, name(i)), fresh.records[static_cast<std::size_t>(i)].sha256);

        // Stopped after the record, before some copies took their names.
        fs::remove(*fresh.backupRoot / name(2));
        fs::remove(fresh.primaryRoot / name(4));
        fs::remove(*fresh.backupRoot / name(4));
        c.change(journal);

        if (!c.error.empty()) {
            // Only the start of the message is compared; the text after the parenthesis is not
            // fixed here.
            EXPECT_TRUE(thrownError([&] { (void)Engine::offloadCard(p); }).message().starts_with(c.error));
            continue;
        }
        const auto resumed = Engine::offloadCard(p);
        ASSERT_EQ(resumed.records.size(), static_cast<std::size_t>(files));
        for (int i = 0; i < files; ++i) {
            const auto& record = resumed.records[static_cast<std::size_t>(i)];
            EXPECT_TRUE(record.primaryVerified && record.backupVerified) << name(i);
            EXPECT_EQ(readFile(fresh.primaryRoot / name(i)), bytes[static_cast<std::size_t>(i)]) << name(i);
            EXPECT_EQ(readFile(*fresh.backupRoot / name(i)), bytes[static_cast<std::size_t>(i)]) << name(i);
        }
    }
}

// A finish never takes a roll that lacks a copy or a folder of the card or its history (a chain
// proving every manifest it lists, reached through no link) for a finished one, whatever its marker
// says: the journal stays listed, naming what the roll lacks and the repair from its twin where
// that makes it, until the roll is whole.
TEST_F(JournalResume, AFinishKeepsTheJobOfARollThatLacksACopyOrItsHistory) {
    // An empty nested folder on the card, which each roll must also hold to count as whole.
    fs::create_directories(card / "PRIVATE/M4ROOT/SUB");
    struct Case {
        const char* name;
        fs::path taken;  // from the primary roll, set aside and put back; empty: the roll itself
        std::string lacks;
        bool repaired;  // the sentence names the repair from the whole backup roll
        // In place of taking it away: what is left where it was.
        std::function<void(const fs::path& taken, const fs::path& aside)> left{};
        bool fromBothRolls = false;
        // What stands in its place, to be removed before the repair; none: nothing does.
        const char* standing = nullptr;
        // What verification finds missing while it stands there.
        std::vector<std::string> missing{};
        // Run without ASC MHL manifests: the repair plans from a roll's history, so none is offered.
        bool manifestsOff = false;
    };
    const std::vector<Case> cases = {
        {"a copy", "SOUND.WAV", "its copy of SOUND.WAV", true},
        {"a copy and the marker", "SOUND.WAV", "its copy of SOUND.WAV", true},
        {"a copy from both rolls", "SOUND.WAV", "its copy of SOUND.WAV", false, {}, true},
        {"a copy, run without manifests", "SOUND.WAV", "its copy of SOUND.WAV", false, {}, false, nullptr, {}, true},
        {"a copy cut short", "SOUND.WAV", "its copy of SOUND.WAV", true,
         [](const fs::path& taken, const fs::path& aside) {
             // The cut-short copy is rebuilt from the set-aside one; 2999 is one byte under the
             // audio's 3000.
             fs::copy_file(aside, taken);
             fs::resize_file(taken, 2999);
         }},
        {"a link to a whole copy", "SOUND.WAV", "its copy of SOUND.WAV", true,
         [](const fs::path& taken, const fs::path& aside) { fs::create_symlink(aside, taken); }, false,
         "a symbolic link"},
        {"the history", "ascmhl", "its ASC MHL history", false},
        {"the history through a link to a whole one", "ascmhl", "its ASC MHL history", false,
         [](const fs::path& taken, const fs::path& aside) { fs::create_symlink(aside, taken); }},
        {"its manifest changed at its size", "ascmhl", "its ASC MHL history", false,
         [](const fs::path& taken, const fs::path& aside) {
             fs::copy(aside, taken);
             for (const auto& item : fs::directory_iterator(taken)) {
                 if (item.path().extension() != ".mhl") continue;
                 std::vector<std::uint8_t> bytes = readFile(item.path());
                 // Flipping the low bit of the last byte keeps each manifest's size but changes
                 // its contents.
                 bytes.back() ^= 0x01;
                 writeFile(item.path(), bytes);
             }
         }},
        {"an empty folder", "PRIVATE/M4ROOT/SUB", "its folder PRIVATE/M4ROOT/SUB", true},
        {"an empty folder from both rolls", "PRIVATE/M4ROOT/SUB", "its folder PRIVATE/M4ROOT/SUB", false, {}, true},
        {"a link to the empty folder", "PRIVATE/M4ROOT/SUB", "its folder PRIVATE/M4ROOT/SUB", true,
         [](const fs::path& taken, const fs::path& aside) { fs::create_directory_symlink(aside, taken); }, false,
         "a symbolic link"},
        {"a file in place of the empty folder", "PRIVATE/M4ROOT/SUB", "its folder PRIVATE/M4ROOT/SUB", true,
         [](const fs::path& taken, const fs::path&) { writeFile(taken, std::string("not a folder")); }, false,
         "a file"},
        {"a link on the way to it", "PRIVATE", "its folder PRIVATE", true,
         [](const fs::path& taken, const fs::path& aside) { fs::create_directory_symlink(aside, taken); }, false,
         "a symbolic link"},
        {"a link out of the roll on the way to a copy", "CLIP", "its copy of CLIP/A001.MXF", true,
         [](const fs::path& taken, const fs::path& aside) { fs::create_directory_symlink(aside, taken); }, false,
         "a symbolic link", {"CLIP/A001.MXF"}},
        {"a file on the way to a copy", "CLIP", "its copy of CLIP/A001.MXF", true,
         [](const fs::path& taken, const fs::path&) { writeFile(taken, std::string("not a folder")); }, false, "a file",
         {"CLIP/A001.MXF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& roll : {primaryRoll, backupRoll}) {
            fs::remove_all(roll);
            fs::create_directories(roll);
        }
        fs::remove_all(storage);
        auto made = params();
        // With manifests off, no history is written, so no repair can be planned and none is
        // offered.
        made.settings.writeASCMHL = !c.manifestsOff;
        job = OffloadJob::create(made);
        record();
        landAll();
        const fs::path aside = folder / "aside";
        fs::remove_all(aside);
        // An empty taken path would move the whole primary roll.
        const fs::path taken = c.taken.empty() ? primaryRoll : primaryRoll / c.taken;
        fs::rename(taken, aside);
        const fs::path twinAside = folder / "twin aside";
        fs::remove_all(twinAside);
        // In both-rolls cases the backup's matching entry is also set aside, so neither roll can
        // repair the other.
        if (c.fromBothRolls) fs::rename(backupRoll / c.taken, twinAside);
        if (c.left) c.left(taken, aside);
        // The case named for the marker also removes the primary's marker; the roll is still
        // judged lacking by what it holds.
        if (std::string_view(c.name).ends_with("marker")) fs::remove(primaryRoll / job.markerName());
        const auto sentence = [&](const fs::path& roll) {
            if (c.fromBothRolls)
                return "The offload finished, but the rolls " + primaryRoll.string() + " and " + backupRoll.string() +
                       " both lack " + c.lacks +
                       ". The journal is kept until the rolls are whole, and neither can be repaired from its twin: "
                       "keep the card, offload it again, then discard this journal.";
            // A single-roll sentence names what stands in the way and, where a repair is possible,
            // what to remove before repairing from the backup.
            return "The offload finished, but the roll " + roll.string() + " lacks " + c.lacks +
                   (c.standing ? std::string(": ") + c.standing + " stands in its place" : "") +
                   ". The journal is kept until the roll is whole" +
                   (c.repaired ? "; " +
                                     (c.standing ? "remove \u201C" + (roll / c.taken).string() + "\u201D, then "
                                                 : std::string()) +
                                     "repair it from its whole twin " + backupRoll.string() +
                                     " with \u201CRepair from Verified Copy\u2026\u201D."
                               : ", and it cannot be repaired from a twin: keep the card, offload it again, then "
                                 "discard this journal.");
        };
        std::vector<OffloadJob::LackingRoll> lacking{{primaryRoll, sentence(primaryRoll)}};
        if (c.fromBothRolls) lacking.push_back({backupRoll, sentence(backupRoll)});
        // Judged before the finish, nothing is cleared: not even the marker of a whole twin.
        const auto kept = journalAndMarks();
        EXPECT_EQ(job.lackingRolls(), lacking);
        EXPECT_EQ(journalAndMarks(), kept);
        // The whole backup roll keeps its marker too while judging, since lackingRolls clears
        // nothing.
        EXPECT_TRUE(fs::exists(backupRoll / job.markerName()));
        EXPECT_EQ(job.finish(), lacking);

        const auto found = OffloadJob::survey(storage);
        EXPECT_EQ(found.damaged.size(), 1u);
        // For both rolls the sentence is the same, so the primary's form is compared.
        for (const auto& damaged : found.damaged) {
            EXPECT_EQ(damaged.sentence, sentence(primaryRoll));
            EXPECT_EQ(damaged.kind, OffloadJob::DamagedJournal::Kind::rollLacking);
        }
        EXPECT_TRUE(fs::exists(job.cardDirectory(card) / "roll.json"));

        if (!c.missing.empty()) {
            // While a link or file stands on the way, verification reports the copy below it as
            // missing.
            EXPECT_EQ(ASCMHLWriter::verifyHistory(primaryRoll).missingPaths, c.missing);
        }
        if (c.repaired) {
            // The step the sentence gives clears the journal, and the roll's marker with it: the
            // repair as the window runs it, the roll verified, planned from that, then applied.
            if (c.standing) fs::remove(taken);
            EXPECT_NO_THROW({
                const auto report = ASCMHLWriter::verifyHistory(primaryRoll);
                (void)RollRepair(primaryRoll, backupRoll, report).apply();
            });
            EXPECT_TRUE(OffloadJob::survey(storage).damaged.empty());
            EXPECT_FALSE(fs::exists(job.jobDirectory()));
            EXPECT_FALSE(fs::exists(primaryRoll / job.markerName()));
            continue;
        }
        // Cases without a repair are undone by hand: whatever was left is removed, and the
        // originals are moved back.
        if (c.left) fs::remove_all(taken);
        fs::rename(aside, taken);
        if (c.fromBothRolls) fs::rename(twinAside, backupRoll / c.taken);
        EXPECT_TRUE(OffloadJob::survey(storage).damaged.empty());
        EXPECT_FALSE(fs::exists(job.jobDirectory()));
    }
}
