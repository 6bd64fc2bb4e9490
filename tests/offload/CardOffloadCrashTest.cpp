// Offloads killed with SIGKILL at random moments, then resumed with the same journal: the rolls
// must end exact, verified and free of staging leftovers whatever the moment of the kill.
#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "support/CardOffloadFixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

// Number of fork-and-kill rounds. The last check needs more than trials / 2 of them, so more than
// 10 of 20, to end by the signal rather than by finishing.
constexpr int trials = 20;

class CardOffloadCrash : public CardOffloadFixture {
protected:
    TempFolder memory{fastFolder()};

    // card must point into memory before CardOffloadFixture::SetUp runs, so the base fixture's
    // setup runs with this card location.
    void SetUp() override {
        card = memory / "card";
        CardOffloadFixture::SetUp();
    }

    // A few hundred small files in folders, and a few larger ones so that kills land mid-file.
    void fillCard(std::mt19937_64& random) {
        // Example: i = 5 gives DCIM/101CLIP/C1005.XML and i = 0 gives DCIM/100CLIP/C1000.MP4. The
        // folder cycles through 100CLIP to 103CLIP by i % 4, and every third file is an .MP4.
        // Sizes run from 256 to 10255 bytes.
        for (int i = 0; i < 220; ++i) {
            const std::size_t size = 256 + random() % 10000;
            const std::string name = "DCIM/" + std::to_string(100 + i % 4) + "CLIP/C" + std::to_string(1000 + i) +
                                     (i % 3 == 0 ? ".MP4" : ".XML");
            writeFile(card / name, randomBytes(size, random()));
        }
        // These files are 5 MiB + 123 bytes, exactly 3 MiB and 2 MiB less 7 bytes. Like every size
        // and content above, they are drawn from the one seeded generator, so the same seed
        // rebuilds the same card.
        writeFile(card / "DCIM/100CLIP/LONG0001.MOV", randomBytes(5 * 1048576 + 123, random()));
        writeFile(card / "DCIM/102CLIP/LONG0002.MOV", randomBytes(3 * 1048576, random()));
        writeFile(card / "DCIM/103CLIP/LONG0003.MOV", randomBytes(2 * 1048576 - 7, random()));
    }

    // Each trial gets its own temporary folder, so every killed run and its resume start from
    // empty destinations and their own job storage.
    struct Trial {
        TempFolder place{fastFolder()};
        fs::path primary = place / "primary";
        fs::path backup = place / "backup";
        fs::path storage = place / "storage";
    };

    // The destination folders are made before the job is created over them. The job's name "Day 1"
    // is the folder that later checks list rolls under.
    OffloadJob jobFor(const Trial& trial) const {
        fs::create_directories(trial.primary);
        fs::create_directories(trial.backup);
        return OffloadJob::create({.name = "Day 1",
                                   .cards = {card},
                                   .primary = trial.primary,
                                   .backup = trial.backup,
                                   .storage = trial.storage});
    }

    // The child's killed run and the parent's resume both build their parameters here, so the
    // resume sees the same destinations and the same journaled job.
    Engine::OffloadCardParams runOf(const Trial& trial, const OffloadJob& job) const {
        auto p = params();
        p.primaryDestination = trial.primary;
        p.backupDestination = trial.backup;
        p.job = job;
        return p;
    }
};

std::uint64_t seedOf() {
    // The seed is read as decimal text; a value that is not a number gives 0. Without the
    // variable, the clock's tick count is used and then printed, so a failing round of trials can
    // be repeated.
    if (const char* text = std::getenv("ORVANE_CRASH_SEED")) return std::strtoull(text, nullptr, 10);
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

TEST_F(CardOffloadCrash, KilledRunsResumeIntoExactVerifiedRolls) {
    const std::uint64_t seed = seedOf();
    std::printf("crash trials seed %llu (set ORVANE_CRASH_SEED to repeat)\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 random(seed);
    fillCard(random);
    // Each resumed run's record count and each roll's verified count must equal this number of
    // scanned entries.
    const auto fileCount = static_cast<int>(Engine::scanCard(card).size());

    // The progress events of an undisturbed run: kills are placed after a random one of them, so
    // that they fall anywhere in a run however fast or loaded this machine is.
    std::size_t eventCount = 0;
    {
        // This counting run uses a separate Trial, so its rolls share no destination with the
        // killed trials. Its lock and folders are released at the end of the block.
        Trial trial;
        const OffloadJob job = jobFor(trial);
        auto lock = job.acquire();
        auto p = runOf(trial, job);
        p.onProgress = [&](const Engine::ProgressEvent&) { ++eventCount; };
        (void)Engine::offloadCard(p);
    }

    int killedMidRun = 0;
    for (int t = 0; t < trials; ++t) {
        Trial trial;
        const OffloadJob job = jobFor(trial);
        // After that many events (0: at once), and a few milliseconds more.
        const std::size_t events = random() % (eventCount + 1);
        const auto jitter = std::chrono::microseconds(random() % 3000);
        SCOPED_TRACE("trial " + std::to_string(t) + ", kill after event " + std::to_string(events) + " + " +
                     std::to_string(jitter.count()) + " us");

        // The child writes one byte per progress event into the pipe, and the parent counts those
        // bytes to know how far the run has got.
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves only through _exit, so it never returns into gtest's flow. Exit code 2
        // means offloadCard threw, and the parent reports that as a failure before the kill.
        if (child == 0) {
            // Never back into the test framework from here.
            ::close(pipe[0]);
            try {
                auto lock = job.acquire();
                auto p = runOf(trial, job);
                p.onProgress = [&](const Engine::ProgressEvent&) { (void)!::write(pipe[1], "e", 1); };
                (void)Engine::offloadCard(p);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(pipe[1]);
        char byte;
        // The parent closed its own write end first. Because of that, read returns 0 once the
        // child exits, and a run that ends before reaching the chosen event cannot block this
        // loop.
        for (std::size_t seen = 0; seen < events && ::read(pipe[0], &byte, 1) == 1;) ++seen;
        std::this_thread::sleep_for(jitter);
        ::kill(child, SIGKILL);
        ::close(pipe[0]);
        int status = 0;
        // The loop retries until the child is reaped, so a waitpid interrupted before the child is
        // collected does not leave its status unread.
        while (::waitpid(child, &status, 0) < 0) {
        }
        // A child killed by SIGKILL counts as a mid-run kill. Otherwise it finished before the
        // kill and must have exited with 0.
        if (WIFSIGNALED(status)) {
            ++killedMidRun;
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run failed before the kill";
        }

        // The resume runs in the parent only after the child is reaped. It takes the same job's
        // lock and uses the same parameters.
        auto lock = job.acquire();
        const auto result = Engine::offloadCard(runOf(trial, job));
        ASSERT_TRUE(result.backupRoot);
        // The resumed run reports the whole card, not only the files it copied after the kill.
        EXPECT_EQ(result.records.size(), static_cast<std::size_t>(fileCount));
        EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
        for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
            expectRollMatchesCard(roll, card, true);
            const auto report = ASCMHLWriter::verifyHistory(roll);
            EXPECT_EQ(report.verifiedCount, fileCount);
            EXPECT_TRUE(report.chainIntact && report.mismatchedPaths.empty() && report.missingPaths.empty() &&
                        report.extraPaths.empty());
        }
        // A roll claimed but never recorded before the kill is abandoned with no media in it; nothing
        // anywhere is left under a staging name.
        for (const auto& destination : {trial.primary, trial.backup}) {
            EXPECT_EQ(leftoverStaging(destination), std::vector<std::string>{});
            // Roll folders under Day 1 other than the two returned are claims the killed run left
            // behind; they may exist, but must hold no media.
            for (const auto& roll : fs::directory_iterator(destination / "Day 1")) {
                if (roll.path() != result.primaryRoot && roll.path() != *result.backupRoot) {
                    EXPECT_EQ(mediaBelow(roll.path()), std::vector<std::string>{}) << roll.path();
                }
            }
        }
        // The lock is closed before finish(). After finish(), neither the stage folder nor the
        // marker may remain in either returned roll.
        EXPECT_EQ(lock.close(), 0);
        job.finish();
        for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
            EXPECT_FALSE(fs::exists(roll / job.stageName()));
            EXPECT_FALSE(fs::exists(roll / job.markerName()));
        }
    }
    std::printf("%d of %d runs were killed before they finished\n", killedMidRun, trials);
    // More than half the runs must have been killed; otherwise most kills came after the run had
    // finished and proved little.
    EXPECT_GT(killedMidRun, trials / 2);
}
