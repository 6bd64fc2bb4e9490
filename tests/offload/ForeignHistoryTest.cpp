// Histories written by other ASC MHL tools, by hand: directory hashes, several generations, failed
// records, partial generations, and a card that carries its own history.
#include "offload/ASCMHLWriter.h"
#include "offload/C4Identifier.h"
#include "offload/HistoryDigests.h"
#include "offload/OffloadErrors.h"
#include "platform/core/Error.h"
#include "platform/crypto/XXHash64.h"
#include "support/CardOffloadFixture.h"
#include "support/SysCallSeam.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

struct Written {
    std::string path;
    std::string xxh64;  // none when empty
    std::string action = "original";
    // Further digest elements, as written.
    std::string others = "";
};

// One generation as another tool writes it, a directory hash for every sub-folder it lists.
std::string manifestOf(const std::vector<Written>& written) {
    std::string hashes;
    std::set<std::string> folders;
    for (const auto& r : written) {
        hashes += "    <hash>\n      <path size=\"1\">" + r.path + "</path>\n" + r.others +
                  (r.xxh64.empty() ? std::string()
                                   : "      <xxh64 action=\"" + r.action + "\" hashdate=\"2025-01-01T00:00:00Z\">" +
                                         r.xxh64 + "</xxh64>\n") +
                  "    </hash>\n";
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
void writeHistory(const fs::path& root, const std::vector<std::vector<Written>>& generations) {
    std::vector<ASCMHLWriter::ChainItem> chain;
    for (std::size_t i = 0; i < generations.size(); ++i) {
        const std::string name = "000" + std::to_string(i + 1) + "_other_2025-01-01_000000Z.mhl";
        const std::string text = manifestOf(generations[i]);
        writeFile(root / "ascmhl" / name, text);
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        chain.push_back({.sequenceNr = static_cast<std::int64_t>(i + 1), .path = name, .c4 = C4Identifier::id(bytes)});
    }
    writeFile(root / "ascmhl" / "ascmhl_chain.xml", ASCMHLWriter::buildChainXML(chain));
}

// The names in a folder, sorted; none when there is no folder.
std::vector<std::string> historyNames(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// openat(2) refusing every manifest as a drive that stops answering does.
int manifestsFailingToOpen(int folder, const char* path, int flags, mode_t mode) {
    if (std::string_view(path).ends_with(".mhl")) {
        errno = EIO;
        return -1;
    }
    return FileSystem::defaultSysCalls().openat(folder, path, flags, mode);
}

std::string digestOf(const std::string& text) {
    return XXHash64::hash(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A digest element of `format` for `text`'s bytes.
std::string element(HashFormat format, const std::string& text) {
    HistoryDigests digests({format});
    digests.update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const std::string name(hashFormatName(format));
    return "      <" + name + " action=\"original\">" + digests.finish().at(format) + "</" + name + ">\n";
}

}  // namespace

// Another tool's generation may record no xxh64: a file is verified in every format that this
// build computes and a record carries; one whose newest record carries none of them is named as
// not verifiable, never counted as verified.
TEST(ForeignHistory, EveryComputableFormatVerifies) {
    const std::string a = "clip a", b = "clip b";
    const auto in = [](HashFormat format, const std::string& path, const std::string& text) {
        return Written{.path = path, .xxh64 = "", .others = element(format, text)};
    };
    const std::string xxh32 = "      <xxh32 action=\"original\">0badf00d</xxh32>\n";
    struct Case {
        std::string name;
        std::vector<std::vector<Written>> generations;
        int verified;
        std::vector<std::string> mismatched, unverifiable;
    };
    std::vector<Case> cases;
    for (const HashFormat format : {HashFormat::md5, HashFormat::sha1, HashFormat::c4, HashFormat::xxh128, HashFormat::xxh3}) {
        const std::string name(hashFormatName(format));
        cases.push_back({name + " alone", {{in(format, "a.mov", a), in(format, "B/b.mov", b)}}, 2, {}, {}});
        cases.push_back({name + ", then xxh64", {{in(format, "a.mov", a), in(format, "B/b.mov", b)},
                                                {{"a.mov", digestOf(a)}, {"B/b.mov", digestOf(b)}}}, 2, {}, {}});
        cases.push_back({name + " recording other content", {{in(format, "a.mov", "clip A"), in(format, "B/b.mov", b)}},
                         1, {"a.mov"}, {}});
    }
    const std::vector<Case> more = {
        {"xxh64, then md5", {{{"a.mov", digestOf(a)}, {"B/b.mov", digestOf(b)}},
                             {in(HashFormat::md5, "a.mov", a), in(HashFormat::md5, "B/b.mov", b)}}, 2, {}, {}},
        {"an older md5 disagrees with the newest xxh64",
         {{in(HashFormat::md5, "a.mov", "clip A"), in(HashFormat::md5, "B/b.mov", b)},
          {{"a.mov", digestOf(a)}, {"B/b.mov", digestOf(b)}}}, 1, {"a.mov"}, {}},
        {"one record, xxh64 right and sha1 wrong",
         {{{"a.mov", digestOf(a), "original", element(HashFormat::sha1, "clip A")}, {"B/b.mov", digestOf(b)}}}, 1,
         {"a.mov"}, {}},
        {"only a format this build does not compute",
         {{{"a.mov", "", "original", xxh32}, {"B/b.mov", digestOf(b)}}}, 1, {}, {"a.mov"}},
        {"an older md5 under a newest record this build cannot check",
         {{in(HashFormat::md5, "a.mov", a), in(HashFormat::md5, "B/b.mov", b)},
          {{"a.mov", "", "original", xxh32}}}, 1, {}, {"a.mov"}},
        {"an older md5 that disagrees still counts",
         {{in(HashFormat::md5, "a.mov", "clip A")}, {{"a.mov", "", "original", xxh32}, {"B/b.mov", digestOf(b)}}}, 1,
         {"a.mov"}, {}},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path root = folder / "A001";
        writeFile(root / "a.mov", a);
        writeFile(root / "B/b.mov", b);
        writeHistory(root, c.generations);

        const auto report = ASCMHLWriter::verifyHistory(root);
        EXPECT_TRUE(report.chainIntact);
        EXPECT_EQ(report.verifiedCount, c.verified);
        EXPECT_EQ(report.mismatchedPaths, c.mismatched);
        EXPECT_EQ(report.unverifiablePaths, c.unverifiable);
        EXPECT_TRUE(report.missingPaths.empty() && report.extraPaths.empty());
    }
}

// A digest of a format this build computes that is not well formed, a record that carries no
// digest at all, and a chain that lists one manifest twice (by name or through a link) are no
// receipts.
TEST(ForeignHistory, MalformedRecordsAndRepeatedManifestsAreRefused) {
    const auto refused = [](const fs::path& root) {
        const Error error = orvane::testing::thrownError([&] { ASCMHLWriter::verifyHistory(root); });
        return error.domain() == OffloadErrors::ascmhlDomain && error.code() == OffloadErrors::Code::badReceipt;
    };
    TempFolder folder;
    writeFile(folder / "A001/a.mov", std::string("clip a"));
    for (const std::string& others : {std::string("      <md5>00</md5>\n"), std::string("")}) {
        SCOPED_TRACE(others);
        writeHistory(folder / "A001", {{{"a.mov", "", "original", others}}});
        EXPECT_TRUE(refused(folder / "A001"));
    }

    writeHistory(folder / "A001", {{{"a.mov", digestOf("clip a")}}});
    const fs::path history = folder / "A001/ascmhl";
    const auto chain = ASCMHLWriter::parseChain(history / "ascmhl_chain.xml");
    ASSERT_EQ(chain.size(), 1u);
    fs::create_symlink(chain[0].path, history / "0002_alias.mhl");
    for (const std::string& second : {chain[0].path, std::string("0002_alias.mhl")}) {
        SCOPED_TRACE(second);
        writeFile(history / "ascmhl_chain.xml",
                  ASCMHLWriter::buildChainXML({chain[0], {.sequenceNr = 2, .path = second, .c4 = chain[0].c4}}));
        EXPECT_TRUE(refused(folder / "A001"));
    }
}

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
    writeHistory(card, {{{"A001C001.MOV", digestOf("first clip")}, {"A001C002.MOV", digestOf("second clip")}}});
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
    writeHistory(card, {{{"CLIP/A001C001.MOV", digestOf("first clip")}}});

    const auto result = Engine::offloadCard(params());
    EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
    const auto report = ASCMHLWriter::verifyHistory(result.primaryRoot);
    EXPECT_EQ(report.verifiedCount, 1);
    EXPECT_TRUE(report.mismatchedPaths.empty() && report.missingPaths.empty() && report.extraPaths.empty());
    EXPECT_EQ(ASCMHLWriter::parseChain(result.mhlURLs[1]).size(), 2u);
}

// A journaled run of a card that carries its own history, beside a card without one, finishes
// like any other: the continued chain is the roll's history, not a copy that came out too long.
// Nothing is listed afterwards, no marker or staging folder stays, and every roll verifies;
// the same when the run was stopped once a file had landed, on either card, and resumed.
TEST_F(CardOffloadFixture, AJournaledRunOfACardWithItsOwnHistoryFinishes) {
    const fs::path second = folder / "card B";
    struct Case {
        const char* name;
        std::size_t stopOnCard;  // 0: never stopped
    };
    for (const Case c : {Case{"one run", 0}, Case{"stopped on the sealed card", 1}, Case{"stopped on the other card", 2}}) {
        SCOPED_TRACE(c.name);
        for (const auto& place : {card, second, primary, backup, storage}) fs::remove_all(place);
        fs::create_directories(primary);
        fs::create_directories(backup);
        writeFile(card / "CLIP/A001C001.MOV", std::string("first clip"));
        writeFile(card / "CLIP/A001C002.MOV", std::string("second clip"));
        writeHistory(card, {{{"CLIP/A001C001.MOV", digestOf("first clip")}},
                            {{"CLIP/A001C001.MOV", digestOf("first clip")}, {"CLIP/A001C002.MOV", digestOf("second clip")}}});
        writeFile(second / "CLIP/B001C001.MOV", std::string("other card"));
        writeFile(second / "CLIP/B001C002.MOV", std::string("other card, second clip"));

        const OffloadJob job = OffloadJob::create(
            {.name = "Day 1", .cards = {card, second}, .primary = primary, .backup = backup, .storage = storage});
        if (c.stopOnCard != 0) {
            EXPECT_THROW((void)runJournaled(job, {"A001", "B001"}, c.stopOnCard), Cancelled);
            ASSERT_EQ(OffloadJob::survey(storage).jobs.size(), 1u);
        }
        const auto results = runJournaled(job, {"A001", "B001"});
        for (const auto& result : results) EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
        finishWhole(job, results);
        for (const auto& result : results) {
            for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
                SCOPED_TRACE(roll.string());
                const auto report = ASCMHLWriter::verifyHistory(roll);
                EXPECT_TRUE(report.chainIntact);
                EXPECT_TRUE(report.mismatchedPaths.empty() && report.missingPaths.empty() && report.extraPaths.empty());
                const bool sealed = result.cardName == "A001";
                EXPECT_EQ(report.verifiedCount, 2);
                EXPECT_EQ(ASCMHLWriter::parseChain(roll / "ascmhl/ascmhl_chain.xml").size(), sealed ? 3u : 1u);
            }
        }
    }
}

// The finish still holds a sealed card's roll to the card: each of the card's files, its
// manifests and nested histories too, as a copy, and the roll's own chain, which reads and proves
// every manifest it lists. The card's chain stands for the roll's only where the run left it as it
// came, and only when it is that chain byte for byte. A roll whose history does not answer is never
// taken for whole. Until the roll is whole again the journal stays, naming what the roll lacks.
TEST_F(CardOffloadFixture, AFinishKeepsTheJobOfARollLackingTheCardsHistory) {
    const std::string cardManifest = "ascmhl/0001_other_2025-01-01_000000Z.mhl";
    const std::string chain = "ascmhl/ascmhl_chain.xml";
    const std::string nestedChain = "CLIP/ascmhl/ascmhl_chain.xml";
    struct Case {
        const char* name;
        std::function<std::string(const fs::path& roll)> spoil;  // the file it spoils, kept aside
        std::string lacks;
        // The card's history left as it came, because its manifest is missing.
        bool unsound = false;
        bool manifests = true;
        // Reading a manifest in a roll fails with an I/O error while the job finishes.
        bool failing = false;
        // Its whole twin can make it: the sentence names the repair from it.
        bool repaired = false;
    };
    const auto replace = [](const fs::path& file, const std::string& text) {
        writeFile(file, text);
        return file.filename().string();
    };
    const auto sameSize = [&](const fs::path& roll, const std::string& text) {
        EXPECT_EQ(text.size(), fs::file_size(card / chain));
        writeFile(roll / chain, text);
        return chain;
    };
    const auto unchanged = [&](const fs::path&) { return chain; };
    const std::vector<Case> cases = {
        {"a manifest of the card",
         [&](const fs::path& roll) { fs::remove(roll / cardManifest); return cardManifest; },
         "its copy of " + cardManifest},
        {"a manifest of the card cut short",
         [&](const fs::path& roll) { fs::resize_file(roll / cardManifest, 10); return cardManifest; },
         "its copy of " + cardManifest},
        {"a manifest of the card changed at its size",
         [&](const fs::path& roll) {
             std::string text = contentsOf(roll / cardManifest);
             text[text.find("other")] = 'O';
             writeFile(roll / cardManifest, text);
             return cardManifest;
         },
         "its ASC MHL history"},
        {"the continued chain", [&](const fs::path& roll) { fs::remove(roll / chain); return chain; },
         "its ASC MHL history"},
        {"a chain that does not read",
         [&](const fs::path& roll) { return "ascmhl/" + replace(roll / chain, "<ascmhldirectory/>"); },
         "its ASC MHL history"},
        {"the run's own manifest changed",
         [&](const fs::path& roll) {
             for (const auto& item : fs::directory_iterator(roll / "ascmhl"))
                 if (item.path().filename().string().starts_with("0002_"))
                     return "ascmhl/" + replace(item.path(), contentsOf(item.path()) + " ");
             return std::string();
         },
         "its ASC MHL history"},
        {"zeros of the card chain's size",
         [&](const fs::path& roll) { return sameSize(roll, std::string(fs::file_size(card / chain), '\0')); },
         "its ASC MHL history"},
        {"random bytes of the card chain's size",
         [&](const fs::path& roll) {
             const auto bytes = randomBytes(fs::file_size(card / chain), 11);
             return sameSize(roll, std::string(bytes.begin(), bytes.end()));
         },
         "its ASC MHL history"},
        {"the card's own chain, the roll's generation orphaned",
         [&](const fs::path& roll) { return sameSize(roll, contentsOf(card / chain)); }, "its ASC MHL history"},
        {"the nested history's chain cut short",
         [&](const fs::path& roll) { fs::resize_file(roll / nestedChain, 10); return nestedChain; },
         "its copy of " + nestedChain, false, true, false, true},
        {"manifests off: the card's chain", [&](const fs::path& roll) { fs::remove(roll / chain); return chain; },
         "its copy of " + chain, false, false},
        {"its manifests answering with an I/O error", unchanged, "its ASC MHL history", false, true, true},
        {"a history left as it came, its chain as zeros of its size",
         [&](const fs::path& roll) { return sameSize(roll, std::string(fs::file_size(card / chain), '\0')); },
         "its ASC MHL history", true},
        {"a history left as it came, its manifests answering with an I/O error", unchanged, "its ASC MHL history",
         true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& place : {card, primary, backup, storage}) fs::remove_all(place);
        fs::create_directories(primary);
        fs::create_directories(backup);
        writeFile(card / "CLIP/A001C001.MOV", std::string("first clip"));
        writeHistory(card / "CLIP", {{{"A001C001.MOV", digestOf("first clip")}}});
        writeHistory(card, {{{"CLIP/A001C001.MOV", digestOf("first clip")}}});
        if (c.unsound) fs::remove(card / cardManifest);
        const OffloadJob job = makeJob(true, c.manifests);
        const auto rolls = runJournaled(job, {"A001"}).at(0);
        const fs::path roll = rolls.primaryRoot;
        const fs::path aside = folder / "aside";
        fs::remove_all(aside);
        fs::copy(roll / "ascmhl", aside);
        const std::string spoilt = c.spoil(roll);
        ASSERT_FALSE(spoilt.empty());
        {
            ScopedSysCalls calls;
            if (c.failing) calls->openat = manifestsFailingToOpen;
            const auto sentenceOf = [&](const fs::path& lacking) {
                return "The offload finished, but the roll " + lacking.string() + " lacks " + c.lacks +
                       ". The journal is kept until the roll is whole" +
                       (c.repaired ? "; repair it from its whole twin " + rolls.backupRoot->string() +
                                         " with \u201CRepair from Verified Copy\u2026\u201D."
                                   : ", and it cannot be repaired from a twin: keep the card, offload it again, "
                                     "then discard this journal.");
            };
            // Manifests that do not answer leave neither roll whole: one sentence names both.
            const std::string sentence =
                c.failing ? "The offload finished, but the rolls " + roll.string() + " and " +
                                rolls.backupRoot->string() + " both lack " + c.lacks +
                                ". The journal is kept until the rolls are whole, and neither can be repaired from "
                                "its twin: keep the card, offload it again, then discard this journal."
                          : sentenceOf(roll);
            std::vector<OffloadJob::LackingRoll> lacking{{roll, sentence}};
            if (c.failing) lacking.push_back({*rolls.backupRoot, sentence});
            EXPECT_EQ(job.finish(), lacking);

            const auto found = OffloadJob::survey(storage);
            EXPECT_EQ(found.damaged.size(), 1u);
            for (const auto& damaged : found.damaged) {
                EXPECT_EQ(damaged.sentence, sentence);
                EXPECT_EQ(damaged.kind, OffloadJob::DamagedJournal::Kind::rollLacking);
            }
            EXPECT_TRUE(fs::exists(roll / job.markerName()));
        }

        const fs::path kept = spoilt.starts_with("ascmhl/") ? aside / fs::path(spoilt).filename() : card / spoilt;
        fs::copy_file(kept, roll / spoilt, fs::copy_options::overwrite_existing);
        EXPECT_TRUE(OffloadJob::survey(storage).damaged.empty());
        EXPECT_FALSE(fs::exists(roll / job.markerName()));
        EXPECT_FALSE(fs::exists(job.jobDirectory()));
    }
}

// A chain on the card that cannot be read is not continued (the verdict names it): the roll keeps
// it as it came, a copy like any other, and the finish takes it for one.
TEST_F(CardOffloadFixture, AJournaledRunOfACardWhoseChainCannotBeContinuedFinishes) {
    writeFile(card / "CLIP/A001C001.MOV", std::string("first clip"));
    writeHistory(card, {{{"CLIP/A001C001.MOV", digestOf("first clip")}}});
    writeFile(card / "ascmhl/ascmhl_chain.xml", std::string("not a chain"));
    const OffloadJob job = makeJob();
    const auto result = runJournaled(job, {"A001"}).at(0);
    EXPECT_FALSE(result.safeToFormat);
    job.finish();

    const auto found = OffloadJob::survey(storage);
    EXPECT_TRUE(found.jobs.empty() && found.damaged.empty());
    for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
        EXPECT_EQ(contentsOf(roll / "ascmhl/ascmhl_chain.xml"), "not a chain");
        EXPECT_FALSE(fs::exists(roll / job.markerName()));
    }
}

// A card whose own history reads but is unsound is told unsafe, naming the history file at fault,
// and its history is left in the rolls as it came, not continued; an empty card gets no history.
// Either job finishes like any other, fresh or stopped once a file had landed and resumed.
TEST_F(CardOffloadFixture, AJournaledRunOfACardWhoseHistoryIsNotContinuedFinishes) {
    const std::string first = "ascmhl/0001_other_2025-01-01_000000Z.mhl";
    struct Case {
        const char* name;
        std::function<void()> spoil;  // none: an empty card
        std::string named;            // in the verdict
    };
    const std::vector<Case> cases = {
        {"a manifest its chain lists is missing", [&] { fs::remove(card / first); }, first},
        {"a manifest changed after the seal", [&] {
             std::string text = contentsOf(card / first);
             text[text.find("other")] = 'O';
             writeFile(card / first, text);
         }, first},
        {"manifests without a chain", [&] { fs::remove(card / "ascmhl/ascmhl_chain.xml"); }, "ascmhl/ascmhl_chain.xml"},
        {"an empty card", nullptr, "No files offloaded yet."},
    };
    for (const auto& c : cases) {
        for (const bool stopped : {false, true}) {
            if (stopped && !c.spoil) continue;  // nothing lands to stop after
            SCOPED_TRACE(std::string(c.name) + (stopped ? ", resumed" : ""));
            for (const auto& place : {card, primary, backup, storage}) fs::remove_all(place);
            fs::create_directories(card);
            fs::create_directories(primary);
            fs::create_directories(backup);
            if (c.spoil) {
                writeFile(card / "CLIP/A001C001.MOV", std::string("first clip"));
                writeFile(card / "CLIP/A001C002.MOV", std::string("second clip"));
                writeHistory(card, {{{"CLIP/A001C001.MOV", digestOf("first clip")}},
                                    {{"CLIP/A001C001.MOV", digestOf("first clip")},
                                     {"CLIP/A001C002.MOV", digestOf("second clip")}}});
                c.spoil();
            }
            const OffloadJob job = makeJob();
            const auto results = runJournaledToTheEnd(job, {"A001"}, stopped);
            const auto& result = results.at(0);
            EXPECT_FALSE(result.safeToFormat);
            EXPECT_NE(result.safeToFormatReason.find(c.named), std::string::npos) << result.safeToFormatReason;
            EXPECT_TRUE(result.mhlURLs.empty());
            finishWhole(job, results);
            // The card's history as it came, nothing added.
            for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
                EXPECT_EQ(historyNames(roll / "ascmhl"), historyNames(card / "ascmhl"));
                for (const auto& name : historyNames(card / "ascmhl"))
                    EXPECT_EQ(contentsOf(roll / "ascmhl" / name), contentsOf(card / "ascmhl" / name)) << name;
            }
        }
    }
}
