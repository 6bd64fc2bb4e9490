// Saving and loading shoots on a real catalog file.
#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "catalog/CatalogFixtures.h"
#include "catalog/ShootCatalog.h"
#include "model/ModelFixtures.h"
#include "platform/core/RecordJson.h"
#include "support/ThrownError.h"

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder with a catalog opened on Catalog.sqlite inside it.
// Members are initialised in declaration order, so folder must stay above file and file above
// catalog, or the catalog would open a path built from an unconstructed folder.
struct CatalogFile : ::testing::Test {
    TempFolder folder;
    fs::path file = folder / "Catalog.sqlite";
    ShootCatalog catalog{file};
};

using CatalogStore = CatalogFile;

}  // namespace

// The fixture shoot gets one more clip with no backup copy, so one save covers a fully filled clip
// and one whose optional values are absent. The load must equal the saved shoot, while an id that
// was never saved loads as an empty result instead of throwing.
TEST_F(CatalogStore, ShootReadsBackEqualAndRowsHoldItsFlatValues) {
    ShootSession shoot = fixtures::fullShoot();
    VideoClip plain = catalogClip("B.mov");
    plain.backupCopyURL = std::nullopt;
    shoot.clips.push_back(plain);
    catalog.save(shoot);

    const auto loaded = catalog.loadShoot(shoot.id);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(*loaded == shoot);
    EXPECT_FALSE(catalog.loadShoot(Uuid::random()));

    // The checks below read the catalog file through RawDatabase, whose value joins one row's
    // columns with "|" and shows a NULL column as NULL. The clip_count of 3 includes the clip
    // added above.
    RawDatabase db(file);
    EXPECT_EQ(db.value("SELECT name, clip_count, best_take_count, garbage_count, total_bytes, primary_drive, "
                       "backup_drive, safe_to_format, verification_version FROM shoots"),
              shoot.name + "|3|1|0|9223372036854775807|RAID|Shuttle|0|1");
    // The full clip: best take by decision, relinked path first, flags and crew comments joined.
    const VideoClip& full = shoot.clips[0];
    // The second argument binds the query's ? to the clip's id text, picking that clip's row.
    EXPECT_EQ(db.value("SELECT resolution, bin, is_best_take, take_rank, flags_text, crew_comments, xxh64, primary_path, "
                       "backup_path, thumbnail_path FROM clips WHERE id = ?", {full.id.text()}),
              "1080p|Golden Hour|1|1|Shaky / Unstable, Visual Analysis Unavailable|print it \xF0\x9F\x91\x8D|"
              "0123456789abcdef|/relinked/clip.mov|/backup/Shoot/A001/clip?.mov|/thumbs/x.jpg");
    // Absent optional values: NULL where the column allows it, else empty text.
    EXPECT_EQ(db.value("SELECT take_rank, take_score, xxh64, backup_path, thumbnail_path, primary_path FROM clips "
                       "WHERE id = ?", {plain.id.text()}),
              "NULL|NULL|||NULL|/dest/Shoot/A001/B.mov");
    // This is the full clip's search-index row: its bin text carries the best-take words after the
    // bin name, and its tags end with the person id of the clip's first face track.
    EXPECT_EQ(db.value("SELECT bin, production_tags FROM clips_fts WHERE clip_id = ?", {full.id.text()}),
              "Golden Hour Best Take Hero|Zo\xC3\xAB sky outdoor  sky " + full.faceTracks->at(0).person->text());
}

// Two identical saves must leave one shoot row, two clip rows and two search rows, not duplicates.
// Unset destination names are stored as "Local Source" for the primary and "None" for the backup.
TEST_F(CatalogStore, SavingAgainReplacesEveryRowOfTheShoot) {
    ShootSession shoot = catalogShoot("Day 1", {catalogClip("A.mov"), catalogClip("B.mov")});
    shoot.primaryDestinationName = std::nullopt;
    shoot.backupDestinationName = std::nullopt;
    catalog.save(shoot);
    catalog.save(shoot);
    RawDatabase db(file);
    EXPECT_EQ(db.value("SELECT count(*), primary_drive, backup_drive FROM shoots"), "1|Local Source|None");
    EXPECT_EQ(db.value("SELECT count(*) FROM clips"), "2");
    EXPECT_EQ(db.value("SELECT count(*) FROM clips_fts"), "2");

    // A save with no clips removes the clip and search rows stored before, so a save replaces the
    // shoot's rows rather than adding to them. The connection opened earlier sees that change.
    shoot.clips.clear();
    catalog.save(shoot);
    EXPECT_EQ(db.value("SELECT count(*) FROM clips"), "0");
    EXPECT_EQ(db.value("SELECT count(*) FROM clips_fts"), "0");
}

// A clip counts as a best take when its decision says so or its take rank is 1. Here A and B give
// a best_take_count of 2, C with rank 2 does not count, and D in the garbage bin gives a
// garbage_count of 1. Best takes also get "Best Take Hero" appended to their search bin text.
TEST_F(CatalogStore, BestTakesByDecisionOrByRankOne) {
    VideoClip byDecision = catalogClip("A.mov");
    byDecision.decision = CullDecision::bestTake;
    VideoClip byRank = catalogClip("B.mov");
    byRank.takeRank = 1;
    VideoClip second = catalogClip("C.mov");
    second.takeRank = 2;
    VideoClip garbage = catalogClip("D.mov", ShotBin::garbage);
    catalog.save(catalogShoot("Day 1", {byDecision, byRank, second, garbage}));
    RawDatabase db(file);
    EXPECT_EQ(db.value("SELECT best_take_count, garbage_count FROM shoots"), "2|1");
    // Ordering by file name fixes the row order for the comparison.
    EXPECT_EQ(db.rows("SELECT c.file_name, c.is_best_take, f.bin FROM clips c JOIN clips_fts f ON f.clip_id = c.id "
                      "ORDER BY c.file_name"),
              (std::vector<std::string>{"A.mov|1|Wide Best Take Hero", "B.mov|1|Wide Best Take Hero", "C.mov|0|Wide",
                                        "D.mov|0|Garbage"}));
}

// A row rewritten to version 0 without checksums still loads, but the safe-to-format flag and the
// first clip's verified flags come back cleared. Saving the in-memory shoot, which still holds
// those claims, stamps version 1, and the flag then loads as true again.
TEST_F(CatalogStore, RowFromBeforeTheVerificationRulesLoadsWithoutClaimsUntilSavedAgain) {
    ShootSession shoot = catalogShoot("Day 1", {catalogClip("A.mov")});
    catalog.save(shoot);
    // As an older program wrote it: no checksums.
    RawDatabase(file).exec("UPDATE shoots SET verification_version = 0, snapshot_sha256 = NULL, row_sha256 = NULL");
    auto loaded = catalog.loadShoot(shoot.id);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->safeToFormatVerified);
    EXPECT_FALSE(loaded->clips[0].primaryVerified);
    EXPECT_FALSE(loaded->clips[0].backupVerified);
    catalog.save(shoot);
    EXPECT_EQ(RawDatabase(file).value("SELECT verification_version FROM shoots"), "1");
    EXPECT_TRUE(catalog.loadShoot(shoot.id)->safeToFormatVerified);
}

// Two bad snapshots are tried: an object holding only a number id, and an empty blob. Each is
// tried first with the checksum columns as the save left them, then with them cleared. Every time,
// loadShoot gives nothing, openShoot throws damagedShoot, and sessionsForBackup reports no session
// but one damaged entry.
TEST_F(CatalogStore, DamagedOrMissingSnapshotLoadsAsNothing) {
    ShootSession shoot = catalogShoot("Day 1", {catalogClip("A.mov")});
    catalog.save(shoot);
    RawDatabase db(file);
    for (const bool checked : {true, false}) {
        // Without checksums (an older program's row) the snapshot must still decode.
        if (!checked) db.exec("UPDATE shoots SET snapshot_sha256 = NULL, row_sha256 = NULL");
        for (const std::string snapshot : {"{\"id\": 7}", ""}) {
            db.execWithBlob("UPDATE shoots SET session_json = ?", snapshot);
            EXPECT_FALSE(catalog.loadShoot(shoot.id));
            EXPECT_EQ(thrownError([&] { catalog.openShoot(shoot.id); }).code(), ShootCatalog::damagedShoot);
            const auto stored = catalog.sessionsForBackup();
            EXPECT_TRUE(stored.sessions.empty());
            ASSERT_EQ(stored.damaged.size(), 1u);
            // Neither snapshot holds a name, so "Day 1" here comes from the row's own name column.
            EXPECT_EQ(stored.damaged[0].name, "Day 1");
        }
    }
}

// Replacing the clip row would have moved the clip out of the shoot that owns it.
TEST_F(CatalogStore, ClipIdStoredUnderAnotherShootIsRefused) {
    const ShootSession first = catalogShoot("Day 1", {catalogClip("A.mov")});
    catalog.save(first);
    const auto before = catalogContents(file);
    // The second shoot reuses the first shoot's clip, id included, after a clip of its own.
    ShootSession second = catalogShoot("Day 2", {catalogClip("B.mov"), first.clips[0]});
    const Error error = thrownError([&] { catalog.save(second); });
    EXPECT_EQ(error.domain(), "Orvane.Offload");
    EXPECT_EQ(error.code(), 8);
    EXPECT_EQ(error.message(), "A clip identifier belongs to a different shoot in this catalog.");
    // The catalog is unchanged as a whole, so B.mov, which comes before the clashing clip, is not
    // stored either.
    EXPECT_EQ(catalogContents(file), before);
}

// A delete or insert that fails inside a save fails the save, and the shoot keeps its previous rows.
TEST_F(CatalogStore, FailedStatementInsideASaveFailsItAndKeepsThePreviousState) {
    ShootSession shoot = catalogShoot("Day 1", {catalogClip("A.mov"), catalogClip("B.mov")});
    catalog.save(shoot);
    const auto before = catalogContents(file);
    shoot.name = "Day 1 renamed";
    // The two triggers make the delete, and then the insert, of clip rows fail inside the save.
    // Each pass must raise Orvane.Catalog code 3 with SQLite's message and leave both the previous
    // rows and the old name.
    for (const char* trigger : {"CREATE TRIGGER refuse BEFORE DELETE ON clips BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END",
                                "CREATE TRIGGER refuse BEFORE INSERT ON clips BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"}) {
        SCOPED_TRACE(trigger);
        RawDatabase(file).exec(trigger);
        const Error error = thrownError([&] { catalog.save(shoot); });
        EXPECT_EQ(error.domain(), "Orvane.Catalog");
        EXPECT_EQ(error.code(), 3);
        EXPECT_EQ(error.message(), "disk I/O error");
        EXPECT_EQ(catalogContents(file), before);
        // Both triggers share the name refuse, so each is dropped before the next is created, and
        // the last save runs with neither.
        RawDatabase(file).exec("DROP TRIGGER refuse");
    }
    catalog.save(shoot);
    EXPECT_EQ(catalog.loadShoot(shoot.id)->name, "Day 1 renamed");
}

// The damaged shoot is passed over but never in silence: from then on it is listed and counted as damaged.
TEST_F(CatalogStore, CoverageBoardsSkipADamagedSnapshotAndKeepTheRest) {
    // The damaged shoot is saved with a script line, so it would count as a coverage board if it
    // were readable.
    ShootSession damaged = catalogShoot("Damaged", {});
    damaged.scriptLines = std::vector{ScriptLine{.id = Uuid::random(), .text = "INT. HALL"}};
    catalog.save(damaged);
    std::vector<Uuid> boards;
    // The three shoots differ only in their script lines: none at all, a present but empty list,
    // and two lines. Only the last joins the expected boards.
    for (const auto lines : {0, 1, 2}) {
        ShootSession shoot = catalogShoot("Shoot " + std::to_string(lines), {});
        if (lines > 0) shoot.scriptLines = std::vector<ScriptLine>(lines, ScriptLine{.id = Uuid::random(), .text = "Line"});
        // The list made for one line is cleared again, so this shoot has script lines present but
        // empty.
        if (lines == 1) shoot.scriptLines->clear();
        catalog.save(shoot);
        if (lines == 2) boards.push_back(shoot.id);
    }
    ShootSession board = catalogShoot("Board", {});
    board.scriptLines = std::vector{ScriptLine{.id = Uuid::random(), .text = "EXT. PIER"}};
    catalog.save(board);
    boards.push_back(board.id);
    // The damaged row is the first one read.
    RawDatabase(file).execWithBlob("UPDATE shoots SET session_json = ? WHERE id = '" + damaged.id.text() + "'",
                                   "{\"scriptLines\": [1, 2");
    // Comparing as sets makes the check independent of the order in which ids are returned.
    EXPECT_EQ(catalog.coverageBoardIDs(), std::set<Uuid>(boards.begin(), boards.end()));
    for (const auto& shoot : catalog.listShoots()) EXPECT_EQ(shoot.damaged, shoot.id == damaged.id) << shoot.name;
    EXPECT_EQ(catalog.damagedShootCount(), 1u);
}

// Five queued saves of the same shoot share its clip without conflict, while the intruder reusing
// that clip must fail. The error callback may run on another thread, hence the mutex around
// messages, and exactly one message is expected.
TEST_F(CatalogStore, QueuedSavesRunInOrderAndReportFailuresOnce) {
    ShootSession shoot = catalogShoot("Day 1", {catalogClip("A.mov")});
    std::mutex lock;
    std::vector<std::string> messages;
    const auto onError = [&](const std::string& message) {
        std::lock_guard guard(lock);
        messages.push_back(message);
    };
    for (int i = 0; i < 5; ++i) {
        shoot.name = "Edit " + std::to_string(i);
        catalog.enqueueSave(shoot, onError);
    }
    ShootSession intruder = catalogShoot("Intruder", {shoot.clips[0]});
    catalog.enqueueSave(intruder, onError);
    // A synchronous load queued behind the saves sees the last of them.
    EXPECT_EQ(catalog.loadShoot(shoot.id)->name, "Edit 4");
    // The failed save leaves no row for the intruder.
    EXPECT_FALSE(catalog.loadShoot(intruder.id));
    std::lock_guard guard(lock);
    EXPECT_EQ(messages, std::vector<std::string>{"A clip identifier belongs to a different shoot in this catalog."});
}

// The clash is between two shoots of the same set, neither of which has been stored yet. The
// refusal must also drop the rename and the fresh shoot that come before it, leaving the catalog
// as it was.
TEST_F(CatalogStore, RestoringASetWritesAllOrNone) {
    const ShootSession stored = catalogShoot("Stored", {catalogClip("A.mov")});
    catalog.save(stored);
    ShootSession renamed = stored;
    renamed.name = "Stored again";
    const ShootSession fresh = catalogShoot("Fresh", {catalogClip("B.mov")});
    const ShootSession clash = catalogShoot("Clash", {fresh.clips[0]});

    const auto before = catalogContents(file);
    EXPECT_EQ(thrownError([&] { catalog.restoreSessions({renamed, fresh, clash}); }).message(),
              "A clip identifier belongs to a different shoot in this catalog.");
    EXPECT_EQ(catalogContents(file), before);

    // Without the clash, the set both replaces the stored shoot and adds the new one.
    catalog.restoreSessions({renamed, fresh});
    EXPECT_EQ(catalog.loadShoot(stored.id)->name, "Stored again");
    EXPECT_TRUE(catalog.loadShoot(fresh.id));
}
