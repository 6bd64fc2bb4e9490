/*
 * Checks that the offload journal forces its checksum records to disk before a copied file takes
 * its final name, and that a job's record is durable before the job is listed. The system-call
 * seam sends open, fsync and rename through local hooks: the open hooks map each new descriptor to
 * its path, so a later fsync can be logged by name. One open hook can also refuse paths ending in
 * a chosen suffix with ENOSPC to stand in for a full disk. The thread-safe hooks log flushes and
 * renames into one ordered list under a mutex, so a group copied on several threads can be checked
 * for order. SetUp resets all shared state and installs the single-thread hooks before each test.
 */
#include <gtest/gtest.h>

#include "JournalFixture.h"
#include "offload/CardOffload.h"
#include "platform/fs/FileContents.h"
#include "support/SysCallSeam.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::testing;

namespace {

// Which paths were flushed, in order, seen through the system-call seam.
std::map<int, std::string> openPaths;
// Filled by recordingFsync in fsync order; tests clear it just before the step they examine so
// that earlier flushes do not count.
std::vector<std::string> flushed;
// When non-empty, any open whose path ends with this suffix fails with ENOSPC before the real
// call, so no file is created.
std::string refusedSuffix;

int recordingOpen(const char* path, int flags, mode_t mode) {
    if (!refusedSuffix.empty() && std::string_view(path).ends_with(refusedSuffix)) {
        errno = ENOSPC;
        return -1;
    }
    const int fd = FileSystem::defaultSysCalls().open(path, flags, mode);
    // Descriptor numbers are reused after close, so a later open overwrites the entry; the map
    // holds only the latest path for each number.
    if (fd >= 0) openPaths[fd] = seenPath(path);
    return fd;
}

int recordingFsync(int fd) {
    // The path is logged before the real fsync runs, so a flush that fails still appears in the
    // list.
    flushed.push_back(openPaths[fd]);
    return FileSystem::defaultSysCalls().fsync(fd);
}

// The same from many threads at once: flushes and final names in the order they happened.
std::mutex steps;
// Holds entries such as "flush <path>" and "name <path>" in the order the threads finished them,
// guarded by steps.
std::vector<std::string> happened;

int openFromAnyThread(const char* path, int flags, mode_t mode) {
    // The real open runs outside the lock so threads do not wait on each other's I/O; only the map
    // update is guarded.
    const int fd = FileSystem::defaultSysCalls().open(path, flags, mode);
    const std::lock_guard lock(steps);
    if (fd >= 0) openPaths[fd] = seenPath(path);
    return fd;
}

int fsyncFromAnyThread(int fd) {
    // The flush runs first and is logged under the lock afterwards, so the log order is the order
    // in which flushes completed.
    const int result = FileSystem::defaultSysCalls().fsync(fd);
    const std::lock_guard lock(steps);
    happened.push_back("flush " + openPaths[fd]);
    return result;
}

int nameFromAnyThread(const char* from, const char* to) {
    // The target name is logged whether or not the rename succeeded.
    const int result = FileSystem::defaultSysCalls().renameNoReplace(from, to);
    const std::lock_guard lock(steps);
    happened.push_back("name " + seenPath(to));
    return result;
}

}  // namespace

class JournalDurability : public JournalFixture {
protected:
    ScopedSysCalls seam;

    // The recording state lives at namespace scope, so it must be cleared here or it would carry
    // over from the previous test.
    void SetUp() override {
        JournalFixture::SetUp();
        openPaths.clear();
        flushed.clear();
        refusedSuffix.clear();
        seam->open = recordingOpen;
        seam->fsync = recordingFsync;
    }
};

TEST_F(JournalDurability, ChecksumRecordIsOnDiskBeforeTheFileIsCommitted) {
    writeFile(card / "A001.MXF", randomBytes(5000, 9));
    const auto entries = OffloadEngine::scanCard(card);
    const OffloadJob job = makeJob(false);
    const fs::path roll = primary / "Day_1" / "card";
    fs::create_directories(roll);
    job.recordRoll({.source = card, .primary = roll, .entries = entries});
    const fs::path cardFolder = job.cardDirectory(card);

    const auto recorder = job.checksumRecorder(card, 0, "A001.MXF");
    OffloadEngine::copyAndVerifyFile({.entry = entries[0],
                                      .primaryRoot = roll,
                                      .stagingPath = job.stageName() + "/0.partial",
                                      .beforeCommit = [&](const std::string& sha256) {
                                          // Cleared inside beforeCommit so that only the flushes
                                          // made by the recorder are counted.
                                          flushed.clear();
                                          recorder(sha256);
                                          // The record's bytes, then its name in the card's journal folder.
                                          ASSERT_EQ(flushed.size(), 2u);
                                          // The record is first written under a hidden temporary
                                          // name, and that file is flushed. Then the card's
                                          // journal folder is flushed so the record's final name
                                          // is durable, all before the copy is renamed into the
                                          // roll.
                                          EXPECT_TRUE(fs::path(flushed[0]).filename().string().starts_with(".0.sha256."));
                                          EXPECT_EQ(fs::path(flushed[1]), cardFolder);
                                          EXPECT_FALSE(fs::exists(roll / "A001.MXF"));
                                      }});
    EXPECT_TRUE(fs::exists(roll / "A001.MXF"));
    EXPECT_EQ(FileSystem::readContents(cardFolder / "0.sha256").size(), 64u);
}

TEST_F(JournalDurability, CreationThatCannotWriteTheRecordIsNeverOffered) {
    // Refusing every ".tmp" open makes writing the job's record fail, so the creation must throw
    // ENOSPC and leave nothing behind.
    refusedSuffix = ".tmp";
    EXPECT_EQ(thrownError([&] { makeJob(); }).errnum(), ENOSPC);
    ASSERT_TRUE(fs::exists(storage));
    EXPECT_TRUE(fs::is_empty(storage)) << "the journal folder, made under a staging name, is gone";
    EXPECT_TRUE(OffloadJob::pending(storage).empty());

    // The journal folder was flushed with its record in it, then the storage with its name.
    refusedSuffix.clear();
    flushed.clear();
    const OffloadJob job = makeJob();
    const auto staged = std::find_if(flushed.begin(), flushed.end(), [&](const std::string& path) {
        return fs::path(path).filename().string().starts_with("." + job.id.text() + ".");
    });
    ASSERT_NE(staged, flushed.end());
    // The search starts at the staged folder's flush, so the storage folder must be flushed after
    // it.
    EXPECT_NE(std::find(staged, flushed.end(), storage.string()), flushed.end());
}

// Small files copied as a group put their checksums on disk in one record and flush the journal
// folder once, before any of them takes its final name.
TEST_F(JournalDurability, GroupedFilesHaveTheirChecksumsOnDiskBeforeAnyTakesItsName) {
    constexpr int files = 5;
    for (int i = 0; i < files; ++i) writeFile(card / ("C" + std::to_string(i) + ".WAV"), randomBytes(3000 + i, 20 + i));
    happened.clear();
    // The thread-safe hooks replace the ones from SetUp because the grouped copy is logged from
    // several threads.
    seam->open = openFromAnyThread;
    seam->fsync = fsyncFromAnyThread;
    seam->renameNoReplace = nameFromAnyThread;
    const OffloadJob job = makeJob(false);
    const auto lock = job.acquire();
    const auto result = OffloadEngine::offloadCard(
        {.cardRoot = card, .cardName = "A001", .shootName = "Day 1", .primaryDestination = primary, .job = job});
    ASSERT_EQ(result.records.size(), static_cast<std::size_t>(files));

    const fs::path cardFolder = job.cardDirectory(card);
    // Returns the position of a step, or happened.size() when it never happened; the ASSERT_LT
    // below catches that case.
    const auto at = [](const std::string& step) {
        return std::find(happened.begin(), happened.end(), step) - happened.begin();
    };
    const auto recordFlushed = std::find_if(happened.begin(), happened.end(), [&](const std::string& step) {
        // ".0-4.sha256." is the temporary name of one record covering the files at indexes 0
        // through 4.
        return step.starts_with("flush " + (cardFolder / ".0-4.sha256.").string());
    });
    ASSERT_NE(recordFlushed, happened.end());
    // One record for the group, flushed once with its folder.
    EXPECT_EQ(std::count_if(happened.begin(), happened.end(),
                            [](const std::string& step) { return step.find(".sha256.") != std::string::npos; }),
              1);
    EXPECT_EQ(std::count(recordFlushed, happened.end(), "flush " + cardFolder.string()), 1);
    // Every rename into the roll must come after this single flush of the card's journal folder.
    const auto folderFlushed = std::find(recordFlushed, happened.end(), "flush " + cardFolder.string()) - happened.begin();
    for (int i = 0; i < files; ++i) {
        const std::string name = "C" + std::to_string(i) + ".WAV";
        SCOPED_TRACE(name);
        const auto named = at("name " + (result.primaryRoot / name).string());
        ASSERT_LT(named, static_cast<std::ptrdiff_t>(happened.size()));
        EXPECT_LT(folderFlushed, named);
        EXPECT_EQ(job.recordedChecksum(card, i, name), result.records[static_cast<std::size_t>(i)].sha256);
    }
    // With a shared record, no per-file record is written for the first file.
    EXPECT_FALSE(fs::exists(cardFolder / "0.sha256"));
}
