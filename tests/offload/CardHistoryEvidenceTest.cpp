// A card's own ASC MHL history is evidence in every hash format the standard defines, nested
// histories included; one that cannot be read or checked is never taken for no evidence.
#include "offload/ASCMHLWriter.h"
#include "offload/C4Identifier.h"
#include "platform/crypto/XXHash64.h"
#include "support/CardOffloadFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

struct Listed {
    std::string path;
    std::string format;
    std::string digest;
    std::string action = "original";
    bool folder = false;  // a folder entry, as the reference tool lists every folder
};

std::string manifestOf(const std::vector<Listed>& files) {
    std::string hashes;
    for (const auto& f : files) {
        const std::string digest = "<" + f.format + ">" + f.digest + "</" + f.format + ">";
        if (f.folder)
            hashes += "    <directoryhash>\n      <path>" + f.path + "</path>\n      <content>" + digest +
                      "</content>\n      <structure>" + digest + "</structure>\n    </directoryhash>\n";
        else
            hashes += "    <hash>\n      <path size=\"1\">" + f.path + "</path>\n      <" + f.format + " action=\"" +
                      f.action + "\" hashdate=\"2025-01-01T00:00:00+00:00\">" + f.digest + "</" + f.format +
                      ">\n    </hash>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
           "  <creatorinfo><tool version=\"1\">other</tool></creatorinfo>\n  <hashes>\n" +
           hashes + "  </hashes>\n</hashlist>\n";
}

// Writes one generation and its chain into folder/ascmhl; returns the manifest's name.
std::string writeGeneration(const fs::path& folder, const std::vector<Listed>& files) {
    const std::string name = "0001_other_2025-01-01_000000Z.mhl";
    const std::string text = manifestOf(files);
    writeFile(folder / "ascmhl" / name, text);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    writeFile(folder / "ascmhl" / "ascmhl_chain.xml",
              ASCMHLWriter::buildChainXML({{.sequenceNr = 1, .path = name, .c4 = C4Identifier::id(bytes)}}));
    return name;
}

// "first clip" and "second clip" in each format, as other tools compute them.
struct Known {
    std::string format, first, second;
};
const std::vector<Known> knownDigests = {
    {"md5", "6cdce578b00f7840ca0004d7dd739a26", "7954bff8ac68027c0547c9d0179352bd"},
    {"sha1", "05af26446fd3b320b3d394962b864e7c46aa2ea4", "d09bb5c005d2355846b0c2fb40cda9d1cd77ded9"},
    {"c4", "c43GyYfNtoDeZyiMsJQLLDjEWMeB4gmGWVWQJvKHNfK1V8XhAepBFQ6sk669NYDKCZjQfBteygRnLLNE1KBohgQ2k6",
     "c45vYA4KgqSKGL2X9ob4Lsr13PmWAVK1eh9MqsQNF9YJCajc7XQCJKuJEy1VW9ASb16h5iX32nzgRPy2H7G67bpRbE"},
    {"xxh64", "d74d050f9b0032d3", "ea1798f319c3c62a"},
    {"xxh128", "5befca1da2c14fc74eb8bdaadbce4a5b", "63b5c6985442c5ebb25b962657951458"},
    {"xxh3", "854741e30d3b0fc0", "fb8887bbea70a7e5"},
};

class CardHistoryEvidence : public CardOffloadFixture {
protected:
    // Two clips below `folder` of the card, sealed by a history there in `known`'s format.
    void sealTwoClips(const fs::path& folder, const Known& known) {
        writeFile(folder / "CLIP/A001C001.MOV", std::string("first clip"));
        writeFile(folder / "CLIP/A001C002.MOV", std::string("second clip"));
        writeGeneration(folder, {{"CLIP/A001C001.MOV", known.format, known.first},
                                 {"CLIP/A001C002.MOV", known.format, known.second}});
    }
};

}  // namespace

TEST_F(CardHistoryEvidence, EveryHashFormatIsEvidence) {
    for (const Known& known : knownDigests) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(known.format + (changed ? " changed" : " unchanged"));
            fs::remove_all(card);
            fs::remove_all(primary);
            fs::remove_all(backup);
            fs::create_directories(primary);
            fs::create_directories(backup);
            sealTwoClips(card, known);
            if (changed) writeFile(card / "CLIP/A001C002.MOV", std::string("second clip, changed"));

            const auto result = Engine::offloadCard(params());
            EXPECT_EQ(result.records.size(), 4u);
            EXPECT_EQ(result.safeToFormat, !changed) << result.safeToFormatReason;
            if (!changed) continue;
            EXPECT_EQ(result.safeToFormatReason,
                      "The card\u2019s ASC MHL history records other contents for CLIP/A001C002.MOV. Check the card "
                      "before formatting it.");
            ASSERT_EQ(result.mhlURLs.size(), 4u);
            const std::string manifest = contentsOf(result.mhlURLs[0]);
            const auto failed = manifest.find("<xxh64 action=\"failed\"");
            ASSERT_NE(failed, std::string::npos);
            EXPECT_EQ(manifest.rfind("<path", failed), manifest.find("<path size=\"20\""));
        }
    }
}

TEST_F(CardHistoryEvidence, AHistoryThatCannotBeCheckedIsNoEvidenceForTheCard) {
    const Known& xxh128 = knownDigests[4];
    struct Case {
        std::string name;
        std::function<void(const fs::path& history)> damage;
        std::string named;  // the history file the verdict names
    };
    const std::vector<Case> cases = {
        {"damaged chain XML",
         [](const fs::path& history) { writeFile(history / "ascmhl_chain.xml", std::string("<ascmhldirectory>\n<hash")); },
         "ascmhl/ascmhl_chain.xml"},
        {"a manifest whose C4 ID does not match its chain entry",
         [](const fs::path& history) {
             const fs::path manifest = history / "0001_other_2025-01-01_000000Z.mhl";
             writeFile(manifest, contentsOf(manifest) + "\n");
         },
         "ascmhl/0001_other_2025-01-01_000000Z.mhl"},
        {"a hash format the standard does not define",
         [](const fs::path& history) {
             fs::remove_all(history);
             writeGeneration(history.parent_path(), {{"CLIP/A001C001.MOV", "sha256", std::string(64, 'a')}});
         },
         "ascmhl/0001_other_2025-01-01_000000Z.mhl"},
        {"a manifest that is gone",
         [](const fs::path& history) { fs::remove(history / "0001_other_2025-01-01_000000Z.mhl"); },
         "ascmhl/0001_other_2025-01-01_000000Z.mhl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(card);
        fs::remove_all(primary);
        fs::remove_all(backup);
        fs::create_directories(primary);
        fs::create_directories(backup);
        sealTwoClips(card, xxh128);
        c.damage(card / "ascmhl");

        const auto result = Engine::offloadCard(params());
        EXPECT_FALSE(result.safeToFormat);
        EXPECT_TRUE(result.safeToFormatReason.starts_with("The card\u2019s ASC MHL history cannot be checked: " + c.named +
                                                          " ("))
            << result.safeToFormatReason;
        EXPECT_EQ(result.safeToFormatReason.find(".)."), std::string::npos) << result.safeToFormatReason;
        // The copies complete all the same.
        ASSERT_EQ(result.records.size(), Engine::scanCard(card).size());
        for (const auto& roll : {result.primaryRoot, *result.backupRoot})
            EXPECT_EQ(contentsOf(roll / "CLIP/A001C002.MOV"), "second clip");
    }
}

// The standard's nested histories: a sub-folder sealed on its own before the whole was sealed.
TEST_F(CardHistoryEvidence, NestedHistoriesAreEvidenceOnACardAndOnARoll) {
    const Known& xxh128 = knownDigests[4];
    sealTwoClips(card / "A002", xxh128);
    writeFile(card / "notes.txt", std::string("notes"));
    writeGeneration(card, {{"notes.txt", "xxh64", XXHash64::hash(std::vector<std::uint8_t>{'n', 'o', 't', 'e', 's'})}});

    // A roll with the same histories: a changed byte under the nested one is a mismatch, a
    // removed file is missing, and neither is counted as extra.
    const fs::path roll = folder / "roll";
    fs::copy(card, roll, fs::copy_options::recursive);
    auto report = ASCMHLWriter::verifyHistory(roll);
    EXPECT_TRUE(report.chainIntact);
    EXPECT_EQ(report.verifiedCount, 3);
    EXPECT_TRUE(report.mismatchedPaths.empty() && report.missingPaths.empty() && report.extraPaths.empty());
    writeFile(roll / "A002/CLIP/A001C001.MOV", std::string("first clip, changed"));
    fs::remove(roll / "A002/CLIP/A001C002.MOV");
    report = ASCMHLWriter::verifyHistory(roll);
    EXPECT_EQ(report.verifiedCount, 1);
    EXPECT_EQ(report.mismatchedPaths, std::vector<std::string>{"A002/CLIP/A001C001.MOV"});
    EXPECT_EQ(report.missingPaths, std::vector<std::string>{"A002/CLIP/A001C002.MOV"});
    EXPECT_TRUE(report.extraPaths.empty());

    // The card itself, unchanged, then with a changed byte under the nested history.
    auto result = Engine::offloadCard(params());
    EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
    writeFile(card / "A002/CLIP/A001C002.MOV", std::string("second clip, changed"));
    fs::remove_all(primary / "Day 1");
    fs::remove_all(backup / "Day 1");
    result = Engine::offloadCard(params());
    EXPECT_FALSE(result.safeToFormat);
    EXPECT_NE(result.safeToFormatReason.find("A002/CLIP/A001C002.MOV"), std::string::npos) << result.safeToFormatReason;
    report = ASCMHLWriter::verifyHistory(result.primaryRoot);
    EXPECT_EQ(report.mismatchedPaths, std::vector<std::string>{"A002/CLIP/A001C002.MOV"});
}

// A file or a folder the card's own history lists and no copy was made of says as much as a
// changed file: gone from the card, or a system item the offload passes over. The roll's history
// misses it too.
TEST_F(CardHistoryEvidence, AListedFileWithoutACopyIsNotSafe) {
    const Known& md5 = knownDigests[0];
    struct Case {
        std::string name;
        std::string listed;  // besides the two clips, under A002/; a folder when it ends in "/"
        std::function<void()> change;
        std::string reason;
        std::size_t missing = 1;  // from the roll, for its history
        bool clipsListed = true;
    };
    const std::vector<Case> cases = {
        {"gone from the card", "", [&] { fs::remove(card / "A002/CLIP/A001C002.MOV"); },
         "The card\u2019s ASC MHL history lists A002/CLIP/A001C002.MOV, which the card no longer holds. Check the card "
         "before formatting it."},
        {"a system file left on the card", ".DS_Store", [&] { writeFile(card / "A002/.DS_Store", std::string("x")); },
         "The card\u2019s ASC MHL history lists A002/.DS_Store, a system file that the offload does not copy. Check the "
         "card before formatting it."},
        {"an empty folder gone from the card", "EMPTY/DEEP/", [&] { fs::create_directories(card / "A002/EMPTY"); },
         "The card\u2019s ASC MHL history lists A002/EMPTY/DEEP, which the card no longer holds. Check the card before "
         "formatting it."},
        {"a file and a folder gone", "EMPTY/DEEP/",
         [&] {
             fs::create_directories(card / "A002/EMPTY");
             fs::remove(card / "A002/CLIP/A001C002.MOV");
         },
         "The card\u2019s ASC MHL history lists A002/CLIP/A001C002.MOV and 1 more folder, which the card no longer "
         "holds. Check the card before formatting it.",
         2},
        {"a system folder left on the card", ".Trashes/", [&] { fs::create_directories(card / "A002/.Trashes"); },
         "The card\u2019s ASC MHL history lists A002/.Trashes, a system folder that the offload does not copy. Check "
         "the card before formatting it."},
        // A file holds no folder listed at its path; the roll's history lists the file, whose copy it holds.
        {"a file where a listed folder was", "EMPTY/DEEP/",
         [&] { writeFile(card / "A002/EMPTY/DEEP", std::string("x")); },
         "The card\u2019s ASC MHL history lists A002/EMPTY/DEEP, which the card no longer holds. Check the card before "
         "formatting it.",
         0},
        {"a folder gone from a history of folders only", "EMPTY/DEEP/",
         [&] { fs::create_directories(card / "A002/EMPTY"); },
         "The card\u2019s ASC MHL history lists A002/EMPTY/DEEP, which the card no longer holds. Check the card before "
         "formatting it.",
         1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(card);
        fs::remove_all(primary / "Day 1");
        fs::remove_all(backup / "Day 1");
        // Nested, so that the reason carries the history's own place on the card.
        writeFile(card / "A002/CLIP/A001C001.MOV", std::string("first clip"));
        writeFile(card / "A002/CLIP/A001C002.MOV", std::string("second clip"));
        std::vector<Listed> files;
        if (c.clipsListed)
            files = {{"CLIP/A001C001.MOV", md5.format, md5.first}, {"CLIP/A001C002.MOV", md5.format, md5.second}};
        if (c.listed.ends_with('/'))
            files.push_back({c.listed.substr(0, c.listed.size() - 1), md5.format, "9dd4e461268c8034f5c8564e155c67a6",
                             "original", true});
        else if (!c.listed.empty())
            files.push_back({c.listed, md5.format, "9dd4e461268c8034f5c8564e155c67a6"});
        writeGeneration(card / "A002", files);
        c.change();

        const auto result = Engine::offloadCard(params());
        EXPECT_FALSE(result.safeToFormat);
        EXPECT_EQ(result.safeToFormatReason, c.reason);
        const auto report = ASCMHLWriter::verifyHistory(result.primaryRoot);
        EXPECT_EQ(report.missingPaths.size(), c.missing);
        EXPECT_TRUE(report.mismatchedPaths.empty());
    }
}
