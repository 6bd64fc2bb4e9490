// Shoots damaged inside a sound catalog file: never dropped or skipped in silence.
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "catalog/CatalogArchive.h"
#include "catalog/CatalogFixtures.h"
#include "catalog/ShootCatalog.h"
#include "platform/core/DateText.h"
#include "support/ThrownError.h"

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// Every offset of `marker` in the file.
std::vector<std::size_t> offsets(const std::string& bytes, const std::string& marker) {
    std::vector<std::size_t> found;
    for (auto at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1)) found.push_back(at);
    return found;
}

// Changes the file's bytes at the one place where `marker` appears preceded by `before` (the stored
// form of one value); `change` edits the marker's bytes in place.
void damageAt(const fs::path& file, const std::string& before, const std::string& marker,
              const std::function<void(char*)>& change) {
    std::string bytes = fileBytes(file);
    std::vector<std::size_t> hits;
    for (const auto at : offsets(bytes, marker))
        if (at >= before.size() && bytes.compare(at - before.size(), before.size(), before) == 0) hits.push_back(at);
    ASSERT_EQ(hits.size(), 1u) << before << marker;
    change(bytes.data() + hits[0]);
    putFileBytes(file, bytes);
}

// The file as it was, without the write-ahead log a session that found it damaged leaves beside it.
void putCatalogBack(const fs::path& file, const std::string& bytes) {
    putFileBytes(file, bytes);
    fs::remove(file.string() + "-wal");
    fs::remove(file.string() + "-shm");
}

// Eight bytes flipped just before a word in the full-text index's data: its answer for the word
// would lose clips without any error.
void flipBeforeAWordInTheFullTextData(const fs::path& file) {
    std::string bytes = fileBytes(file);
    const std::size_t page = std::stoul(RawDatabase(file).value("SELECT rootpage FROM sqlite_master WHERE name = 'clips_fts_data'"));
    const std::size_t at = bytes.find("harbour", (page - 1) * 4096);
    ASSERT_LT(at, page * 4096);
    for (std::size_t i = at - 9; i < at - 1; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    putFileBytes(file, bytes);
}

struct DamagedShoot : ::testing::Test {
    TempFolder folder;
    fs::path file = folder / "Catalog.sqlite";
    std::vector<ShootSession> shoots;

    void SetUp() override {
        {
            ShootCatalog catalog(file);
            for (int i = 1; i <= 3; ++i) {
                const std::string n = std::to_string(i);
                ShootSession shoot = catalogShoot("Day " + n, {catalogClip("A" + n + "_C001.mov"), catalogClip("B" + n + "_C002.mov")},
                                                  1.7e9 + i * 86400);
                shoot.clips[0].audio.transcript = "harbour wall take " + n;
                catalog.save(shoot);
                shoots.push_back(shoot);
            }
        }
        // One plain file, so that the bytes a test changes are the ones SQLite reads.
        RawDatabase(file).exec("PRAGMA journal_mode=DELETE");
    }
};

}  // namespace

// The second shoot is damaged each time in another part of what is stored for it; the catalog opens,
// lists it as damaged by name and date, refuses to open it with a sentence naming the catalog file,
// counts it for the search and leaves it out of a backup that holds the other two and names it.
TEST_F(DamagedShoot, IsListedOpenedSearchedAndBackedUpAsDamaged) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> damage;
    };
    // The clip's source path is stored only in the snapshot; its copy's path in the snapshot (as a
    // URL) and in the clip row (as a path).
    const Case cases[] = {
        {"a digit changed inside the snapshot, which still decodes",
         [](const fs::path& f) { damageAt(f, "/media/A001/", "A2_C001.mov", [](char* at) { at[1] = '3'; }); }},
        {"eight bytes flipped inside the snapshot",
         [](const fs::path& f) {
             damageAt(f, "/media/A001/", "A2_C001.mov", [](char* at) {
                 for (int i = 0; i < 8; ++i) at[i] = static_cast<char>(~at[i]);
             });
         }},
        {"a letter changed in a clip row",
         [](const fs::path& f) {
             // The row's bin text runs straight into its copy's path.
             damageAt(f, "Wide/dest/Shoot/A001/", "B2_C002.mov", [](char* at) { at[0] = 'C'; });
         }},
        {"the snapshot replaced by one of another shoot, checksums left",
         [this](const fs::path& f) {
             RawDatabase(f).execWithBlob("UPDATE shoots SET session_json = ? WHERE name = 'Day 2'",
                                         Json::encode(shoots[0]));
         }},
        {"a clip row removed", [](const fs::path& f) { RawDatabase(f).exec("DELETE FROM clips WHERE file_name = 'B2_C002.mov'"); }},
        {"a clip's index row removed",
         [](const fs::path& f) { RawDatabase(f).exec("DELETE FROM clips_fts WHERE file_name = 'B2_C002.mov'"); }},
    };
    const std::string original = fileBytes(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putCatalogBack(file, original);
        c.damage(file);
        const Uuid damagedID = shoots[1].id;
        ShootCatalog catalog(file);

        const auto listed = catalog.listShoots();
        ASSERT_EQ(listed.size(), 3u);
        for (const auto& shoot : listed) {
            EXPECT_EQ(shoot.damaged, shoot.id == damagedID) << shoot.name;
            if (shoot.id == damagedID) {
                EXPECT_EQ(shoot.name, "Day 2");
                EXPECT_EQ(shoot.createdAt, shoots[1].createdAt);
                EXPECT_FALSE(shoot.safeToFormat);
            }
        }
        EXPECT_EQ(catalog.damagedShootCount(), 1u);

        const Error error = thrownError([&] { catalog.openShoot(damagedID); });
        EXPECT_EQ(error.domain(), "Orvane.Catalog");
        EXPECT_EQ(error.code(), ShootCatalog::damagedShoot);
        EXPECT_EQ(error.message(), "The shoot “Day 2” of " + DateText::mediumDateShortTime(shoots[1].createdAt) +
                                       " is damaged in the catalog file “" + file.string() +
                                       "” and cannot be read; the rest of the catalog is intact. Restore the shoot "
                                       "from a catalog backup.");
        EXPECT_FALSE(catalog.loadShoot(damagedID));
        EXPECT_EQ(catalog.openShoot(shoots[0].id), shoots[0]);
        EXPECT_EQ(catalog.openShoot(shoots[2].id), shoots[2]);

        // The other shoots' clips are all found; no hit carries a changed value.
        const auto hits = catalog.searchClips({.query = "harbour"});
        std::set<std::string> names;
        for (const auto& hit : hits) names.insert(hit.fileName);
        EXPECT_TRUE(names.contains("A1_C001.mov") && names.contains("A3_C001.mov"));
        for (const auto& hit : catalog.searchClips({})) EXPECT_NE(hit.fileName, "C2_C002.mov");

        TempFolder into;
        const Error backupError = thrownError([&] { CatalogArchive::backup(catalog, into.path()); });
        EXPECT_EQ(backupError.code(), ShootCatalog::damagedShoot);
        EXPECT_NE(backupError.message().find("lacks 1 shoot that could not be read from the catalog file “" +
                                             file.string() + "”: “Day 2” of "),
                  std::string::npos)
            << backupError.message();
        std::vector<fs::path> backups;
        for (const auto& entry : fs::directory_iterator(into.path())) backups.push_back(entry.path());
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_NE(backupError.message().find(backups[0].string()), std::string::npos);
        EXPECT_TRUE(fs::exists(backups[0] / (shoots[0].id.text() + ".json")));
        EXPECT_TRUE(fs::exists(backups[0] / (shoots[2].id.text() + ".json")));
        EXPECT_FALSE(fs::exists(backups[0] / (damagedID.text() + ".json")));

        // Saving the shoot again from elsewhere (a restore) makes it whole.
        catalog.save(shoots[1]);
        EXPECT_EQ(catalog.damagedShootCount(), 0u);
        EXPECT_EQ(catalog.openShoot(damagedID), shoots[1]);
    }
}

// Damage the page check finds, or a file cut short: the whole file is refused, named, and not written.
TEST_F(DamagedShoot, CatalogCutShortIsRefusedUntouched) {
    const std::string bytes = fileBytes(file);
    putFileBytes(file, bytes.substr(0, bytes.size() - 4096));
    const std::string before = fileBytes(file);
    const Error error = thrownError([&] { ShootCatalog catalog(file); });
    EXPECT_EQ(error.code(), ShootCatalog::damaged);
    EXPECT_NE(error.message().find(file.string()), std::string::npos);
    EXPECT_EQ(fileBytes(file), before);
}

// Damage that appears on the disk under an open catalog: every read gives the whole answer or the
// damaged-catalog sentence naming the file, never a shorter list or fewer hits; nothing is saved after.
TEST_F(DamagedShoot, DamageUnderAnOpenCatalogIsReportedNeverShortened) {
    const std::string original = fileBytes(file);
    for (const std::string table : {"shoots", "clips", "sqlite_autoindex_shoots_1"}) {
        SCOPED_TRACE(table);
        putCatalogBack(file, original);
        ShootCatalog catalog(file);
        const auto listed = catalog.listShoots();
        const auto found = catalog.searchClips({.query = "harbour"});
        const auto all = catalog.searchClips({});
        ASSERT_EQ(listed.size(), 3u);
        ASSERT_EQ(found.size(), 3u);
        {
            RawDatabase(file).exec("PRAGMA wal_checkpoint(TRUNCATE)");
            damageTablePage(file, table);
            // Another program's commit makes the open catalog read the file again.
            RawDatabase(file).exec("PRAGMA user_version = 3");
        }
        int reported = 0;
        const auto wholeOrReported = [&](const auto& read, const auto& expected) {
            try {
                EXPECT_EQ(read(), expected);
            } catch (const Error& error) {
                EXPECT_EQ(error.code(), ShootCatalog::damaged) << error.message();
                EXPECT_NE(error.message().find(file.string()), std::string::npos) << error.message();
                ++reported;
            }
        };
        wholeOrReported([&] { return catalog.searchClips({.query = "harbour"}); }, found);
        wholeOrReported([&] { return catalog.searchClips({}); }, all);
        wholeOrReported([&] { return catalog.listShoots(); }, listed);
        for (const auto& shoot : shoots) wholeOrReported([&] { return catalog.openShoot(shoot.id); }, std::optional(shoot));
        EXPECT_GT(reported, 0);
        EXPECT_EQ(thrownError([&] { catalog.save(shoots[0]); }).code(), ShootCatalog::damaged);
    }
}

// Damage that appears under an open catalog and that no check on opening could have seen: the read
// that meets it lists the shoot as damaged (and counts it), or gives the damaged-catalog sentence and
// refuses saves after; never a shorter answer alone.
TEST_F(DamagedShoot, DamageUnderAnOpenCatalogIsReportedByTheReadThatMeetsIt) {
    enum class Report { shootListed, sentence };
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> damage;
        Report report;
        std::function<std::size_t(ShootCatalog&)> read;
    };
    const auto everyClip = [](ShootCatalog& catalog) { return catalog.searchClips({}).size(); };
    const Case cases[] = {
        // The search leaves the row out, and must look at every row again to find whose it is.
        {"a letter changed in a clip row",
         [](const fs::path& f) { damageAt(f, "Wide/dest/Shoot/A001/", "B2_C002.mov", [](char* at) { at[0] = 'C'; }); },
         Report::shootListed, everyClip},
        {"a shoot's id changed in its row",
         [this](const fs::path& f) {
             // The shoot's row holds its id beside its name; each clip row holds them before a file name.
             std::string bytes = fileBytes(f);
             std::vector<std::size_t> rows;
             for (const auto at : offsets(bytes, shoots[1].id.text() + "Day 2"))
                 if (bytes.compare(at + 41, 3, "A2_") != 0 && bytes.compare(at + 41, 3, "B2_") != 0) rows.push_back(at);
             ASSERT_EQ(rows.size(), 1u);
             bytes[rows[0]] = 'X';
             putFileBytes(f, bytes);
         },
         Report::shootListed, [](ShootCatalog& catalog) { return catalog.listShoots().size(); }},
        // The search reads the capture date from the index entry; the clip's row is as saved.
        {"a capture date changed in the search's order index",
         [](const fs::path& f) {
             std::string bytes = fileBytes(f);
             const std::size_t page = std::stoul(RawDatabase(f).value("SELECT rootpage FROM sqlite_master WHERE name = 'clips_by_rank'"));
             const std::size_t at = bytes.find("Wide", (page - 1) * 4096);
             ASSERT_LT(at, page * 4096);
             bytes[at - 1] = static_cast<char>(bytes[at - 1] ^ 1);
             putFileBytes(f, bytes);
         },
         Report::sentence, everyClip},
        // The index's own data: its answer for the word would lose clips without any error.
        {"bytes flipped before a word in the full-text index's data",
         flipBeforeAWordInTheFullTextData,
         Report::sentence, [](ShootCatalog& catalog) { return catalog.searchClips({.query = "harbour"}).size(); }},
        // Another program's edits that leave the index's own data alone, each just the damage one check
        // of the search must meet.
        // A match that leads to no clip, beyond the limit were it sorted with the rest (it has no sort keys).
        {"a full-text entry for a rowid with no clip",
         [](const fs::path& f) {
             RawDatabase db(f);
             db.exec("INSERT INTO clips_fts(rowid, clip_id, transcript) VALUES (9999, 'nothing', 'harbour wall');"
                     "DELETE FROM clips_fts_content WHERE id = 9999; DELETE FROM clips_fts_docsize WHERE id = 9999;");
         },
         Report::sentence, [](ShootCatalog& catalog) { return catalog.searchClips({.query = "harbour", .limit = 2}).size(); }},
        {"a second full-text entry for one clip",
         [](const fs::path& f) {
             RawDatabase(f).exec(
                 "INSERT INTO clips_fts(clip_id, shoot_name, file_name, camera_label, codec, bin, flags_text, transcript, "
                 "crew_comments, xxh64, production_tags) SELECT clip_id, shoot_name, file_name, camera_label, codec, bin, "
                 "flags_text, transcript, crew_comments, xxh64, production_tags FROM clips_fts WHERE file_name = 'A2_C001.mov'");
         },
         Report::shootListed, [](ShootCatalog& catalog) { return catalog.searchClips({.query = "harbour"}).size(); }},
        // The row no longer names its shoot: the shoot it left lacks a row, and the catalog is sound.
        {"a clip row's shoot id changed",
         [](const fs::path& f) { RawDatabase(f).exec("UPDATE clips SET shoot_id = 'elsewhere' WHERE file_name = 'B2_C002.mov'"); },
         Report::shootListed, everyClip},
    };
    const std::string original = fileBytes(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putCatalogBack(file, original);
        std::optional<ShootCatalog> open(std::in_place, file);
        ShootCatalog& catalog = *open;
        ASSERT_EQ(catalog.searchClips({}).size(), 6u);
        RawDatabase(file).exec("PRAGMA wal_checkpoint(TRUNCATE)");
        c.damage(file);
        // Another program's commit makes the open catalog read the file again.
        RawDatabase(file).exec("PRAGMA user_version = 3");
        if (c.report == Report::sentence) {
            const std::string damaged = fileBytes(file);
            const Error error = thrownError([&] { c.read(catalog); });
            EXPECT_EQ(error.code(), ShootCatalog::damaged) << error.message();
            EXPECT_EQ(thrownError([&] { catalog.save(shoots[0]); }).code(), ShootCatalog::damaged);
            // Closing merges nothing into the damaged file.
            open.reset();
            EXPECT_TRUE(fileBytes(file) == damaged);
            continue;
        }
        EXPECT_NO_THROW(c.read(catalog));
        std::size_t listedDamaged = 0;
        for (const auto& shoot : catalog.listShoots()) {
            EXPECT_EQ(shoot.damaged, shoot.name == "Day 2") << shoot.name;
            listedDamaged += shoot.damaged ? 1 : 0;
        }
        EXPECT_EQ(listedDamaged, 1u);
        EXPECT_EQ(catalog.damagedShootCount(), 1u);
        std::set<std::string> names;
        for (const auto& hit : catalog.searchClips({})) names.insert(hit.shootName);
        EXPECT_TRUE(names.contains("Day 1") && names.contains("Day 3"));
    }
}

// After another program saved into the open catalog, the shoots it changed are checked again: its
// sound saves are read whole, and a shoot it left undecodable is listed as damaged.
TEST_F(DamagedShoot, ShootsAnotherProgramChangedAreCheckedAgain) {
    ShootCatalog catalog(file);
    ASSERT_EQ(catalog.damagedShootCount(), 0u);
    ShootSession edited = shoots[1];
    edited.clips.push_back(catalogClip("C2_C003.mov"));
    edited.clips.back().audio.transcript = "harbour wall pickup";
    const ShootSession added = catalogShoot("Day 4", {catalogClip("A4_C001.mov")}, 1.7e9 + 4 * 86400);
    {
        ShootCatalog other(file);
        other.save(edited);
        other.save(added);
    }
    EXPECT_EQ(catalog.listShoots().size(), 4u);
    EXPECT_EQ(catalog.damagedShootCount(), 0u);
    EXPECT_EQ(catalog.openShoot(edited.id), edited);
    EXPECT_EQ(catalog.openShoot(added.id), added);
    EXPECT_EQ(catalog.searchClips({.query = "harbour"}).size(), 4u);

    // An older program's save: no checksums, and a snapshot that does not decode.
    RawDatabase(file).execWithBlob("UPDATE shoots SET snapshot_sha256 = NULL, row_sha256 = NULL, session_json = ? "
                                   "WHERE name = 'Day 3'",
                                   "{\"id\":");
    const auto listed = catalog.listShoots();
    ASSERT_EQ(listed.size(), 4u);
    for (const auto& shoot : listed) EXPECT_EQ(shoot.damaged, shoot.id == shoots[2].id) << shoot.name;
    EXPECT_EQ(catalog.damagedShootCount(), 1u);
    EXPECT_EQ(catalog.openShoot(edited.id), edited);
}

// A check that finds the open catalog damaged (a backup runs one first) marks it as a read or a save
// that meets the damage would: every save after is refused, and closing merges nothing into the file.
TEST_F(DamagedShoot, DamageACheckFindsRefusesSavesAndIsNeverMerged) {
    const std::string original = fileBytes(file);
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> damage;
    };
    const Case cases[] = {
        {"eight bytes flipped in a full-text block",
         flipBeforeAWordInTheFullTextData},
        {"the full-text settings' page flipped", [](const fs::path& f) { damageTablePage(f, "clips_fts_config"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putCatalogBack(file, original);
        std::string damaged;
        {
            ShootCatalog catalog(file);
            RawDatabase(file).exec("PRAGMA wal_checkpoint(TRUNCATE)");
            c.damage(file);
            damaged = fileBytes(file);
            TempFolder into;
            const Error backupError = thrownError([&] { CatalogArchive::backup(catalog, into.path()); });
            EXPECT_EQ(backupError.code(), ShootCatalog::damaged) << backupError.message();
            EXPECT_TRUE(fs::is_empty(into.path()));
            ShootSession edited = shoots[0];
            edited.name = "Day 1, edited";
            const Error saveError = thrownError([&] { catalog.save(edited); });
            EXPECT_EQ(saveError.code(), ShootCatalog::damaged);
            EXPECT_EQ(saveError.message(), "The catalog file “" + file.string() +
                                               "” is damaged or is not an Orvane catalog; it was left as it is. Move it "
                                               "aside or restore a catalog backup.");
        }
        EXPECT_TRUE(fileBytes(file) == damaged);
    }
}

namespace {

// The pages of `object` holding `text`.
std::vector<std::size_t> pagesHolding(const fs::path& file, const std::string& object, const std::string& text) {
    const std::string bytes = fileBytes(file);
    std::vector<std::size_t> pages;
    for (const auto& page : RawDatabase(file).rows("SELECT pageno FROM dbstat WHERE name = ?", {object})) {
        const std::size_t number = std::stoul(page);
        const auto at = bytes.find(text, (number - 1) * 4096);
        if (at != std::string::npos && at < number * 4096) pages.push_back(number);
    }
    return pages;
}

}  // namespace

// Damage to the full-text index's blocks after one of this catalog's own saves or restores, or between
// two saves, is never taken for blocks those writes made: the search, or the next save, gives the
// damaged-catalog sentence rather than fewer hits.
TEST_F(DamagedShoot, FullTextDamageAfterOwnSavesIsReported) {
    const std::string original = fileBytes(file);
    for (const std::string write : {"after a save", "between two saves", "after a restore"}) {
        SCOPED_TRACE(write);
        const bool betweenSaves = write == "between two saves";
        putCatalogBack(file, original);
        ShootCatalog catalog(file);
        ShootSession day4 = catalogShoot("Day 4", {catalogClip("A4_C001.mov")}, 1.7e9 + 4 * 86400);
        day4.clips[0].audio.transcript = "harbour wall take 4";
        if (write == "after a restore")
            catalog.restoreSessions({day4});
        else
            catalog.save(day4);
        ASSERT_EQ(catalog.searchClips({.query = "harbour"}).size(), 4u);
        RawDatabase(file).exec("PRAGMA wal_checkpoint(TRUNCATE)");
        // Eight bytes before the word in every block that holds it, so that its doclists are wrong.
        std::string bytes = fileBytes(file);
        const auto pages = pagesHolding(file, "clips_fts_data", "harbour");
        ASSERT_FALSE(pages.empty());
        for (const std::size_t page : pages) {
            const std::size_t at = bytes.find("harbour", (page - 1) * 4096);
            for (std::size_t i = at - 9; i < at - 1; ++i) bytes[i] = static_cast<char>(~bytes[i]);
        }
        putFileBytes(file, bytes);
        // Another program's commit, which leaves the index alone, makes the catalog read the file again.
        RawDatabase(file).exec("PRAGMA user_version = 3");
        if (betweenSaves) {
            ShootSession day5 = catalogShoot("Day 5", {catalogClip("A5_C001.mov")}, 1.7e9 + 5 * 86400);
            EXPECT_EQ(thrownError([&] { catalog.save(day5); }).code(), ShootCatalog::damaged);
        }
        const Error error = thrownError([&] { (void)catalog.searchClips({.query = "harbour"}); });
        EXPECT_EQ(error.code(), ShootCatalog::damaged) << error.message();
    }
}

// Saves of this catalog's own, many and together, followed by another program's commit that leaves
// the index alone: the blocks as the saves wrote them are what the check finds, nothing is taken for damage.
TEST_F(DamagedShoot, OwnSavesAreNeverTakenForDamage) {
    ShootCatalog catalog(file);
    std::vector<ShootSession> more;
    for (int i = 4; i <= 40; ++i) {
        ShootSession shoot = catalogShoot("Day " + std::to_string(i), {catalogClip("A" + std::to_string(i) + "_C001.mov")},
                                          1.7e9 + i * 86400);
        shoot.clips[0].audio.transcript = "harbour wall take " + std::to_string(i);
        catalog.save(shoot);
        more.push_back(shoot);
    }
    catalog.restoreSessions(more);
    catalog.save(shoots[0]);
    RawDatabase(file).exec("PRAGMA user_version = 3");
    EXPECT_EQ(catalog.searchClips({.query = "harbour", .limit = -1}).size(), 40u);
    EXPECT_EQ(catalog.damagedShootCount(), 0u);
    catalog.save(shoots[1]);
    catalog.checkIntegrity();
}

// A shoot row whose name changed on the disk is listed as damaged, though its checksum and the index
// that holds it are as saved.
TEST_F(DamagedShoot, ShootNameChangedOnTheDiskIsListedAsDamaged) {
    ShootCatalog catalog(file);
    ASSERT_EQ(catalog.listShoots().size(), 3u);
    RawDatabase(file).exec("PRAGMA wal_checkpoint(TRUNCATE)");
    std::string bytes = fileBytes(file);
    // The shoot's row holds its id beside its name; each clip row holds them before a file name.
    std::vector<std::size_t> rows;
    for (const auto at : offsets(bytes, shoots[1].id.text() + "Day 2"))
        if (bytes.compare(at + 41, 3, "A2_") != 0 && bytes.compare(at + 41, 3, "B2_") != 0) rows.push_back(at);
    ASSERT_EQ(rows.size(), 1u);
    bytes[rows[0] + 40] = '8';
    putFileBytes(file, bytes);
    RawDatabase(file).exec("PRAGMA user_version = 3");
    const auto listed = catalog.listShoots();
    ASSERT_EQ(listed.size(), 3u);
    for (const auto& shoot : listed) EXPECT_EQ(shoot.damaged, shoot.id == shoots[1].id) << shoot.name;
    EXPECT_EQ(catalog.damagedShootCount(), 1u);
}
