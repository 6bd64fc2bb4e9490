// A backup drive that fills up part-way: the run ends in the drive's error with nothing
// half-written under a final name, and once space is freed the same job resumes to the end.
#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "platform/core/Error.h"
#include "support/CardOffloadFixture.h"
#include "support/ScopedTmpfs.h"
#include "support/SysCallSeam.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

class CardOffloadDiskFull : public CardOffloadFixture {
protected:
    void fillCard(std::size_t files, std::size_t size) {
        for (std::size_t i = 0; i < files; ++i)
            writeFile(card / ("CLIP/C000" + std::to_string(i) + ".MOV"), randomBytes(size, 40 + i));
    }

    // Runs until the backup drive is full, checks what is left, frees space, resumes.
    void fillUpThenResume(const fs::path& backupDrive, const std::function<void()>& freeSpace) {
        const std::size_t cardFiles = Engine::scanCard(card).size();
        const OffloadJob job = OffloadJob::create({.name = "Day 1",
                                                   .cards = {card},
                                                   .primary = primary,
                                                   .backup = backupDrive,
                                                   .storage = storage});
        auto lock = job.acquire();
        auto p = params();
        p.backupDestination = backupDrive;
        p.job = job;

        OffloadLog log;
        const Error error = thrownError([&] { Engine::offloadCard(log.attach(p)); });
        EXPECT_EQ(error.errnum(), ENOSPC) << error.message();
        EXPECT_TRUE(error.message().starts_with("Write failed for CLIP/C000")) << error.message();
        // Some files landed before the drive filled, and not all of them.
        EXPECT_GT(log.videos.size(), 0u);
        EXPECT_LT(log.videos.size(), cardFiles);
        const fs::path primaryRoll = primary / "Day 1" / "A001";
        const fs::path backupRoll = backupDrive / "Day 1" / "A001";
        for (const auto& roll : {primaryRoll, backupRoll}) {
            expectRollMatchesCard(roll, card, false);
            EXPECT_EQ(leftoverStaging(roll), std::vector<std::string>{});
            EXPECT_FALSE(fs::exists(roll / "ascmhl"));
        }

        freeSpace();
        const auto result = Engine::offloadCard(p);
        EXPECT_EQ(result.primaryRoot, primaryRoll);
        EXPECT_EQ(result.backupRoot, backupRoll);
        EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
        for (const auto& roll : {primaryRoll, backupRoll}) {
            expectRollMatchesCard(roll, card, true);
            EXPECT_EQ(leftoverStaging(roll), std::vector<std::string>{});
            EXPECT_EQ(ASCMHLWriter::verifyHistory(roll).verifiedCount, static_cast<int>(cardFiles));
        }
    }
};

// Writes to files on the backup drive draw from this many bytes; then the drive is full.
std::atomic<long long> backupSpace = LLONG_MAX;

bool onBackup(int fd) {
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 && std::string(target, static_cast<std::size_t>(n)).find("/backup/") != std::string::npos;
}

ssize_t limitedWrite(int fd, const void* buffer, std::size_t count) {
    if (onBackup(fd)) {
        const long long left = backupSpace.fetch_sub(static_cast<long long>(count));
        if (left <= 0) {
            errno = ENOSPC;
            return -1;
        }
        // The last bit of space takes a short write, as a real drive does.
        count = std::min<std::size_t>(count, static_cast<std::size_t>(left));
    }
    return FileSystem::defaultSysCalls().write(fd, buffer, count);
}

}  // namespace

TEST_F(CardOffloadDiskFull, ThroughTheSystemCallSeam) {
    fillCard(4, 300000);
    ScopedSysCalls calls;
    backupSpace = 700000;
    calls->write = limitedWrite;
    fillUpThenResume(backup, [] { backupSpace = LLONG_MAX; });
}

TEST_F(CardOffloadDiskFull, OnASmallMountedFileSystem) {
    // 5 MiB, of which a 3 MiB filler takes most; the four 700 KB clips fit only once it is gone.
    const fs::path drive = folder / "backup" / "small";
    ScopedTmpfs tmpfs(drive, "size=5m,mode=0755");
    if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(tmpfs.error());
    fillCard(4, 700000);
    writeFile(drive / "filler", randomBytes(3 * 1048576, 9));
    fillUpThenResume(drive, [&] { fs::remove(drive / "filler"); });
}
