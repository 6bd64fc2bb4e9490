/*
 * Tests the controller's coverage board, the shoot whose script lines are decided against clips
 * gathered from its listed coverage sources. Each test builds a Desk with a temporary catalog,
 * in-memory settings and scripted prompter and engines, acts on the model, and checks both the
 * model's view and what the catalog now holds. The cases cover choosing and clearing the board,
 * edits to the open shoot, gathering source clips, and naming damaged stored shoots in errors.
 * They also cover script import, the pickup and script-cut exports, and the desk's follow-up after
 * an ingest.
 */
#include "DeskFixture.h"

#include "platform/core/RecordJson.h"
#include "platform/fs/FileContents.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {
using testing::catalogClip;
using testing::catalogShoot;
using testing::Desk;

// Each call gets a fresh id, so a line built here is never one the board already holds, even when
// its text matches a stored line.
ScriptLine line(const std::string& text) { return {.id = Uuid::random(), .text = text}; }

TEST(CoverageBoard, LinesWithoutABoardMakeTheOpenShootTheBoard) {
    Desk d;
    auto& m = d.make();
    m.setShootName("Day 3");
    // Empty text adds no lines, so the shoot stays without script lines and keeps its untitled
    // state.
    m.addLines("", false, false);
    // While a background operation is set, adding lines is refused: the check just below finds
    // scriptLines still unset.
    m.setBackgroundOperation(std::string("Working"));
    m.addLines("We go now.\n", false, false);
    EXPECT_FALSE(m.session().scriptLines);
    m.setBackgroundOperation(std::nullopt);
    // Two newline-separated texts give two script lines, and the empty untitled shoot takes the
    // name set earlier.
    m.addLines("We go now.\nNot yet.", false, false);
    const Uuid id = m.session().id;
    EXPECT_EQ(m.session().name, "Day 3") << "an empty untitled shoot takes the typed name";
    EXPECT_EQ(m.session().scriptLines->size(), 2u);
    EXPECT_EQ(m.boardID(), id);
    // The chosen board is kept in settings as the id's text, so a later Desk on the same settings
    // would find it.
    EXPECT_EQ(d.settings.stringValue("ProductionBoardID"), id.text());
    EXPECT_EQ(m.availableBoards(), std::set<Uuid>{id});
    EXPECT_EQ(m.board(), m.session());

    // Clearing the board removes the setting outright, rather than storing an empty value.
    m.useBoard(std::nullopt);
    EXPECT_EQ(d.settings.value("ProductionBoardID"), std::nullopt);
    EXPECT_FALSE(m.board());
    EXPECT_TRUE(m.boardClips().empty());
    EXPECT_EQ(m.availableBoards(), std::set<Uuid>{id}) << "still reloaded";
}

// The board is the open shoot and the open shoot changed after the board was cached or stored:
// both edits start from the open shoot, so the change survives.
TEST(CoverageBoard, EditsOfTheOpenShootAsBoardKeepItsNewerChanges) {
    Desk d;
    ShootSession shoot = catalogShoot("Board", {catalogClip("A.mov")});
    shoot.scriptLines = std::vector<ScriptLine>{line("First line.")};
    auto& m = d.open(shoot);
    // The board is the open shoot itself, cached when chosen.
    m.useBoard(shoot.id);
    m.setSync({.clipID = shoot.clips[0].id, .recorder = Url::fileURL("/s/R.wav"), .method = SyncMethod::manual});  // board cache now stale
    // addLines must start from the open shoot and not from the board cache, or the sync match set
    // just above would be lost; the first check below proves it survived.
    m.addLines("Second line.", false, false);
    EXPECT_EQ(d.stored(shoot.id)->syncMatches->size(), 1u);
    EXPECT_EQ(d.stored(shoot.id)->scriptLines->size(), 2u);

    m.modifySession([](ShootSession& s) { s.clips[0].starRating = 3; });  // not yet in the catalog
    // Marks the stored first line as covered by the clip and approves that clip; this write must
    // also carry the star rating that only the open session holds.
    m.decideLine(shoot.scriptLines->front(), "Covered", {shoot.clips[0].id}, shoot.clips[0].id);
    const auto stored = d.stored(shoot.id);
    EXPECT_EQ(stored->clips[0].starRating, 3);
    EXPECT_EQ(stored->scriptLines->front().decision, "Covered");
    EXPECT_EQ(stored->scriptLines->front().approvedClip, shoot.clips[0].id);
    // After a board edit the open session and the stored shoot are the same value.
    EXPECT_EQ(m.session(), *stored);

    m.decideLine(line("Deleted meanwhile."), "Pickup", {}, std::nullopt);
    EXPECT_EQ(d.stored(shoot.id), stored) << "a line no longer on the board changes nothing";
}

TEST(CoverageBoard, SourcesAndBoardClips) {
    Desk d;
    const VideoClip shared = catalogClip("Shared.mov");
    ShootSession board = catalogShoot("Board", {shared});
    board.scriptLines = std::vector<ScriptLine>{line("Hello.")};
    const ShootSession earlier = catalogShoot("Earlier", {catalogClip("E.mov")});
    // The board lists itself among its sources, which must not add its clips twice.
    board.coverageSources = std::vector<Uuid>{earlier.id, board.id};
    d.catalog.save(earlier);
    d.catalog.save(board);
    auto& m = d.make();
    m.useBoard(board.id);

    ShootSession roll = catalogShoot("Roll", {catalogClip("R.mov")});
    // d.open saves the roll and makes it the open shoot on the model made above, while the board
    // stays chosen.
    d.open(roll);
    m.includeCurrentRoll();
    // Calling twice appends the roll only once, giving three sources rather than four.
    m.includeCurrentRoll();
    EXPECT_EQ(d.stored(board.id)->coverageSources, (std::vector<Uuid>{earlier.id, board.id, roll.id}));
    std::vector<std::string> names;
    for (const auto& c : m.boardClips()) names.push_back(c.fileName);
    // The board's own clip comes first, then the clips of the other sources in list order.
    EXPECT_EQ(names, (std::vector<std::string>{"Shared.mov", "E.mov", "R.mov"}));

    d.open(catalogShoot("Nothing", {}));
    m.includeCurrentRoll();
    // Reopens the board itself as the current roll: like a shoot without clips, it is never added
    // as a source.
    d.open(*d.stored(board.id));
    m.includeCurrentRoll();
    EXPECT_EQ(d.stored(board.id)->coverageSources->size(), 3u) << "no clips, or the board itself: nothing added";

    const ShootSession other = catalogShoot("Saved elsewhere", {});
    const ShootSession open = m.session();
    // Saving a shoot other than the open one leaves the open session as it was.
    EXPECT_TRUE(m.saveProduction(other));
    EXPECT_EQ(m.session(), open);
    // Five shoots: Earlier, Board, Roll, Nothing and the one just saved elsewhere.
    EXPECT_EQ(m.catalogShoots().size(), 5u) << "the lists were refreshed";
}

// A shoot whose stored form no longer matches its checksum, written by another program under the
// open catalog: the one shoot that cannot be read.
void damageStoredShoot(Desk& d, const ShootSession& shoot, const ShootSession& other) {
    // Writes straight to the database file, past the catalog, storing the encoding of another
    // shoot under this shoot's id; the id's text is quoted into the statement.
    orvane::testing::RawDatabase(d.temp / "Catalog.sqlite")
        .execWithBlob("UPDATE shoots SET session_json = ? WHERE id = '" + shoot.id.text() + "'", Json::encode(other));
}

// A damaged source or board is named in the error message, never dropped from the board in silence,
// and a damaged board is never edited.
TEST(CoverageBoard, ADamagedShootIsNamedAndNeverEdited) {
    Desk d;
    ShootSession board = catalogShoot("Board", {catalogClip("B.mov")});
    board.scriptLines = std::vector<ScriptLine>{line("Hello.")};
    const ShootSession earlier = catalogShoot("Earlier", {catalogClip("E.mov")});
    board.coverageSources = std::vector<Uuid>{earlier.id};
    d.catalog.save(earlier);
    d.catalog.save(board);
    // Earlier's row now holds the board's encoding, so reading Earlier fails while the board
    // itself still reads.
    damageStoredShoot(d, earlier, board);
    auto& m = d.make();
    m.useBoard(board.id);
    ASSERT_TRUE(m.board());
    // Only the board's own clip is listed; Earlier's clip is missing, and the error message names
    // Earlier instead of dropping it silently.
    EXPECT_EQ(m.boardClips().size(), 1u);
    ASSERT_TRUE(m.errorMessage());
    EXPECT_TRUE(m.errorMessage()->starts_with("The shoot “Earlier” of ")) << *m.errorMessage();
    // The message also names the catalog's database location.
    EXPECT_NE(m.errorMessage()->find(d.catalog.databaseURL().string()), std::string::npos);

    m.setErrorMessage(std::nullopt);
    damageStoredShoot(d, board, earlier);
    // Re-reading finds the board itself damaged, so no board is left and the board's name is in
    // the error.
    m.refreshBoard();
    EXPECT_FALSE(m.board());
    ASSERT_TRUE(m.errorMessage());
    EXPECT_TRUE(m.errorMessage()->starts_with("The shoot “Board” of ")) << *m.errorMessage();
    m.setErrorMessage(std::nullopt);
    // Deciding a line on a damaged board shows the error again and writes nothing, which the check
    // on openShoot below confirms.
    m.decideLine(board.scriptLines->front(), "Covered", {}, std::nullopt);
    EXPECT_TRUE(m.errorMessage() && m.errorMessage()->starts_with("The shoot “Board” of "));
    EXPECT_THROW(d.catalog.openShoot(board.id), Error) << "still as damaged as it was, not saved over";
}

// The shot search names a shoot it cannot read beside the hits of the others.
TEST(ShotSearch, ADamagedShootIsNamedBesideTheHits) {
    Desk d;
    const ShootSession kept = catalogShoot("Kept", {catalogClip("K.mov")});
    const ShootSession lost = catalogShoot("Lost", {catalogClip("L.mov")});
    d.catalog.save(kept);
    d.catalog.save(lost);
    damageStoredShoot(d, lost, kept);
    // Every clip matches "lake" at 0.5, so only the damage decides which clips appear among the
    // hits.
    d.engines.matchShot = [](std::string_view, const VideoClip&) -> std::optional<std::pair<ShotMoment, double>> {
        return std::pair{ShotMoment{.labels = {"lake"}}, 0.5};
    };
    auto& m = d.make();
    m.setErrorMessage(std::nullopt);
    m.findShots("lake");
    // The search runs off the UI thread; pump the UI thread until it reports it has finished.
    ASSERT_TRUE(d.pumpUntil([&] { return !m.searchingShots(); }));
    ASSERT_EQ(m.shotHits().size(), 1u);
    EXPECT_EQ(m.shotHits().front().clip.fileName, "K.mov");
    ASSERT_TRUE(m.errorMessage());
    EXPECT_TRUE(m.errorMessage()->starts_with("The shoot “Lost” of ")) << *m.errorMessage();
}

// Each case writes one file, offers it to the import prompt, and checks the error shown and how
// many script lines result.
TEST(CoverageBoard, ScriptFilesAsTable) {
    struct Case {
        const char* name;
        const char* file;
        std::string contents;
        std::optional<std::string> error;
        std::size_t lines;
    };
    const std::vector<Case> cases = {
        {"blank text file", "Blank.txt", "  \n\t\n", "The file has no readable text.", 0},
        {"pdf without text", "Scan.pdf", "%PDF", "The file has no readable text.", 0},
        {"not UTF-8", "Latin.txt", "Caf\xE9 scene", "The file “Latin.txt” couldn’t be read because it isn’t UTF-8 text.", 0},
        {"plain text", "Lines.txt", "One.\nTwo.\n", std::nullopt, 2},
        {"fountain in capitals", "Play.FOUNTAIN", "INT. HOUSE - DAY\n\nANNA\nWe go now.\n", std::nullopt, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Desk d;
        // The scripted PDF reader finds no text, so the PDF case reports no readable text rather
        // than failing in the engine.
        d.engines.pdfText = [](const std::filesystem::path&) { return std::optional<std::string>(); };
        auto& m = d.make();
        FileSystem::writeNewFile(d.temp / k.file, k.contents);
        // The prompter answers the import's file question with this path.
        d.prompter.files = {d.temp / k.file};
        m.importScript(false);
        EXPECT_EQ(m.errorMessage(), k.error);
        // An unset scriptLines counts as zero lines, so failed imports compare with zero.
        EXPECT_EQ(m.session().scriptLines.value_or(std::vector<ScriptLine>{}).size(), k.lines);
    }
    Desk d;
    auto& m = d.make();
    // Loading a path that does not exist must show an error.
    m.loadScript(d.temp / "missing.txt", false);
    EXPECT_TRUE(m.errorMessage());
}

// Answers the coverage engine from a map keyed by line text; a text not set maps to a default
// Coverage, because operator[] inserts one.
struct PickupDesk : Desk {
    std::map<std::string, ProductionMedia::Coverage> coverage;
    PickupDesk() {
        engines.coverage = [this](const ScriptLine& l, const std::vector<VideoClip>&) { return coverage[l.text]; };
    }
};

// The pickup list starts with the board's name and adds one row per line that is not covered. Each
// row joins status, line text, reason and "clip @ second" with " · ", leaves out empty parts, and
// prints the second with two decimals.
TEST(Pickups, ListRowsAsTable) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, ProductionMedia::Coverage>> lines;
        std::string expected;
    };
    VideoClip take = catalogClip("T1.mov");
    const std::vector<Case> cases = {
        {"all covered", {{"A", {.status = "Covered", .clip = take, .second = 1}}}, "Board"},
        {"no clip: three parts", {{"B", {.status = "Pickup", .reason = "Not shot"}}}, "Board\nPickup · B · Not shot"},
        {"empty text and reason", {{"", {.status = "No match yet"}}}, "Board\nNo match yet"},
        {"two decimals", {{"C", {.status = "Needs review", .clip = take, .second = 3, .reason = "Check"}}},
         "Board\nNeeds review · C · Check · T1.mov @ 3.00s"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PickupDesk d;
        ShootSession board = catalogShoot("Board", {});
        board.scriptLines = std::vector<ScriptLine>{};
        for (const auto& [text, coverage] : k.lines) {
            board.scriptLines->push_back(line(text));
            d.coverage[text] = coverage;
        }
        auto& m = d.open(board);
        m.useBoard(board.id);
        // Pre-existing contents prove the cancelled export writes nothing and the second one
        // replaces the file.
        FileSystem::writeNewFile(d.temp / "Pickup List.txt", "old list");
        // The first save question is cancelled and the second is answered with the list's path.
        d.prompter.saveLocations = {std::nullopt, d.temp / "Pickup List.txt"};
        m.exportPickups();
        EXPECT_EQ(FileSystem::readContents(d.temp / "Pickup List.txt"), "old list") << "cancelled: nothing written";
        m.exportPickups();
        EXPECT_EQ(FileSystem::readContents(d.temp / "Pickup List.txt"), k.expected);
        // The prompter records each question as its kind, title and suggested file name.
        EXPECT_EQ(d.prompter.asked.back(), "save: Export Pickup List | Pickup List.txt");
    }
    PickupDesk d;
    auto& m = d.make();
    // With no board, neither export asks a question.
    m.exportPickups();
    m.exportScriptCut();
    EXPECT_TRUE(d.prompter.asked.empty()) << "no board: nothing asked";
}

TEST(ScriptCutExport, SavedOrFailed) {
    Desk d;
    std::optional<std::filesystem::path> wrote;
    bool fail = false;
    d.engines.exportScriptCut = [&](const ShootSession&, const std::vector<VideoClip>&, const NLEExportOptions&,
                                    const std::filesystem::path& to) {
        // An engine failure's message becomes the controller's error message.
        if (fail) throw Error("Orvane.Export", 2, "No script line is covered yet.");
        wrote = to;
    };
    ShootSession board = catalogShoot("Board", {catalogClip("A.mov")});
    board.scriptLines = std::vector<ScriptLine>{line("Hello.")};
    auto& m = d.open(board);
    m.useBoard(board.id);
    // Two save answers are queued, one for each export; the second export fails before it writes.
    d.prompter.saveLocations = {d.temp / "Script Cut.fcpxml", d.temp / "Again.fcpxml"};
    m.exportScriptCut();
    EXPECT_EQ(m.statusBanner(), "Script cut saved.");
    EXPECT_EQ(wrote, d.temp / "Script Cut.fcpxml");
    fail = true;
    m.exportScriptCut();
    EXPECT_EQ(m.errorMessage(), "No script line is covered yet.");
}

// Runs the desk's follow-up after an ingest with each mix of auto-prepare, pending analysis, an
// existing sync, recorder files and a clip with a daily problem, and counts whether review media
// were prepared and sound was aligned.
TEST(IngestCompleted, DeskFollowUpAsTable) {
    struct Case {
        const char* name;
        bool autoPrepare, allPending, synced, recorders, dailyProblem;
        bool expectPrepare, expectSync;
    };
    const std::vector<Case> cases = {
        {"all pending, auto-prepare on", true, true, false, true, true, false, false},
        {"auto-prepare: the sync follows the previews", true, false, false, true, false, true, true},
        {"already synced", false, false, true, true, false, false, false},
        {"no recorders", false, false, false, false, false, false, false},
        {"recorders, not synced", false, false, false, true, false, false, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Desk d;
        int prepared = 0, aligned = 0;
        d.engines.prepareReview = [&](const VideoClip&, const std::filesystem::path&) {
            ++prepared;
            return std::vector<ShotMoment>{};
        };
        d.engines.align = [&](const std::vector<VideoClip>&, const std::vector<Url>&) {
            ++aligned;
            return std::vector<SyncMatch>{};
        };
        ShootSession board = catalogShoot("Board", {});
        board.scriptLines = std::vector<ScriptLine>{line("Hello.")};
        d.catalog.save(board);
        ShootSession shoot = catalogShoot("Ingested", {catalogClip("A.mov"), catalogClip("B.mov")});
        // When every clip is still pending analysis, nothing is prepared or synced, even with
        // auto-prepare on.
        for (auto& c : shoot.clips) c.analysisPending = k.allPending;
        // An empty match list still counts as synced, because the sync state is the vector being
        // set, not its size.
        if (k.synced) shoot.syncMatches = std::vector<SyncMatch>{};
        if (k.recorders) shoot.recorderFiles = std::vector<Url>{Url::fileURL("/s/R.wav")};
        if (k.dailyProblem) shoot.clips[1].dailyIssue = "No decoder.";
        auto& m = d.open(shoot);
        m.useBoard(board.id);
        m.setAutoPrepare(k.autoPrepare);
        // Kept so the cases without a daily problem can show that the report was left as it was.
        const auto before = m.workflowReport();
        m.productionIngestCompleted();
        // Waits until the desk is no longer busy, so any preparation and sync that follow have
        // finished.
        ASSERT_TRUE(d.settle());
        // In every case the ingested shoot becomes the board's only coverage source.
        EXPECT_EQ(d.stored(board.id)->coverageSources, std::vector<Uuid>{shoot.id}) << "always a coverage source";
        if (k.dailyProblem) {
            EXPECT_EQ(m.workflowReport()->title, "Dailies");
            EXPECT_EQ(m.workflowReport()->text, "B.mov · No decoder.");
        } else {
            EXPECT_EQ(m.workflowReport(), before);
        }
        EXPECT_EQ(prepared > 0, k.expectPrepare);
        EXPECT_EQ(aligned > 0, k.expectSync);
    }
}

}  // namespace
}  // namespace orvane::app
