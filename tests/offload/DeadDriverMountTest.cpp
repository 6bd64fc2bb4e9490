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
#include "support/SysCallSeam.h"
#include "support/ThrownError.h"
#include "support/TwoCardJobFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// How a driver dies in a row: `settled`, once the mount answers every look-up of its root with
// ENOTCONN (RealDrive::killDriver); `atOnce`, the step that follows going on as soon as the mount
// refuses to open its root: for about a second the kernel still answers look-ups of what was looked
// at lately from its cache (exFAT), as when a driver crashes just before that step.
// `midStep`: at once, from inside the step under test, once it has read the roll's marker (below).
enum class Death { settled, atOnce, midStep };

const char* nameOf(Death death) {
    switch (death) {
        case Death::settled: return "settled";
        case Death::atOnce: return "at once";
        case Death::midStep: return "in the middle of the step";
    }
    return "";
}

// The seam of a death in the middle of a step: `afterMarkerRead` is called once a file of the name
// `watchedMarker` opened below a folder held is closed again.
std::string watchedMarker;
std::function<void()> afterMarkerRead;
int markerRead = -1;

int openatWatchingTheMarker(int folder, const char* name, int flags, mode_t mode) {
    const int fd = FileSystem::defaultSysCalls().openat(folder, name, flags, mode);
    if (fd >= 0 && name == watchedMarker) markerRead = fd;
    return fd;
}

int closeWatchingTheMarker(int fd) {
    const int closed = FileSystem::defaultSysCalls().close(fd);
    if (fd == markerRead) {
        markerRead = -1;
        if (afterMarkerRead) afterMarkerRead();
    }
    return closed;
}

// The seam of a death between two steps: `beforeLookingAt` is called before the folder `watchedFolder`
// is first reached by path alone (O_PATH), as the run does as it checks its destinations.
std::string watchedFolder;
std::function<void()> beforeLookingAt;

int openWatchingTheFolder(const char* path, int flags, mode_t mode) {
    if ((flags & O_PATH) && path == watchedFolder && beforeLookingAt) std::exchange(beforeLookingAt, nullptr)();
    return FileSystem::defaultSysCalls().open(path, flags, mode);
}

// The seam of a death as the primary's history is begun: `beforeHistoryFolder` is called before the
// first folder named "ascmhl" is made.
std::function<void()> beforeHistoryFolder;

int mkdiratWatchingTheHistory(int folder, const char* name, mode_t mode) {
    if (std::string_view(name) == "ascmhl" && beforeHistoryFolder) std::exchange(beforeHistoryFolder, nullptr)();
    return FileSystem::defaultSysCalls().mkdirat(folder, name, mode);
}

// The seam of a death in the roll check made before each file: `inRollCheck` is called from the
// first stat(2) of the roll `watchedRoll`, before the kernel answers it. Only that check looks at a
// roll through its path as a card lands, comparing the roll it holds with what the path leads to.
std::string watchedRoll;
std::function<void()> inRollCheck;

int statDyingInTheRollCheck(const char* path, struct stat* info) {
    if (path == watchedRoll && inRollCheck) std::exchange(inRollCheck, nullptr)();
    return FileSystem::defaultSysCalls().stat(path, info);
}

// The drive's driver killed as `death` says (midStep: at once), `folder` on it looked up just
// before, as the run looks at its destination: its answer is in the kernel's cache for the moment
// after. False when no driver serves it.
bool kill(RealDrive& drive, Death death, const fs::path& folder) {
    return death == Death::settled ? drive.killDriver() : drive.killDriverAtOnce(folder);
}

// Whether the kernel's cache still answers a look-up of `folder` on a dead mount, for the trace. An
// exFAT row meant to meet the cache that ran once it had expired (a machine stalled for a second) is
// told on the output: it then tests what a settled death does. NTFS keeps no such cache.
std::string cacheOf(const fs::path& folder, DeadDriverFormat format, Death death) {
    struct stat info {};
    const bool answers = ::stat(folder.c_str(), &info) == 0;
    if (format == DeadDriverFormat::exfat && death == Death::atOnce && !answers)
        std::printf("note: the kernel's cache of %s had expired\n", folder.c_str());
    return answers ? "the cache still answers" : "the cache no longer answers";
}

// What the drive's sentences must never say of a dead mount.
void expectNoWrongWords(const std::string& sentence) {
    for (const char* wrong : {"went away", "not connected", "another folder", "offload it again", "offload the card again",
                              "Transport endpoint"})
        EXPECT_EQ(sentence.find(wrong), std::string::npos) << wrong << " in: " << sentence;
}

class DeadDriverMount : public TwoCardJobFixture {
protected:
    // Runs `step` with the drive's driver killed as `death` says: before it, or (midStep) from
    // inside it once it has read the job's marker in a roll.
    void killedAround(RealDrive& drive, Death death, const OffloadJob& job, const std::function<void()>& step) {
        if (death != Death::midStep) {
            ASSERT_TRUE(kill(drive, death, primary));
            step();
            return;
        }
        bool killed = false;
        {
            ScopedSysCalls calls;
            calls->openat = openatWatchingTheMarker;
            calls->close = closeWatchingTheMarker;
            watchedMarker = job.markerName();
            afterMarkerRead = [&] {
                if (!killed) killed = kill(drive, Death::atOnce, primary);
            };
            step();
        }
        afterMarkerRead = nullptr;
        watchedMarker.clear();
        ASSERT_TRUE(killed) << "the step never read a marker";
    }

    void TearDown() override {
        afterMarkerRead = nullptr;
        watchedMarker.clear();
        beforeLookingAt = nullptr;
        watchedFolder.clear();
        beforeHistoryFolder = nullptr;
        inRollCheck = nullptr;
        watchedRoll.clear();
        TwoCardJobFixture::TearDown();
    }

    // The primary on a fresh drive of `format`, the cards and the backup on the temporary folder.
    void primaryOn(const RealDrive& drive) {
        for (const auto& place : {card, card2, primary, backup}) fs::remove_all(place);
        card = folder / "card";
        primary = drive.root() / "Shows";
        fillCards();
        fs::create_directories(primary);
        fs::create_directories(backup);
    }

    // `body` with the primary on a fresh drive its FUSE driver serves (NTFS with windows_names, then
    // exFAT), once for each of `deaths`.
    void onEachDeadPrimary(std::initializer_list<Death> deaths,
                           const std::function<void(RealDrive&, DeadDriverFormat, Death)>& body) {
        for (const DeadDriverFormat format : {DeadDriverFormat::ntfs, DeadDriverFormat::exfat}) {
            for (const Death death : deaths) {
                SCOPED_TRACE(std::string(RealDrive::nameOf(format)) + ", killed " + nameOf(death));
                RealDrive drive(format, RealDrive::Options{.windowsNames = format == DeadDriverFormat::ntfs});
                if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
                primaryOn(drive);
                body(drive, format, death);
                if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
            }
        }
    }

    // The job's card `n` as runJournaled runs it, under the job's lock held by the caller.
    Engine::OffloadResult offloadOne(const OffloadJob& job, std::size_t n) const {
        auto p = params(true);
        p.cardRoot = job.cards.at(n);
        p.cardName = names.at(n);
        p.job = job;
        p.settings = job.settings;
        return Engine::offloadCard(p);
    }
};

}  // namespace

// A job stopped during its second card, then the driver of the drive holding its primary or its
// first card killed: the resume is refused with that drive's sentence and step, the journal stays
// on offer, and once the drive is mounted anew the resume finishes whole.
TEST_F(DeadDriverMount, AResumeNamesTheDriveWithItsStepAndFinishesOnceItIsMountedAgain) {
    for (const DeadDriverFormat format : {DeadDriverFormat::ntfs, DeadDriverFormat::exfat}) {
        for (const auto& [onCard, death] : {std::pair{false, Death::settled}, std::pair{true, Death::settled},
                                            std::pair{false, Death::atOnce}, std::pair{true, Death::atOnce}}) {
            SCOPED_TRACE(std::string(RealDrive::nameOf(format)) + (onCard ? ", the card's drive" : ", the primary's drive") +
                         ", killed " + nameOf(death));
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
            // At once: the resume pressed as the driver dies, while the kernel's cache still answers.
            ASSERT_TRUE(kill(drive, death, onCard ? card : primary));
            SCOPED_TRACE(cacheOf(onCard ? card : primary, format, death));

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

// A job whose primary's driver dies once its first card has landed: the second card is refused with
// the drive's sentence and step, whether or not the kernel's cache still answers for the drive, and
// nothing of it lands; the job stays on offer, and once the drive is mounted anew it finishes whole.
TEST_F(DeadDriverMount, ADriveDeadBetweenTwoCardsIsNamedWithItsStepAndTheJobFinishesOnceItIsMountedAgain) {
    onEachDeadPrimary({Death::settled, Death::atOnce}, [&](RealDrive& drive, DeadDriverFormat format, Death death) {
        const OffloadJob job = makeTwoCardJob();
        {
            const FileHandle lock = job.acquire(roots);
            const Engine::OffloadResult first = offloadOne(job, 0);
            EXPECT_TRUE(first.safeToFormat) << first.safeToFormatReason;
            ASSERT_TRUE(kill(drive, death, primary));
            SCOPED_TRACE(cacheOf(primary, format, death));
            const Error refused = thrownError([&] { (void)offloadOne(job, 1); });
            EXPECT_EQ(refused.message(),
                      "Offload failed for A002 on Primary SSD at " + primary.string() + ": " + deadDestinationReason + ".");
            EXPECT_EQ(refused.errnum(), ENOTCONN);
            expectNoWrongWords(refused.message());
        }
        // Waiting for its drive: offered again, never damaged.
        const auto listed = OffloadJob::survey(storage, roots);
        ASSERT_EQ(listed.jobs.size(), 1u);
        EXPECT_EQ(listed.jobs.front().id, job.id);
        EXPECT_TRUE(listed.damaged.empty()) << listed.damaged.front().sentence;

        ASSERT_TRUE(drive.mountAgain());
        const auto results = runJournaled(job, names);
        finishWhole(job, results);
        expectEachCardWhole(results);
    });
}

// The finish of a job whose primary's driver died once both cards landed, NTFS or exFAT, whether or
// not the kernel's cache still answers for the drive: nothing is found lacking or out of place, so
// no card's verdict is withdrawn; the journal is kept with the drive's sentence and step, and the
// listing once the drive is mounted anew completes the finish, each roll whole.
TEST_F(DeadDriverMount, AFinishOnADeadDriveWithdrawsNothingAndEndsOnceTheDriveIsMountedAgain) {
    onEachDeadPrimary({Death::settled, Death::atOnce, Death::midStep}, [&](RealDrive& drive, DeadDriverFormat format, Death death) {
        const OffloadJob job = makeTwoCardJob();
        const auto results = runJournaled(job, names);
        ASSERT_EQ(results.size(), 2u);
        for (const auto& result : results) EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;

        // The run's finish, as it runs once the last card landed: judged (what it finds lacking
        // withdraws its card's verdict), then cleared.
        killedAround(drive, death, job, [&] {
            EXPECT_EQ(job.lackingRolls(roots), std::vector<OffloadJob::LackingRoll>{}) << "a verdict withdrawn";
        });
        SCOPED_TRACE(cacheOf(primary, format, death));
        EXPECT_EQ(job.finish(roots), std::vector<OffloadJob::LackingRoll>{}) << "a verdict withdrawn";

        const std::string kept = "The offload finished, but " + (results[0].primaryRoot / job.markerName()).string() +
                                 " could not be removed from its roll: " + deadDestinationReason +
                                 ". The journal is kept until it is; once the drive is mounted again, Orvane clears "
                                 "it the next time it lists interrupted offloads.";
        for (int listing = 0; listing < 2; ++listing) {
            SCOPED_TRACE("listing " + std::to_string(listing + 1));
            const auto listed = OffloadJob::survey(storage, roots);
            EXPECT_TRUE(listed.jobs.empty());
            EXPECT_TRUE(listed.cleared.empty());
            ASSERT_EQ(listed.damaged.size(), 1u);
            const auto& journal = listed.damaged.front();
            EXPECT_EQ(journal.kind, OffloadJob::DamagedJournal::Kind::rollUncleared);
            EXPECT_EQ(journal.lacking, std::vector<OffloadJob::LackingRoll>{}) << "a verdict withdrawn";
            EXPECT_EQ(journal.sentence, kept);
            expectNoWrongWords(journal.sentence);
        }

        ASSERT_TRUE(drive.mountAgain());
        const auto listed = OffloadJob::survey(storage, roots);
        EXPECT_TRUE(listed.jobs.empty());
        EXPECT_TRUE(listed.damaged.empty()) << listed.damaged.front().sentence;
        const std::vector<fs::path> every{results[0].primaryRoot, *results[0].backupRoot, results[1].primaryRoot,
                                          *results[1].backupRoot};
        EXPECT_EQ(listed.cleared, every);
        EXPECT_FALSE(fs::exists(job.jobDirectory()));
        for (const auto& roll : every) {
            EXPECT_FALSE(fs::exists(roll / job.markerName())) << roll;
            EXPECT_FALSE(fs::exists(roll / job.stageName())) << roll;
        }
        expectEachCardWhole(results);
    });
}

// The primary's driver dies in the roll check made before each file of the card, killed from that
// check's own look at the roll: the card is refused with the drive's sentence and step, never as a
// drive that went away, nothing of it lands, and the job stays on offer; once the drive is mounted
// anew it finishes whole.
TEST_F(DeadDriverMount, ADriveDeadInTheRollCheckBeforeAFileIsNamedWithItsStep) {
    onEachDeadPrimary({Death::settled}, [&](RealDrive& drive, DeadDriverFormat, Death) {
        const OffloadJob job = makeTwoCardJob();
        const fs::path roll = primary / "Day 1" / "A001";
        bool killed = false;
        Error refused = Error::failure("not refused");
        {
            const FileHandle lock = job.acquire(roots);
            ScopedSysCalls calls;
            calls->stat = statDyingInTheRollCheck;
            watchedRoll = roll.string();
            inRollCheck = [&] { killed = drive.killDriver(); };
            refused = thrownError([&] { (void)offloadOne(job, 0); });
        }
        ASSERT_TRUE(killed) << "the run never checked its roll";
        EXPECT_EQ(refused.message(),
                  "Offload failed for A001 on Primary SSD at " + primary.string() + ": " + deadDestinationReason + ".");
        EXPECT_EQ(refused.errnum(), ENOTCONN);
        expectNoWrongWords(refused.message());
        const auto listed = OffloadJob::survey(storage, roots);
        ASSERT_EQ(listed.jobs.size(), 1u);
        EXPECT_TRUE(listed.damaged.empty()) << listed.damaged.front().sentence;

        ASSERT_TRUE(drive.mountAgain());
        EXPECT_FALSE(fs::exists(roll / "DCIM")) << "a file landed past the check";
        const auto results = runJournaled(job, names);
        finishWhole(job, results);
        expectEachCardWhole(results);
    });
}

// An interrupted job discarded while its primary's driver is dead: the journal goes, and the rolls
// whose marks it could not reach are named with the drive's sentence and step, never as a drive that
// is not connected; the marks stay there, to be found once the drive is mounted anew.
TEST_F(DeadDriverMount, ADiscardOnADeadDriveNamesItWithItsStep) {
    onEachDeadPrimary({Death::settled, Death::atOnce, Death::midStep}, [&](RealDrive& drive, DeadDriverFormat format, Death death) {
        const OffloadJob job = makeTwoCardJob();
        EXPECT_THROW((void)runJournaled(job, names, 2), Cancelled);

        OffloadJob::Ended ended;
        killedAround(drive, death, job, [&] { ended = OffloadJob::end(storage, job.jobDirectory(), roots); });
        SCOPED_TRACE(cacheOf(primary, format, death));
        const std::vector<fs::path> rolls{primary / "Day 1" / "A001", primary / "Day 1" / "A002"};
        const std::vector<OffloadJob::MarkedRoll> marked{{rolls[0], deadDestinationReason}, {rolls[1], deadDestinationReason}};
        EXPECT_EQ(ended.marked, marked);
        ASSERT_TRUE(ended.sentence);
        // The step's own brackets squared inside the sentence's.
        const std::string squared = "the drive\u2019s mount is left without its driver, so the drive no longer "
                                    "answers [unmount it, then connect the drive again]";
        EXPECT_EQ(ended.sentence->find("The offload was discarded, but its hidden marker \u201C" + job.markerName() +
                                       "\u201D and staging folder \u201C" + job.stageName() + "\u201D may still be in " +
                                       rolls[0].string() + " (" + squared + ") and " + rolls[1].string() + " (" +
                                       squared + ")."),
                  0u)
            << *ended.sentence;
        expectNoWrongWords(*ended.sentence);
        EXPECT_FALSE(fs::exists(job.jobDirectory()));

        // The backup's rolls were cleared; the primary's keep the marks the sentence names.
        ASSERT_TRUE(drive.mountAgain());
        for (const auto& roll : rolls) EXPECT_TRUE(fs::exists(roll / job.markerName())) << roll;
        for (const char* name : {"A001", "A002"}) EXPECT_FALSE(fs::exists(backup / "Day 1" / name / job.markerName())) << name;
    });
}

// A card whose driver dies once the run has read it, as the run checks its destinations before it
// claims the card's roll folders: the card's sentence with its step, never the system's words, and
// nothing of it is made on the drives; the job stays on offer, and finishes whole once the card is
// mounted anew.
TEST_F(DeadDriverMount, ACardDeadBetweenItsScanAndItsClaimIsNamedWithItsStep) {
    for (const DeadDriverFormat format : {DeadDriverFormat::ntfs, DeadDriverFormat::exfat}) {
        SCOPED_TRACE(RealDrive::nameOf(format));
        RealDrive drive(format, RealDrive::Options{.windowsNames = format == DeadDriverFormat::ntfs});
        if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
        for (const auto& place : {card, card2, primary, backup}) fs::remove_all(place);
        card = drive.root() / "CARD";
        fillCards();
        fs::create_directories(primary);
        fs::create_directories(backup);
        const OffloadJob job = makeTwoCardJob();
        bool killed = false;
        Error refused = Error::failure("not refused");
        {
            const FileHandle lock = job.acquire(roots);
            ScopedSysCalls calls;
            calls->open = openWatchingTheFolder;
            watchedFolder = primary.string();
            // Killed for good: the card's own look-ups no longer come from the kernel's cache either.
            beforeLookingAt = [&] {
                killed = drive.killDriver();
                struct stat info {};
                for (int tries = 0; tries < 300 && ::stat(card.c_str(), &info) == 0; ++tries) ::usleep(10'000);
            };
            refused = thrownError([&] { (void)offloadOne(job, 0); });
        }
        ASSERT_TRUE(killed) << "the run never checked its primary";
        EXPECT_EQ(refused.message(), "Could not read camera card at " + card.string() + ". " + deadCardReason);
        EXPECT_EQ(refused.errnum(), ENOTCONN);
        EXPECT_TRUE(fs::is_empty(primary));
        EXPECT_TRUE(fs::is_empty(backup));
        const auto listed = OffloadJob::survey(storage, roots);
        ASSERT_EQ(listed.jobs.size(), 1u);
        EXPECT_TRUE(listed.damaged.empty()) << listed.damaged.front().sentence;

        ASSERT_TRUE(drive.mountAgain());
        const auto results = runJournaled(job, names);
        finishWhole(job, results);
        expectEachCardWhole(results);
    }
}

// The backup's exFAT driver dies as the run writes the primary's ASC MHL history, while the kernel's
// cache still answers for the backup's roll: reading the chain the roll may hold to continue it meets
// the dead mount, which names the drive with its step, never a chain that cannot be continued nor an
// offload of the card again; once the drive is mounted anew, the job finishes whole. (NTFS keeps no
// such cache: the roll itself no longer answers, and the drive is named before its chain is read.)
TEST_F(DeadDriverMount, TheRollsHistoryOnADeadDriveNamesTheDriveNotItsChain) {
    RealDrive drive(DeadDriverFormat::exfat, RealDrive::Options{});
    if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
    for (const auto& place : {card, card2, primary, backup}) fs::remove_all(place);
    backup = drive.root() / "Backup";
    fillCards();
    fs::create_directories(primary);
    fs::create_directories(backup);
    const OffloadJob job = makeTwoCardJob();
    const fs::path roll = backup / "Day 1" / "A001";
    bool killed = false;
    Error refused = Error::failure("not refused");
    {
        const FileHandle lock = job.acquire(roots);
        ScopedSysCalls calls;
        calls->mkdirat = mkdiratWatchingTheHistory;
        beforeHistoryFolder = [&] { killed = kill(drive, Death::atOnce, roll); };
        refused = thrownError([&] { (void)offloadOne(job, 0); });
    }
    ASSERT_TRUE(killed) << "the run wrote no history";
    SCOPED_TRACE(cacheOf(roll, DeadDriverFormat::exfat, Death::atOnce));
    EXPECT_EQ(refused.message(), "Read-back failed for ascmhl/ascmhl_chain.xml on Backup SSD at " + roll.string() + ": " +
                                     deadDestinationReason + ".");
    EXPECT_EQ(refused.errnum(), ENOTCONN);
    expectNoWrongWords(refused.message());
    const auto listed = OffloadJob::survey(storage, roots);
    ASSERT_EQ(listed.jobs.size(), 1u);
    EXPECT_TRUE(listed.damaged.empty()) << listed.damaged.front().sentence;

    ASSERT_TRUE(drive.mountAgain());
    const auto results = runJournaled(job, names);
    finishWhole(job, results);
    expectEachCardWhole(results);
}
