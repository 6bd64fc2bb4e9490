// An offload killed before each file-system call in turn, and its resume killed the same way: every
// window between two calls is visited, where random kills would rarely land.
#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "support/CardOffloadFixture.h"
#include "support/RealDrive.h"
#include "support/SysCallSeam.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

// Calls made through the seam since counting started, and the one to die before (0: none). Only
// calls that change what a later process finds are counted: a kill before a read, a flush or a
// close leaves the same files as a kill before the next counted call.
std::atomic<long> callsMade{0};
long killBefore = 0;

void beforeCall() {
    if (++callsMade == killBefore) ::kill(::getpid(), SIGKILL);
}

const FileSystem::SysCalls& kernel() { return FileSystem::defaultSysCalls(); }

void countCalls() {
    auto& calls = FileSystem::sysCalls();
    calls.open = [](const char* path, int flags, mode_t mode) {
        if (flags & O_CREAT) beforeCall();
        return kernel().open(path, flags, mode);
    };
    calls.write = [](int fd, const void* bytes, std::size_t count) { return beforeCall(), kernel().write(fd, bytes, count); };
    calls.openat = [](int at, const char* path, int flags, mode_t mode) {
        if (flags & O_CREAT) beforeCall();
        return kernel().openat(at, path, flags, mode);
    };
    calls.mkdir = [](const char* path, mode_t mode) { return beforeCall(), kernel().mkdir(path, mode); };
    calls.mkdirat = [](int at, const char* path, mode_t mode) { return beforeCall(), kernel().mkdirat(at, path, mode); };
    calls.unlinkat = [](int at, const char* path, int flags) { return beforeCall(), kernel().unlinkat(at, path, flags); };
    calls.rmdir = [](const char* path) { return beforeCall(), kernel().rmdir(path); };
    calls.unlink = [](const char* path) { return beforeCall(), kernel().unlink(path); };
    calls.rename = [](const char* from, const char* to) { return beforeCall(), kernel().rename(from, to); };
    calls.renameNoReplace = [](const char* from, const char* to) {
        return beforeCall(), kernel().renameNoReplace(from, to);
    };
    calls.link = [](const char* from, const char* to) { return beforeCall(), kernel().link(from, to); };
    callsMade = 0;
}

// Every item below a folder whose name only an interrupted run would leave: markers, staging
// folders and files, hidden temporaries of atomic writes.
std::vector<std::string> leftovers(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string name = item.path().filename().string();
        if (name.starts_with(".orvane-") || name.ends_with(".orvane-partial") ||
            (name.starts_with('.') && name.ends_with(".tmp")))
            found.push_back(item.path().string());
    }
    return found;
}

class CrashWindows : public CardOffloadFixture {
protected:
    TempFolder memory{fastFolder()};

    void SetUp() override {
        card = memory / "card";
        CardOffloadFixture::SetUp();
        writeFile(card / "DCIM/100/A001C001.MOV", randomBytes(70000, 1));
        writeFile(card / "SOUND.WAV", randomBytes(100, 3));
    }

    struct Trial {
        TempFolder place{fastFolder()};
        fs::path primary = place / "primary";
        fs::path backup = place / "backup";
        fs::path storage = place / "storage";
        OffloadJob job;
        std::string cardName = "A001";
    };

    // On a drive of its own, the destinations are made afresh on it.
    std::unique_ptr<Trial> newTrial(const fs::path& drive = {}, const std::string& cardName = "A001") const {
        auto trial = std::make_unique<Trial>();
        if (!drive.empty()) {
            trial->primary = drive / "primary";
            trial->backup = drive / "backup";
            fs::remove_all(trial->primary);
            fs::remove_all(trial->backup);
        }
        trial->cardName = cardName;
        fs::create_directories(trial->primary);
        fs::create_directories(trial->backup);
        trial->job = OffloadJob::create({.name = "Day 1",
                                         .cards = {card},
                                         .primary = trial->primary,
                                         .backup = trial->backup,
                                         .storage = trial->storage});
        return trial;
    }

    Engine::OffloadResult runWhole(const Trial& trial) const {
        auto lock = trial.job.acquire();
        auto p = params();
        p.primaryDestination = trial.primary;
        p.backupDestination = trial.backup;
        p.job = trial.job;
        p.cardName = trial.cardName;
        return Engine::offloadCard(p);
    }

    // Runs `step` in a child killed before call `at` (0: never). True when killed.
    bool killedDuring(long at, const std::function<void()>& step) const {
        const pid_t child = ::fork();
        if (child == 0) {
            // Never back into the test framework from here.
            try {
                ScopedSysCalls seam;
                countCalls();
                killBefore = at;
                step();
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
        }
        return WIFSIGNALED(status);
    }

    // Runs the journaled offload in a child killed before call `at` (0: never). True when killed.
    bool runKilled(const Trial& trial, long at) const {
        return killedDuring(at, [&] { (void)runWhole(trial); });
    }

    // The calls an undisturbed resume of the trial makes as it stands.
    long callsOfResume(const Trial& trial) const {
        ScopedSysCalls seam;
        countCalls();
        killBefore = 0;
        (void)runWhole(trial);
        return callsMade;
    }

    // The resume ends in one verified roll per destination and, once finished, leaves nothing of the
    // journal behind: no marker, no staging, no temporary, and no other roll with anything in it.
    // Each roll is named as the card, without a suffix.
    void expectResumedCleanly(const Trial& trial) const {
        std::optional<Engine::OffloadResult> resumed;
        try {
            resumed = runWhole(trial);
        } catch (const Error& error) {
            FAIL() << "the resume was refused: " << error.message();
        }
        const auto& result = *resumed;
        const auto count = Engine::scanCard(card).size();
        ASSERT_TRUE(result.backupRoot);
        EXPECT_EQ(result.records.size(), count);
        EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
        for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
            expectRollMatchesCard(roll, card, true);
            const auto report = ASCMHLWriter::verifyHistory(roll);
            EXPECT_EQ(report.verifiedCount, static_cast<int>(count));
            EXPECT_TRUE(report.chainIntact && report.mismatchedPaths.empty() && report.missingPaths.empty() &&
                        report.extraPaths.empty());
        }
        EXPECT_EQ(result.primaryRoot, trial.primary / "Day 1" / trial.cardName);
        EXPECT_EQ(*result.backupRoot, trial.backup / "Day 1" / trial.cardName);
        trial.job.finish();
        expectNothingLeftBehind(trial, result);
    }

    // No journal folder, marker, staging folder, orphan manifest or second roll folder, empty or not.
    static void expectNothingLeftBehind(const Trial& trial, const Engine::OffloadResult& result) {
        for (const auto& destination : {trial.primary, trial.backup}) {
            EXPECT_EQ(leftovers(destination), std::vector<std::string>{});
            for (const auto& roll : fs::directory_iterator(destination / "Day 1"))
                EXPECT_TRUE(roll.path() == result.primaryRoot || roll.path() == *result.backupRoot)
                    << "a second roll folder: " << roll.path();
        }
        for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
            std::set<std::string> chained;
            for (const auto& item : ASCMHLWriter::parseChain(roll / "ascmhl/ascmhl_chain.xml")) chained.insert(item.path);
            for (const auto& item : fs::directory_iterator(roll / "ascmhl")) {
                if (item.path().extension() == ".mhl") {
                    EXPECT_TRUE(chained.contains(item.path().filename().string())) << "an orphan manifest: " << item.path();
                }
            }
        }
        const auto found = OffloadJob::survey(trial.storage);
        EXPECT_TRUE(found.jobs.empty() && found.damaged.empty());
        std::error_code ignored;
        EXPECT_TRUE(!fs::exists(trial.storage, ignored) || fs::is_empty(trial.storage)) << "a journal folder remains";
    }
};

}  // namespace

TEST_F(CrashWindows, RunKilledBeforeEachCallResumesIntoOneVerifiedRoll) {
    long runCalls = 0;
    {
        const auto trial = newTrial();
        ScopedSysCalls seam;
        countCalls();
        killBefore = 0;
        (void)runWhole(*trial);
        runCalls = callsMade;
    }
    std::printf("%ld calls in a run\n", runCalls);
    ASSERT_GT(runCalls, 20);
    // Files in flight make the order of calls vary a little from run to run, so a kill aimed near
    // the end may miss; nearly every one must land.
    long killed = 0;
    for (long at = 1; at <= runCalls + 1; ++at) {
        SCOPED_TRACE("killed before call " + std::to_string(at) + " of " + std::to_string(runCalls));
        const auto trial = newTrial();
        killed += runKilled(*trial, at);
        expectResumedCleanly(*trial);
        if (::testing::Test::HasFailure()) break;  // one window's report is enough to read
    }
    EXPECT_GE(killed, runCalls * 9 / 10);
}

TEST_F(CrashWindows, ResumeKilledBeforeEachCallResumesIntoOneVerifiedRoll) {
    // The first run is stopped halfway through the card, with the middle file's copy staged.
    long runCalls = 0;
    {
        const auto trial = newTrial();
        ScopedSysCalls seam;
        countCalls();
        (void)runWhole(*trial);
        runCalls = callsMade;
    }
    long resumeCalls = 0;
    {
        const auto trial = newTrial();
        ASSERT_TRUE(runKilled(*trial, runCalls / 2));
        resumeCalls = callsOfResume(*trial);
    }
    std::printf("%ld calls in a resume\n", resumeCalls);
    ASSERT_GT(resumeCalls, 15);
    long killed = 0;
    for (long at = 1; at <= resumeCalls; ++at) {
        SCOPED_TRACE("resume killed before call " + std::to_string(at) + " of " + std::to_string(resumeCalls));
        const auto trial = newTrial();
        ASSERT_TRUE(runKilled(*trial, runCalls / 2));
        killed += runKilled(*trial, at);
        expectResumedCleanly(*trial);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GE(killed, resumeCalls * 3 / 4);
}

// A finish killed anywhere leaves either no pending job, or one that resumes into its own roll:
// never a job whose roll looks unstarted. The same for a card whose unsound chain the rolls keep as
// it came, which the finish knows by the digest on record.
TEST_F(CrashWindows, FinishKilledBeforeEachCallNeverLooksUnstarted) {
    for (const bool unsound : {false, true}) {
        SCOPED_TRACE(unsound ? "a card whose chain lists a manifest it lacks" : "a plain card");
        if (unsound)
            writeFile(card / "ascmhl/ascmhl_chain.xml",
                      ASCMHLWriter::buildChainXML({{.sequenceNr = 1, .path = "0001_gone.mhl", .c4 = "c4gone"}}));
        long finishCalls = 0;
        {
            const auto trial = newTrial();
            (void)runWhole(*trial);
            ScopedSysCalls seam;
            countCalls();
            trial->job.finish();
            finishCalls = callsMade;
        }
        ASSERT_GT(finishCalls, 5);
        for (long at = 1; at <= finishCalls; ++at) {
            SCOPED_TRACE("finish killed before call " + std::to_string(at) + " of " + std::to_string(finishCalls));
            const auto trial = newTrial();
            const auto first = runWhole(*trial);
            EXPECT_TRUE(killedDuring(at, [&] { trial->job.finish(); }));
            // The next survey completes a finish whose record was set aside; a job still offered
            // resumes into its own roll and is finished again.
            const auto found = OffloadJob::survey(trial->storage);
            EXPECT_TRUE(found.damaged.empty());
            if (!found.jobs.empty()) {
                const auto again = runWhole(*trial);
                EXPECT_EQ(again.primaryRoot, first.primaryRoot);
                EXPECT_EQ(again.backupRoot, first.backupRoot);
                trial->job.finish();
            }
            expectNothingLeftBehind(*trial, first);
            if (::testing::Test::HasFailure()) break;
        }
    }
}

// A run killed as its card's claim is written (only the claim's temporary in the journal), or after
// the claim is on record and before its roll folders are made, leaves no roll folder on the drives:
// the job is offered to resume, said to have copied nothing until a roll folder of it is there,
// and, refused before its roll from then on (a link on the card), not kept when it made nothing.
// Kept, it resumes into one verified roll.
TEST_F(CrashWindows, AClaimKilledBeforeItsRollFoldersIsNotSaidToHaveCopies) {
    long windows = 0, nothingMade = 0, claimUnwritten = 0;
    for (long at = 1;; ++at) {
        SCOPED_TRACE("killed before call " + std::to_string(at));
        const auto trial = newTrial();
        ASSERT_TRUE(runKilled(*trial, at)) << "the run ended before its roll record";
        const fs::path records = trial->job.jobDirectory() / "card-0";
        if (fs::exists(records / "roll.json")) break;
        if (!fs::exists(records / "claim.json")) {
            if (leftovers(trial->job.jobDirectory()).empty()) continue;
            EXPECT_EQ(leftovers(trial->job.jobDirectory()).size(), 1u);
            ++claimUnwritten;
        }
        ++windows;
        const fs::path primaryRoll = trial->primary / "Day 1/A001", backupRoll = trial->backup / "Day 1/A001";
        const bool made = fs::exists(primaryRoll) || fs::exists(backupRoll);
        nothingMade += !made;
        const auto found = OffloadJob::survey(trial->storage);
        EXPECT_TRUE(found.damaged.empty());
        ASSERT_EQ(found.jobs.size(), 1u);
        EXPECT_EQ(found.jobs[0].copiedNothing(), !made);

        fs::create_symlink("SOUND.WAV", card / "LINK.WAV");
        EXPECT_THROW((void)runWhole(*trial), Error);
        fs::remove(card / "LINK.WAV");
        EXPECT_EQ(fs::exists(trial->job.jobDirectory()), made);
        if (made) {
            expectResumedCleanly(*trial);
        } else {
            EXPECT_FALSE(fs::exists(primaryRoll) || fs::exists(backupRoll));
            const auto after = OffloadJob::survey(trial->storage);
            EXPECT_TRUE(after.jobs.empty() && after.damaged.empty());
        }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GE(claimUnwritten, 1) << "a kill as the claim was written";
    EXPECT_GE(nothingMade, claimUnwritten + 1) << "a kill between the claim and its folders";
    EXPECT_GT(windows, nothingMade) << "a kill between the primary's roll folder and the backup's";
}

// A card whose name leaves its roll's history file no room for "_2" (226 and 227 bytes, the
// history file 28 longer), killed at each call between its claim and its roll record on a real
// drive: the resume takes the claimed roll up again under the card's name, marked on neither
// drive or on one, and is never refused for a suffix it does not take.
TEST_F(CrashWindows, ALongCardNameKilledBetweenItsClaimAndItsRecordResumesUnderItsName) {
    for (const RealDrive::Format format : {RealDrive::Format::ext4, RealDrive::Format::exfat}) {
        RealDrive drive(format);
        if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
        for (const std::size_t length : {226, 227}) {
            const std::string name(length, 'R');
            long windows = 0, unmarked = 0;
            for (long at = 1;; ++at) {
                SCOPED_TRACE(std::string(RealDrive::nameOf(format)) + ", a card name of " + std::to_string(length) +
                             " bytes killed before call " + std::to_string(at));
                const auto trial = newTrial(drive.root(), name);
                ASSERT_TRUE(runKilled(*trial, at)) << "the run ended before its roll record";
                const fs::path records = trial->job.jobDirectory() / "card-0";
                if (fs::exists(records / "roll.json")) break;
                if (!fs::exists(records / "claim.json")) continue;
                ++windows;
                const fs::path primaryRoll = trial->primary / "Day 1" / name, backupRoll = trial->backup / "Day 1" / name;
                unmarked += fs::exists(primaryRoll) && !fs::exists(backupRoll / trial->job.markerName());
                expectResumedCleanly(*trial);
                if (::testing::Test::HasFailure()) return;
            }
            EXPECT_GE(unmarked, 3) << "kills after the primary's roll folder, both, and the primary's marker";
            EXPECT_GT(windows, unmarked);
        }
    }
}
