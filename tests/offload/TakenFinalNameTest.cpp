// A copy's final name taken by something that is not the job's copy: a file another put there, or a
// copy changed since, which cannot be told apart. The run and every resume refuse it by its path,
// leave it as it is and never count it; moved out of the roll, the job finishes whole.
#include "offload/ASCMHLWriter.h"
#include "offload/C4Identifier.h"
#include "offload/CardOffload.h"
#include "platform/crypto/XXHash64.h"
#include "support/CardOffloadFixture.h"
#include "support/ProgramOutput.h"
#include "support/ReferenceTool.h"
#include "support/SysCallSeam.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

// The ASC MHL reference tool's verdict on a roll; nothing where the tool is not installed.
std::optional<int> referenceToolVerdict(const fs::path& roll) { return referenceToolVerify(ORVANE_PEERS_DIR, roll); }

// What stands at the final name, planted during the run just before the copy would take the name.
enum class Foreign { file, folder, linkToNothing };

const std::string foreignBytes = "the user's own take, not the card's";

// The final name to plant at, as the run's rename names it once resolved; empty: none.
std::string plantedName;
Foreign plantedKind = Foreign::file;
std::atomic<bool> plantedYet{false};

void plant(const fs::path& at, Foreign kind) {
    switch (kind) {
        case Foreign::file: writeFile(at, foreignBytes); break;
        case Foreign::folder: fs::create_directory(at); break;
        case Foreign::linkToNothing: fs::create_symlink(at.parent_path() / "nowhere", at); break;
    }
}

int renameAfterPlanting(const char* from, const char* to) {
    if (!plantedName.empty() && seenPath(to) == plantedName && !plantedYet.exchange(true)) plant(to, plantedKind);
    return FileSystem::defaultSysCalls().renameNoReplace(from, to);
}

class TakenFinalName : public CardOffloadFixture {
protected:
    fs::path primaryRoll = primary / "Day 1/A001";
    fs::path backupRoll = backup / "Day 1/A001";

    void SetUp() override {
        CardOffloadFixture::SetUp();
        // Small files are copied in groups, a big one on its own: both ways name their copies.
        writeFile(card / "DCIM/A001C001.MOV", randomBytes(3000, 1));
        writeFile(card / "DCIM/A001C002.MOV", randomBytes(3 << 19, 2));
        writeFile(card / "SOUND.WAV", randomBytes(700, 3));
    }

    // Every roll of the job verifies, by Orvane and by the ASC MHL reference tool where it is installed.
    void expectRollsVerify() const {
        for (const fs::path& roll : {primaryRoll, backupRoll}) {
            SCOPED_TRACE(roll.string());
            // Every file of the card, but a history it brought, which the roll's own continues.
            expectRollMatchesCard(roll, card, false);
            EXPECT_EQ(mediaBelow(roll), (std::vector<std::string>{"DCIM/A001C001.MOV", "DCIM/A001C002.MOV", "SOUND.WAV"}));
            const auto report = ASCMHLWriter::verifyHistory(roll);
            EXPECT_TRUE(report.chainIntact && report.missingPaths.empty() && report.mismatchedPaths.empty() &&
                        report.extraPaths.empty() && report.verifiedCount == 3);
            if (const auto verdict = referenceToolVerdict(roll)) {
                EXPECT_EQ(*verdict, 0) << "the ASC MHL reference tool finds the roll amiss";
            }
        }
    }

    static std::string refusal(const fs::path& at, const std::string& relative, Foreign kind) {
        const std::string quoted = "\u201C" + at.string() + "\u201D";
        if (kind == Foreign::file)
            return "The file " + quoted + " is not this offload\u2019s copy of " + relative +
                   ", and Orvane does not replace it. Move that file out of the roll, then resume the offload.";
        return "Another item stands at " + quoted + ": it is not this offload\u2019s copy of " + relative +
               ", and Orvane does not replace it. Move that item out of the roll, then resume the offload.";
    }
};

}  // namespace

TEST_F(TakenFinalName, IsRefusedByItsPathNeverReplacedAndOnceMovedOutTheJobFinishesWhole) {
    // When it is put there: while the run names its copies, while a resume makes a missing copy, or
    // between a run stopped once a file landed and its resume, in place of a copy that landed.
    enum class When { run, resume, stopped };
    struct Case {
        const char* name;
        When when;
        bool onBackup;
        std::string relative;
        Foreign kind;
    };
    const std::vector<Case> cases = {
        {"a file put at a big copy's name on the primary during the run", When::run, false, "DCIM/A001C002.MOV",
         Foreign::file},
        {"a file put at a big copy's name on the backup during the run", When::run, true, "DCIM/A001C002.MOV",
         Foreign::file},
        {"a folder put at a grouped copy's name on the backup during the run", When::run, true, "SOUND.WAV",
         Foreign::folder},
        {"a file put at a missing copy's name while a resume makes it", When::resume, true, "DCIM/A001C001.MOV",
         Foreign::file},
        // The size of the copy it replaces: only its bytes tell it apart.
        {"a landed copy swapped for another file on the primary", When::stopped, false, "DCIM/A001C001.MOV",
         Foreign::file},
        {"a landed copy swapped for a link to nothing on the backup", When::stopped, true, "DCIM/A001C001.MOV",
         Foreign::linkToNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& place : {primary, backup, storage}) fs::remove_all(place);
        for (const auto& place : {primary, backup}) fs::create_directories(place);
        const OffloadJob job = makeJob();
        const fs::path taken = (c.onBackup ? backupRoll : primaryRoll) / c.relative;
        const std::string sentence = refusal(taken, c.relative, c.kind);

        if (c.when != When::run) {
            EXPECT_THROW((void)runJournaled(job, {"A001"}, 1), Cancelled);
            ASSERT_TRUE(fs::is_regular_file(taken));
            fs::remove(taken);
        }
        if (c.when == When::stopped) {
            plant(taken, c.kind);
            if (c.kind == Foreign::file) fs::resize_file(taken, 3000);
        } else {
            ScopedSysCalls seam;
            seam->renameNoReplace = renameAfterPlanting;
            plantedName = (fs::canonical(c.onBackup ? backup : primary) / "Day 1/A001" / c.relative).string();
            plantedKind = c.kind;
            plantedYet = false;
            EXPECT_EQ(thrownError([&] { (void)runJournaled(job, {"A001"}); }).message(), sentence);
            plantedName.clear();
            ASSERT_TRUE(plantedYet);
        }
        const std::string bytes = c.kind == Foreign::file ? contentsOf(taken) : std::string();
        const auto expectLeftAsItWas = [&] {
            const fs::file_status status = fs::symlink_status(taken);
            switch (c.kind) {
                case Foreign::file:
                    EXPECT_TRUE(fs::is_regular_file(status) && contentsOf(taken) == bytes) << "not left as it was";
                    break;
                case Foreign::folder: EXPECT_TRUE(fs::is_directory(status)); break;
                case Foreign::linkToNothing: EXPECT_TRUE(fs::is_symlink(status)); break;
            }
        };
        expectLeftAsItWas();

        for (const char* attempt : {"first resume", "second resume", "third resume"}) {
            SCOPED_TRACE(attempt);
            EXPECT_EQ(thrownError([&] { (void)runJournaled(job, {"A001"}); }).message(), sentence);
            expectLeftAsItWas();
        }
        const auto found = OffloadJob::survey(storage);
        EXPECT_EQ(found.jobs.size(), 1u) << "still offered";
        EXPECT_TRUE(found.damaged.empty()) << found.damaged.front().sentence;
        EXPECT_FALSE(fs::exists(job.jobDirectory() / "failure.json")) << "never counted";

        // As the sentence says: out of the roll, then resumed.
        const fs::path aside = folder / "moved out";
        fs::remove_all(aside);
        fs::rename(taken, aside);
        const auto results = runJournaled(job, {"A001"});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].safeToFormat) << results[0].safeToFormatReason;
        finishWhole(job, results);
        if (c.kind == Foreign::file) {
            EXPECT_TRUE(contentsOf(aside) == bytes) << "not left as it was";
        }
        expectRollsVerify();
    }
}

// A sealed card's chain in the roll is the roll's history, which the run continues: a resume after
// the run takes it up as the job's own and writes the roll's generation again. Another history's
// chain in its place, or the card's continued by another tool, is no copy of the job's: refused by
// its path and left as it is; moved out of the roll, the job finishes whole.
TEST_F(TakenFinalName, ASealedCardsChainContinuedIsTheJobsAnotherHistorysIsNot) {
    sealInPlace(card);
    const OffloadJob job = makeJob();
    const fs::path chain = primaryRoll / "ascmhl/ascmhl_chain.xml";
    // Run whole, stopped before its finish, then resumed as it stands.
    for (const char* run : {"the run", "its resume"}) {
        SCOPED_TRACE(run);
        const auto results = runJournaled(job, {"A001"});
        EXPECT_TRUE(results.at(0).safeToFormat) << results.at(0).safeToFormatReason;
        EXPECT_EQ(ASCMHLWriter::parseChain(chain).size(), 2u);
    }

    // The generation another tool added after the card's: a manifest of its own, proven by the chain.
    const auto items = ASCMHLWriter::parseChain(chain);
    std::string manifest = contentsOf(primaryRoll / "ascmhl" / items.back().path);
    manifest.replace(manifest.find(">Orvane</tool>"), 14, ">Other</tool>");
    const fs::path othersManifest = primaryRoll / "ascmhl/0002_A001_2030-01-01_000000Z.mhl";
    writeFile(othersManifest, manifest);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(manifest.data());
    // Another card sealed by Orvane: a history as long as the card's, each generation its own.
    const fs::path otherCard = folder / "other card";
    writeFile(otherCard / "DCIM/B001C001.MOV", randomBytes(900, 9));
    sealInPlace(otherCard);
    const ASCMHLWriter::ChainItem othersFirst = ASCMHLWriter::parseChain(otherCard / "ascmhl/ascmhl_chain.xml").at(0);
    ASSERT_NE(othersFirst.c4, items.front().c4);
    const std::vector<std::pair<const char*, std::string>> notTheJobs = {
        {"another history's chain",
         ASCMHLWriter::buildChainXML({{.sequenceNr = 1, .path = "0001_other_2025-01-01_000000Z.mhl", .c4 = "c4other"}})},
        // The generation Orvane wrote in the roll after another history's is no continuation of the card's.
        {"another card's history followed by the roll's generation of Orvane's",
         ASCMHLWriter::buildChainXML({othersFirst, items.back()})},
        {"another card's history under the card's names followed by the roll's generation of Orvane's",
         ASCMHLWriter::buildChainXML({{.sequenceNr = 1, .path = items.front().path, .c4 = othersFirst.c4}, items.back()})},
        {"the card's chain continued by another tool",
         ASCMHLWriter::buildChainXML({items.front(),
                                      {.sequenceNr = 2,
                                       .path = othersManifest.filename().string(),
                                       .c4 = C4Identifier::id({bytes, manifest.size()})}})},
    };
    for (const auto& [name, other] : notTheJobs) {
        SCOPED_TRACE(name);
        writeFile(chain, other);
        EXPECT_EQ(thrownError([&] { (void)runJournaled(job, {"A001"}); }).message(),
                  refusal(chain, "ascmhl/ascmhl_chain.xml", Foreign::file));
        EXPECT_EQ(contentsOf(chain), other);
        EXPECT_FALSE(fs::exists(job.jobDirectory() / "failure.json"));
    }

    fs::rename(chain, folder / "moved out");
    fs::rename(othersManifest, folder / "moved out too");
    const auto results = runJournaled(job, {"A001"});
    EXPECT_TRUE(results.at(0).safeToFormat) << results.at(0).safeToFormatReason;
    finishWhole(job, results);
    EXPECT_EQ(ASCMHLWriter::parseChain(chain).size(), 2u);
    expectRollsVerify();
}
