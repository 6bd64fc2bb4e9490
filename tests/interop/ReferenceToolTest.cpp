// Orvane and the ASC MHL reference tool read each other's histories: the tool verifies the rolls
// Orvane writes, and Orvane verifies the tool's histories, in every hash format, flat and nested.
#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "offload/RollRepair.h"
#include "platform/core/Error.h"
#include "platform/fs/StagingFile.h"
#include "support/CardOffloadFixture.h"
#include "support/FakeDrives.h"
#include "support/ProgramOutput.h"
#include "support/ReferenceTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

const fs::path peers = ORVANE_PEERS_DIR;
const std::vector<std::string> hashFormats = {"md5", "sha1", "c4", "xxh64", "xxh128", "xxh3"};

class ReferenceTool : public CardOffloadFixture {
protected:
    void SetUp() override {
        std::error_code ignored;
        if (!fs::exists(tool(), ignored))
            GTEST_SKIP() << "The ASC MHL reference tool is not at " << tool()
                         << "; the interoperability tests need the peers folder (ORVANE_PEERS_DIR).";
        CardOffloadFixture::SetUp();
    }

    static fs::path tool() { return peers / "ascmhl" / "ascmhl-tool"; }

    // "create": seals a folder, or verifies it against its history and adds a generation. The
    // exit status, 0 when every recorded file matched.
    static int create(const fs::path& folder, const std::string& format = "") {
        std::vector<std::string> args{tool().string(), "create"};
        if (!format.empty()) args.insert(args.end(), {"-h", format});
        args.push_back(folder.string());
        int status = -1;
        (void)runProgram(args, &status);
        return status;
    }

    // The tool's read-only "verify" of a folder against its history (the fixture skips without the tool).
    static int verify(const fs::path& folder) { return referenceToolVerify(peers, folder).value_or(-1); }

    // "diff": compares a folder with its history without hashing or writing. The exit status, 0 when
    // no file is missing and none is new to the history.
    static int diff(const fs::path& folder) {
        int status = -1;
        (void)runProgram({tool().string(), "diff", folder.string()}, &status);
        return status;
    }

    static void flipFirstByte(const fs::path& file) {
        std::string bytes = contentsOf(file);
        bytes[0] = static_cast<char>(bytes[0] ^ 0x01);
        writeFile(file, bytes);
    }
};

}  // namespace

TEST_F(ReferenceTool, VerifiesRollsOrvaneWritesAndCatchesAFlippedByte) {
    writeFile(card / "CLIP/A001C001.MOV", randomBytes(70000, 1));
    writeFile(card / "CLIP/Sub/A001C002.MOV", randomBytes(3000, 2));
    writeFile(card / "Caf\u00e9 NFC.wav", randomBytes(500, 3));
    writeFile(card / "Cafe\u0301 NFD.wav", randomBytes(600, 4));
    writeFile(card / "EMPTY.txt", std::string());
    const auto result = Engine::offloadCard(params());
    ASSERT_TRUE(result.safeToFormat) << result.safeToFormatReason;

    for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
        SCOPED_TRACE(roll.string());
        // A second generation, as a later offload into the roll writes it.
        std::vector<ASCMHLWriter::Entry> entries;
        for (const auto& record : result.records)
            entries.push_back({.relativePath = record.entry.relativePath,
                               .fileSize = record.entry.size,
                               .lastModified = record.entry.modifiedDate,
                               .xxh64 = record.xxh64,
                               .hashedAt = Date::now()});
        (void)ASCMHLWriter::writeHistory({.root = roll, .entries = entries, .toolVersion = "1.0.0", .process = "transfer"});
        ASSERT_EQ(ASCMHLWriter::parseChain(roll / "ascmhl/ascmhl_chain.xml").size(), 2u);

        EXPECT_EQ(verify(roll), 0);
        flipFirstByte(roll / "CLIP/Sub/A001C002.MOV");
        EXPECT_NE(verify(roll), 0);
    }
}

TEST_F(ReferenceTool, OrvaneVerifiesTheToolsHistoriesFlatAndNested) {
    for (const auto& format : hashFormats) {
        SCOPED_TRACE(format);
        TempFolder place;
        // Flat: a roll the tool sealed in this format, verified in it.
        const fs::path flat = place / "flat";
        writeFile(flat / "Clips/A.mov", randomBytes(4000, 5));
        writeFile(flat / "Sidecar.txt", std::string("sidecar"));
        ASSERT_EQ(create(flat, format), 0);
        {
            auto report = ASCMHLWriter::verifyHistory(flat);
            EXPECT_TRUE(report.chainIntact);
            EXPECT_EQ(report.verifiedCount, 2);
            EXPECT_TRUE(report.mismatchedPaths.empty() && report.missingPaths.empty() && report.extraPaths.empty() &&
                        report.unverifiablePaths.empty());
            flipFirstByte(flat / "Clips/A.mov");
            report = ASCMHLWriter::verifyHistory(flat);
            EXPECT_EQ(report.mismatchedPaths, std::vector<std::string>{"Clips/A.mov"});
        }

        // Nested: a card folder sealed in this format, then the reel that holds it with xxh64.
        const fs::path reel = place / "Reels";
        writeFile(reel / "A002/Clips/B.mov", randomBytes(5000, 6));
        writeFile(reel / "A002/Sidecar.txt", std::string("nested sidecar"));
        fs::create_directories(reel / "A002/Clips/Empty");
        ASSERT_EQ(create(reel / "A002", format), 0);
        writeFile(reel / "Summary.txt", std::string("summary"));
        ASSERT_EQ(create(reel, "xxh64"), 0);
        auto report = ASCMHLWriter::verifyHistory(reel);
        EXPECT_TRUE(report.chainIntact);
        EXPECT_EQ(report.verifiedCount, 3);
        EXPECT_TRUE(report.mismatchedPaths.empty() && report.missingPaths.empty() && report.extraPaths.empty());
        flipFirstByte(reel / "A002/Clips/B.mov");
        report = ASCMHLWriter::verifyHistory(reel);
        EXPECT_EQ(report.mismatchedPaths, std::vector<std::string>{"A002/Clips/B.mov"});
        EXPECT_TRUE(report.extraPaths.empty());
        EXPECT_NE(verify(reel), 0);  // the tool agrees
        // A folder the nested history lists is missing once gone, as a file would be.
        fs::remove(reel / "A002/Clips/Empty");
        EXPECT_EQ(ASCMHLWriter::verifyHistory(reel).missingPaths, std::vector<std::string>{"A002/Clips/Empty"});
    }
}

TEST_F(ReferenceTool, OrvaneVerifiesTheToolsSampleHistories) {
    const fs::path output = peers / "ascmhl/examples/scenarios/Output";
    struct Sample {
        std::string roll;
        int verified;
        std::vector<std::string> mismatched;
    };
    const std::vector<Sample> samples = {
        {"scenario_01/travel_01/A002R2EC", 3, {}},
        {"scenario_02/travel_01/A002R2EC", 3, {}},
        {"scenario_02/file_server/A002R2EC", 3, {}},
        {"scenario_03/travel_01/A002R2EC", 3, {}},
        {"scenario_03/file_server/A002R2EC", 3, {}},
        {"scenario_04/travel_01/A002R2EC", 3, {}},
        // Sidecar.txt was altered on its way to the server; the tool's second generation says so.
        {"scenario_04/file_server/A002R2EC", 2, {"Sidecar.txt"}},
        {"scenario_05/travel_01/Reels/A002R2EC", 3, {}},
        // A reel holding two sealed cards: its own history lists one file, the nested ones the rest.
        {"scenario_05/file_server/Reels", 7, {}},
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.roll);
        const auto report = ASCMHLWriter::verifyHistory(output / sample.roll);
        EXPECT_TRUE(report.chainIntact);
        EXPECT_EQ(report.verifiedCount, sample.verified);
        EXPECT_EQ(report.mismatchedPaths, sample.mismatched);
        EXPECT_TRUE(report.missingPaths.empty() && report.extraPaths.empty());
    }
}

TEST_F(ReferenceTool, ACardTheToolSealedWithOneFileChangedIsNotSafeToFormat) {
    std::vector<std::string> formats = hashFormats;
    formats.push_back("");  // the tool's default settings
    for (const auto& format : formats) {
        SCOPED_TRACE(format.empty() ? "default" : format);
        for (const bool changed : {false, true}) {
            fs::remove_all(card);
            fs::remove_all(primary / "Day 1");
            fs::remove_all(backup / "Day 1");
            writeFile(card / "DCIM/A001C001.MOV", randomBytes(9000, 7));
            writeFile(card / "DCIM/A001C002.MOV", randomBytes(9000, 8));
            ASSERT_EQ(create(card, format), 0);
            if (changed) flipFirstByte(card / "DCIM/A001C002.MOV");
            const auto result = Engine::offloadCard(params());
            EXPECT_EQ(result.safeToFormat, !changed) << result.safeToFormatReason;
            if (changed) {
                EXPECT_NE(result.safeToFormatReason.find("DCIM/A001C002.MOV"), std::string::npos);
            }
        }
    }
}

// A file or an empty folder deleted from a card after the tool sealed it: the card's own
// generation still lists it, so the verdict of a journaled run names it, and both Orvane's
// verifier and the tool find it missing from each roll.
TEST_F(ReferenceTool, ACardTheToolSealedThenMissingAFileOrAFolderIsNotSafeToFormat) {
    for (const std::string removed : {"DCIM/A001C002.MOV", "EMPTY/DEEP"}) {
        for (const std::string format : {"", "md5", "xxh64"}) {
            SCOPED_TRACE(removed + ", " + (format.empty() ? "default" : format));
            for (const auto& place : {card, primary, backup, storage}) fs::remove_all(place);
            fs::create_directories(primary);
            fs::create_directories(backup);
            writeFile(card / "DCIM/A001C001.MOV", randomBytes(9000, 7));
            writeFile(card / "DCIM/A001C002.MOV", randomBytes(9000, 8));
            fs::create_directories(card / "EMPTY/DEEP");
            ASSERT_EQ(create(card, format), 0);
            ASSERT_TRUE(fs::remove(card / removed));

            const OffloadJob job = makeJob();
            const auto results = runJournaled(job, {"A001"});
            const auto& result = results.at(0);
            EXPECT_FALSE(result.safeToFormat);
            EXPECT_EQ(result.safeToFormatReason, "The card\u2019s ASC MHL history lists " + removed +
                                                     ", which the card no longer holds. Check the card before "
                                                     "formatting it.");
            finishWhole(job, results);
            for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
                SCOPED_TRACE(roll.string());
                EXPECT_EQ(ASCMHLWriter::verifyHistory(roll).missingPaths, std::vector<std::string>{removed});
                EXPECT_NE(verify(roll), 0);
            }
        }
    }
}

// A card another tool sealed in any format, offloaded by Orvane, is a roll of two generations:
// the tool's, without xxh64, and Orvane's. Both rolls verify, a lost file is repaired from the
// twin, the tool accepts the roll and adds its own generation, and Orvane still verifies it.
TEST_F(ReferenceTool, RollsOfACardTheToolSealedVerifyInEveryFormat) {
    std::vector<std::string> formats = {"md5", "c4", "xxh128", "sha1", "xxh3"};
    formats.push_back("");  // the tool's default settings
    for (const auto& format : formats) {
        SCOPED_TRACE(format.empty() ? "default" : format);
        fs::remove_all(card);
        fs::remove_all(primary / "Day 1");
        fs::remove_all(backup / "Day 1");
        writeFile(card / "DCIM/A001C001.MOV", randomBytes(9000, 7));
        writeFile(card / "DCIM/Sound/A001C001.WAV", randomBytes(3000, 8));
        ASSERT_EQ(create(card, format), 0);
        const auto result = Engine::offloadCard(params());
        ASSERT_TRUE(result.safeToFormat) << result.safeToFormatReason;

        const auto expectClean = [](const fs::path& roll, std::size_t generations) {
            const auto report = ASCMHLWriter::verifyHistory(roll);
            EXPECT_EQ(ASCMHLWriter::parseChain(roll / "ascmhl/ascmhl_chain.xml").size(), generations);
            EXPECT_TRUE(report.chainIntact);
            EXPECT_EQ(report.verifiedCount, 2);
            EXPECT_TRUE(report.mismatchedPaths.empty() && report.missingPaths.empty() && report.extraPaths.empty() &&
                        report.unverifiablePaths.empty());
            EXPECT_EQ(verify(roll), 0);
        };
        expectClean(result.primaryRoot, 2);
        expectClean(*result.backupRoot, 2);

        fs::remove(*result.backupRoot / "DCIM/Sound/A001C001.WAV");
        EXPECT_EQ(ASCMHLWriter::verifyHistory(*result.backupRoot).missingPaths,
                  std::vector<std::string>{"DCIM/Sound/A001C001.WAV"});
        EXPECT_EQ(RollRepair(*result.backupRoot, result.primaryRoot).apply(), 1);
        expectClean(*result.backupRoot, 2);

        EXPECT_EQ(create(result.primaryRoot), 0);
        expectClean(result.primaryRoot, 3);
        flipFirstByte(result.primaryRoot / "DCIM/A001C001.MOV");
        EXPECT_EQ(ASCMHLWriter::verifyHistory(result.primaryRoot).mismatchedPaths,
                  std::vector<std::string>{"DCIM/A001C001.MOV"});
    }
}

// A roll repaired from its twin is one the tool accepts, even when a repair stopped earlier left
// a staging file in it: the tool counts that file as new to the history, and the repair clears it.
TEST_F(ReferenceTool, ARepairedRollPassesTheTool) {
    writeFile(card / "CLIP/A001C001.MOV", randomBytes(70000, 1));
    writeFile(card / "CLIP/Sub/A001C002.MOV", randomBytes(3000, 2));
    writeFile(card / "SOUND.WAV", randomBytes(500, 3));
    const auto result = Engine::offloadCard(params());
    ASSERT_TRUE(result.safeToFormat) << result.safeToFormatReason;
    const fs::path roll = *result.backupRoot;
    EXPECT_EQ(diff(roll), 0);

    flipFirstByte(roll / "CLIP/A001C001.MOV");
    fs::remove_all(roll / "CLIP/Sub");
    writeFile(roll / "CLIP" / FileSystem::StagingFile::nameFor("A001C001.MOV"), std::string("half a copy"));
    EXPECT_NE(diff(roll), 0);

    EXPECT_EQ(RollRepair(roll, result.primaryRoot).apply(), 2);
    EXPECT_EQ(diff(roll), 0);
    EXPECT_EQ(verify(roll), 0);
}

// Every name below a folder.
static std::vector<std::string> namesBelow(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(root)) names.push_back(item.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A journaled card whose primary is replaced, as its file starts, by another drive holding
// the same shoot and roll folders and the roll's marker: the run stops with its drive gone, the
// look-alike gets nothing, and once the drive is back the resume and finish leave rolls the tool
// finds whole (no file missing, none new, every digest matching).
TEST_F(ReferenceTool, RollsOfACardWhoseDriveWasSwappedMidRunAreWholeForTheTool) {
    DestinationDrives drives({primary, backup});
    roots = drives.roots();
    writeFile(card / "DCIM/A001C001.MOV", randomBytes(6 << 20, 20));
    const OffloadJob job = makeJob();
    const fs::path away = folder / "primary (away)";
    std::vector<std::string> lookAlike;
    {
        FileHandle lock = job.acquire(roots);
        auto p = params();
        p.job = job;
        p.onProgress = [&](const Engine::ProgressEvent&) {
            if (!lookAlike.empty()) return;
            fs::rename(primary, away);
            fs::copy(away, primary, fs::copy_options::recursive | fs::copy_options::directories_only);
            const fs::path marker = fs::path("Day 1") / "A001" / job.markerName();
            fs::copy_file(away / marker, primary / marker);
            drives.plug(primary, true);
            lookAlike = namesBelow(primary);
        };
        EXPECT_THROW((void)Engine::offloadCard(p), Error);
        ASSERT_FALSE(lookAlike.empty());
    }
    EXPECT_EQ(namesBelow(primary), lookAlike) << "nothing of the card on the look-alike";
    fs::remove_all(primary);
    fs::rename(away, primary);
    drives.plug(primary);

    Engine::OffloadResult result;
    {
        FileHandle lock = job.acquire(roots);
        auto p = params();
        p.job = job;
        result = Engine::offloadCard(p);
    }
    EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
    job.finish(roots);
    EXPECT_TRUE(OffloadJob::survey(storage, roots).jobs.empty());
    for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
        SCOPED_TRACE(roll.string());
        EXPECT_EQ(diff(roll), 0);
        EXPECT_EQ(verify(roll), 0);
    }
}

// A journaled card stopped once a file landed, then its primary destination, one level below its
// drive's top, moved off the drive and put back where it was as another folder: the resume takes
// it back, the finish clears it, and both rolls are whole for the tool (no marker or staging folder
// new to their histories).
TEST_F(ReferenceTool, RollsOfAJobWhoseDestinationWasMovedOffItsDriveAndBackAreWholeForTheTool) {
    const fs::path top = folder / "primary SSD";
    primary = top / "Shows";
    fs::create_directories(primary);
    DestinationDrives drives({top, backup});
    roots = drives.roots();
    writeFile(card / "DCIM/A001C001.MOV", randomBytes(300000, 21));
    writeFile(card / "DCIM/A001C002.MOV", randomBytes(200000, 22));
    const OffloadJob job = makeJob();
    EXPECT_THROW((void)runJournaled(job, {"A001"}, 1), Cancelled);

    const std::string before = OffloadJob::identity(primary, roots);
    const fs::path away = folder / "elsewhere";
    fs::rename(primary, away);
    fs::copy(away, primary, fs::copy_options::recursive);
    for (const auto& item : fs::recursive_directory_iterator(away))
        fs::last_write_time(primary / fs::relative(item.path(), away), fs::last_write_time(item.path()));
    fs::remove_all(away);
    ASSERT_NE(OffloadJob::identity(primary, roots), before);

    const auto results = runJournaled(job, {"A001"});
    EXPECT_TRUE(results.at(0).safeToFormat) << results.at(0).safeToFormatReason;
    finishWhole(job, results);
    for (const auto& roll : {results.at(0).primaryRoot, *results.at(0).backupRoot}) {
        SCOPED_TRACE(roll.string());
        EXPECT_EQ(diff(roll), 0);
        EXPECT_EQ(verify(roll), 0);
    }
}

// A card the tool sealed, in every format it seals with, offloaded in a journaled run beside a
// card without a history: the run finishes, nothing is listed afterwards, no marker or staging
// folder stays, and every roll verifies for Orvane and for the tool. The same when the run was
// stopped once a file of the sealed card had landed, and resumed.
TEST_F(ReferenceTool, RollsOfAJournaledRunOfACardTheToolSealedFinishAndVerify) {
    const fs::path second = folder / "card B";
    std::vector<std::string> formats = hashFormats;
    formats.push_back("");  // the tool's default settings
    for (const auto& format : formats) {
        for (const bool stopped : {false, true}) {
            SCOPED_TRACE((format.empty() ? std::string("default") : format) + (stopped ? ", resumed" : ""));
            for (const auto& place : {card, second, primary, backup, storage}) fs::remove_all(place);
            fs::create_directories(primary);
            fs::create_directories(backup);
            writeFile(card / "DCIM/A001C001.MOV", randomBytes(9000, 7));
            writeFile(card / "DCIM/Sound/A001C001.WAV", randomBytes(3000, 8));
            ASSERT_EQ(create(card, format), 0);
            writeFile(second / "DCIM/B001C001.MOV", randomBytes(7000, 9));
            writeFile(second / "DCIM/B001C002.MOV", randomBytes(5000, 10));

            const OffloadJob job = OffloadJob::create(
                {.name = "Day 1", .cards = {card, second}, .primary = primary, .backup = backup, .storage = storage});
            const auto results = runJournaledToTheEnd(job, {"A001", "B001"}, stopped);
            finishWhole(job, results);
            for (const auto& result : results) {
                EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
                for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
                    SCOPED_TRACE(roll.string());
                    const auto report = ASCMHLWriter::verifyHistory(roll);
                    EXPECT_TRUE(report.chainIntact);
                    EXPECT_EQ(report.verifiedCount, 2);
                    EXPECT_TRUE(report.mismatchedPaths.empty() && report.missingPaths.empty() &&
                                report.extraPaths.empty() && report.unverifiablePaths.empty());
                    EXPECT_EQ(verify(roll), 0);
                }
            }
        }
    }
}

// A card the tool sealed twice whose history was spoilt afterwards (a manifest of its chain
// removed or changed, or its chain removed): the verdict names the history file at fault, the run
// leaves that history in the rolls as it came, and the job finishes, fresh or stopped and resumed.
// The tool refuses each roll as it refuses the card, for the same reason.
TEST_F(ReferenceTool, AJournaledRunOfACardWhoseSealWasSpoiltFinishesAndFailsTheToolAsTheCardDoes) {
    struct Recipe {
        const char* name;
        std::function<std::string(const fs::path& first)> spoil;  // the file the verdict names
    };
    const std::vector<Recipe> recipes = {
        {"a manifest of the chain removed",
         [](const fs::path& first) { fs::remove(first); return "ascmhl/" + first.filename().string(); }},
        {"a manifest changed at its size",
         [](const fs::path& first) {
             std::string text = contentsOf(first);
             text[text.find("ascmhl</tool>")] = 'A';
             writeFile(first, text);
             return "ascmhl/" + first.filename().string();
         }},
        {"the chain removed",
         [&](const fs::path&) { fs::remove(card / "ascmhl/ascmhl_chain.xml"); return std::string("ascmhl/ascmhl_chain.xml"); }},
    };
    for (const auto& recipe : recipes) {
        for (const bool stopped : {false, true}) {
            SCOPED_TRACE(std::string(recipe.name) + (stopped ? ", resumed" : ""));
            for (const auto& place : {card, primary, backup, storage}) fs::remove_all(place);
            fs::create_directories(primary);
            fs::create_directories(backup);
            writeFile(card / "DCIM/A001C001.MOV", randomBytes(9000, 7));
            writeFile(card / "DCIM/A001C002.MOV", randomBytes(3000, 8));
            ASSERT_EQ(create(card, "xxh64"), 0);
            ASSERT_EQ(create(card, "xxh64"), 0);
            fs::path first;
            for (const auto& item : fs::directory_iterator(card / "ascmhl"))
                if (item.path().filename().string().starts_with("0001_")) first = item.path();
            ASSERT_FALSE(first.empty());
            const std::string named = recipe.spoil(first);
            const int cardStatus = verify(card);
            EXPECT_NE(cardStatus, 0);

            const OffloadJob job = makeJob();
            const auto results = runJournaledToTheEnd(job, {"A001"}, stopped);
            const auto& result = results.at(0);
            EXPECT_FALSE(result.safeToFormat);
            EXPECT_NE(result.safeToFormatReason.find(named), std::string::npos) << result.safeToFormatReason;
            finishWhole(job, results);
            for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
                SCOPED_TRACE(roll.string());
                for (const auto& item : fs::directory_iterator(card / "ascmhl"))
                    EXPECT_EQ(contentsOf(roll / "ascmhl" / item.path().filename()), contentsOf(item.path()));
                EXPECT_EQ(std::distance(fs::directory_iterator(roll / "ascmhl"), fs::directory_iterator()),
                          std::distance(fs::directory_iterator(card / "ascmhl"), fs::directory_iterator()));
                EXPECT_EQ(verify(roll), cardStatus);
            }
        }
    }
}

// A card with empty folders at the root and deeper, plain and sealed by the tool, through a
// journaled run, fresh and stopped then resumed: both rolls hold every folder and pass both
// verifiers. A roll that lost an empty folder its history lists is named by Orvane and refused by
// the tool; repaired from its twin (which alone knows the folder of a plain card), it passes both.
TEST_F(ReferenceTool, EmptyFoldersOfACardReachBothRollsAndComeBackWithARepair) {
    const std::vector<std::string> emptyFolders = {"PRIVATE/M4ROOT/SUB", "DCIM/100MSDCF", "EMPTY"};
    for (const bool sealed : {false, true}) {
        for (const bool stopped : {false, true}) {
            SCOPED_TRACE(std::string(sealed ? "sealed" : "plain") + (stopped ? ", resumed" : ""));
            for (const auto& place : {card, primary, backup, storage}) fs::remove_all(place);
            fs::create_directories(primary);
            fs::create_directories(backup);
            writeFile(card / "PRIVATE/M4ROOT/CLIP/C0001.MP4", randomBytes(9000, 7));
            writeFile(card / "PRIVATE/M4ROOT/CLIP/C0002.MP4", randomBytes(3000, 8));
            for (const auto& path : emptyFolders) fs::create_directories(card / path);
            if (sealed) {
                ASSERT_EQ(create(card, "xxh64"), 0);
            }

            const OffloadJob job = makeJob();
            const auto results = runJournaledToTheEnd(job, {"A001"}, stopped);
            finishWhole(job, results);
            const fs::path primaryRoll = results.at(0).primaryRoot;
            const fs::path backupRoll = *results.at(0).backupRoot;
            const auto expectWhole = [&](const fs::path& roll) {
                SCOPED_TRACE(roll.string());
                for (const auto& path : emptyFolders) EXPECT_TRUE(fs::is_directory(roll / path)) << path;
                const auto report = ASCMHLWriter::verifyHistory(roll);
                EXPECT_TRUE(report.chainIntact && report.missingPaths.empty() && report.mismatchedPaths.empty() &&
                            report.extraPaths.empty());
                EXPECT_EQ(report.verifiedCount, 2);
                EXPECT_EQ(verify(roll), 0);
            };
            expectWhole(primaryRoll);
            expectWhole(backupRoll);

            fs::remove(backupRoll / "PRIVATE/M4ROOT/SUB");
            EXPECT_EQ(ASCMHLWriter::verifyHistory(backupRoll).missingPaths,
                      sealed ? std::vector<std::string>{"PRIVATE/M4ROOT/SUB"} : std::vector<std::string>{});
            EXPECT_EQ(verify(backupRoll) == 0, !sealed);
            EXPECT_EQ(RollRepair(backupRoll, primaryRoll).apply(), 1);
            expectWhole(backupRoll);
        }
    }
}

// A finished run whose primary roll, or its shoot folder, was moved off the drive before the finish
// cleared it, a link left in its place: the finish keeps the journal and names the roll; put back
// as the sentence says, the next listing clears the job's marker and staging folder, and the tool
// passes both rolls.
TEST_F(ReferenceTool, ARollPutBackWhereTheRunMadeItIsClearedAndPassesTheTool) {
    for (const char* moved : {"Day 1/A001", "Day 1"}) {
        SCOPED_TRACE(moved);
        for (const auto& place : {card, primary, backup, storage, folder / "aside"}) fs::remove_all(place);
        for (const auto& place : {primary, backup, folder / "aside"}) fs::create_directories(place);
        writeFile(card / "DCIM/A001C001.MOV", randomBytes(9000, 7));
        fs::create_directories(card / "DCIM/EMPTY");
        const OffloadJob job = makeJob();
        const auto results = runJournaled(job, {"A001"});
        const fs::path at = primary / moved;
        const fs::path aside = folder / "aside" / at.filename();
        fs::rename(at, aside);
        fs::create_directory_symlink(aside, at);

        const auto lacking = job.finish();
        ASSERT_EQ(lacking.size(), 1u);
        EXPECT_EQ(lacking[0].roll, results.at(0).primaryRoot);
        EXPECT_NE(lacking[0].sentence.find("is not where the run made it"), std::string::npos) << lacking[0].sentence;
        EXPECT_NE(verify(results.at(0).primaryRoot), 0) << "the moved roll still holds the job's marker";

        fs::remove(at);
        fs::rename(aside, at);
        const auto found = OffloadJob::survey(storage);
        EXPECT_TRUE(found.jobs.empty() && found.damaged.empty());
        for (const auto& roll : {results.at(0).primaryRoot, *results.at(0).backupRoot}) {
            EXPECT_EQ(verify(roll), 0) << roll;
            EXPECT_FALSE(fs::exists(roll / job.markerName()));
        }
    }
}

// A job stopped on its second card, its backup's "Day 1" removed on purpose, the cards offloaded
// again whole to new rolls as the refusal says, then the old job ended: every whole roll passes the
// tool, the first card's old roll among them, which held the ended job's marker and staging folder.
TEST_F(ReferenceTool, AJobGivenUpOnAndEndedLeavesItsWholeRollPassingTheTool) {
    const fs::path second = folder / "card B";
    writeFile(card / "DCIM/A001C001.MOV", randomBytes(9000, 7));
    writeFile(second / "DCIM/A002C001.MOV", randomBytes(300000, 9));
    writeFile(second / "DCIM/A002C002.MOV", randomBytes(300000, 10));
    const OffloadJob::CreateParams job{
        .name = "Day 1", .cards = {card, second}, .primary = primary, .backup = backup, .storage = storage};
    const OffloadJob old = OffloadJob::create(job);
    EXPECT_THROW((void)runJournaled(old, {"A001", "A002"}, 2), Cancelled);
    fs::remove_all(backup / "Day 1");
    const OffloadJob again = OffloadJob::create(job);
    const auto results = runJournaled(again, {"A001_2", "A002_2"});
    again.finish();
    const fs::path oldRoll = primary / "Day 1/A001";
    EXPECT_NE(verify(oldRoll), 0) << "the old job's marker is new to the roll's history";

    const auto listed = OffloadJob::survey(storage);
    ASSERT_EQ(listed.jobs.size(), 1u);
    EXPECT_EQ(OffloadJob::end(storage, listed.jobs[0].jobDirectory()).sentence, std::nullopt);
    EXPECT_TRUE(OffloadJob::survey(storage).jobs.empty());
    EXPECT_EQ(verify(oldRoll), 0);
    for (const auto& result : results)
        for (const auto& roll : {result.primaryRoot, *result.backupRoot}) EXPECT_EQ(verify(roll), 0) << roll;
}
