// A destination drive lost part-way through a card, as a lazy unmount leaves it: the path now
// names an empty folder (the mount point) while the copies in flight went with the drive. The run
// ends in a sentence that names the drive, the roll and a card file, and makes nothing in the
// empty folder, which lies on another disk.
#include "offload/CardOffload.h"
#include "platform/core/Error.h"
#include "platform/fs/FileHandle.h"
#include "support/CardOffloadFixture.h"
#include "support/SysCallSeam.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <functional>
#include <regex>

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

class DestinationLoss : public CardOffloadFixture {
protected:
    fs::path lostDrive = folder / "primary (lost)";
    fs::path roll() const { return primary / "Day 1" / "A001"; }

    // The drive goes; an empty folder stands where it was mounted.
    void loseThePrimary() {
        fs::rename(primary, lostDrive);
        fs::create_directories(primary);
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
    struct Case {
        const char* name;
        std::size_t files;
        std::size_t size;
        bool readBack;
        bool journal;
        When when;
        std::string sentence;  // the message's start: the step and the file
    };
    const std::vector<Case> cases = {
        {"read back", 1, 10 << 20, true, true, When::midCopy, "Read-back failed for CLIP/C0000.MOV"},
        {"renamed", 1, 10 << 20, false, false, When::midCopy, "Rename failed for CLIP/C0000.MOV"},
        {"renamed in a group", 6, 200000, false, true, When::midCopy, "Rename failed for CLIP/C0000.MOV"},
        {"later files of a group, no journal", 4, 200000, true, false, When::betweenFiles,
         "Read-back failed for CLIP/C0000.MOV"},
        {"later files of a group", 4, 200000, true, true, When::betweenFiles, "Read-back failed for CLIP/C0000.MOV"},
        {"the manifest", 2, 200000, true, true, When::beforeTheManifest, "Write failed for ascmhl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(card);
        fs::remove_all(primary);
        fs::remove_all(lostDrive);
        fs::remove_all(storage);
        fs::create_directories(primary);
        fillCard(c.files, c.size);

        auto p = params(false);
        p.settings.verifyReadBack = c.readBack;
        std::optional<OffloadJob> job;
        FileHandle lock;
        if (c.journal) {
            job = makeJob(false);
            lock = job->acquire();
            p.job = job;
        }
        ScopedSysCalls calls;
        bool lost = false;
        const auto lose = [&] {
            if (!std::exchange(lost, true)) loseThePrimary();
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
        ASSERT_TRUE(lost);
        EXPECT_EQ(error.message(), c.sentence + " on Primary SSD at " + roll().string() +
                                       ": the destination went away (disconnected or unmounted).");
        EXPECT_EQ(error.errnum(), ENOENT);
        EXPECT_EQ(error.path(), roll().string()) << "the run tells which destination refused";
        // Nothing is made where the drive was mounted: that folder lies on another disk.
        EXPECT_TRUE(fs::is_empty(primary)) << fs::begin(fs::recursive_directory_iterator(primary))->path();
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

}  // namespace
