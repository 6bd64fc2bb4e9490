#include "app/OffloadController.h"
#include "catalog/CatalogFixtures.h"
#include "platform/core/FileUrl.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"
#include "platform/fs/FileContents.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

using orvane::testing::OffloadController;
namespace fs = std::filesystem;

// The real ingest pipeline on a generated card of a few small files that are not movies.
class OffloadEndToEnd : public OffloadController {
protected:
    OffloadEndToEnd() {
        for (int i = 1; i <= 4; ++i)
            orvane::testing::writeFile(card / "AUDIO" / ("NOTE" + std::to_string(i) + ".bin"),
                                       orvane::testing::randomBytes(300'000, i));
    }
    void start() {
        model().addCardFolder(card);
        model().setPrimaryDestinationURL(primary);
        model().setBackupDestinationURL(backup);
        model().setShootName("Day 9");
        prompter.confirmations = {true};
        model().startOffloadAndAnalyze();
        ASSERT_TRUE(model().isRunningPipeline()) << model().errorMessage().value_or("");
    }
};

TEST_F(OffloadEndToEnd, ACardIsCopiedCataloguedAndItsJournalRemoved) {
    start();
    serveUntilIdle();
    ASSERT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(model().statusBanner(), "Offloaded & analyzed 0 clips (0 Best-Take groups ranked, 0 garbage flagged).");
    EXPECT_EQ(model().session().name, "Day 9");
    EXPECT_EQ(catalog.loadShoot(model().session().id), model().session());
    ASSERT_EQ(model().liveCards().size(), 1u);
    EXPECT_EQ(model().liveCards()[0].files, 4);
    EXPECT_EQ(model().liveCards()[0].source, urlOf(card));
    const fs::path roll = FileUrl::pathOf(model().liveCards()[0].primary);
    EXPECT_TRUE(fs::is_regular_file(roll / "AUDIO" / "NOTE4.bin"));
    EXPECT_TRUE(fs::exists(roll / "ascmhl" / "ascmhl_chain.xml"));
    ASSERT_TRUE(model().telemetry());
    EXPECT_TRUE(model().interruptedJobs().empty());
    EXPECT_TRUE(fs::is_empty(interrupted()));
    EXPECT_EQ(desktop.calls.size(), 1u);
    EXPECT_TRUE(desktop.held.empty());
}

TEST_F(OffloadEndToEnd, AStoppedOffloadKeepsItsJournalAndTheOpenShootThenResumes) {
    const ShootSession before = model().session();
    start();
    model().cancelPipeline();
    serveUntilIdle();
    EXPECT_EQ(model().statusBanner(), "Offload cancelled.");
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(model().session(), before);
    ASSERT_EQ(model().interruptedJobs().size(), 1u);
    EXPECT_EQ(model().interruptedJobs()[0].id, model().displayedJobID());
    EXPECT_TRUE(desktop.held.empty());

    prompter.confirmations = {true};
    model().resume(model().interruptedJobs()[0]);
    serveUntilIdle();
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(model().session().name, "Day 9");
    EXPECT_TRUE(model().interruptedJobs().empty());
}

// Destinations chosen through symbolic links are held where the links lead: the run, its journal
// and its finish go through as for the folders themselves.
TEST_F(OffloadEndToEnd, DestinationsChosenThroughLinksAreOffloadedAndFinished) {
    const fs::path primaryLink = temp / "Primary link";
    const fs::path backupLink = temp / "Backup link";
    fs::create_directory_symlink(primary, primaryLink);
    fs::create_directory_symlink(backup, backupLink);
    primary = primaryLink;
    backup = backupLink;
    start();
    serveUntilIdle();
    ASSERT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_TRUE(model().interruptedJobs().empty());
    EXPECT_TRUE(fs::is_empty(interrupted()));
    for (const auto& link : {primaryLink, backupLink}) {
        const fs::path roll = link / "Day 9" / "A001";
        EXPECT_TRUE(fs::is_regular_file(roll / "AUDIO" / "NOTE4.bin")) << roll;
        EXPECT_TRUE(fs::exists(roll / "ascmhl" / "ascmhl_chain.xml")) << roll;
    }
}

// A journal whose job record does not identify each of its folders, resumed: its drives are
// connected, so nothing asks to reconnect them; the run names the damage, and once it has failed so
// twice the job is listed as damaged instead of being offered again.
TEST_F(OffloadEndToEnd, AJobRecordThatDoesNotIdentifyEachFolderIsNamedAsDamaged) {
    start();
    model().cancelPipeline();
    serveUntilIdle();
    ASSERT_EQ(model().interruptedJobs().size(), 1u);
    OffloadJob job = model().interruptedJobs()[0];
    job.identities.pop_back();
    FileSystem::writeAtomically(job.jobDirectory() / "job.json", Json::encode(job));
    dropModel();
    ASSERT_EQ(model().interruptedJobs().size(), 1u);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        prompter.confirmations = {true};
        model().resume(model().interruptedJobs().at(0));
        serveUntilIdle();
        const std::string said = model().errorMessage().value_or("");
        EXPECT_NE(said.find("does not identify each of its folders"), std::string::npos) << said;
        EXPECT_EQ(said.find("Reconnect"), std::string::npos) << said;
        EXPECT_TRUE(model().unusableDestinations().empty());
        if (attempt == 0) {
            ASSERT_EQ(model().interruptedJobs().size(), 1u) << "offered again once";
        }
    }
    EXPECT_TRUE(model().interruptedJobs().empty());
    ASSERT_EQ(model().damagedJobs().size(), 1u);
    EXPECT_NE(model().damagedJobs()[0].sentence.find("does not identify each of its folders"), std::string::npos);
}

TEST_F(OffloadEndToEnd, AFolderWithoutMoviesIsAnalysedInPlaceAndFinishedLater) {
    model().runInPlaceAnalysis(card, "In Place");
    serveUntilIdle();
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(model().statusBanner(), "Analyzed 0 clips · 0 Best-Take lines ranked · 0 garbage flagged.");
    EXPECT_EQ(model().activeTab(), WorkspaceTab::cull);
    EXPECT_EQ(model().session().name, "In Place");
    EXPECT_EQ(catalog.loadShoot(model().session().id), model().session());

    // Nothing pending: the deferred analysis still ends with its banner.
    model().analyzePending();
    serveUntilIdle();
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(model().statusBanner(), "Analysis complete for In Place.");
    EXPECT_EQ(model().selectedClipID(), std::nullopt);
}

}  // namespace
}  // namespace orvane::app
