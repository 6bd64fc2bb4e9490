/*
 * Tests how the view model starts an offload through the OffloadStart fixture, which replaces the
 * real run with a recorder so no copy happens. Starts are refused in a fixed order of checks, each
 * refusal leaving an error, a map of unusable destinations, and no journal folder or displayed
 * job; a start that passes every check asks for confirmation listing the destinations. A confirmed
 * start writes a journal under the interrupted-jobs folder before the run is launched in the
 * background, so a card removed beforehand fails the start. Also covered are how confirmation text
 * length decides scrolling, and how unresumable journals are listed and discarded.
 */
#include "app/Confirmation.h"
#include "app/OffloadController.h"
#include "catalog/CatalogFixtures.h"
#include "offload/OffloadJob.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace orvane::app {
namespace {

using orvane::testing::OffloadController;
namespace fs = std::filesystem;

// Records each run it would launch instead of copying, so tests can inspect the run or show none
// was launched.
class OffloadStart : public OffloadController {
protected:
    OffloadStart() {
        // Returning an untitled session lets the start finish normally after the recorded run.
        engines.runOffloadAndAnalyze = [this](const OffloadRun& run, const IngestRelays&) {
            launched.push_back(run);
            return ShootSession::untitled();
        };
    }
    // True when the interrupted-jobs folder is absent or empty, meaning no journal was written.
    bool noJobFolder() { return !fs::exists(interrupted()) || fs::is_empty(interrupted()); }

    std::vector<OffloadRun> launched;
};

// Each case passes every earlier check and fails only its own, so the expected message also pins
// the order in which the checks run.
TEST_F(OffloadStart, RefusalsComeInOrderAndLeaveNothingBehind) {
    const fs::path gone = primary / "Gone";
    const fs::path file = primary / "notes.txt";
    orvane::testing::writeFile(file, std::string("x"));
    ShootPreset onA;
    onA.name = "A";
    // onA remembers only a primary drive; onAWithBackup adds the backup.
    onA.primary = ShootPreset::Drive(primary, engines.drives);
    ShootPreset onAWithBackup = onA;
    onAWithBackup.backup = ShootPreset::Drive(backup, engines.drives);
    // Mounted with the "ro" option in the fixture's drive table, so this drive reports read-only
    // even though its folder exists.
    const fs::path protectedDrive = drives.tree.mount("PROTECTED", 8, 33, "exfat", "/dev/sdc1", "ro,relatime");
    const fs::path locked = primary / "Locked";
    fs::create_directories(locked);
    ShootPreset lost;
    lost.name = "Lost";
    // A preset whose primary is a folder that one case makes unwritable.
    lost.primary = ShootPreset::Drive(locked, engines.drives);

    struct Case {
        const char* name;
        std::function<void(OrvaneViewModel&)> arrange;
        std::optional<std::string> message;
        // The destinations that lose their check mark, and why.
        UnusableDestinations unusable{};
    };
    // A local copy for the case lambdas to capture.
    const fs::path card = this->card;
    // Preset cases leave no destination marked unusable; only the plain destination checks mark
    // one, with the reason shown.
    const std::vector<Case> cases = {
        {"running", [](auto& m) { m.setIsRunningPipeline(true); }, std::nullopt},
        {"background job", [](auto& m) { m.setBackgroundOperation(std::string("Backing up catalog")); }, std::nullopt},
        {"no card", [](auto&) {}, "Add at least one camera card or shoot folder first."},
        {"no primary", [&](auto& m) { m.addCardFolder(card); },
         "Choose a Primary SSD destination (or use 'Analyze Folder In-Place')."},
        {"preset: chosen folder not writable",
         [&](auto& m) {
             m.addCardFolder(card);
             m.setPrimaryDestinationURL(primary);
             m.setAppliedPreset(onA);
             // Made unwritable after the preset is applied: the preset check wins, giving
             // "Destination unavailable" rather than the plain not-writable message.
             readOnly.insert(primary);
         },
         "Destination unavailable: " + primary.string()},
        {"preset: another drive chosen",
         [&](auto& m) {
             m.addCardFolder(card);
             // The backup drive chosen as primary does not match the preset's primary.
             m.setPrimaryDestinationURL(backup);
             m.setAppliedPreset(onA);
         },
         "Destination changed. Reapply the preset or choose Custom Setup."},
        {"preset: its backup not chosen",
         [&](auto& m) {
             m.addCardFolder(card);
             m.setPrimaryDestinationURL(primary);
             // The preset names a backup but none is chosen.
             m.setAppliedPreset(onAWithBackup);
         },
         "Reconnect the preset destination or choose Custom Setup."},
        {"preset: its folder no longer writable",
         [&](auto& m) {
             m.addCardFolder(card);
             m.setPrimaryDestinationURL(primary);
             m.setAppliedPreset(lost);
             // The preset's own folder is the one made unwritable.
             readOnly.insert(locked);
         },
         "Reconnect or reselect the destination at " + locked.string() + "."},
        {"primary not writable",
         [&](auto& m) {
             m.addCardFolder(card);
             m.setPrimaryDestinationURL(primary);
             // With no preset applied, the same unwritable primary gives the plain message and an
             // unusable entry.
             readOnly.insert(primary);
         },
         "The primary destination at " + primary.string() +
             " is not writable. Check its permissions or choose another destination.",
         {{primary, "the destination is not writable"}}},
        {"backup on a write-protected drive",
         [&](auto& m) {
             m.addCardFolder(card);
             m.setPrimaryDestinationURL(primary);
             m.setBackupDestinationURL(protectedDrive);
         },
         "The backup destination at " + protectedDrive.string() +
             " is read-only. Make the drive writable or choose another destination.",
         {{protectedDrive, "the destination is read-only"}}},
        {"primary is a file",
         [&](auto& m) {
             m.addCardFolder(card);
             // A regular file in place of a folder counts as not connected.
             m.setPrimaryDestinationURL(file);
         },
         "Reconnect the primary destination at " + file.string() + ".",
         {{file, "the destination is not connected"}}},
        {"primary unplugged",
         [&](auto& m) {
             m.addCardFolder(card);
             // A path that does not exist counts as not connected.
             m.setPrimaryDestinationURL(gone);
         },
         "Reconnect the primary destination at " + gone.string() + ".",
         {{gone, "the destination is not connected"}}},
        {"backup off any volume",
         [&](auto& m) {
             m.addCardFolder(card);
             m.setPrimaryDestinationURL(primary);
             // The temp folder lies on no volume of the drive table, so it counts as not
             // connected.
             m.setBackupDestinationURL(temp.path());
         },
         "Reconnect the backup destination at " + temp.path().string() + ".",
         {{temp.path(), "the destination is not connected"}}},
        {"user cancels",
         [&](auto& m) {
             m.addCardFolder(card);
             // Every check passes, so the confirmation is asked; with no confirmation scripted it
             // is declined.
             m.setPrimaryDestinationURL(primary);
         },
         std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // State is reset per case, and isWritable is reinstalled to read the read-only set.
        readOnly.clear();
        prompter.asked.clear();
        engines.drives.isWritable = [this](const fs::path& p) { return !readOnly.contains(p); };
        // A fresh model per case keeps one case's choices out of the next.
        OrvaneViewModel model(environment());
        k.arrange(model);
        model.startOffloadAndAnalyze();
        EXPECT_EQ(model.errorMessage(), k.message);
        EXPECT_EQ(model.unusableDestinations(), k.unusable);
        const bool asked = !prompter.asked.empty();
        // Only the case that passes every check reaches the confirmation prompt.
        EXPECT_EQ(asked, std::string(k.name) == "user cancels");
        // No refusal or decline leaves a journal behind or shows a job.
        EXPECT_TRUE(noJobFolder());
        EXPECT_FALSE(model.displayedJobID());
    }
    // No case launched a run.
    EXPECT_TRUE(launched.empty());
}

// A destination an earlier start or run could not use is judged afresh by the next start.
TEST_F(OffloadStart, EachStartJudgesTheDestinationsAfresh) {
    model().addCardFolder(card);
    model().setPrimaryDestinationURL(primary);
    readOnly.insert(primary);
    // The refused start marks the primary unusable, with its reason.
    model().startOffloadAndAnalyze();
    EXPECT_EQ(model().unusableDestinations(), (UnusableDestinations{{primary, "the destination is not writable"}}));
    readOnly.clear();
    // Once writable again, the next start drops the mark; the start is then declined at the
    // confirmation.
    model().startOffloadAndAnalyze();
    EXPECT_EQ(model().unusableDestinations(), UnusableDestinations{});
}

TEST_F(OffloadStart, TheAlertListsEachConnectedDestinationOnItsLine) {
    model().addCardFolder(card);
    model().setPrimaryDestinationURL(primary);
    // Two declined starts: first with the primary only, then with a backup added.
    model().startOffloadAndAnalyze();
    model().setBackupDestinationURL(backup);
    model().startOffloadAndAnalyze();
    ASSERT_EQ(prompter.asked.size(), 2u);
    EXPECT_EQ(prompter.asked[0], "confirm: Use these connected destinations? | Primary: SHOOT_SSD_A · " +
                                     primary.string() + " | Continue Offload");
    // The backup gets its own line after a newline, each line giving the drive name and path.
    EXPECT_EQ(prompter.asked[1], "confirm: Use these connected destinations? | Primary: SHOOT_SSD_A · " +
                                     primary.string() + "\nBackup: SHUTTLE_B · " + backup.string() + " | Continue Offload");
}

TEST_F(OffloadStart, AConfirmedStartWritesTheJournalAndRunsIt) {
    const fs::path second = temp / "B002";
    fs::create_directories(second);
    model().addCardFolder(card);
    model().addCardFolder(second);
    model().setPrimaryDestinationURL(primary);
    model().setBackupDestinationURL(backup);
    // The blank name becomes "Untitled_Shoot" both in the journal and in the launched run.
    model().setShootName("   ");
    model().setVerifyReadBack(false);
    model().setTranscriptLocale("de-DE");
    prompter.confirmations = {true};
    model().startOffloadAndAnalyze();

    // The journal exists before any background work is served.
    const auto jobs = OffloadJob::pending(interrupted());
    ASSERT_EQ(jobs.size(), 1u);
    const OffloadJob& job = jobs.front();
    // The journal is job.json inside a folder named by the job id.
    EXPECT_TRUE(fs::is_regular_file(interrupted() / job.id.text() / "job.json"));
    EXPECT_EQ(job.name, "Untitled_Shoot");
    EXPECT_EQ(job.cards, (std::vector<fs::path>{card, second}));
    EXPECT_EQ(job.primary, primary);
    EXPECT_EQ(job.backup, backup);
    // Only read-back verification was turned off; the other settings keep their defaults.
    EXPECT_TRUE(job.settings.writeASCMHL && !job.settings.verifyReadBack && job.settings.analyzeDuringCopy && job.settings.enableOnDeviceSpeech);
    EXPECT_EQ(job.settings.transcriptLocale, "de-DE");
    EXPECT_EQ(job.identities.size(), 4u);
    EXPECT_EQ(job.storage, interrupted());
    // The job is shown and the pipeline marked running as soon as the start returns.
    EXPECT_EQ(model().displayedJobID(), job.id);
    EXPECT_TRUE(model().isRunningPipeline());

    // The run is launched only once background work is served, and it carries the same job as the
    // journal.
    serveUntilIdle();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].job, job);
    EXPECT_EQ(launched[0].shootName, "Untitled_Shoot");
    EXPECT_FALSE(launched[0].settings.verifyReadBack);
}

TEST_F(OffloadStart, ACardRemovedBeforeTheJournalIsWrittenFailsTheStart) {
    // B002 is never created, so it is missing when the journal is written.
    const fs::path removed = temp / "B002";
    model().addCardFolder(card);
    model().addCardFolder(removed);
    model().setPrimaryDestinationURL(primary);
    prompter.confirmations = {true};
    model().startOffloadAndAnalyze();
    // The error is the system's description of a missing file, not a custom sentence.
    EXPECT_EQ(model().errorMessage(), Error::posix(ENOENT).message());  // the system's description
    EXPECT_FALSE(model().isRunningPipeline());
    // A failed start writes no journal and launches nothing.
    EXPECT_TRUE(noJobFolder());
    EXPECT_TRUE(launched.empty());
}

// Length is counted in user-perceived characters: 650 fit without scrolling and 651 scroll.
TEST(Confirmation, LongMessagesScrollCountedInUserPerceivedCharacters) {
    std::string accented;
    // Each "e" plus a combining accent is two code points but one character, so 650 of them count
    // as 650.
    for (int i = 0; i < 650; ++i) accented += "e\u0301";  // two code points, one character
    EXPECT_FALSE(confirmationScrolls(accented));
    EXPECT_TRUE(confirmationScrolls(accented + "x"));
    EXPECT_FALSE(confirmationScrolls(std::string(650, 'a')));
    EXPECT_TRUE(confirmationScrolls(std::string(651, 'a')));
}

// Journals that cannot be resumed are shown beside the resumable ones, each with its sentence.
TEST_F(OffloadStart, DamagedJournalsAreListedBesideResumableOnes) {
    using orvane::testing::writeFile;
    // One valid job that can be resumed.
    const OffloadJob job = OffloadJob::create({.name = "Day 1",
                                               .cards = {card},
                                               .primary = primary,
                                               .backup = backup,
                                               .storage = interrupted(),
                                               .roots = drives.tree.roots()});
    // A journal cut off after its opening brace cannot be parsed.
    const fs::path unreadable = interrupted() / "5A1D3B1E-0000-4000-8000-000000000001";
    writeFile(unreadable / "job.json", std::string("{"));
    // A folder with a card hash but no job.json, so its job record is missing.
    const fs::path recordless = interrupted() / "5A1D3B1E-0000-4000-8000-000000000002";
    writeFile(recordless / "card-0" / "0.sha256", std::string(64, 'a'));

    // Only the valid job is offered for resuming; the other two are listed as damaged.
    ASSERT_EQ(model().interruptedJobs().size(), 1u);
    EXPECT_EQ(model().interruptedJobs()[0].id, job.id);
    const auto& damaged = model().damagedJobs();
    ASSERT_EQ(damaged.size(), 2u);
    EXPECT_EQ(damaged[0].folder, unreadable);
    EXPECT_EQ(damaged[1].folder, recordless);
    // The sentence names the journal path, the reason, and that existing copies stay in their roll
    // folders.
    EXPECT_EQ(damaged[1].sentence, "An interrupted offload cannot be resumed because its journal \u201C" +
                                       (recordless / "job.json").string() +
                                       "\u201D is damaged (the job record is missing). The copies it made stay in "
                                       "their roll folders; offload its cards again.");
    EXPECT_NE(damaged[0].sentence.find("cannot be resumed"), std::string::npos);
}

// A damaged job whose card records are claims alone copied no file, though its claimed roll folder
// was made: its discard and the banner after it say so, never that its copies stay.
TEST_F(OffloadStart, ADamagedJobOfClaimsAloneIsDiscardedAsHavingCopiedNothing) {
    using orvane::testing::writeFile;
    // A job that claimed a roll folder without copying anything into it.
    const OffloadJob job = OffloadJob::create({.name = "Day 1",
                                               .cards = {card},
                                               .primary = primary,
                                               .backup = backup,
                                               .storage = interrupted(),
                                               .roots = drives.tree.roots()});
    const fs::path roll = primary / "Day 1/A001";
    // The claim records where the roll would go on each drive.
    writeFile(job.jobDirectory() / "card-0/claim.json",
              Json::encode(OffloadJob::Roll{.primary = roll, .backup = backup / "Day 1/A001"}));
    // The roll folder exists on the drive even though nothing was copied.
    fs::create_directories(roll);
    // A failure record with a sentence and a count; with it present the job is listed as damaged.
    Json::Value record = Json::Value::object();
    record["sentence"] = "The roll folder \u201CA001\u201D cannot be made there.";
    record["count"] = 2;
    writeFile(job.jobDirectory() / "failure.json", Json::dump(record));

    ASSERT_EQ(model().damagedJobs().size(), 1u);
    // At listing, a roll folder on the drive keeps copiedNothing false.
    EXPECT_FALSE(model().damagedJobs()[0].copiedNothing) << "its roll folder is on its drive";
    prompter.confirmations = {true};
    // The discard is confirmed, then run in the background.
    model().discardDamagedJob(job.jobDirectory());
    // Wait until the work is finished and the journal folder is gone, then run queued UI work so
    // the banner is posted.
    serveUntil([&] { return !model().backgroundOperation() && !fs::exists(job.jobDirectory()); });
    ui.runPending();
    // The prompt says the job copied nothing and that its empty roll folder stays.
    EXPECT_EQ(prompter.asked.back(), "confirm: Discard this interrupted offload? | Its damaged journal is removed from "
                                     "Orvane. It copied nothing: a roll folder it made stays on the drives, empty. | "
                                     "Discard");
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(model().statusBanner(), "The offload\u2019s journal was discarded; it had copied nothing.");
    // Discarding removes only the journal; the empty roll folder is left on the drive.
    EXPECT_TRUE(fs::is_directory(roll));
    EXPECT_TRUE(model().damagedJobs().empty());
}

}  // namespace
}  // namespace orvane::app
