// A destination chosen through a symbolic link (a drive reached by a link in the home folder, say)
// is the folder the link leads to: a journaled run holds it, a resume proves it the recorded one,
// and the finish clears its roll, all through the link.
#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "offload/OffloadJob.h"
#include "support/CardOffloadFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::testing {
namespace {

class LinkedDestination : public CardOffloadFixture {
protected:
    fs::path drives = folder / "drives";

    // Where the drive really is; the destination's path is a link to it.
    fs::path realOf(const fs::path& destination) const { return drives / destination.filename(); }

    void startOver(bool primaryLinked, bool backupLinked) {
        for (const auto& each : {primary, backup, drives, storage}) fs::remove_all(each);
        fs::create_directories(drives);
        for (const auto& [destination, linked] : {std::pair{primary, primaryLinked}, std::pair{backup, backupLinked}}) {
            if (!linked) {
                fs::create_directories(destination);
                continue;
            }
            fs::create_directories(realOf(destination));
            fs::create_directory_symlink(realOf(destination), destination);
        }
    }
};

TEST_F(LinkedDestination, AJournaledRunItsResumeAndItsFinishHoldTheFolderTheLinkLeadsTo) {
    struct Case {
        const char* name;
        bool primaryLinked;
        bool backupLinked;
        bool stopped;  // stopped once a file has landed, then resumed
    };
    const Case cases[] = {
        {"the primary linked", true, false, false},
        {"the backup linked", false, true, false},
        {"both linked", true, true, false},
        {"the primary linked, stopped and resumed", true, false, true},
        {"the backup linked, stopped and resumed", false, true, true},
        {"both linked, stopped and resumed", true, true, true},
    };
    writeFile(card / "CLIP/C0001.MOV", randomBytes(200000, 1));
    writeFile(card / "CLIP/C0002.MOV", randomBytes(150000, 2));
    writeFile(card / "A.TXT", randomBytes(300, 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver(c.primaryLinked, c.backupLinked);
        const OffloadJob job = makeJob(true);
        if (c.stopped) {
            EXPECT_THROW(runJournaled(job, {"A001"}, 1), Cancelled);
            ASSERT_EQ(OffloadJob::survey(storage).jobs.size(), 1u) << "stopped, the job waits to be resumed";
        }
        std::vector<OffloadEngine::OffloadResult> results;
        try {
            results = runJournaled(job, {"A001"});
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].safeToFormat) << results[0].safeToFormatReason;
        EXPECT_EQ(results[0].primaryRoot, primary / "Day 1" / "A001");
        finishWhole(job, results);
        for (const auto& destination : {primary, backup}) {
            const fs::path roll = destination / "Day 1" / "A001";
            expectRollMatchesCard(roll, card, true);
            const auto report = ASCMHLWriter::verifyHistory(roll);
            EXPECT_TRUE(report.chainIntact) << roll;
            EXPECT_EQ(report.verifiedCount, 3) << roll;
        }
        EXPECT_EQ(fs::is_symlink(primary), c.primaryLinked) << "the links are left as they were";
        EXPECT_EQ(fs::is_symlink(backup), c.backupLinked) << "the links are left as they were";
    }
}

}  // namespace
}  // namespace orvane::testing
