// Histories written by other ASC MHL tools, by hand: directory hashes, several generations, failed
// records, partial generations, and a card that carries its own history.
#include "offload/ASCMHLWriter.h"
#include "offload/C4Identifier.h"
#include "offload/XXHash64.h"
#include "support/CardOffloadFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

struct Written {
    std::string path;
    std::string xxh64;
    std::string action = "original";
};

// One generation as another tool writes it, a directory hash for every sub-folder it lists; a
// placeholder digest of another kind, which only a card's history would check, beside each xxh64.
std::string manifestOf(const std::vector<Written>& written, bool placeholder) {
    std::string hashes;
    std::set<std::string> folders;
    for (const auto& r : written) {
        hashes += "    <hash>\n      <path size=\"1\">" + r.path + "</path>\n" +
                  (placeholder ? "      <md5>00</md5>\n" : "") + "      <xxh64 action=\"" +
                  r.action + "\" hashdate=\"2025-01-01T00:00:00Z\">" + r.xxh64 + "</xxh64>\n    </hash>\n";
        if (const auto slash = r.path.rfind('/'); slash != std::string::npos) folders.insert(r.path.substr(0, slash));
    }
    for (const auto& folder : folders)
        hashes += "    <directoryhash>\n      <path>" + folder +
                  "</path>\n      <content><xxh64 action=\"original\">1111111111111111</xxh64></content>\n"
                  "      <structure><xxh64 action=\"original\">2222222222222222</xxh64></structure>\n"
                  "    </directoryhash>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
           "  <creatorinfo><tool version=\"9\">other</tool></creatorinfo>\n"
           "  <processinfo><process>in-place</process><roothash><content><xxh64>3333333333333333</xxh64>"
           "</content></roothash></processinfo>\n  <hashes>\n" +
           hashes + "  </hashes>\n</hashlist>\n";
}

// Writes the generations and their chain into root/ascmhl.
void writeHistory(const fs::path& root, const std::vector<std::vector<Written>>& generations, bool placeholder = true) {
    std::vector<ASCMHLWriter::ChainItem> chain;
    for (std::size_t i = 0; i < generations.size(); ++i) {
        const std::string name = "000" + std::to_string(i + 1) + "_other_2025-01-01_000000Z.mhl";
        const std::string text = manifestOf(generations[i], placeholder);
        writeFile(root / "ascmhl" / name, text);
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        chain.push_back({.sequenceNr = static_cast<std::int64_t>(i + 1), .path = name, .c4 = C4Identifier::id(bytes)});
    }
    writeFile(root / "ascmhl" / "ascmhl_chain.xml", ASCMHLWriter::buildChainXML(chain));
}

std::string digestOf(const std::string& text) {
    return XXHash64::hash(std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace

TEST(ForeignHistory, EveryGenerationOfTheChainIsChecked) {
    const std::string a = "clip a", b = "clip b", sound = "sound c";
    const Written goodA{"a.mov", digestOf(a)}, goodB{"B/b.mov", digestOf(b)}, goodC{"B/C/c.wav", digestOf(sound)};
    struct Case {
        std::string name;
        std::vector<std::vector<Written>> generations;
        std::vector<std::string> removed;
        int verified;
        std::vector<std::string> mismatched, missing, extra;
    };
    const std::vector<Case> cases = {
        {"one generation with folders", {{goodA, goodB, goodC}}, {}, 3, {}, {}, {}},
        {"two full generations", {{goodA, goodB, goodC}, {goodA, goodB, goodC}}, {}, 3, {}, {}, {}},
        {"a later partial generation", {{goodA, goodB, goodC}, {goodB}}, {}, 3, {}, {}, {}},
        {"three generations, the middle one partial", {{goodA}, {goodB}, {goodA, goodC}}, {}, 3, {}, {}, {}},
        {"a later failed record", {{goodA, goodB, goodC}, {{"a.mov", "00000000000000ff", "failed"}, goodB}}, {}, 2,
         {"a.mov"}, {}, {}},
        {"a file deleted before a generation that no longer lists it", {{goodA, goodB, goodC}, {goodA, goodB}},
         {"B/C/c.wav"}, 2, {}, {"B/C/c.wav"}, {}},
        {"two generations that disagree", {{goodA, goodB, goodC}, {{"a.mov", "00000000000000ff"}, goodB, goodC}}, {},
         2, {"a.mov"}, {}, {}},
        {"an unlisted file", {{goodA, goodB}}, {}, 2, {}, {}, {"B/C/c.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path root = folder / "A001";
        writeFile(root / "a.mov", a);
        writeFile(root / "B/b.mov", b);
        writeFile(root / "B/C/c.wav", sound);
        for (const auto& path : c.removed) fs::remove(root / path);
        writeHistory(root, c.generations);

        const auto report = ASCMHLWriter::verifyHistory(root);
        EXPECT_TRUE(report.chainIntact);
        EXPECT_EQ(report.verifiedCount, c.verified);
        EXPECT_EQ(report.mismatchedPaths, c.mismatched);
        EXPECT_EQ(report.missingPaths, c.missing);
        EXPECT_EQ(report.extraPaths, c.extra);
    }
}

// A history that came with the card (a shuttle drive, an earlier roll copied again) is evidence:
// a file that changed since it was written makes the card unsafe to format.
TEST_F(CardOffloadFixture, CardWhoseOwnHistoryDisagreesIsNotSafeToFormat) {
    writeFile(card / "A001C001.MOV", std::string("first clip"));
    writeFile(card / "A001C002.MOV", std::string("second clip"));
    writeHistory(card, {{{"A001C001.MOV", digestOf("first clip")}, {"A001C002.MOV", digestOf("second clip")}}}, false);
    writeFile(card / "A001C002.MOV", std::string("second clip, changed"));

    const auto result = Engine::offloadCard(params());
    EXPECT_FALSE(result.safeToFormat);
    EXPECT_NE(result.safeToFormatReason.find("A001C002.MOV"), std::string::npos) << result.safeToFormatReason;

    ASSERT_EQ(result.mhlURLs.size(), 4u);
    const std::string manifest = contentsOf(result.mhlURLs[0]);
    EXPECT_NE(manifest.find("<xxh64 action=\"failed\""), std::string::npos);
    EXPECT_NE(manifest.find(digestOf("second clip, changed")), std::string::npos);
    for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
        const auto report = ASCMHLWriter::verifyHistory(roll);
        EXPECT_EQ(report.mismatchedPaths, std::vector<std::string>{"A001C002.MOV"});
        EXPECT_EQ(report.verifiedCount, 1);
        EXPECT_TRUE(report.chainIntact);
    }
}

TEST_F(CardOffloadFixture, CardWhoseOwnHistoryAgreesIsContinued) {
    writeFile(card / "CLIP/A001C001.MOV", std::string("first clip"));
    writeHistory(card, {{{"CLIP/A001C001.MOV", digestOf("first clip")}}}, false);

    const auto result = Engine::offloadCard(params());
    EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
    const auto report = ASCMHLWriter::verifyHistory(result.primaryRoot);
    EXPECT_EQ(report.verifiedCount, 1);
    EXPECT_TRUE(report.mismatchedPaths.empty() && report.missingPaths.empty() && report.extraPaths.empty());
    EXPECT_EQ(ASCMHLWriter::parseChain(result.mhlURLs[1]).size(), 2u);
}
