// The drive sweep's judging of a roll, on rolls prepared by hand: a sweep is only as clean as what
// it judges, and a judge that lets a fault through makes every case of it look clean.
#include "drivesweep/RollChecks.h"
#include "drivesweep/Sweep.h"
#include "offload/ASCMHLWriter.h"
#include "offload/C4Identifier.h"
#include "offload/CardInventory.h"
#include "offload/HistoryDigests.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::drivesweep {
namespace {

namespace fs = std::filesystem;
using testing::randomBytes;
using testing::writeFile;

// A card sealed on set, with empty folders at its top and deeper, and rolls made of it by hand as
// the run makes them: the card's files and folders, its history continued by a generation of the
// roll's own.
class RollChecks : public ::testing::Test {
protected:
    testing::TempFolder place;
    fs::path card = place / "card" / "A001";
    ReferenceTool tool;

    void SetUp() override {
        if (fs::exists(defaultReferenceTool())) tool.program = defaultReferenceTool();
        tool.scratch = place / "tool";
        makeCard(card);
        seal(card);
    }

    static void makeCard(const fs::path& folder) {
        writeFile(folder / "CLIP/A001C001.MOV", randomBytes(40000, 1));
        writeFile(folder / "CLIP/A001C002.MOV", randomBytes(9000, 2));
        writeFile(folder / "A.TXT", randomBytes(300, 3));
        for (const char* empty : {"GPS", "CLIP/SUB", "PRIVATE/M4ROOT/THMBNL"}) fs::create_directories(folder / empty);
    }

    void seal(const fs::path& folder) const {
        if (tool.program)
            tool.seal(folder);
        else
            sealAsAnotherTool(folder);
    }

    // The card as it came, in a roll of that name; with `continued`, a generation of the roll's own
    // added to its history, written as the run writes it.
    fs::path rollOf(const fs::path& from, const std::string& drive, bool continued = true) const {
        const fs::path roll = place / drive / "Day 1" / from.filename();
        fs::create_directories(roll.parent_path());
        fs::copy(from, roll, fs::copy_options::recursive);
        if (continued) addGeneration(roll);
        return roll;
    }

    static void addGeneration(const fs::path& roll) {
        std::vector<ASCMHLWriter::Entry> entries;
        for (const auto& entry : OffloadEngine::scanCard(roll))
            entries.push_back({.relativePath = entry.relativePath,
                               .fileSize = entry.size,
                               .lastModified = entry.modifiedDate,
                               .xxh64 = HistoryDigests::ofFile(entry.sourceURL, {HashFormat::xxh64}).at(HashFormat::xxh64),
                               .hashedAt = Date::now()});
        (void)ASCMHLWriter::writeHistory(
            {.root = roll, .entries = entries, .toolVersion = "1.0.0", .process = "transfer"});
    }

    static fs::path chainOf(const fs::path& folder) { return folder / "ascmhl" / "ascmhl_chain.xml"; }
};

TEST_F(RollChecks, WholeRollsPassBothJudges) {
    const fs::path primary = rollOf(card, "primary");
    const fs::path backup = rollOf(card, "backup");
    EXPECT_EQ(rollProblem(primary, card, CardHistory::continued), std::nullopt);
    EXPECT_EQ(rollProblem(backup, card, CardHistory::continued), std::nullopt);

    // A plain card's roll: its history is the roll's own.
    const fs::path plain = place / "card" / "A002";
    makeCard(plain);
    const fs::path plainRoll = rollOf(plain, "primary");
    EXPECT_EQ(rollProblem(plainRoll, plain, CardHistory::none), std::nullopt);

    if (!tool.program) GTEST_SKIP() << "no reference tool at " << defaultReferenceTool() << " to verify the rolls";
    EXPECT_EQ(tool.problemWith({primary, backup, plainRoll}, false), std::nullopt);
}

// Each fault a run could leave in a roll of a sealed card, found by the sweep's own judge.
TEST_F(RollChecks, EachFaultOfASealedCardsRollIsFound) {
    struct Case {
        const char* name;
        bool continued;                          // a generation of the roll's own added
        std::function<void(const fs::path&)> spoil;
        std::string found;                       // what the judge says, in part
    };
    const Case cases[] = {
        {"the chain not continued", false, [](const fs::path&) {}, "does not continue the card's"},
        {"the chain rewritten at its start", true,
         [](const fs::path& roll) {
             auto chain = ASCMHLWriter::parseChain(chainOf(roll));
             const std::string other = "another manifest";
             chain.front().c4 = C4Identifier::id(std::vector<std::uint8_t>(other.begin(), other.end()));
             writeFile(chainOf(roll), ASCMHLWriter::buildChainXML(chain));
         },
         "does not begin with the card's"},
        {"the chain cut to the card's", true,
         [&](const fs::path& roll) { fs::copy_file(chainOf(card), chainOf(roll), fs::copy_options::overwrite_existing); },
         "does not continue the card's"},
        {"a manifest of the card's changed", true,
         [](const fs::path& roll) {
             const auto chain = ASCMHLWriter::parseChain(chainOf(roll));
             std::ofstream(roll / "ascmhl" / chain.front().path, std::ios::app) << "<!-- -->\n";
         },
         "is not kept"},
        {"an empty folder deep down missing", true, [](const fs::path& roll) { fs::remove(roll / "PRIVATE/M4ROOT/THMBNL"); },
         "lacks the card's folder PRIVATE/M4ROOT/THMBNL"},
        {"an empty folder at the top missing", true, [](const fs::path& roll) { fs::remove(roll / "GPS"); },
         "lacks the card's folder GPS"},
        {"a folder the card lacks", true, [](const fs::path& roll) { fs::create_directories(roll / "EXTRA"); },
         "a folder the card lacks: EXTRA"},
        {"a copy changed", true,
         [](const fs::path& roll) { writeFile(roll / "A.TXT", randomBytes(300, 4)); },
         "A.TXT differs from the card"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path roll = rollOf(card, "drive" + std::to_string(n++), c.continued);
        c.spoil(roll);
        const auto problem = rollProblem(roll, card, CardHistory::continued);
        if (!problem) {
            ADD_FAILURE() << "judged whole";
            continue;
        }
        EXPECT_NE(problem->find(c.found), std::string::npos) << *problem;
    }
}

// The reference tool's answer for every roll counts, the second as much as the first; and it fails
// a roll that lacks an empty folder its history lists, as it fails one with a file it does not list.
TEST_F(RollChecks, TheReferenceToolsVerifyOfEachRollIsJudged) {
    if (!tool.program) GTEST_SKIP() << "no reference tool at " << defaultReferenceTool();
    const fs::path whole = rollOf(card, "primary");
    const fs::path stray = rollOf(card, "backup");
    writeFile(stray / "CLIP/STRAY.MOV", std::string("a file no history lists"));
    const fs::path lacking = rollOf(card, "other");
    fs::remove(lacking / "PRIVATE/M4ROOT/THMBNL");

    for (const auto& bad : {stray, lacking}) {
        SCOPED_TRACE(bad.string());
        const auto second = tool.problemWith({whole, bad}, false);
        ASSERT_TRUE(second.has_value());
        EXPECT_TRUE(second->starts_with(bad.string() + ": ")) << *second;
        const auto first = tool.problemWith({bad, whole}, false);
        ASSERT_TRUE(first.has_value());
        EXPECT_TRUE(first->starts_with(bad.string() + ": ")) << *first;
    }
    EXPECT_EQ(tool.problemWith({whole}, false), std::nullopt);
}

// A card meant to be sealed but left as it was would have each of its rolls judged as a plain
// card's, and a finish that mishandles a card's history would pass unseen.
TEST_F(RollChecks, ACardLeftUnsealedIsNeverJudgedSealed) {
    const fs::path plain = place / "card" / "A002";
    makeCard(plain);
    EXPECT_NE(unsealed(plain), std::nullopt);
    EXPECT_EQ(unsealed(card), std::nullopt);
    const auto problem = rollProblem(rollOf(plain, "primary"), plain, CardHistory::continued);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("left unsealed"), std::string::npos) << *problem;

    // A chain that lists a manifest the card lacks is no seal either.
    const fs::path cut = place / "card" / "A003";
    fs::copy(card, cut, fs::copy_options::recursive);
    fs::remove(cut / "ascmhl" / ASCMHLWriter::parseChain(chainOf(cut)).front().path);
    EXPECT_NE(unsealed(cut), std::nullopt);

    // A tool whose "create" ends well and writes nothing.
    const fs::path silent = place / "silent";
    writeFile(silent / "ascmhl/__init__.py", std::string());
    writeFile(silent / "ascmhl/cli/__init__.py", std::string());
    writeFile(silent / "ascmhl/cli/update.py", std::string());
    writeFile(silent / "ascmhl/cli/ascmhl.py", std::string("import click\n"
                                                            "@click.group()\n"
                                                            "def mhltool_cli():\n"
                                                            "    pass\n"
                                                            "@mhltool_cli.command()\n"
                                                            "@click.argument('folder')\n"
                                                            "def create(folder):\n"
                                                            "    pass\n"));
    writeFile(silent / "ascmhl/cli/ascmhl_debug.py", std::string("import click\n"
                                                                  "@click.group()\n"
                                                                  "def mhldebugtool_cli():\n"
                                                                  "    pass\n"));
    const ReferenceTool quiet{.program = silent / "ascmhl-tool", .scratch = place / "quiet"};
    try {
        quiet.seal(plain);
        ADD_FAILURE() << "a seal that wrote nothing was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("left unsealed"), std::string::npos) << e.what();
    }
}

// A card whose history reads but is unsound (a manifest changed after the seal) is left as it came
// in each roll: continuing it is a fault, and a roll that holds it as it came is whole.
TEST_F(RollChecks, AnUnsoundHistoryMustBeLeftAsItCame) {
    changeAfterTheSeal(card);
    const fs::path asItCame = rollOf(card, "primary", false);
    EXPECT_EQ(rollProblem(asItCame, card, CardHistory::leftAsItCame), std::nullopt);

    const fs::path continued = rollOf(card, "backup", false);
    const auto chain = ASCMHLWriter::parseChain(chainOf(continued));
    writeFile(continued / "ascmhl/0002_A001_2025-06-01_142530Z.mhl", std::string("<hashlist/>\n"));
    auto longer = chain;
    longer.push_back({.sequenceNr = 2, .path = "0002_A001_2025-06-01_142530Z.mhl", .c4 = chain.front().c4});
    writeFile(chainOf(continued), ASCMHLWriter::buildChainXML(longer));
    const auto problem = rollProblem(continued, card, CardHistory::leftAsItCame);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("not left as it came"), std::string::npos) << *problem;

    // Its copies are judged all the same.
    fs::remove(asItCame / "GPS");
    EXPECT_NE(rollProblem(asItCame, card, CardHistory::leftAsItCame), std::nullopt);
}

// What a trial did on the look-alike drive is told by comparing its snapshots: each change of a
// file or folder, a file given other bytes of the same size among them, is a difference.
TEST_F(RollChecks, TheSnapshotTellsEveryChange) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::string found;  // the start of the one line told
    };
    const auto otherBytesOfItsSize = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (char& c : bytes) c = c == 'a' ? 'b' : c == 'b' ? 'a' : c;
        writeFile(file, bytes);
        return bytes.size();
    };
    const Case cases[] = {
        {"nothing changed", [](const fs::path&) {}, ""},
        {"a chain given other bytes of its size",
         [&](const fs::path& roll) { (void)otherBytesOfItsSize(chainOf(roll)); }, "~ Day 1/A001/ascmhl/ascmhl_chain.xml (file of "},
        {"a file added", [](const fs::path& roll) { writeFile(roll / "NEW.MOV", std::string("x")); },
         "+ Day 1/A001/NEW.MOV (file of 1 bytes"},
        {"a folder added", [](const fs::path& roll) { fs::create_directories(roll / "NEW"); }, "+ Day 1/A001/NEW (folder)"},
        {"a folder removed", [](const fs::path& roll) { fs::remove(roll / "GPS"); }, "- Day 1/A001/GPS"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string drive = "drive" + std::to_string(n++);
        const fs::path roll = rollOf(card, drive);
        const TreeSnapshot before = snapshot(place / drive);
        c.change(roll);
        const auto lines = differences(before, snapshot(place / drive));
        if (c.found.empty()) {
            EXPECT_EQ(lines, std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines.front());
        EXPECT_TRUE(lines.front().starts_with(c.found)) << lines.front();
    }
}

// The sweep's count (b) of what a step said wrongly: every card a step said whole or safe is
// judged by its rolls, and a card whose history is unsound is never to be called safe, whole
// rolls or not. A finish that completes says nothing of the rolls.
TEST(SweepClaims, EachWrongClaimIsNoted) {
    struct Case {
        const char* name;
        Scenario scenario;
        Said said;
        std::optional<std::string> rolls;   // what the rolls' judge finds
        std::vector<std::size_t> asked;     // the cards whose rolls it is asked about
        std::vector<std::string> notes;
    };
    const std::string unsound = "said safe to format, but the history of A003 is unsound";
    const Case cases[] = {
        {"a run whole and right", Scenario::run, {.completed = true, .safe = {0, 1}}, std::nullopt, {0, 1, 2}, {}},
        {"a run that completes over a roll not whole", Scenario::run, {.completed = true, .safe = {}}, "a roll lacks GPS",
         {0, 1, 2}, {"said whole, but a roll lacks GPS"}},
        {"a card called safe over a roll not whole", Scenario::resume, {.completed = false, .safe = {1}},
         "a roll lacks MISC", {1}, {"said whole, but a roll lacks MISC"}},
        {"the unsound card called safe", Scenario::run, {.completed = false, .safe = {2}}, std::nullopt, {2}, {unsound}},
        {"the unsound card called safe by a finished run", Scenario::run, {.completed = true, .safe = {0, 1, 2}},
         std::nullopt, {0, 1, 2}, {unsound}},
        {"a finish completing", Scenario::finish, {.completed = true, .safe = {}}, "a roll lacks GPS", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> asked;
        const auto notes = wrongClaims(c.scenario, c.said, [&](const std::vector<std::size_t>& which) {
            asked.insert(asked.end(), which.begin(), which.end());
            return c.rolls;
        });
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(asked, c.asked);
    }
}

}  // namespace
}  // namespace orvane::drivesweep
