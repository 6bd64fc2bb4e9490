// A two-card job whose rolls were moved about: the roll of one card, marked as such, put at the
// path of the other card's roll. Cards of one shoot often hold files of the same names and sizes,
// so only the mark tells the rolls apart. A resume and a run refuse it by name with the step that
// puts the rolls back, never counting it; the finish keeps the card from being safe; put back, the
// job finishes whole.
#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "support/CardOffloadFixture.h"
#include "support/SysCallSeam.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <utility>
#include <functional>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

class AnotherCardsRoll : public CardOffloadFixture {
protected:
    fs::path second = folder / "card B";
    const std::vector<std::string> names{"A001", "A002"};
    fs::path aside = folder / "aside";
    OffloadJob job;

    void SetUp() override {
        CardOffloadFixture::SetUp();
        // The same names and sizes on both cards, other bytes; a big file is copied on its own.
        std::uint64_t seed = 1;
        for (const fs::path& root : {card, second}) {
            writeFile(root / "DCIM/C0001.MP4", randomBytes(3000, seed++));
            writeFile(root / "DCIM/C0002.MP4", randomBytes(3 << 19, seed++));
            writeFile(root / "DCIM/C0003.MP4", randomBytes(500, seed++));
        }
        job = OffloadJob::create({.name = "Day 1",
                                  .cards = {card, second},
                                  .primary = primary,
                                  .backup = backup,
                                  .settings = {.writeASCMHL = true, .enableOnDeviceSpeech = true},
                                  .storage = storage});
    }

    fs::path primaryRoll(std::size_t n) const { return primary / "Day 1" / names.at(n); }
    fs::path backupRoll(std::size_t n) const { return backup / "Day 1" / names.at(n); }

    // The roll at `into` set aside, and the roll at `from` moved to its path.
    void moveInto(const fs::path& from, const fs::path& into) const {
        fs::rename(into, aside);
        fs::rename(from, into);
    }
    // The reverse: each roll back where the job made it.
    void putBack(const fs::path& from, const fs::path& into) const {
        fs::rename(into, from);
        fs::rename(aside, into);
    }

    static std::string refusal(const fs::path& roll) {
        return "The folder at \u201C" + roll.string() +
               "\u201D holds this offload\u2019s roll of another of its cards, not this card\u2019s: move it back where "
               "it belongs and put this card\u2019s roll back at \u201C" +
               roll.string() + "\u201D, then resume the offload.";
    }

    void expectOfferedNotCounted() const {
        const auto found = OffloadJob::survey(storage);
        EXPECT_EQ(found.jobs.size(), 1u) << "still offered";
        EXPECT_TRUE(found.damaged.empty()) << found.damaged.front().sentence;
        EXPECT_FALSE(fs::exists(job.jobDirectory() / "failure.json")) << "never counted";
    }

    // Each card's rolls hold that card and a sound history.
    void expectEachRollHoldsItsCard() const {
        for (std::size_t n = 0; n < names.size(); ++n) {
            for (const fs::path& roll : {primaryRoll(n), backupRoll(n)}) {
                SCOPED_TRACE(roll.string());
                expectRollMatchesCard(roll, n == 0 ? card : second, true);
                const auto report = ASCMHLWriter::verifyHistory(roll);
                EXPECT_TRUE(report.chainIntact && report.missingPaths.empty() && report.mismatchedPaths.empty() &&
                            report.extraPaths.empty() && report.verifiedCount == 3);
            }
        }
    }

    void expectResumesWhole() const {
        const auto results = runJournaled(job, names);
        ASSERT_EQ(results.size(), 2u);
        for (const auto& result : results) EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
        finishWhole(job, results);
        expectEachRollHoldsItsCard();
    }
};

// The first card's roll on the primary, reached through the destination held, moved aside and the
// second card's put in its place, just before the run opens it: after the journal's own look.
std::string rollOpenedAt;  // the roll's path below its destination, as the run opens it; empty: none
std::function<void()> moveRollsAbout;
std::atomic<bool> rollsMovedYet{false};

int openatAfterSwapping(int at, const char* path, int flags, mode_t mode) {
    if ((flags & O_DIRECTORY) && !rollOpenedAt.empty() && rollOpenedAt == path && !rollsMovedYet.exchange(true))
        moveRollsAbout();
    return FileSystem::defaultSysCalls().openat(at, path, flags, mode);
}

}  // namespace

// Stopped during the second card; the first card's roll moved aside and the second card's renamed
// into its place.
TEST_F(AnotherCardsRoll, IsRefusedByNameAtEachResumeNeverCountedAndPutBackFinishesWhole) {
    EXPECT_THROW((void)runJournaled(job, names, 2), Cancelled);
    moveInto(primaryRoll(1), primaryRoll(0));
    for (const char* attempt : {"first", "second", "third"}) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(thrownError([&] { (void)runJournaled(job, names); }).message(), refusal(primaryRoll(0)));
        expectOfferedNotCounted();
    }
    putBack(primaryRoll(1), primaryRoll(0));
    expectResumesWhole();
}

TEST_F(AnotherCardsRoll, IsRefusedByNameDuringARunAndPutBackFinishesWhole) {
    struct Case {
        const char* name;
        bool resumed;  // else the job's first run
    };
    for (const Case c : {Case{"between two files of the second card", false},
                         Case{"as a resume opens the first card's roll", true}}) {
        SCOPED_TRACE(c.name);
        for (const auto& place : {primary, backup, storage, aside}) fs::remove_all(place);
        for (const auto& place : {primary, backup}) fs::create_directories(place);
        job = OffloadJob::create({.name = "Day 1",
                                  .cards = {card, second},
                                  .primary = primary,
                                  .backup = backup,
                                  .settings = job.settings,
                                  .storage = storage});
        // The card whose roll the run holds, and the roll moved into its place.
        const std::size_t held = c.resumed ? 0 : 1;
        const fs::path moved = primaryRoll(1 - held);
        if (c.resumed) {
            EXPECT_THROW((void)runJournaled(job, names, 2), Cancelled);
            ScopedSysCalls seam;
            seam->openat = openatAfterSwapping;
            rollOpenedAt = "Day 1/A001";
            moveRollsAbout = [&] { moveInto(moved, primaryRoll(held)); };
            rollsMovedYet = false;
            EXPECT_EQ(thrownError([&] { (void)runJournaled(job, names); }).message(), refusal(primaryRoll(held)));
            rollOpenedAt.clear();
            ASSERT_TRUE(rollsMovedYet);
        } else {
            const FileHandle lock = job.acquire();
            (void)Engine::offloadCard([&] {
                auto p = params();
                p.job = job;
                p.settings = job.settings;
                return p;
            }());
            auto p = params();
            p.cardRoot = second;
            p.cardName = names[1];
            p.job = job;
            p.settings = job.settings;
            bool swapped = false;
            p.onProgress = [&](const Engine::ProgressEvent& event) {
                if (event.filesCopied == 0 || event.filesCopied == event.totalFiles || std::exchange(swapped, true))
                    return;
                moveInto(moved, primaryRoll(held));
            };
            EXPECT_EQ(thrownError([&] { (void)Engine::offloadCard(p); }).message(), refusal(primaryRoll(held)));
            ASSERT_TRUE(swapped);
        }
        expectOfferedNotCounted();
        putBack(moved, primaryRoll(held));
        expectResumesWhole();
    }
}

// Both cards copied whole, then, before the finish, the first card's primary roll moved aside and
// the second card's renamed into its place: the roll at the first card's path holds files of the
// same names and sizes, marked for the second card. Neither card is safe; no repair is offered, as
// neither roll at its path is the one to repair.
TEST_F(AnotherCardsRoll, AtTheFinishMakesTheCardNotSafeAndPutBackFinishesWhole) {
    const auto results = runJournaled(job, names);
    for (const auto& result : results) EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
    moveInto(primaryRoll(1), primaryRoll(0));

    const std::string keep = "If it cannot be put back, keep the card, offload it again, then discard this journal.";
    const auto quoted = [](const fs::path& path) { return "\u201C" + path.string() + "\u201D"; };
    const std::vector<OffloadJob::LackingRoll> lacking = {
        {primaryRoll(0), "The offload finished, but the roll " + primaryRoll(0).string() +
                             " is not where the run made it: this offload\u2019s roll of another of its cards stands at " +
                             quoted(primaryRoll(0)) + ". The journal is kept until the roll is back; move the folder at " +
                             quoted(primaryRoll(0)) +
                             " back where it belongs and put this card\u2019s roll back in its place. " + keep},
        {primaryRoll(1), "The offload finished, but the roll " + primaryRoll(1).string() +
                             " is not where the run made it: " + quoted(primaryRoll(1)) +
                             " is gone. The journal is kept until the roll is back; put " + quoted(primaryRoll(1)) +
                             " back where it was. " + keep},
    };
    EXPECT_EQ(job.lackingRolls(), lacking);
    EXPECT_EQ(job.finish(), lacking);
    const auto found = OffloadJob::survey(storage);
    ASSERT_EQ(found.damaged.size(), 1u);
    EXPECT_EQ(found.damaged[0].kind, OffloadJob::DamagedJournal::Kind::rollLacking);
    EXPECT_EQ(found.damaged[0].lacking, lacking);
    EXPECT_TRUE(fs::exists(primaryRoll(0) / job.markerName())) << "the other card's mark is left as it is";

    putBack(primaryRoll(1), primaryRoll(0));
    const auto cleared = OffloadJob::survey(storage);
    EXPECT_TRUE(cleared.jobs.empty() && cleared.damaged.empty());
    EXPECT_FALSE(fs::exists(job.jobDirectory()));
    for (std::size_t n = 0; n < names.size(); ++n)
        for (const fs::path& roll : {primaryRoll(n), backupRoll(n)}) {
            EXPECT_FALSE(fs::exists(roll / job.markerName())) << roll;
            EXPECT_FALSE(fs::exists(roll / job.stageName())) << roll;
        }
    expectEachRollHoldsItsCard();
}
