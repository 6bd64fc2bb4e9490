#include <gtest/gtest.h>

#include "JournalFixture.h"
#include "platform/fs/FileContents.h"
#include "support/SysCallSeam.h"

#include <cerrno>
#include <map>

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::testing;

namespace {

// Which paths were flushed, in order, seen through the system-call seam.
std::map<int, std::string> openPaths;
std::vector<std::string> flushed;
std::string refusedSuffix;

int recordingOpen(const char* path, int flags, mode_t mode) {
    if (!refusedSuffix.empty() && std::string_view(path).ends_with(refusedSuffix)) {
        errno = ENOSPC;
        return -1;
    }
    const int fd = FileSystem::defaultSysCalls().open(path, flags, mode);
    if (fd >= 0) openPaths[fd] = path;
    return fd;
}

int recordingFsync(int fd) {
    flushed.push_back(openPaths[fd]);
    return FileSystem::defaultSysCalls().fsync(fd);
}

}  // namespace

class JournalDurability : public JournalFixture {
protected:
    ScopedSysCalls seam;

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
    job.recordRoll({.source = urlOf(card), .primary = urlOf(roll), .entries = entries});
    const fs::path cardFolder = job.cardDirectory(urlOf(card));

    const auto recorder = job.checksumRecorder(urlOf(card), 0, "A001.MXF");
    OffloadEngine::copyAndVerifyFile({.entry = entries[0],
                                      .primaryRoot = roll,
                                      .stagingPath = job.stageName() + "/0.partial",
                                      .beforeCommit = [&](const std::string& sha256) {
                                          flushed.clear();
                                          recorder(sha256);
                                          // The record's bytes, then its name in the card's journal folder.
                                          ASSERT_EQ(flushed.size(), 2u);
                                          EXPECT_TRUE(fs::path(flushed[0]).filename().string().starts_with(".0.sha256."));
                                          EXPECT_EQ(fs::path(flushed[1]), cardFolder);
                                          EXPECT_FALSE(fs::exists(roll / "A001.MXF"));
                                      }});
    EXPECT_TRUE(fs::exists(roll / "A001.MXF"));
    EXPECT_EQ(FileSystem::readContents(cardFolder / "0.sha256").size(), 64u);
}

TEST_F(JournalDurability, CreationThatCannotWriteTheRecordIsNeverOffered) {
    refusedSuffix = ".tmp";
    EXPECT_EQ(thrownError([&] { makeJob(); }).errnum(), ENOSPC);
    ASSERT_TRUE(fs::exists(storage));
    ASSERT_EQ(std::distance(fs::directory_iterator(storage), fs::directory_iterator()), 1);
    const fs::path jobFolder = fs::directory_iterator(storage)->path();
    EXPECT_TRUE(fs::is_empty(jobFolder));
    EXPECT_TRUE(OffloadJob::pending(urlOf(storage)).empty());

    // The folders made for the journal were flushed into their parents.
    refusedSuffix.clear();
    flushed.clear();
    const OffloadJob job = makeJob();
    EXPECT_NE(std::find(flushed.begin(), flushed.end(), storage.string()), flushed.end());
    EXPECT_NE(std::find(flushed.begin(), flushed.end(), (storage / job.id.text()).string()), flushed.end());
}
