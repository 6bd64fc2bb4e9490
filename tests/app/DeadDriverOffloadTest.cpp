// The window's offload with a card or the primary on a drive its FUSE driver serves (NTFS through
// ntfs-3g, exFAT through exfat-fuse), whose driver died while its mount stays: the real engines on
// the machine's own mounts say the drive's sentence with the step that brings it back, and once
// the drive is mounted anew the offload finishes whole.
#include "app/OffloadController.h"
#include "offload/ASCMHLWriter.h"
#include "platform/core/FileUrl.h"
#include "support/RealDrive.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane::app {
namespace {

using orvane::testing::OffloadController;
using orvane::testing::RealDrive;
namespace fs = std::filesystem;

const std::string deadPrimaryReason = "the drive\u2019s mount is left without its driver, so the drive no longer answers "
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

// An offload stopped, then the driver of its primary's drive killed: its resume, Copy Now, the slot
// and the check before copying give the drive's sentence with its step, nothing is copied and the
// journal stays; once the drive is mounted anew the resume finishes whole.
TEST_F(DeadDriverOffload, APrimaryWhoseDriverDiedIsNamedWithItsStepEverywhereAndResumesOnceMountedAgain) {
    onEachFuseDrive([&](RealDrive& drive) {
        primary = drive.root() / "Shows";
        fs::create_directories(primary);

        copyNow();
        ASSERT_TRUE(model().isRunningPipeline()) << model().errorMessage().value_or("");
        model().cancelPipeline();
        serveUntilIdle();
        ASSERT_EQ(model().interruptedJobs().size(), 1u) << model().errorMessage().value_or("");
        const OffloadJob job = model().interruptedJobs()[0];
        // A shoot preset that remembers the primary, saved while its drive answered.
        ShootPreset preset;
        preset.name = "Shows";
        preset.primary = ShootPreset::Drive(primary, engines.drives);
        ASSERT_TRUE(drive.killDriver());

        const std::string said = "The primary destination at " + primary.string() + " cannot be read: " +
                                 deadPrimaryReason + ".";
        struct Attempt {
            const char* name;
            std::function<void()> make;
        };
        const std::vector<Attempt> attempts = {
            {"resume", [&] { model().resume(job); }},
            {"Copy Now with the shoot preset applied",
             [&] {
                 model().setAppliedPreset(preset);
                 model().startOffloadAndAnalyze();
                 model().setAppliedPreset(std::nullopt);
             }},
            {"Copy Now", [&] { model().startOffloadAndAnalyze(); }},
            {"check before copying", [&] { model().checkBeforeCopying(); }},
        };
        for (const auto& attempt : attempts) {
            SCOPED_TRACE(attempt.name);
            model().setErrorMessage(std::nullopt);
            prompter.confirmations = {true};
            attempt.make();
            serveUntilIdle();
            EXPECT_EQ(model().errorMessage(), said);
            EXPECT_FALSE(model().isRunningPipeline());
            EXPECT_TRUE(model().liveCards().empty());
            EXPECT_EQ(model().interruptedJobs().size(), 1u);
            EXPECT_EQ(journals(), 1u);
        }
        // The preset applied anew names the drive with the same step, nothing else.
        model().setErrorMessage(std::nullopt);
        model().applyPreset(preset);
        EXPECT_EQ(model().errorMessage(), "Could not load \u201CShows\u201D. The preset\u2019s destination at " +
                                              primary.string() + " cannot be read: " + deadPrimaryReason + ".");
        model().setErrorMessage(std::nullopt);
        EXPECT_EQ(model().unusableDestinations().at(primary), deadPrimaryReason);
        // The slot's own judgement, without the mark a refusal left.
        model().setUnusableDestinations({});
        model().judgeDestinations();
        serveUntil([&] { return !model().judgingDestinations(); });
        EXPECT_EQ(model().destinationProblem(primary), deadPrimaryReason);

        ASSERT_TRUE(drive.mountAgain());
        prompter.confirmations = {true};
        model().resume(job);
        ASSERT_TRUE(model().isRunningPipeline()) << model().errorMessage().value_or("");
        serveUntilIdle();
        expectFinishedWhole();
    });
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
