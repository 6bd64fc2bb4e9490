// Work done through a held roll reaches it by a descriptor path (/proc/self/fd/<n>/…); whatever
// the user, the journal or the catalog reads names the roll by its own path.
#include "offload/CardInventory.h"
#include "offload/CardOffload.h"
#include "offload/OffloadJob.h"
#include "platform/core/Error.h"
#include "platform/fs/FileHandle.h"
#include "support/CardOffloadFixture.h"
#include "support/SysCallSeam.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

constexpr std::string_view descriptorPath = "/proc/self/fd";

// The one call the seam refuses (EACCES): the first `call` whose path, seen through held folders,
// is `target`.
struct RefusedCall {
    std::string call;
    fs::path target;
    bool refused = false;
};
RefusedCall refusedCall;

bool refuses(const char* call, const char* path) {
    if (refusedCall.refused || refusedCall.call != call || fs::path(seenPath(path)) != refusedCall.target) return false;
    refusedCall.refused = true;
    errno = EACCES;
    return true;
}

void refuseOneCall(ScopedSysCalls& calls) {
    calls->open = [](const char* path, int flags, mode_t mode) {
        return (flags & O_CREAT) && refuses("open", path) ? -1 : FileSystem::defaultSysCalls().open(path, flags, mode);
    };
    calls->mkdir = [](const char* path, mode_t mode) {
        return refuses("mkdir", path) ? -1 : FileSystem::defaultSysCalls().mkdir(path, mode);
    };
    calls->rmdir = [](const char* path) { return refuses("rmdir", path) ? -1 : FileSystem::defaultSysCalls().rmdir(path); };
}

// Every file the journal keeps, as one text.
std::string journalText(const OffloadJob& job) {
    std::string text;
    if (!fs::exists(job.jobDirectory())) return text;
    for (const auto& item : fs::recursive_directory_iterator(job.jobDirectory()))
        if (item.is_regular_file()) text += contentsOf(item.path()) + "\n";
    return text;
}

class HeldRollNaming : public CardOffloadFixture {
protected:
    fs::path primaryRoll = primary / "Day 1" / "A001";
    fs::path backupRoll = backup / "Day 1" / "A001";

    void SetUp() override {
        CardOffloadFixture::SetUp();
        writeFile(card / "CLIP/A001.MOV", randomBytes(300000, 1));
        writeFile(card / "CLIP/A002.MOV", randomBytes(200000, 2));
        writeFile(card / "SOUND.WAV", randomBytes(5000, 3));
    }

    // The roll recorded in the journal with nothing copied yet: the next run of the card resumes it.
    void recordTheRoll(const OffloadJob& job) const {
        fs::create_directories(primaryRoll);
        fs::create_directories(backupRoll);
        job.recordRoll({.source = card, .primary = primaryRoll, .backup = backupRoll, .entries = Engine::scanCard(card)});
    }
};

TEST_F(HeldRollNaming, AResumedCardsRecordsNameItsCopiesByTheirRolls) {
    OffloadJob job = makeJob();
    const FileHandle lock = job.acquire();
    recordTheRoll(job);
    auto p = params();
    p.job = job;
    std::vector<Engine::CopiedFileRecord> told;
    p.onFileLanded = [&](const Engine::CopiedFileRecord& record) { told.push_back(record); };
    p.onVideoReady = [&](const Engine::CopiedFileRecord& record) { told.push_back(record); };
    const Engine::OffloadResult result = Engine::offloadCard(p);

    EXPECT_EQ(result.primaryRoot, primaryRoll);
    EXPECT_EQ(result.backupRoot, backupRoll);
    ASSERT_EQ(result.records.size(), 3u);
    ASSERT_EQ(told.size(), 5u);  // every file, then each video again
    for (auto records : {result.records, told}) {
        for (const auto& record : records) {
            SCOPED_TRACE(record.entry.relativePath);
            // The catalog finds each clip at these paths long after the run has let its rolls go.
            EXPECT_EQ(record.primaryURL, primaryRoll / record.entry.relativePath);
            EXPECT_EQ(record.backupURL, backupRoll / record.entry.relativePath);
            EXPECT_EQ(contentsOf(record.primaryURL), contentsOf(card / record.entry.relativePath));
            EXPECT_EQ(contentsOf(*record.backupURL), contentsOf(card / record.entry.relativePath));
        }
    }
    for (const auto& url : result.mhlURLs) EXPECT_EQ(url.string().find(descriptorPath), std::string::npos) << url;
}

// A step on a new, reclaimed or resumed roll that fails: the sentence thrown, the one told while
// the card lands, their paths and the journal's failure record name the roll by its path.
TEST_F(HeldRollNaming, AFailedStepOnAHeldRollIsToldByTheRollsPath) {
    enum class Roll { fresh, abandonedClaim, recorded };
    enum class Name { marker, stage, cardFolder };
    struct Case {
        const char* name;
        Roll roll;
        std::string call;  // refused through the seam; empty: none
        bool onBackup;
        Name what;  // what the refused call makes or removes, or where a file stands in a folder's way
    };
    const std::vector<Case> cases = {
        {"a new roll's marker on the primary", Roll::fresh, "open", false, Name::marker},
        {"a new roll's marker on the backup", Roll::fresh, "open", true, Name::marker},
        {"a new roll's staging folder on the primary", Roll::fresh, "mkdir", false, Name::stage},
        {"a new roll's staging folder on the backup", Roll::fresh, "mkdir", true, Name::stage},
        {"an abandoned claim's backup roll taken up again", Roll::abandonedClaim, "rmdir", true, Name::stage},
        {"a resumed card's primary roll, while the card lands", Roll::recorded, "", false, Name::cardFolder},
        {"a resumed card's backup roll, while the card lands", Roll::recorded, "", true, Name::cardFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& folder : {primary, backup, storage}) fs::remove_all(folder);
        fs::create_directories(primary);
        fs::create_directories(backup);
        const OffloadJob job = makeJob();
        const FileHandle lock = job.acquire();
        const fs::path roll = c.onBackup ? backupRoll : primaryRoll;
        const fs::path target = roll / (c.what == Name::marker  ? job.markerName()
                                        : c.what == Name::stage ? job.stageName()
                                                                 : std::string("CLIP"));
        if (c.roll == Roll::abandonedClaim) {
            // An attempt stopped after its claim: this card's marker and an empty staging folder on both rolls.
            for (const fs::path& claimed : {primaryRoll, backupRoll}) {
                fs::create_directories(claimed / job.stageName());
                writeFile(claimed / job.markerName(), job.cardDirectory(card).filename().string());
            }
        }
        if (c.roll == Roll::recorded) {
            recordTheRoll(job);
            // A file stands where the card's folder goes: the first copy's path cannot be looked at.
            writeFile(target, std::string("not a folder"));
        }
        const fs::path named = c.roll == Roll::recorded ? target / "A001.MOV" : target;
        const std::string sentence =
            named.string() + (c.roll == Roll::recorded ? ": Not a directory." : ": Permission denied.");

        auto p = params();
        p.job = job;
        std::optional<Error> told;
        p.onFailure = [&](const Error& error) { told = error; };
        std::optional<Error> thrown;
        {
            ScopedSysCalls calls;
            refuseOneCall(calls);
            refusedCall = {.call = c.call, .target = target};
            thrown = thrownError([&] { (void)Engine::offloadCard(p); });
            EXPECT_EQ(refusedCall.refused, !c.call.empty());
        }
        EXPECT_EQ(thrown->message(), sentence);
        EXPECT_EQ(thrown->path(), named.string());
        ASSERT_EQ(told.has_value(), c.roll == Roll::recorded);
        if (told) {
            EXPECT_EQ(told->path(), named.string());
            EXPECT_EQ(told->message().find(descriptorPath), std::string::npos) << told->message();
        }
        const std::string journal = journalText(job);
        EXPECT_NE(journal.find(sentence), std::string::npos) << journal;
        EXPECT_EQ(journal.find(descriptorPath), std::string::npos) << journal;
    }
}

}  // namespace
