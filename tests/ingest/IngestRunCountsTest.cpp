// How a run that ends early speaks for itself: the files it counts as copied, the way it tells a
// stop, and the cards it still offloads when one of them cannot be read at the start.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ingest/IngestFixtures.h"
#include "ingest/IngestPipeline.h"
#include "support/SysCallSeam.h"
#include "support/ThrownError.h"

namespace orvane {
namespace {

using testing::standInClip;
using testing::TempFolder;
namespace fs = std::filesystem;

// Every record a run tells, in the order told.
struct TelemetryLog {
    std::mutex mutex;
    std::vector<IngestTelemetry> told;

    std::function<void(const IngestTelemetry&)> relay() {
        return [this](const IngestTelemetry& t) {
            std::lock_guard lock(mutex);
            told.push_back(t);
        };
    }
    std::optional<IngestTelemetry> last() {
        std::lock_guard lock(mutex);
        if (told.empty()) return std::nullopt;
        return told.back();
    }
};

// The files of a card that are in a roll under their own names, and their bytes.
struct InRoll {
    std::set<std::string> names;
    std::int64_t bytes = 0;
};
InRoll inRoll(const fs::path& roll, const fs::path& card) {
    InRoll found;
    for (const auto& item : fs::directory_iterator(card)) {
        const fs::path copy = roll / item.path().filename();
        if (!fs::is_regular_file(copy)) continue;
        found.names.insert(item.path().filename().string());
        found.bytes += static_cast<std::int64_t>(fs::file_size(copy));
    }
    return found;
}

// The file a descriptor is open on.
std::string openedPath(int fd) {
    std::error_code failure;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), failure).string();
}

// Reading a file of one of these sizes below this folder fails as a drive failing under it does.
std::string failingFolder;
std::vector<off_t> failingSizes;

ssize_t readFailingThere(int fd, void* buffer, std::size_t count) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 &&
        std::find(failingSizes.begin(), failingSizes.end(), info.st_size) != failingSizes.end() &&
        openedPath(fd).starts_with(failingFolder)) {
        errno = EIO;
        return -1;
    }
    return FileSystem::defaultSysCalls().read(fd, buffer, count);
}

class IngestRunCounts : public ::testing::Test {
protected:
    TempFolder folder;
    fs::path primary = folder / "primary";
    fs::path backup = folder / "backup";
    fs::path cardA = folder / "cards" / "A001";
    fs::path cardB = folder / "cards" / "B002";

    void SetUp() override {
        fs::create_directories(primary);
        fs::create_directories(backup);
    }

    testing::IngestRunInputs params(const std::vector<fs::path>& cards) {
        testing::IngestRunInputs p;
        p.request.cardRoots = cards;
        p.request.shootName = "Day 1";
        p.request.primaryDestination = primary;
        p.request.backupDestination = backup;
        p.request.thumbnailsDirectory = folder / "Thumbnails";
        p.seams.analyze = standInClip;
        return p;
    }
};

// A big file read back while the small files after it are named together: the big one's backup
// copy cannot be read, and neither can the second small one's. The run fails on the big file;
// the small files that were named count, and the one whose read-back failed, in neither roll,
// does not.
TEST_F(IngestRunCounts, AfterAFailureOnlyTheFilesInTheirRollsCount) {
    testing::writeFile(cardA / "A_big.bin", testing::randomBytes(33u << 20, 1));
    testing::writeFile(cardA / "B1.bin", testing::randomBytes(2001, 2));
    testing::writeFile(cardA / "B2.bin", testing::randomBytes(2002, 3));
    testing::writeFile(cardA / "B3.bin", testing::randomBytes(2003, 4));
    auto p = params({cardA});
    TelemetryLog log;
    p.relays.onTelemetry = log.relay();
    testing::ScopedSysCalls calls;
    failingFolder = fs::canonical(backup).string() + "/";
    failingSizes = {33 << 20, 2002};
    calls->read = readFailingThere;

    const Error error = testing::thrownError([&] { testing::runIngest(p); });
    failingSizes.clear();
    EXPECT_NE(error.message().find("A_big.bin"), std::string::npos) << error.message();

    const InRoll onPrimary = inRoll(primary / "Day 1" / "A001", cardA);
    const InRoll onBackup = inRoll(backup / "Day 1" / "A001", cardA);
    EXPECT_EQ(onPrimary.names, (std::set<std::string>{"B1.bin", "B3.bin"}));
    EXPECT_EQ(onBackup.names, onPrimary.names);
    const auto last = log.last();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->stage, "Offload failed");
    EXPECT_EQ(last->filesCopied, 2) << "the files in their rolls on every destination";
    EXPECT_EQ(last->bytesCopied, onPrimary.bytes);
    EXPECT_EQ(last->totalFiles, 4);
}

// Stop while the card copies its last file and its two clips that landed are being analysed:
// what the run tells as it winds down, before those clips are done, is a stop, never a failure.
TEST_F(IngestRunCounts, AStopIsToldAsAStopWhileTheClipsAlreadyCopiedFinish) {
    testing::writeFile(cardA / "C1.mov", testing::randomBytes(4096, 1));
    testing::writeFile(cardA / "C2.mov", testing::randomBytes(4096, 2));
    testing::writeFile(cardA / "Z_big.bin", testing::randomBytes(33u << 20, 3));  // copied on its own, after the clips landed
    auto p = params({cardA});
    p.request.settings.analyzeDuringCopy = true;

    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> stop = false;
    std::vector<IngestTelemetry> told;
    std::optional<IngestTelemetry> ending;  // the first record that says how the copy ended
    bool endingWhileAnalysing = false;
    std::size_t analysing = 0;
    p.relays.isCancelled = [&] { return stop.load(); };
    p.relays.onTelemetry = [&](const IngestTelemetry& t) {
        std::unique_lock lock(mutex);
        told.push_back(t);
        if (!ending && (t.stage.starts_with("Offload") || !t.failure.empty())) {
            ending = t;
            endingWhileAnalysing = analysing > 0;
            changed.notify_all();
        }
        // The big file waits for the user's stop, which comes once a clip is being analysed.
        if (t.currentFile == "Z_big.bin") changed.wait_for(lock, std::chrono::seconds(30), [&] { return stop.load(); });
    };
    p.seams.analyze = [&](const IngestPipeline::AnalyzeSingleVideoParams& a) {
        std::unique_lock lock(mutex);
        ++analysing;
        stop = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return ending.has_value(); });
        --analysing;
        return standInClip(a);
    };

    EXPECT_THROW(testing::runIngest(p), Cancelled);
    ASSERT_TRUE(ending) << "the run told how the copy ended";
    EXPECT_TRUE(endingWhileAnalysing) << "told while the clips copied were still analysed";
    EXPECT_EQ(ending->stage, "Offload cancelled");
    EXPECT_EQ(ending->failure, "");
    EXPECT_EQ(ending->filesCopied, 2) << "the two clips are in their rolls";
    for (const IngestTelemetry& t : told) {
        SCOPED_TRACE(t.stage + " | " + t.currentFile);
        EXPECT_NE(t.stage, "Offload failed");
        EXPECT_EQ(t.failure, "");
    }
}

// Without analysis the cards are not read before the first copy: one that cannot be read at the
// start keeps no other card from being offloaded. Ready by its turn, it is offloaded too; still
// unreadable then, the run ends naming it, with the card before it in its rolls.
TEST_F(IngestRunCounts, ACardUnreadableAtTheStartStopsNothingBeforeItsTurn) {
    for (const bool readyByItsTurn : {true, false}) {
        SCOPED_TRACE(readyByItsTurn ? "ready by its turn" : "still unreadable at its turn");
        TempFolder drives;
        const fs::path first = drives / "cards" / "A001";
        const fs::path late = drives / "cards" / "B002";  // not in its reader yet
        testing::writeFile(first / "C1.MOV", testing::randomBytes(4096, 1));
        testing::writeFile(first / "C2.MOV", testing::randomBytes(4096, 2));
        auto p = params({first, late});
        p.request.primaryDestination = drives / "primary";
        p.request.backupDestination = drives / "backup";
        fs::create_directories(*p.request.backupDestination);
        fs::create_directories(p.request.primaryDestination);
        p.request.settings.analyzeDuringCopy = false;
        std::vector<CardVerification> verified;
        p.relays.onCardVerified = [&](const CardVerification& card) {
            verified.push_back(card);
            if (readyByItsTurn && verified.size() == 1) testing::writeFile(late / "C3.MOV", testing::randomBytes(4096, 3));
        };
        TelemetryLog log;
        p.relays.onTelemetry = log.relay();

        if (readyByItsTurn) {
            const ShootSession shoot = testing::runIngest(p);
            EXPECT_EQ(shoot.cardsOffloaded, (std::vector<std::string>{"A001", "B002"}));
            EXPECT_EQ(shoot.clips.size(), 3u);
            ASSERT_TRUE(shoot.cardVerifications);
            EXPECT_EQ(shoot.cardVerifications->size(), 2u);
            ASSERT_TRUE(log.last());
            EXPECT_EQ(log.last()->filesCopied, 3);
            EXPECT_EQ(log.last()->totalFiles, 3);
        } else {
            const Error error = testing::thrownError([&] { testing::runIngest(p); });
            EXPECT_NE(error.message().find(late.string()), std::string::npos) << error.message();
            ASSERT_EQ(verified.size(), 1u) << "the first card was offloaded";
            EXPECT_EQ(verified[0].files, 2);
            EXPECT_TRUE(fs::exists(drives / "backup" / "Day 1" / "A001" / "C2.MOV"));
        }
    }
}

}  // namespace
}  // namespace orvane
