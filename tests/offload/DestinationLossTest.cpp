// A destination drive lost part-way through a card, as a lazy unmount leaves it: the path now
// names an empty folder (the mount point) while the copies in flight went with the drive, where
// the rolls held open still reach. The run ends in a sentence that names the drive, and makes
// nothing in the empty folder, which lies on another disk.
#include "offload/CardOffload.h"
#include "platform/fs/FileContents.h"
#include "offload/ASCMHLWriter.h"
#include "offload/OffloadErrors.h"
#include "platform/core/Error.h"
#include "platform/fs/FileHandle.h"
#include "support/CardOffloadFixture.h"
#include "support/FakeDrives.h"
#include "support/ScopedTmpfs.h"
#include "support/SysCallSeam.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

// The file a descriptor is open on.
std::string pathOf(int fd) {
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The hook of the seam below: run once, when the descriptor of the file `trigger` names is closed.
std::string trigger;
std::function<void()> onTrigger;

int hookedClose(int fd) {
    if (onTrigger && pathOf(fd).ends_with(trigger)) std::exchange(onTrigger, nullptr)();
    return FileSystem::defaultSysCalls().close(fd);
}

// A primary drive that stops answering: from the moment `primaryAnswersEIO` is set, every read or
// write of a file on it fails with an I/O error, as a failing or half-pulled drive answers.
std::atomic<bool> primaryAnswersEIO = false;

bool onThePrimary(int fd) { return primaryAnswersEIO && pathOf(fd).find("/primary/") != std::string::npos; }

ssize_t eioWrite(int fd, const void* buffer, std::size_t count) {
    if (onThePrimary(fd)) {
        errno = EIO;
        return -1;
    }
    return FileSystem::defaultSysCalls().write(fd, buffer, count);
}

ssize_t eioRead(int fd, void* buffer, std::size_t count) {
    if (onThePrimary(fd)) {
        errno = EIO;
        return -1;
    }
    return FileSystem::defaultSysCalls().read(fd, buffer, count);
}

class DestinationLoss : public CardOffloadFixture {
protected:
    fs::path lostDrive = folder / "primary (lost)";
    // Each destination the mount point of a drive of its own.
    DestinationDrives drives{{primary, backup}};
    fs::path roll() const { return primary / "Day 1" / "A001"; }

    void SetUp() override {
        CardOffloadFixture::SetUp();
        roots = drives.roots();
    }

    // The drive goes; an empty folder, on another disk, stands where it was mounted.
    void loseThePrimary() {
        fs::rename(primary, lostDrive);
        fs::create_directories(primary);
        drives.unplug(primary);
    }

    void fillCard(std::size_t files, std::size_t size) {
        for (std::size_t i = 0; i < files; ++i)
            writeFile(card / ("CLIP/C000" + std::to_string(i) + ".MOV"), randomBytes(size, 70 + i));
    }
};

TEST_F(DestinationLoss, WhicheverStepMeetsTheLossSaysTheDriveWentAway) {
    // Mid-copy: once 40 % of the card's bytes are reported. Between files: once the second file is
    // read, before the third is planned.
    enum class When { midCopy, betweenFiles, beforeTheManifest };
    // How the drive is lost: unmounted (an empty folder at its path), or still there but answering
    // every read or write with an I/O error.
    enum class Loss { unmounted, writesFail, readsFail };
    struct Case {
        const char* name;
        std::size_t files;
        std::size_t size;
        bool readBack;
        bool journal;
        When when;
        std::string sentence;  // a failing drive's message start: the step and the file
        Loss loss = Loss::unmounted;
    };
    const std::string gone = "the destination went away (disconnected or unmounted).";
    const std::string eio = "the drive stopped answering (input/output error); check that it is still connected.";
    const std::vector<Case> cases = {
        {"read back", 1, 10 << 20, true, true, When::midCopy, ""},
        {"renamed", 1, 10 << 20, false, false, When::midCopy, ""},
        {"renamed in a group", 6, 200000, false, true, When::midCopy, ""},
        {"later files of a group, no journal", 4, 200000, true, false, When::betweenFiles, ""},
        {"later files of a group", 4, 200000, true, true, When::betweenFiles, ""},
        {"the manifest", 2, 200000, true, true, When::beforeTheManifest, ""},
        {"writes answer I/O errors", 1, 10 << 20, true, true, When::midCopy, "Write failed for CLIP/C0000.MOV",
         Loss::writesFail},
        {"the read-back answers I/O errors", 1, 10 << 20, true, true, When::midCopy,
         "Read-back failed for CLIP/C0000.MOV", Loss::readsFail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(card);
        fs::remove_all(primary);
        fs::remove_all(lostDrive);
        fs::remove_all(storage);
        fs::create_directories(primary);
        drives.plug(primary);
        fillCard(c.files, c.size);

        auto p = params(false);
        p.settings.verifyReadBack = c.readBack;
        std::optional<OffloadJob> job;
        FileHandle lock;
        if (c.journal) {
            job = makeJob(false);
            lock = job->acquire(roots);
            p.job = job;
        }
        ScopedSysCalls calls;
        primaryAnswersEIO = false;
        if (c.loss == Loss::writesFail) calls->write = eioWrite;
        if (c.loss == Loss::readsFail) calls->read = eioRead;
        bool lost = false;
        const auto lose = [&] {
            if (std::exchange(lost, true)) return;
            if (c.loss == Loss::unmounted)
                loseThePrimary();
            else
                primaryAnswersEIO = true;
        };
        std::size_t videos = 0;
        switch (c.when) {
            case When::midCopy:
                p.onProgress = [&](const Engine::ProgressEvent& e) {
                    if (e.stage == Engine::Stage::copying && e.bytesCopied * 10 >= e.totalBytes * 4) lose();
                };
                break;
            case When::betweenFiles:
                trigger = "/card/CLIP/C0001.MOV";
                onTrigger = lose;
                calls->close = hookedClose;
                break;
            case When::beforeTheManifest:
                p.onVideoReady = [&](const Engine::CopiedFileRecord&) {
                    if (++videos == c.files) lose();
                };
                break;
        }

        const Error error = thrownError([&] { Engine::offloadCard(p); });
        onTrigger = nullptr;
        primaryAnswersEIO = false;
        ASSERT_TRUE(lost);
        const bool unmounted = c.loss == Loss::unmounted;
        // An unmounted drive is still reached through its roll held open: what is in flight lands
        // on it, and the card is told as its drive gone. A failing drive names the step that met it.
        if (unmounted) {
            EXPECT_EQ(error.message(), "Offload failed for A001 on Primary SSD at " + primary.string() + ": " + gone);
            EXPECT_EQ(error.path(), primary.string()) << "the run tells which destination went";
        } else {
            EXPECT_EQ(error.message(), c.sentence + " on Primary SSD at " + roll().string() + ": " + eio);
            EXPECT_EQ(error.path(), roll().string()) << "the run tells which destination refused";
        }
        EXPECT_EQ(error.errnum(), unmounted ? ENOENT : EIO);
        // What takes the destination's check mark in the window.
        EXPECT_TRUE(OffloadErrors::leavesDriveUnusable(*error.errnum()));
        if (unmounted) {
            // Nothing is made where the drive was mounted: that folder lies on another disk.
            EXPECT_TRUE(fs::is_empty(primary)) << fs::begin(fs::recursive_directory_iterator(primary))->path();
        } else {
            EXPECT_EQ(leftoverStaging(primary), std::vector<std::string>{});
            EXPECT_FALSE(fs::exists(roll() / "CLIP/C0000.MOV")) << "no copy that failed takes its name";
        }
    }
}

// The drive is unmounted before the card starts: an empty folder at its path, or none at all where
// the automounter removed its mount folder. The card fails before anything is made for it, with or
// without a journal, whichever drive went; a journaled job stays on offer.
TEST_F(DestinationLoss, ADriveUnmountedBeforeACardTakesNothingOfIt) {
    fillCard(1, 1000);
    for (const bool backupLost : {false, true}) {
        const fs::path drive = backupLost ? backup : primary;
        const fs::path lost = folder / (backupLost ? "backup (lost)" : "primary (lost)");
        for (const bool journal : {true, false}) {
            for (const bool mountFolderKept : {true, false}) {
                SCOPED_TRACE(std::string(backupLost ? "backup" : "primary") + (journal ? ", journal" : ", no journal") +
                             (mountFolderKept ? ", empty mount folder" : ", mount folder removed"));
                for (const auto& each : {primary, backup, lost, storage}) fs::remove_all(each);
                fs::create_directories(primary);
                fs::create_directories(backup);
                drives.plug(primary);
                drives.plug(backup);
                // A mount folder the automounter removes lies on another disk than the drive: the
                // drive is mounted for real, so that the folder above it is not on the drive.
                std::optional<ScopedTmpfs> mounted;
                if (!mountFolderKept) {
                    mounted.emplace(drive, "size=4m,mode=0755");
                    if (!mounted->mounted()) {
                        std::printf("skipped: cannot mount a tmpfs here: %s\n", std::strerror(mounted->error()));
                        continue;
                    }
                }
                auto p = params(true);
                std::optional<OffloadJob> job;
                FileHandle lock;
                if (journal) {
                    job = makeJob(true);
                    lock = job->acquire(roots);
                    p.job = job;
                } else {
                    p.primaryStartedAs = OffloadJob::identity(primary, roots);
                    p.backupStartedAs = OffloadJob::identity(backup, roots);
                }
                if (mountFolderKept) {
                    fs::rename(drive, lost);
                    fs::create_directories(drive);
                } else {
                    ASSERT_EQ(::umount2(drive.c_str(), MNT_DETACH), 0);
                    fs::remove(drive);
                }
                drives.unplug(drive);

                const Error error = thrownError([&] { Engine::offloadCard(p); });
                EXPECT_EQ(error.message(), std::string("Offload failed for A001 on ") +
                                               (backupLost ? "Backup SSD" : "Primary SSD") + " at " + drive.string() +
                                               ": the destination went away (disconnected or unmounted).");
                EXPECT_EQ(error.path(), drive.string());
                if (mountFolderKept)
                    EXPECT_TRUE(fs::is_empty(drive));
                else
                    EXPECT_FALSE(fs::exists(drive)) << "the mount folder is not made again";
                EXPECT_TRUE(fs::is_empty(backupLost ? primary : backup)) << "nothing of the card on the other drive";
                if (journal) {
                    EXPECT_FALSE(fs::exists(job->cardDirectory(card) / "roll.json"));
                    EXPECT_EQ(OffloadJob::survey(storage, roots).jobs.size(), 1u);
                }
            }
        }
    }
}

// The drive goes just before the histories are written, in two runs in a row: the rolls held
// open get their histories all the same, the card is told as its drive gone, so the job stays on
// offer, and the resume completes it.
TEST_F(DestinationLoss, AJobWhoseDriveGoesTwiceStaysResumable) {
    fillCard(2, 200000);
    const OffloadJob job = makeJob(false);
    std::string first;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        FileHandle lock = job.acquire(roots);
        auto p = params(false);
        p.job = job;
        std::size_t videos = 0;
        p.onVideoReady = [&](const Engine::CopiedFileRecord&) {
            if (++videos == 2) loseThePrimary();
        };
        const std::string said = thrownError([&] { Engine::offloadCard(p); }).message();
        EXPECT_EQ(said, "Offload failed for A001 on Primary SSD at " + primary.string() +
                            ": the destination went away (disconnected or unmounted).");
        // The drive comes back.
        fs::remove_all(primary);
        fs::rename(lostDrive, primary);
        drives.plug(primary);
    }
    const auto found = OffloadJob::survey(storage, roots);
    EXPECT_EQ(found.jobs.size(), 1u);
    EXPECT_TRUE(found.damaged.empty()) << found.damaged.front().sentence;

    FileHandle lock = job.acquire(roots);
    auto p = params(false);
    p.job = job;
    const auto result = Engine::offloadCard(p);
    EXPECT_EQ(result.records.size(), 2u);
    EXPECT_EQ(result.mhlURLs.size(), 2u);
}

// Hooks of the seam below: told the path of each call that makes, removes or renames a name, or
// the descriptor of each read, before the call.
std::function<void(std::string_view path)> beforeChange;
std::function<void(int fd)> beforeRead;

const FileSystem::SysCalls& realCalls() { return FileSystem::defaultSysCalls(); }

// Where a call of the table lands, as the folders lie now: its path, or a name below the folder
// a descriptor holds open.
std::string landingOf(int folder, const char* path) {
    if (path[0] == '/' || folder == AT_FDCWD) return seenPath(path);
    return seenPath("/proc/self/fd/" + std::to_string(folder) + "/" + path);
}

void watchCalls(ScopedSysCalls& calls) {
    calls->mkdir = [](const char* path, mode_t mode) { return beforeChange(path), realCalls().mkdir(path, mode); };
    calls->mkdirat = [](int at, const char* path, mode_t mode) {
        return beforeChange(landingOf(at, path)), realCalls().mkdirat(at, path, mode);
    };
    calls->unlink = [](const char* path) { return beforeChange(path), realCalls().unlink(path); };
    calls->unlinkat = [](int at, const char* path, int flags) { return beforeChange(path), realCalls().unlinkat(at, path, flags); };
    calls->rmdir = [](const char* path) { return beforeChange(path), realCalls().rmdir(path); };
    calls->rename = [](const char* from, const char* to) { return beforeChange(from), realCalls().rename(from, to); };
    calls->read = [](int fd, void* buffer, std::size_t count) { return beforeRead(fd), realCalls().read(fd, buffer, count); };
}

// A destination replaced by an empty folder at its path at one moment of a run, a resume or a
// finish, then given back. Nothing lands on the empty folder, the failure says the drive went
// away, the job stays listed, and once the drive is back the job completes with both rolls whole.
class DestinationSwap : public DestinationLoss {
protected:
    fs::path lost(const fs::path& drive) const { return drive.string() + " (lost)"; }
    void lose(const fs::path& drive) {
        fs::rename(drive, lost(drive));
        fs::create_directories(drive);
        drives.unplug(drive);
    }
    void giveBack(const fs::path& drive) {
        EXPECT_EQ(namesBelow(drive), std::vector<std::string>{}) << "nothing was made where the drive was";
        fs::remove_all(drive);
        fs::rename(lost(drive), drive);
        drives.plug(drive);
    }
    static std::vector<std::string> namesBelow(const fs::path& root) {
        std::vector<std::string> names;
        for (const auto& item : fs::recursive_directory_iterator(root)) names.push_back(item.path().string());
        return names;
    }

    void SetUp() override {
        DestinationLoss::SetUp();
        beforeChange = [](std::string_view) {};
        beforeRead = [](int) {};
    }
    void TearDown() override {
        beforeChange = nullptr;
        beforeRead = nullptr;
    }

    // A run of the job to its end, its journal finished; both rolls hold the whole card.
    void resumeToTheEnd(const OffloadJob& job) {
        {
            FileHandle lock = job.acquire(roots);
            auto p = params(true);
            p.job = job;
            const auto result = Engine::offloadCard(p);
            EXPECT_EQ(result.mhlURLs.size(), 4u) << "a manifest and a chain on each drive";
            for (const auto& record : result.records) EXPECT_TRUE(record.primaryVerified && record.backupVerified);
        }
        job.finish(roots);
        expectFinished();
    }
    void expectFinished() {
        const auto found = OffloadJob::survey(storage, roots);
        EXPECT_TRUE(found.jobs.empty());
        EXPECT_TRUE(found.damaged.empty()) << found.damaged.front().sentence;
        for (const auto& drive : {primary, backup}) {
            expectRollMatchesCard(drive / "Day 1" / "A001", card, true);
            EXPECT_TRUE(fs::exists(drive / "Day 1" / "A001" / "ascmhl" / "ascmhl_chain.xml"));
            for (const auto& name : namesBelow(drive))
                EXPECT_EQ(fs::path(name).filename().string().find(".orvane-"), std::string::npos) << name;
        }
    }
    // The job failed while a drive was away: named so, listed to be resumed.
    void expectListedAfter(const Error& error, const fs::path& drive, const std::string& name) {
        EXPECT_TRUE(OffloadErrors::saysDestinationWentAway(error)) << error.message();
        EXPECT_NE(error.message().find(" on " + name + " at " + drive.string()), std::string::npos) << error.message();
        const auto found = OffloadJob::survey(storage, roots);
        EXPECT_EQ(found.jobs.size(), 1u);
        EXPECT_TRUE(found.damaged.empty()) << found.damaged.front().sentence;
    }
};

TEST_F(DestinationSwap, AResumeWhoseDriveGoesWhileTheCardIsHashedMakesNothingThere) {
    fillCard(2, 3 << 20);
    const OffloadJob job = makeJob(true);
    {
        // The first run stops once the first clip has landed.
        FileHandle lock = job.acquire(roots);
        auto p = params(true);
        p.job = job;
        std::size_t videos = 0;
        p.onVideoReady = [&](const Engine::CopiedFileRecord&) { ++videos; };
        p.isCancelled = [&] { return videos >= 1; };
        EXPECT_THROW(Engine::offloadCard(p), Cancelled);
    }
    for (const auto& drive : {primary, backup}) fs::remove(drive / "Day 1/A001/CLIP/C0001.MOV");

    {
        ScopedSysCalls calls;
        watchCalls(calls);
        bool gone = false;
        beforeRead = [&](int fd) {
            if (!gone && pathOf(fd).ends_with("/card/CLIP/C0001.MOV")) {
                gone = true;
                lose(primary);
            }
        };
        FileHandle lock = job.acquire(roots);
        auto p = params(true);
        p.job = job;
        const Error error = thrownError([&] { Engine::offloadCard(p); });
        ASSERT_TRUE(gone);
        expectListedAfter(error, primary, "Primary SSD");
    }
    giveBack(primary);
    resumeToTheEnd(job);
}

TEST_F(DestinationSwap, ADriveGoneJustBeforeTheShootFolderIsMadeGetsNothingOfTheCard) {
    fillCard(2, 200000);
    for (const bool backupGoes : {false, true}) {
        SCOPED_TRACE(backupGoes ? "backup" : "primary");
        for (const auto& each : {primary, backup, storage}) fs::remove_all(each);
        fs::create_directories(primary);
        fs::create_directories(backup);
        const fs::path drive = backupGoes ? backup : primary;
        const OffloadJob job = makeJob(true);
        {
            ScopedSysCalls calls;
            watchCalls(calls);
            int shootFolders = 0;
            bool gone = false;
            beforeChange = [&](std::string_view path) {
                if (path.ends_with("Day 1") && ++shootFolders == (backupGoes ? 2 : 1)) {
                    gone = true;
                    lose(drive);
                }
            };
            FileHandle lock = job.acquire(roots);
            auto p = params(true);
            p.job = job;
            const Error error = thrownError([&] { Engine::offloadCard(p); });
            ASSERT_TRUE(gone);
            expectListedAfter(error, drive, backupGoes ? "Backup SSD" : "Primary SSD");
        }
        giveBack(drive);
        resumeToTheEnd(job);
    }
}

// The finish clears each roll's marker and staging folder through its drive held: a drive gone
// before its roll is judged, or while its marker is being removed (by the finish, or by the listing
// that completes a finish stopped half-way), keeps the journal listed, asking for the drive, until
// it is back; the marker goes from the drive itself, never "already removed" from the empty folder
// at its path.
TEST_F(DestinationSwap, ADriveGoneWhileTheFinishClearsItsRollLeavesNoMarkerBehindAJob) {
    fillCard(2, 200000);
    enum class When { finishBeforeTheJudgement, finishBeforeTheMarker, listingBeforeTheMarker };
    const std::pair<When, const char*> cases[] = {
        {When::finishBeforeTheJudgement, "gone before the roll is judged"},
        {When::finishBeforeTheMarker, "gone just before the marker goes"},
        {When::listingBeforeTheMarker, "gone just before the listing that completes the finish takes the marker"},
    };
    for (const auto& [when, name] : cases) {
        SCOPED_TRACE(name);
        for (const auto& each : {primary, backup, storage}) fs::remove_all(each);
        fs::create_directories(primary);
        fs::create_directories(backup);
        const OffloadJob job = makeJob(true);
        {
            FileHandle lock = job.acquire(roots);
            auto p = params(true);
            p.job = job;
            Engine::offloadCard(p);
        }
        // The finish stopped once its record was set aside: the listing completes it.
        if (when == When::listingBeforeTheMarker)
            fs::rename(job.jobDirectory() / "job.json", job.jobDirectory() / "finished.json");
        // What the listing says: the one that met the drive going, else the next.
        std::optional<OffloadJob::PendingJobs> listed;
        {
            ScopedSysCalls calls;
            watchCalls(calls);
            bool gone = false;
            beforeChange = [&](std::string_view path) {
                const bool moment = when == When::finishBeforeTheJudgement ? path.ends_with("/job.json")
                                                                            : path.ends_with(job.markerName());
                if (!gone && moment) {
                    gone = true;
                    lose(primary);
                }
            };
            if (when == When::listingBeforeTheMarker)
                listed = OffloadJob::survey(storage, roots);
            else
                job.finish(roots);
            ASSERT_TRUE(gone);
        }
        if (!listed) listed = OffloadJob::survey(storage, roots);
        ASSERT_EQ(listed->damaged.size(), 1u);
        const std::string& sentence = listed->damaged.front().sentence;
        EXPECT_NE(sentence.find("the destination went away"), std::string::npos) << sentence;
        EXPECT_NE(sentence.find("reconnect the drive"), std::string::npos) << sentence;
        giveBack(primary);
        expectFinished();
    }
}

// Hooks of the seam below for the look-alike: the path of each file opened to be made, and the
// descriptor of each write.
std::function<void(std::string_view path)> beforeCreate;
std::function<void(int fd)> beforeWrite;

void watchCreatesAndWrites(ScopedSysCalls& calls) {
    calls->open = [](const char* path, int flags, mode_t mode) {
        if (flags & O_CREAT) beforeCreate(path);
        return realCalls().open(path, flags, mode);
    };
    calls->write = [](int fd, const void* bytes, std::size_t count) {
        return beforeWrite(fd), realCalls().write(fd, bytes, count);
    };
}

// Every name below a folder, with the contents of its files.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(item.path(), root).string();
        tree[name] = item.is_regular_file() ? FileSystem::readContents(item.path()) : std::string("<folder>");
    }
    return tree;
}

// A destination replaced by another drive that holds the same shoot and roll folders (two drives
// of one label, or a clone, mounted at its path) at one moment of a journaled card run or of its
// finish. Nothing of the card lands on the look-alike or is judged there: no verdict says safe,
// the job stays listed, and with the drive back the job completes, both rolls whole and verified.
TEST_F(DestinationSwap, ALookAlikeDriveAtTheSamePathGetsNothingOfTheCard) {
    enum class Moment { beforeTheRollIsMade, rollClaimed, copyWritten, beforeTheHistory, finishClears };
    struct Case {
        const char* name;
        Moment moment;
        bool backupGoes = false;
    };
    const std::vector<Case> cases = {
        {"between the hold and the roll's folder", Moment::beforeTheRollIsMade},
        {"between the hold and the backup's roll folder", Moment::beforeTheRollIsMade, true},
        {"just after the roll is claimed", Moment::rollClaimed},
        {"just after the backup's roll is claimed", Moment::rollClaimed, true},
        {"while a copy is written", Moment::copyWritten},
        {"while a copy to the backup is written", Moment::copyWritten, true},
        {"before the history is written", Moment::beforeTheHistory},
        {"before the backup's history is written", Moment::beforeTheHistory, true},
        {"while the finish clears the roll", Moment::finishClears},
    };
    // Two small files that go as a group, and one big enough to go alone.
    fillCard(2, 200000);
    writeFile(card / "CLIP/C0009.MOV", randomBytes(9 << 20, 79));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& each : {primary, backup, lost(primary), lost(backup), storage}) fs::remove_all(each);
        fs::create_directories(primary);
        fs::create_directories(backup);
        const fs::path drive = c.backupGoes ? backup : primary;
        const std::string driveName = c.backupGoes ? "Backup SSD" : "Primary SSD";
        const OffloadJob job = makeJob(true);
        if (c.moment == Moment::finishClears) {
            FileHandle lock = job.acquire(roots);
            auto p = params(true);
            p.job = job;
            ASSERT_TRUE(Engine::offloadCard(p).safeToFormat);
        }

        // The drive goes on holding what it held (its roll still reached through what the run holds
        // open); the look-alike at its path has its folders, the same roll among them, and its markers.
        std::map<std::string, std::string> lookAlike;
        std::atomic<bool> swapped = false;
        const auto swap = [&] {
            if (swapped.exchange(true)) return;
            fs::rename(drive, lost(drive));
            fs::copy(lost(drive), drive, fs::copy_options::recursive | fs::copy_options::directories_only);
            fs::create_directories(drive / "Day 1" / "A001");
            const fs::path marker = lost(drive) / "Day 1" / "A001" / job.markerName();
            if (fs::exists(marker)) fs::copy_file(marker, drive / "Day 1" / "A001" / job.markerName());
            drives.plug(drive, true);
            lookAlike = treeOf(drive);
        };
        const auto onDrive = [&](std::string_view path) {
            return seenPath(path).starts_with((drive / "").string());
        };
        int markers = 0;
        int stages = 0;
        ScopedSysCalls calls;
        watchCalls(calls);
        watchCreatesAndWrites(calls);
        beforeChange = [&](std::string_view path) {
            if (c.moment == Moment::beforeTheHistory && path.ends_with("/ascmhl") && onDrive(path)) swap();
            if (c.moment == Moment::finishClears && path == job.stageName() && ++stages == (c.backupGoes ? 2 : 1)) swap();
        };
        beforeCreate = [&](std::string_view path) {
            // The claim is put on record once the destinations are held, just before the rolls are made.
            if (c.moment == Moment::beforeTheRollIsMade && path.find("claim.json") != std::string_view::npos) swap();
            if (c.moment == Moment::rollClaimed && path.ends_with(job.markerName()) && ++markers == (c.backupGoes ? 2 : 1))
                swap();
        };
        beforeWrite = [&](int fd) {
            if (c.moment == Moment::copyWritten && !swapped) {
                const std::string path = pathOf(fd);
                if (path.starts_with((drive / "").string()) && path.find(".orvane-stage-") != std::string::npos) swap();
            }
        };

        std::vector<Engine::Stage> stagesTold;
        if (c.moment == Moment::finishClears) {
            job.finish(roots);
        } else {
            FileHandle lock = job.acquire(roots);
            auto p = params(true);
            p.job = job;
            p.onProgress = [&](const Engine::ProgressEvent& e) { stagesTold.push_back(e.stage); };
            const Error error = thrownError([&] { Engine::offloadCard(p); });
            EXPECT_TRUE(OffloadErrors::saysDestinationWentAway(error)) << error.message();
            EXPECT_NE(error.message().find(" on " + driveName + " at " + drive.string()), std::string::npos)
                << error.message();
        }
        calls->open = realCalls().open;
        calls->write = realCalls().write;
        beforeChange = [](std::string_view) {};
        ASSERT_TRUE(swapped);
        EXPECT_EQ(treeOf(drive), lookAlike) << "nothing of the card on the look-alike";
        EXPECT_EQ(std::count(stagesTold.begin(), stagesTold.end(), Engine::Stage::verified), 0) << "no verdict";
        const auto found = OffloadJob::survey(storage, roots);
        EXPECT_EQ(found.jobs.size() + found.damaged.size(), 1u) << "the job stays listed";

        // The drive comes back.
        fs::remove_all(drive);
        fs::rename(lost(drive), drive);
        drives.plug(drive);
        if (c.moment == Moment::finishClears)
            expectFinished();
        else
            resumeToTheEnd(job);
        for (const auto& each : {primary, backup}) {
            const auto report = ASCMHLWriter::verifyHistory(each / "Day 1" / "A001");
            EXPECT_TRUE(report.chainIntact);
            EXPECT_EQ(report.verifiedCount, 3);
            EXPECT_TRUE(report.mismatchedPaths.empty() && report.missingPaths.empty() && report.extraPaths.empty());
        }
    }
}

// Writes of the primary's history files find the drive full.
ssize_t fullForTheHistory(int fd, const void* buffer, std::size_t count) {
    const std::string path = pathOf(fd);
    if (path.find("/primary/") != std::string::npos && path.find("/ascmhl/") != std::string::npos) {
        errno = ENOSPC;
        return -1;
    }
    return FileSystem::defaultSysCalls().write(fd, buffer, count);
}

TEST_F(DestinationLoss, ADiskFullManifestNamesItsFileAndTheDrive) {
    fillCard(2, 100000);
    ScopedSysCalls calls;
    calls->write = fullForTheHistory;
    const Error error = thrownError([&] { Engine::offloadCard(params()); });
    EXPECT_EQ(error.errnum(), ENOSPC);
    const std::regex sentence("Write failed for ascmhl/0001_A001_[0-9_-]+Z\\.mhl on Primary SSD at " +
                              std::regex_replace(roll().string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                              ": No space left on device\\.");
    EXPECT_TRUE(std::regex_match(error.message(), sentence)) << error.message();
    EXPECT_TRUE(fs::is_regular_file(roll() / "CLIP/C0001.MOV")) << "the copies stay";
}


// The hook of the seam below: told each call of the table before it is made, with the folder it
// goes through (AT_FDCWD for a plain path), an open's flags (0 for other calls), and whether it
// makes, removes, renames or writes a name.
std::function<void(const char* call, int folder, const char* path, int flags, bool changes)> beforeTableCall;

bool opensToWrite(int flags) { return (flags & (O_CREAT | O_TRUNC | O_WRONLY | O_RDWR)) != 0; }

void watchEveryTableCall(ScopedSysCalls& calls) {
    calls->open = [](const char* path, int flags, mode_t mode) {
        beforeTableCall("open", AT_FDCWD, path, flags, opensToWrite(flags));
        return realCalls().open(path, flags, mode);
    };
    calls->openat = [](int at, const char* path, int flags, mode_t mode) {
        beforeTableCall("openat", at, path, flags, opensToWrite(flags));
        return realCalls().openat(at, path, flags, mode);
    };
    calls->mkdir = [](const char* path, mode_t mode) {
        beforeTableCall("mkdir", AT_FDCWD, path, 0, true);
        return realCalls().mkdir(path, mode);
    };
    calls->mkdirat = [](int at, const char* path, mode_t mode) {
        beforeTableCall("mkdirat", at, path, 0, true);
        return realCalls().mkdirat(at, path, mode);
    };
    calls->rmdir = [](const char* path) {
        beforeTableCall("rmdir", AT_FDCWD, path, 0, true);
        return realCalls().rmdir(path);
    };
    calls->unlink = [](const char* path) {
        beforeTableCall("unlink", AT_FDCWD, path, 0, true);
        return realCalls().unlink(path);
    };
    calls->unlinkat = [](int at, const char* path, int flags) {
        beforeTableCall("unlinkat", at, path, 0, true);
        return realCalls().unlinkat(at, path, flags);
    };
    calls->rename = [](const char* from, const char* to) {
        beforeTableCall("rename", AT_FDCWD, from, 0, true);
        beforeTableCall("rename", AT_FDCWD, to, 0, true);
        return realCalls().rename(from, to);
    };
    calls->renameNoReplace = [](const char* from, const char* to) {
        beforeTableCall("renameNoReplace", AT_FDCWD, from, 0, true);
        beforeTableCall("renameNoReplace", AT_FDCWD, to, 0, true);
        return realCalls().renameNoReplace(from, to);
    };
    calls->renameat = [](int fromAt, const char* from, int toAt, const char* to) {
        beforeTableCall("renameat", fromAt, from, 0, true);
        beforeTableCall("renameat", toAt, to, 0, true);
        return realCalls().renameat(fromAt, from, toAt, to);
    };
    calls->link = [](const char* from, const char* to) {
        beforeTableCall("link", AT_FDCWD, to, 0, true);
        return realCalls().link(from, to);
    };
    calls->read = [](int fd, void* buffer, std::size_t count) {
        return beforeRead(fd), realCalls().read(fd, buffer, count);
    };
}

// A destination's drive replaced, at one moment, by a look-alike: another drive holding the same
// folders, the card's roll among them with this job's marker in it and a clip of its own, so that
// the roll found there is judged otherwise than the one held. The drive goes on where the run holds
// it open. Every call that lands on the look-alike from then on is kept.
class LookAlikeDrive : public DestinationSwap {
protected:
    std::atomic<bool> swapped = false;
    std::map<std::string, std::string> lookAlike;
    std::mutex landedMutex;
    std::vector<std::string> landed;

    void SetUp() override {
        DestinationSwap::SetUp();
        beforeTableCall = [](const char*, int, const char*, int, bool) {};
    }
    void TearDown() override {
        beforeTableCall = nullptr;
        DestinationSwap::TearDown();
    }

    void startOver() {
        for (const auto& each : {primary, backup, lost(primary), lost(backup), storage}) fs::remove_all(each);
        fs::create_directories(primary);
        fs::create_directories(backup);
        drives.plug(primary);
        drives.plug(backup);
        swapped = false;
        lookAlike.clear();
        landed.clear();
    }

    void swapIn(const fs::path& drive, const OffloadJob& job) {
        if (swapped.exchange(true)) return;
        fs::rename(drive, lost(drive));
        fs::copy(lost(drive), drive, fs::copy_options::recursive | fs::copy_options::directories_only);
        const fs::path roll = fs::path("Day 1") / "A001";
        fs::create_directories(drive / roll);
        if (fs::exists(lost(drive) / roll / job.markerName()))
            fs::copy_file(lost(drive) / roll / job.markerName(), drive / roll / job.markerName());
        writeFile(drive / roll / "CLIP/B002C001.MOV", std::string("another card's clip"));
        drives.plug(drive, true);
        lookAlike = treeOf(drive);
    }

    // Watches every call of the table; `trigger` is told each one first (with an open's flags), and
    // may swap.
    void watch(ScopedSysCalls& calls, const fs::path& drive,
               std::function<void(const char* call, const std::string& landing, int flags)> trigger) {
        watchEveryTableCall(calls);
        beforeTableCall = [this, drive, trigger = std::move(trigger)](const char* call, int folder, const char* path,
                                                                      int flags, bool changes) {
            trigger(call, landingOf(folder, path), flags);
            if (!changes || !swapped) return;
            const std::string landing = landingOf(folder, path);
            if (!landing.starts_with((drive / "").string())) return;
            const std::lock_guard lock(landedMutex);
            landed.push_back(std::string(call) + " " + landing);
        };
    }

    // The run ended as its drive gone, named; nothing landed on the look-alike; the job is listed,
    // and with the drive back it completes.
    void expectNothingOnTheLookAlike(const Error& error, const fs::path& drive, const std::string& driveName,
                                     const OffloadJob& job) {
        beforeTableCall = [](const char*, int, const char*, int, bool) {};
        ASSERT_TRUE(swapped);
        EXPECT_TRUE(OffloadErrors::saysDestinationWentAway(error)) << error.message();
        EXPECT_NE(error.message().find(" on " + driveName + " at " + drive.string()), std::string::npos)
            << error.message();
        EXPECT_TRUE(landed.empty()) << landed.size() << " calls landed on the look-alike, the first: " << landed.front();
        const auto now = treeOf(drive);
        std::string names;
        for (const auto& [name, contents] : now) names += "\n  " + name;
        EXPECT_TRUE(now == lookAlike) << "nothing of the card on the look-alike; it holds:" << names;
        const auto found = OffloadJob::survey(storage, roots);
        EXPECT_EQ(found.jobs.size(), 1u);
        EXPECT_TRUE(found.damaged.empty()) << found.damaged.front().sentence;
        fs::remove_all(drive);
        fs::rename(lost(drive), drive);
        drives.plug(drive);
        resumeToTheEnd(job);
    }
};

// A resume of a card whose backup roll lost copies, one with the folder it lay in, meets a
// look-alike at the backup's path: as the backup is held, once it is held, and just before a copy
// is made again. The backup taken up is proven the recorded one, and the folders and copies made
// again go through the roll held, never by its path.
TEST_F(LookAlikeDrive, AResumeGivesALookAlikeAtTheBackupsPathNothing) {
    enum class Moment { asTheBackupIsHeld, whileACardFileIsHashed, beforeACopyIsMadeAgain };
    struct Case {
        const char* name;
        Moment moment;
    };
    const Case cases[] = {
        {"as the backup is held", Moment::asTheBackupIsHeld},
        {"while the card's file is hashed, before its folder is made again", Moment::whileACardFileIsHashed},
        {"just before a copy is made again", Moment::beforeACopyIsMadeAgain},
    };
    writeFile(card / "AUDIO/A0001.WAV", randomBytes(150000, 91));
    fillCard(2, 200000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        const OffloadJob job = makeJob(true);
        {
            FileHandle lock = job.acquire(roots);
            auto p = params(true);
            p.job = job;
            ASSERT_TRUE(Engine::offloadCard(p).safeToFormat);
        }
        const fs::path roll = backup / "Day 1" / "A001";
        fs::remove_all(roll / "AUDIO");
        fs::remove(roll / "CLIP/C0001.MOV");

        ScopedSysCalls calls;
        watch(calls, backup, [&](const char* call, const std::string& landing, int flags) {
            const std::string_view name(call);
            // Opened to be held, not only looked up.
            if (c.moment == Moment::asTheBackupIsHeld && name == "open" && landing == backup.string() &&
                !(flags & O_PATH))
                swapIn(backup, job);
            // The third file's stale staging files are cleared from the backup's staging folder.
            if (c.moment == Moment::beforeACopyIsMadeAgain && name == "unlink" &&
                landing.starts_with((roll / "").string()) && landing.ends_with("/2.replacement"))
                swapIn(backup, job);
        });
        beforeRead = [&](int fd) {
            if (c.moment == Moment::whileACardFileIsHashed && pathOf(fd).ends_with("/card/AUDIO/A0001.WAV"))
                swapIn(backup, job);
        };
        FileHandle lock = job.acquire(roots);
        auto p = params(true);
        p.job = job;
        const Error error = thrownError([&] { Engine::offloadCard(p); });
        beforeRead = [](int) {};
        lock = FileHandle();
        expectNothingOnTheLookAlike(error, backup, "Backup SSD", job);
    }
}

// Fails the write of the card's roll record: the run stops between claiming its roll folders and
// recording them.
int noRoomForTheRollRecord(const char* path, int flags, mode_t mode) {
    if ((flags & O_CREAT) && std::string_view(path).find("/card-0/.roll.json") != std::string_view::npos) {
        errno = ENOSPC;
        return -1;
    }
    return realCalls().open(path, flags, mode);
}

// A card stopped between claiming its roll folders and recording them leaves this job's marker
// and empty staging folder in each, which the next attempt takes up again. A look-alike put at a
// destination's path once the destinations are held gets nothing: the stopped claim is judged and
// emptied on the drive held.
TEST_F(LookAlikeDrive, AStoppedClaimIsTakenUpOnTheDriveHeldNotOnALookAlike) {
    fillCard(2, 200000);
    for (const bool backupGoes : {false, true}) {
        SCOPED_TRACE(backupGoes ? "backup" : "primary");
        startOver();
        const fs::path drive = backupGoes ? backup : primary;
        const OffloadJob job = makeJob(true);
        {
            ScopedSysCalls calls;
            calls->open = noRoomForTheRollRecord;
            FileHandle lock = job.acquire(roots);
            auto p = params(true);
            p.job = job;
            EXPECT_EQ(thrownError([&] { Engine::offloadCard(p); }).errnum(), ENOSPC);
        }
        ASSERT_FALSE(fs::exists(job.cardDirectory(card) / "roll.json"));
        for (const auto& each : {primary, backup}) {
            const fs::path roll = each / "Day 1" / "A001";
            ASSERT_TRUE(fs::is_regular_file(roll / job.markerName())) << roll;
            ASSERT_TRUE(fs::is_empty(roll / job.stageName())) << roll;
        }

        ScopedSysCalls calls;
        // The roll's name is tried on the primary held, both destinations held by then.
        watch(calls, drive, [&](const char* call, const std::string& landing, int) {
            if (std::string_view(call) == "mkdirat" && landing == (primary / "Day 1" / "A001").string())
                swapIn(drive, job);
        });
        FileHandle lock = job.acquire(roots);
        auto p = params(true);
        p.job = job;
        const Error error = thrownError([&] { Engine::offloadCard(p); });
        lock = FileHandle();
        // Judged on the drive held, the stopped claim was taken up and recorded there.
        EXPECT_TRUE(fs::exists(job.cardDirectory(card) / "roll.json"));
        expectNothingOnTheLookAlike(error, drive, backupGoes ? "Backup SSD" : "Primary SSD", job);
        EXPECT_FALSE(fs::exists(primary / "Day 1" / "A001_2")) << "the stopped claim was taken up, not passed over";
    }
}

// The hook of the seam below: told each path a held folder's check looks up.
std::function<void(const char* path)> beforeStat;

int watchedStat(const char* path, struct stat* info) {
    if (beforeStat) beforeStat(path);
    return realCalls().stat(path, info);
}

// A destination's drive swapped for a look-alike, or unmounted, once the card's first file has
// landed and before the next is copied: the run ends as that drive gone before it copies another
// file of the card, on either drive, and nothing lands on what took the drive's place.
TEST_F(LookAlikeDrive, ADriveSwappedOnceACardsFirstFileHasLandedTakesNoFileMore) {
    struct Case {
        const char* name;
        bool backupGoes;
        bool unmounted;  // an empty folder at its path, not a look-alike
    };
    const Case cases[] = {
        {"the primary swapped", false, false},
        {"the backup swapped", true, false},
        {"the primary unmounted", false, true},
        {"the backup unmounted", true, true},
    };
    // Each file goes alone, a check before each: runs of small files would go as one group.
    writeFile(card / "CLIP/C0001.MOV", randomBytes(200000, 81));
    writeFile(card / "CLIP/C0002.MOV", randomBytes(33 << 20, 82));
    writeFile(card / "CLIP/C0003.MOV", randomBytes(200000, 83));
    const fs::path first = fs::path("Day 1") / "A001" / "CLIP" / "C0001.MOV";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        const fs::path drive = c.backupGoes ? backup : primary;
        const OffloadJob job = makeJob(true);

        std::mutex readMutex;
        std::set<std::string> cardFilesRead;
        // Once the first file is on both drives under its name: the drive goes.
        const auto loseOnceTheFirstHasLanded = [&] {
            if (swapped) return;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!(fs::exists(primary / first) && fs::exists(backup / first)) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!c.unmounted) return swapIn(drive, job);
            swapped = true;
            fs::rename(drive, lost(drive));
            fs::create_directories(drive);
            drives.unplug(drive);
            lookAlike = treeOf(drive);
        };
        ScopedSysCalls calls;
        watch(calls, drive, [](const char*, const std::string&, int) {});
        calls->stat = watchedStat;
        beforeRead = [&](int fd) {
            const std::string path = pathOf(fd);
            if (!path.starts_with((card / "").string())) return;
            {
                const std::lock_guard lock(readMutex);
                cardFilesRead.insert(fs::path(path).filename().string());
            }
            // Without a check before each file, the drive still goes before the second is copied.
            if (path.ends_with("C0002.MOV")) loseOnceTheFirstHasLanded();
        };
        // The check before the second file (the card's first file has been read by then).
        beforeStat = [&](const char*) {
            bool firstRead = false;
            {
                const std::lock_guard lock(readMutex);
                firstRead = cardFilesRead.contains("C0001.MOV");
            }
            if (firstRead) loseOnceTheFirstHasLanded();
        };
        std::vector<std::string> handedOver;
        FileHandle lock = job.acquire(roots);
        auto p = params(true);
        p.job = job;
        p.onFileLanded = [&](const Engine::CopiedFileRecord& record) { handedOver.push_back(record.entry.relativePath); };
        const Error error = thrownError([&] { Engine::offloadCard(p); });
        beforeStat = nullptr;
        beforeRead = [](int) {};
        calls->stat = realCalls().stat;
        lock = FileHandle();

        EXPECT_EQ(cardFilesRead, std::set<std::string>{"C0001.MOV"}) << "no file of the card read after the first";
        EXPECT_EQ(handedOver, std::vector<std::string>{"CLIP/C0001.MOV"});
        for (const fs::path& real : {lost(drive), c.backupGoes ? primary : backup})
            EXPECT_EQ(mediaBelow(real / "Day 1" / "A001"), std::vector<std::string>{"CLIP/C0001.MOV"}) << real;
        expectNothingOnTheLookAlike(error, drive, c.backupGoes ? "Backup SSD" : "Primary SSD", job);
    }
}

}  // namespace
