// A card or a destination on a drive its FUSE driver serves (NTFS through ntfs-3g, exFAT through
// exfat-fuse) whose driver died while its mount stays, as when the driver crashes: every call there
// answers ENOTCONN. The drive is named with its sentence and the step that brings it back, and once
// it is mounted anew the offload finishes whole.
#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"
#include "offload/OffloadPreflight.h"
#include "platform/core/Error.h"
#include "support/CardOffloadFixture.h"
#include "support/ProgramOutput.h"
#include "support/RealDrive.h"
#include "support/ReferenceTool.h"
#include "support/ThrownError.h"
#include "support/TwoCardJobFixture.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

using DeadDriverFormat = RealDrive::Format;

// The step the drive's sentence ends with, for a destination and for a card.
const std::string deadDestinationReason = "the drive\u2019s mount is left without its driver, so the drive no longer "
                                          "answers (unmount it, then connect the drive again)";
const std::string deadCardReason = "The card\u2019s mount is left without its driver, so the card no longer answers "
                                   "(unmount it, then connect the card again).";

class DeadDriverMount : public TwoCardJobFixture {};

}  // namespace

// A job stopped during its second card, then the driver of the drive holding its primary or its
// first card killed: the resume is refused with that drive's sentence and step, the journal stays
// on offer, and once the drive is mounted anew the resume finishes whole.
TEST_F(DeadDriverMount, AResumeNamesTheDriveWithItsStepAndFinishesOnceItIsMountedAgain) {
    for (const DeadDriverFormat format : {DeadDriverFormat::ntfs, DeadDriverFormat::exfat}) {
        for (const bool onCard : {false, true}) {
            SCOPED_TRACE(std::string(RealDrive::nameOf(format)) + (onCard ? ", the card's drive" : ", the primary's drive"));
            RealDrive drive(format, RealDrive::Options{.windowsNames = format == DeadDriverFormat::ntfs});
            if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
            for (const auto& place : {card, card2, primary, backup}) fs::remove_all(place);
            card = onCard ? drive.root() / "CARD" : folder / "card";
            primary = onCard ? folder / "primary" : drive.root() / "Shows";
            fillCards();
            fs::create_directories(primary);
            fs::create_directories(backup);

            const OffloadJob job = makeTwoCardJob();
            EXPECT_THROW((void)runJournaled(job, names, 2), Cancelled);
            ASSERT_TRUE(drive.killDriver());

            const std::string said =
                onCard ? "Could not read camera card at " + card.string() + ". " + deadCardReason
                       : "Resume failed for Day 1 on Primary SSD at " + primary.string() + ": " + deadDestinationReason + ".";
            const Error refused = thrownError([&] { (void)job.acquire(roots); });
            EXPECT_EQ(refused.message(), said);
            EXPECT_EQ(refused.errnum(), ENOTCONN);
            EXPECT_EQ(OffloadErrors::isDriveSentence(refused), !onCard);
            EXPECT_EQ(thrownError([&] { (void)runJournaled(job, names); }).message(), said);
            const auto listed = OffloadJob::survey(storage, roots);
            ASSERT_EQ(listed.jobs.size(), 1u);
            EXPECT_EQ(listed.jobs.front().id, job.id);
            EXPECT_TRUE(listed.damaged.empty());

            ASSERT_TRUE(drive.mountAgain());
            const auto results = runJournaled(job, names);
            finishWhole(job, results);
            expectEachCardWhole(results);
        }
    }
}

// A new offload of a card whose driver died: its scan, the check before copying and the job it
// would start name the card with its step; once mounted anew, the card is offloaded whole.
TEST_F(DeadDriverMount, ANewOffloadOfTheCardNamesItWithItsStepAndFinishesOnceItIsMountedAgain) {
    for (const DeadDriverFormat format : {DeadDriverFormat::ntfs, DeadDriverFormat::exfat}) {
        SCOPED_TRACE(RealDrive::nameOf(format));
        RealDrive drive(format, RealDrive::Options{.windowsNames = format == DeadDriverFormat::ntfs});
        if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
        for (const auto& place : {card, card2, primary, backup}) fs::remove_all(place);
        card = drive.root() / "CARD";
        fillCards();
        fs::create_directories(primary);
        fs::create_directories(backup);
        ASSERT_TRUE(drive.killDriver());

        const std::string said = "Could not read camera card at " + card.string() + ". " + deadCardReason;
        // The card given as the drive's root, as a card reader's volume is, is named the same way.
        const std::string saidOfRoot = "Could not read camera card at " + drive.root().string() + ". " + deadCardReason;
        EXPECT_EQ(thrownError([&] { (void)Engine::scanCard(card); }).message(), said);
        EXPECT_EQ(thrownError([&] { (void)Engine::scanCard(drive.root()); }).message(), saidOfRoot);
        EXPECT_EQ(thrownError([&] { (void)Engine::offloadCard(params()); }).message(), said);
        EXPECT_EQ(thrownError([&] { (void)makeTwoCardJob(); }).message(), said);
        const Error checked = thrownError([&] {
            (void)OffloadPreflight::report({.cards = {card}, .shoot = "Day 1", .primary = primary, .backup = backup});
        });
        EXPECT_EQ(checked.message(), said);
        EXPECT_EQ(checked.errnum(), ENOTCONN);
        EXPECT_FALSE(fs::exists(storage) && !fs::is_empty(storage)) << "a job was recorded";

        ASSERT_TRUE(drive.mountAgain());
        const OffloadJob job = makeTwoCardJob();
        const auto results = runJournaled(job, names);
        finishWhole(job, results);
        expectEachCardWhole(results);
    }
}
