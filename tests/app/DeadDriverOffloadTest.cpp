// The window's offload with a card, the primary or the backup on a drive its FUSE driver serves
// (NTFS through ntfs-3g, exFAT through exfat-fuse), whose driver died while its mount stays: the
// real engines on the machine's own mounts say the drive's sentence with the step that brings it
// back, the destination's slot shows it as soon as a check or an action meets it, and once the
// drive is mounted anew the offload finishes whole.
#include "app/OffloadController.h"
#include "offload/ASCMHLWriter.h"
#include "platform/core/FileUrl.h"
#include "support/RealDrive.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>

namespace orvane::app {
namespace {

using orvane::testing::OffloadController;
using orvane::testing::RealDrive;
namespace fs = std::filesystem;

const std::string deadDriveReason = "the drive\u2019s mount is left without its driver, so the drive no longer answers "
                                      "(unmount it, then connect the drive again)";

class DeadDriverOffload : public OffloadController {
protected:
    DeadDriverOffload() {
        engines.drives = {};  // the machine's own mounts and permissions
        for (int i = 1; i <= 3; ++i)
            orvane::testing::writeFile(card / "AUDIO" / ("NOTE" + std::to_string(i) + ".bin"),
                                       orvane::testing::randomBytes(300'000, i));
        backup = temp / "Backup";
        fs::create_directories(backup);
    }

    // Copy Now of the card onto the primary and the backup.
    void copyNow() {
        model().addCardFolder(card);
        model().setPrimaryDestinationURL(primary);
        model().setBackupDestinationURL(backup);
        model().setShootName("Day 1");
        prompter.confirmations = {true};
        model().startOffloadAndAnalyze();
    }

    // Copy Now stopped at once: `job` is the one it leaves to resume.
    void stopJob(std::optional<OffloadJob>& job) {
        copyNow();
        ASSERT_TRUE(model().isRunningPipeline()) << model().errorMessage().value_or("");
        model().cancelPipeline();
        serveUntilIdle();
        ASSERT_EQ(model().interruptedJobs().size(), 1u) << model().errorMessage().value_or("");
        job = model().interruptedJobs()[0];
    }

    // `body` once for each drive a FUSE driver serves, mounted as the desktop mounts it, with a
    // model started afresh and no journal.
    void onEachFuseDrive(const std::function<void(RealDrive&)>& body) {
        for (const auto format : {RealDrive::Format::ntfs, RealDrive::Format::exfat}) {
            SCOPED_TRACE(RealDrive::nameOf(format));
            RealDrive drive(format, RealDrive::Options{.windowsNames = format == RealDrive::Format::ntfs});
            if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
            dropModel();
            fs::remove_all(interrupted());
            body(drive);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }

    std::size_t journals() {
        std::error_code ignored;
        std::size_t count = 0;
        for (fs::directory_iterator it(interrupted(), ignored), end; it != end; it.increment(ignored)) ++count;
        return count;
    }

    // The last run's card whole in both its rolls, with a sound history, and no journal left.
    void expectFinishedWhole() {
        EXPECT_EQ(model().errorMessage(), std::nullopt);
        EXPECT_TRUE(model().interruptedJobs().empty());
        EXPECT_EQ(journals(), 0u);
        ASSERT_EQ(model().liveCards().size(), 1u);
        const CardVerification& verdict = model().liveCards()[0];
        EXPECT_EQ(verdict.files, 3);
        ASSERT_TRUE(verdict.backup);
        for (const auto& url : {verdict.primary, *verdict.backup}) {
            const fs::path roll = FileUrl::pathOf(url);
            SCOPED_TRACE(roll.string());
            for (int i = 1; i <= 3; ++i) {
                const std::string name = "AUDIO/NOTE" + std::to_string(i) + ".bin";
                EXPECT_EQ(orvane::testing::readFile(roll / name), orvane::testing::readFile(card / name)) << name;
            }
            const auto report = ASCMHLWriter::verifyHistory(roll);
            EXPECT_TRUE(report.chainIntact && report.mismatchedPaths.empty() && report.missingPaths.empty() &&
                        report.extraPaths.empty());
        }
    }
};

// An offload stopped, then the driver of its primary's or its backup's drive killed: its resume,
// Copy Now, the check before copying and Save Preset give that drive's sentence with its step, and
// each marks that destination's slot with the drive's reason as it meets the drive, the other slot
// left as it was; the slot's own judgement says the same. Nothing is copied or saved and the journal
// stays; once the drive is mounted anew the resume finishes whole.
TEST_F(DeadDriverOffload, ADestinationWhoseDriverDiedIsNamedWithItsStepEverywhereAndResumesOnceMountedAgain) {
    const fs::path primaryElsewhere = primary, backupElsewhere = backup;
    for (const bool onBackup : {false, true}) {
        SCOPED_TRACE(onBackup ? "the backup's drive" : "the primary's drive");
        onEachFuseDrive([&](RealDrive& drive) {
            primary = onBackup ? primaryElsewhere : drive.root() / "Shows";
            backup = onBackup ? drive.root() / "Shuttle" : backupElsewhere;
            const fs::path dead = onBackup ? backup : primary, alive = onBackup ? primary : backup;
            fs::create_directories(dead);

            std::optional<OffloadJob> stopped;
            ASSERT_NO_FATAL_FAILURE(stopJob(stopped));
            const OffloadJob job = *stopped;
            // A shoot preset that remembers both destinations, saved while their drives answered.
            ShootPreset preset;
            preset.name = "Shows";
            preset.primary = ShootPreset::Drive(primary, engines.drives);
            preset.backup = ShootPreset::Drive(backup, engines.drives);
            ASSERT_TRUE(drive.killDriver());

            const std::string said = std::string("The ") + (onBackup ? "backup" : "primary") + " destination at " +
                                     dead.string() + " cannot be read: " + deadDriveReason + ".";
            const auto mark = [&](const fs::path& folder) -> std::optional<std::string> {
                const auto& marks = model().unusableDestinations();
                if (const auto found = marks.find(folder); found != marks.end()) return found->second;
                return std::nullopt;
            };
            struct Attempt {
                const char* name;
                std::function<void()> make;
            };
            const std::vector<Attempt> attempts = {
                {"resume", [&] { model().resume(job); }},
                {"Copy Now", [&] { model().startOffloadAndAnalyze(); }},
                {"Copy Now with the shoot preset applied",
                 [&] {
                     model().setAppliedPreset(preset);
                     model().startOffloadAndAnalyze();
                     model().setAppliedPreset(std::nullopt);
                 }},
                {"check before copying", [&] { model().checkBeforeCopying(); }},
                {"Save Preset", [&] { model().savePreset("Shows"); }},
            };
            for (const auto& attempt : attempts) {
                SCOPED_TRACE(attempt.name);
                model().setErrorMessage(std::nullopt);
                // No mark left by the attempt before: this one's own is looked for.
                model().setUnusableDestinations({});
                prompter.confirmations = {true};
                attempt.make();
                serveUntilIdle();
                EXPECT_EQ(model().errorMessage(), said);
                EXPECT_EQ(mark(dead), deadDriveReason);
                EXPECT_EQ(mark(alive), std::nullopt);
                EXPECT_FALSE(model().isRunningPipeline());
                EXPECT_TRUE(model().liveCards().empty());
                EXPECT_EQ(model().interruptedJobs().size(), 1u);
                EXPECT_EQ(journals(), 1u);
                EXPECT_TRUE(model().presets().empty());
            }
            // The preset applied anew names the drive with the same step, nothing else.
            model().setErrorMessage(std::nullopt);
            model().applyPreset(preset);
            EXPECT_EQ(model().errorMessage(), "Could not load \u201CShows\u201D. The preset\u2019s destination at " +
                                                  dead.string() + " cannot be read: " + deadDriveReason + ".");
            model().setErrorMessage(std::nullopt);
            // The slot's own judgement, without the mark a refusal left.
            model().setUnusableDestinations({});
            model().judgeDestinations();
            serveUntil([&] { return !model().judgingDestinations(); });
            EXPECT_EQ(model().destinationProblem(dead), deadDriveReason);
            EXPECT_EQ(model().destinationProblem(alive), std::nullopt);

            ASSERT_TRUE(drive.mountAgain());
            prompter.confirmations = {true};
            model().resume(job);
            ASSERT_TRUE(model().isRunningPipeline()) << model().errorMessage().value_or("");
            serveUntilIdle();
            expectFinishedWhole();
        });
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
    }
}

// A destination's drive whose driver died a moment ago, while the kernel still answers stat(2) of
// its folder from its cache (exFAT's first second): the resume, Copy Now, the check before copying
// and Save Preset still give the drive's sentence with its step and mark its slot, and the slot's own
// judgement says the same, never that it is ready. (Where the cache no longer answers by the time
// an attempt is made, as ntfs-3g's does not, the rows hold as in the test above.)
TEST_F(DeadDriverOffload, ADestinationWhoseDriverJustDiedIsNamedThoughTheKernelStillAnswersFromItsCache) {
    const fs::path primaryElsewhere = primary, backupElsewhere = backup;
    for (const bool onBackup : {false, true}) {
        SCOPED_TRACE(onBackup ? "the backup's drive" : "the primary's drive");
        onEachFuseDrive([&](RealDrive& drive) {
            primary = onBackup ? primaryElsewhere : drive.root() / "Shows";
            backup = onBackup ? drive.root() / "Shuttle" : backupElsewhere;
            const fs::path dead = onBackup ? backup : primary;
            fs::create_directories(dead);
            std::optional<OffloadJob> stopped;
            ASSERT_NO_FATAL_FAILURE(stopJob(stopped));
            const OffloadJob job = *stopped;
            serveUntil([&] { return !model().judgingDestinations(); });
            ASSERT_EQ(model().destinationProblem(dead), std::nullopt);

            struct stat info {};
            ASSERT_EQ(::stat(dead.c_str(), &info), 0);  // the kernel's answer fresh in its cache
            ASSERT_TRUE(drive.killDriverAtOnce(dead));
            const bool cached = ::stat(dead.c_str(), &info) == 0;
            const std::string said = std::string("The ") + (onBackup ? "backup" : "primary") + " destination at " +
                                     dead.string() + " cannot be read: " + deadDriveReason + ".";
            struct Attempt {
                const char* name;
                std::function<void()> make;
                bool judgement = false;  // says nothing, marks nothing: the slot's state alone
            };
            const std::vector<Attempt> attempts = {
                {"resume", [&] { model().resume(job); }},
                {"Copy Now", [&] { model().startOffloadAndAnalyze(); }},
                {"check before copying", [&] { model().checkBeforeCopying(); }},
                {"Save Preset", [&] { model().savePreset("Shows"); }},
                {"the slot's own judgement",
                 [&] {
                     model().judgeDestinations();
                     serveUntil([&] { return !model().judgingDestinations(); });
                 },
                 true},
            };
            for (const auto& attempt : attempts) {
                SCOPED_TRACE(attempt.name);
                const bool judgement = attempt.judgement;
                model().setErrorMessage(std::nullopt);
                model().setUnusableDestinations({});
                prompter.confirmations = {true};
                attempt.make();
                serveUntilIdle();
                EXPECT_EQ(model().errorMessage(), judgement ? std::nullopt : std::optional(said));
                EXPECT_EQ(model().unusableDestinations().size(), judgement ? 0u : 1u);
                EXPECT_EQ(model().destinationProblem(dead), deadDriveReason);
                EXPECT_FALSE(model().isRunningPipeline());
                EXPECT_EQ(journals(), 1u);
                EXPECT_TRUE(model().presets().empty());
            }
            // Told, for a reader of the log: whether this drive met the cache at all.
            if (!cached) std::cout << "(" << dead << ": stat no longer answered from the cache)\n";
        });
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
    }
}

// A card whose driver died: Copy Now and the check before copying name the card with its path and
// step, and nothing is recorded; once the card is mounted anew, it is offloaded whole.
TEST_F(DeadDriverOffload, ACardWhoseDriverDiedIsNamedWithItsStepAndIsOffloadedOnceMountedAgain) {
    const fs::path cardFiles = card;
    onEachFuseDrive([&](RealDrive& drive) {
        card = drive.root() / "A001";
        fs::copy(cardFiles, card, fs::copy_options::recursive);
        ASSERT_TRUE(drive.killDriver());

        const std::string said = "Could not read camera card at " + card.string() +
                                 ". The card\u2019s mount is left without its driver, so the card no longer answers "
                                 "(unmount it, then connect the card again).";
        copyNow();
        serveUntilIdle();
        EXPECT_EQ(model().errorMessage(), said);
        EXPECT_EQ(journals(), 0u);
        model().setErrorMessage(std::nullopt);
        model().checkBeforeCopying();
        serveUntilIdle();
        EXPECT_EQ(model().errorMessage(), said);

        ASSERT_TRUE(drive.mountAgain());
        prompter.confirmations = {true};
        model().startOffloadAndAnalyze();
        ASSERT_TRUE(model().isRunningPipeline()) << model().errorMessage().value_or("");
        serveUntilIdle();
        expectFinishedWhole();
        card = cardFiles;
    });
}

}  // namespace
}  // namespace orvane::app
