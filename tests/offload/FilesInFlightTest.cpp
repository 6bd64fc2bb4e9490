// Files of a card overlap: the next is copied while earlier ones read back and get their final
// names. Whatever finishes first, the caller hears of the files in card order.
#include "offload/CardOffload.h"
#include "support/CardOffloadFixture.h"
#include "support/SysCallSeam.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

std::string slowFolder;  // read-backs of copies in this card folder wait for a later file to land
std::string slowStaging;  // or under this journal staging name
std::string laterFolders;  // the folders after the slow one
std::mutex renamesMutex;
std::condition_variable renamesChanged;
std::vector<std::string> renamed;  // final names' folders in the order they were given

bool laterLanded() {
    return std::any_of(renamed.begin(), renamed.end(),
                       [](const std::string& folder) { return laterFolders.find(folder) != std::string::npos; });
}

int slowReadBackOpen(const char* path, int flags, mode_t mode) {
    const std::string text = path;
    const bool readBack = (flags & O_ACCMODE) == O_RDONLY && (text.find(".orvane-partial") != std::string::npos ||
                                                              text.find(".partial") != std::string::npos);
    if (readBack && !laterFolders.empty() &&
        (text.find("/" + slowFolder + "/") != std::string::npos || text.ends_with(slowStaging))) {
        // Bounded, so that a run that copies one file at a time fails the test instead of hanging.
        std::unique_lock lock(renamesMutex);
        renamesChanged.wait_for(lock, std::chrono::seconds(10), laterLanded);
    }
    return FileSystem::defaultSysCalls().open(path, flags, mode);
}

int recordedRename(const char* from, const char* to) {
    {
        std::lock_guard lock(renamesMutex);
        renamed.push_back(fs::path(to).parent_path().filename().string());
    }
    renamesChanged.notify_all();
    return FileSystem::defaultSysCalls().renameNoReplace(from, to);
}

}  // namespace

TEST_F(CardOffloadFixture, LaterFilesFinishingFirstAreStillReportedInCardOrder) {
    // One small file per folder, so that a staging name tells which file it is.
    const std::vector<std::string> folders = {"A", "B", "C", "D", "E"};
    for (std::size_t i = 0; i < folders.size(); ++i)
        writeFile(card / folders[i] / ("C00" + std::to_string(i) + ".MOV"), randomBytes(3000 + i, i));
    struct Case {
        std::string name;
        std::string slow;
        bool journal;
        bool withBackup;
    };
    const std::vector<Case> cases = {
        {"first file slow, journaled, two drives", "A", true, true},
        {"first file slow, no journal, one drive", "A", false, false},
        {"middle file slow, no journal, two drives", "C", false, true},
        {"last file slow, journaled, one drive", "E", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(primary);
        fs::remove_all(backup);
        fs::create_directories(primary);
        fs::create_directories(backup);
        slowFolder = c.slow;
        const auto slowIndex = std::find(folders.begin(), folders.end(), c.slow) - folders.begin();
        slowStaging = "/" + std::to_string(slowIndex) + ".partial";
        laterFolders.clear();
        for (auto it = folders.begin() + slowIndex + 1; it != folders.end(); ++it) laterFolders += *it;
        renamed.clear();
        auto p = params(c.withBackup);
        if (c.journal) p.job = makeJob(c.withBackup);
        OffloadLog log;
        log.attach(p);
        std::optional<FileHandle> lock;
        if (p.job) lock = p.job->acquire();
        Engine::OffloadResult result;
        {
            ScopedSysCalls seam;
            seam->open = slowReadBackOpen;
            seam->renameNoReplace = recordedRename;
            result = Engine::offloadCard(p);
        }
        ASSERT_EQ(result.records.size(), folders.size());
        std::vector<std::string> recordOrder, videoOrder, fileEvents;
        for (const auto& r : result.records) recordOrder.push_back(r.entry.relativePath.substr(0, 1));
        for (const auto& v : log.videos) videoOrder.push_back(v.entry.relativePath.substr(0, 1));
        for (const auto& e : log.events)
            if (e.currentFile.find('/') != std::string::npos && (fileEvents.empty() || fileEvents.back() != e.currentFile.substr(0, 1)))
                fileEvents.push_back(e.currentFile.substr(0, 1));
        EXPECT_EQ(recordOrder, folders);
        EXPECT_EQ(videoOrder, folders);
        EXPECT_EQ(fileEvents, folders);
        EXPECT_EQ(log.videoLanded, std::vector<bool>(folders.size(), true));
        for (std::size_t i = 1; i < log.events.size(); ++i)
            EXPECT_GE(log.events[i].filesCopied, log.events[i - 1].filesCopied);
        if (c.slow != folders.back()) {
            // The slow file really was overtaken: some later file got its final name first.
            const auto slowAt = std::find(renamed.begin(), renamed.end(), c.slow) - renamed.begin();
            EXPECT_GT(slowAt, 0) << "no later file finished before the slow one";
        }
        EXPECT_TRUE(result.safeToFormat || !c.withBackup) << result.safeToFormatReason;
        expectRollMatchesCard(result.primaryRoot, card, true);
    }
}

namespace {

// The failing file's staging file on the backup drive, as a journaled run names it.
constexpr const char* failingStaging = "/3.partial";

bool isFailingBackupStaging(const std::string& path) {
    return path.find("/backup/") != std::string::npos && path.ends_with(failingStaging);
}

std::string pathOfDescriptor(int fd) {
    std::error_code ignored;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored).string();
}

int refusedStagingOpen(const char* path, int flags, mode_t mode) {
    if ((flags & O_CREAT) && isFailingBackupStaging(seenPath(path))) {
        errno = EACCES;
        return -1;
    }
    return FileSystem::defaultSysCalls().open(path, flags, mode);
}

int failingStagingFlush(int fd) {
    if (isFailingBackupStaging(pathOfDescriptor(fd))) {
        errno = EIO;
        return -1;
    }
    return FileSystem::defaultSysCalls().fsync(fd);
}

int failingFinalRename(const char* from, const char* to) {
    if (const std::string seen = seenPath(to); seen.find("/backup/") != std::string::npos && seen.ends_with("/F3.MOV")) {
        errno = EIO;
        return -1;
    }
    return FileSystem::defaultSysCalls().renameNoReplace(from, to);
}

}  // namespace

// Small files are copied, flushed and named in groups. A file of a group that fails at any of these
// steps ends the run in its own error, after the files before it have landed and been handed over,
// as if each file had gone alone; the same job then resumes to the end.
TEST_F(CardOffloadFixture, FailureInsideAGroupOfSmallFilesLandsTheFilesBeforeIt) {
    for (int i = 0; i < 6; ++i) writeFile(card / "C" / ("F" + std::to_string(i) + ".MOV"), randomBytes(2000 + i, 50 + i));
    struct Case {
        std::string step;
        void (*fault)(FileSystem::SysCalls&);
        int errnum;
        std::string message;  // the start of it; empty: not checked
        bool recordedChecksum;  // the failing file's checksum went on record before the failure
    };
    const std::vector<Case> cases = {
        {"copy", [](FileSystem::SysCalls& c) { c.open = refusedStagingOpen; }, EACCES,
         "Failed to open backup destination for C/F3.MOV.", false},
        {"flush", [](FileSystem::SysCalls& c) { c.fsync = failingStagingFlush; }, EIO,
         "Flush failed for C/F3.MOV on Backup SSD at ", false},
        {"name", [](FileSystem::SysCalls& c) { c.renameNoReplace = failingFinalRename; }, EIO, "", true},
    };
    const std::vector<std::string> before = {"C/F0.MOV", "C/F1.MOV", "C/F2.MOV"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        fs::remove_all(primary);
        fs::remove_all(backup);
        fs::remove_all(storage);
        fs::create_directories(primary);
        fs::create_directories(backup);
        auto p = params();
        p.job = makeJob();
        const auto lock = p.job->acquire();
        OffloadLog log;
        log.attach(p);
        Error error("", 0, "");
        {
            ScopedSysCalls seam;
            c.fault(*seam.operator->());
            error = thrownError([&] { (void)Engine::offloadCard(p); });
        }
        EXPECT_EQ(error.errnum(), c.errnum) << error.message();
        EXPECT_TRUE(error.message().starts_with(c.message)) << error.message();

        std::vector<std::string> videos, fileEvents;
        for (const auto& v : log.videos) videos.push_back(v.entry.relativePath);
        for (const auto& e : log.events)
            if (fileEvents.empty() || fileEvents.back() != e.currentFile) fileEvents.push_back(e.currentFile);
        EXPECT_EQ(videos, before);
        EXPECT_EQ(log.videoLanded, std::vector<bool>(before.size(), true));
        if (c.step != "name") {
            // Nothing after the failing file was heard of or put on record.
            EXPECT_EQ(fileEvents, (std::vector<std::string>{"C/F0.MOV", "C/F1.MOV", "C/F2.MOV", "C/F3.MOV"}));
            EXPECT_FALSE(p.job->recordedChecksum(card, 4, "C/F4.MOV").has_value());
        }
        EXPECT_EQ(p.job->recordedChecksum(card, 3, "C/F3.MOV").has_value(), c.recordedChecksum);
        for (const auto& roll : {primary / "Day 1" / "A001", backup / "Day 1" / "A001"}) {
            expectRollMatchesCard(roll, card, false);
            EXPECT_EQ(leftoverStaging(roll), std::vector<std::string>{});
            for (const auto& name : before) EXPECT_TRUE(fs::is_regular_file(roll / name)) << name;
        }
        EXPECT_FALSE(fs::exists(backup / "Day 1" / "A001" / "C/F3.MOV"));

        const auto result = Engine::offloadCard(p);
        EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
        expectRollMatchesCard(result.primaryRoot, card, true);
        expectRollMatchesCard(*result.backupRoot, card, true);
    }
}

namespace {

std::mutex overlapMutex;
std::condition_variable overlapChanged;
bool secondSourceOpened = false;
bool firstFlushWaited = false;  // the first copy's flush saw the next file's source opened
bool firstFlushFails = false;

int recordingSourceOpen(const char* path, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) == O_RDONLY && std::string(path).ends_with("/B/C001.MOV")) {
        std::lock_guard lock(overlapMutex);
        secondSourceOpened = true;
        overlapChanged.notify_all();
    }
    return FileSystem::defaultSysCalls().open(path, flags, mode);
}

// The first file's flush holds until the next file's copy has begun (bounded, so that a run that
// waits for each flush before the next copy fails instead of hanging), then succeeds or fails.
int heldFirstFlush(int fd) {
    const std::string path = pathOfDescriptor(fd);
    if (path.find("/A/") != std::string::npos && path.ends_with(".orvane-partial")) {
        std::unique_lock lock(overlapMutex);
        firstFlushWaited = overlapChanged.wait_for(lock, std::chrono::seconds(5), [] { return secondSourceOpened; });
        if (firstFlushFails) {
            errno = EIO;
            return -1;
        }
    }
    return FileSystem::defaultSysCalls().fsync(fd);
}

}  // namespace

// A file is copied while the one before it flushes, yet the caller hears of it as if the files went
// one at a time: every event tells the average speed since the start, every chunk event
// follows its own file's event, and when that flush fails nothing of the next file is heard of or left.
TEST_F(CardOffloadFixture, AFileIsCopiedWhileTheOneBeforeItFlushes) {
    // Each file alone: a big one, a smaller one between big ones (files below the big size go
    // in groups only in runs).
    const std::vector<std::string> names = {"A/C000.MOV", "B/C001.MOV", "C/C002.MOV"};
    const std::vector<std::size_t> sizes = {32u << 20, (2u << 20) + 4096, (32u << 20) + 8192};
    for (std::size_t i = 0; i < names.size(); ++i) writeFile(card / names[i], randomBytes(sizes[i], i));
    const auto chunks = [](std::size_t size) {
        const auto chunk = static_cast<std::size_t>(Engine::chunkBytes);
        return (size + chunk - 1) / chunk;
    };
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the first flush fails" : "every flush succeeds");
        fs::remove_all(primary);
        fs::remove_all(backup);
        secondSourceOpened = firstFlushWaited = false;
        firstFlushFails = fails;
        auto p = params();
        OffloadLog log;
        log.attach(p);
        Engine::OffloadResult result;
        Error error("", 0, "");
        {
            ScopedSysCalls seam;
            seam->open = recordingSourceOpen;
            seam->fsync = heldFirstFlush;
            if (fails)
                error = thrownError([&] { (void)Engine::offloadCard(p); });
            else
                result = Engine::offloadCard(p);
        }
        EXPECT_TRUE(firstFlushWaited) << "the next file was not copied while the first one flushed";
        if (fails) {
            EXPECT_EQ(error.errnum(), EIO) << error.message();
            std::vector<std::string> heard;
            for (const auto& e : log.events) heard.push_back(e.currentFile);
            EXPECT_EQ(heard, std::vector<std::string>(1 + chunks(sizes[0]), names[0]));  // its file event and chunks
            EXPECT_TRUE(log.videos.empty());
            for (const auto& drive : {primary, backup}) {
                EXPECT_EQ(leftoverStaging(drive), std::vector<std::string>{});
                for (const auto& name : names) EXPECT_FALSE(fs::exists(drive / "Day 1" / "A001" / name)) << name;
            }
            continue;
        }
        ASSERT_EQ(result.records.size(), names.size());
        std::size_t at = 0;
        std::int64_t running = 0;
        for (std::size_t k = 0; k + 1 < log.events.size(); ++k) expectAverageSinceTheStart(log, k);
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            ASSERT_LT(at, log.events.size());
            EXPECT_EQ(log.events[at].currentFile, names[i]);
            EXPECT_EQ(log.events[at].bytesCopied, running);
            ++at;
            const std::int64_t end = running + result.records[i].entry.size;
            while (running < end) {  // its chunks
                ASSERT_LT(at, log.events.size());
                EXPECT_EQ(log.events[at].currentFile, names[i]);
                running = std::min(end, running + Engine::chunkBytes);
                EXPECT_EQ(log.events[at++].bytesCopied, running);
            }
        }
        EXPECT_EQ(at + 1, log.events.size());
        EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
        expectRollMatchesCard(result.primaryRoot, card, true);
    }
}

namespace {

bool secondFlushBegun = false;
bool flushedTogether = false;

// The first file's flush holds until the second file's flush has begun (bounded, so that flushes
// taken one file at a time fail the test instead of hanging).
int heldUntilSecondFlush(int fd) {
    const std::string path = pathOfDescriptor(fd);
    if (path.ends_with(".orvane-partial")) {
        std::unique_lock lock(overlapMutex);
        if (path.find("/B/") != std::string::npos) {
            secondFlushBegun = true;
            overlapChanged.notify_all();
        } else if (path.find("/A/") != std::string::npos) {
            flushedTogether = overlapChanged.wait_for(lock, std::chrono::seconds(5), [] { return secondFlushBegun; });
        }
    }
    return FileSystem::defaultSysCalls().fsync(fd);
}

}  // namespace

// Files of a few mebibytes in a row are flushed together, as small ones are, and still land whole
// and in card order.
TEST_F(CardOffloadFixture, ARunOfMidSizeFilesIsFlushedTogether) {
    const std::vector<std::string> names = {"A/C000.MOV", "B/C001.MOV", "C/C002.MOV"};
    for (std::size_t i = 0; i < names.size(); ++i) writeFile(card / names[i], randomBytes((3u << 20) + 4096 * i, i));
    secondFlushBegun = flushedTogether = false;
    Engine::OffloadResult result;
    {
        ScopedSysCalls seam;
        seam->fsync = heldUntilSecondFlush;
        result = Engine::offloadCard(params());
    }
    EXPECT_TRUE(flushedTogether) << "the second file's flush began only after the first one's";
    ASSERT_EQ(result.records.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(result.records[i].entry.relativePath, names[i]);
    EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
    expectRollMatchesCard(result.primaryRoot, card, true);
}
