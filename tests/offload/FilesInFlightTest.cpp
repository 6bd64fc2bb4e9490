// Files of a card overlap: the next is copied while earlier ones read back and get their final
// names. Whatever finishes first, the caller hears of the files in card order.
#include "offload/CardOffload.h"
#include "support/CardOffloadFixture.h"
#include "support/SysCallSeam.h"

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
