// The shoot list and the full-text clip search across shoots.
#include <gtest/gtest.h>

#include "catalog/CatalogFixtures.h"
#include "catalog/ShootCatalog.h"

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// Reduces hits to their file names in result order, so tests can compare order as well as
// membership.
std::vector<std::string> fileNames(const std::vector<CatalogClipHit>& hits) {
    std::vector<std::string> names;
    for (const auto& hit : hits) names.push_back(hit.fileName);
    return names;
}

// Two shoots whose clips cover bins, best takes, transcripts with accents and punctuation, crew
// comments and a named person.
struct CatalogSearch : ::testing::Test {
    // Members are initialised in declaration order, so the folder exists and `file` is set before
    // the catalog opens it.
    TempFolder folder;
    fs::path file = folder / "Catalog.sqlite";
    ShootCatalog catalog{file};

    void SetUp() override {
        VideoClip interview = catalogClip("INT_001.mov", ShotBin::interviews, 1000);
        // The escape is the UTF-8 for "é", so accent-folded and composed queries can both be
        // tested against this transcript.
        interview.audio.transcript = "We met at the caf\xC3\xA9 near the harbour.";
        interview.decision = CullDecision::bestTake;
        VideoClip closeUp = catalogClip("CU_002.mov", ShotBin::closeUp, 2000);
        // Quotes, an asterisk and a minus sign are stored as transcript text, so the tests can
        // check that they never act as query syntax.
        closeUp.audio.transcript = "Say \"action\" or cut * now - then";
        VideoClip golden = catalogClip("GH_003.mov", ShotBin::goldenHour, 3000);
        // The tests expect a take rank of 1 to place this clip among the best takes, ahead of the
        // interview because its capture time is newer.
        golden.takeRank = 1;
        VideoClip hours = catalogClip("WIDE_004.mov", ShotBin::wide, 4000);
        hours.audio.transcript = "It took hours to set up golden light for the wide or drone shot.";
        hours.audio.crewComments = {CrewComment{.id = Uuid::random(), .text = "Beautiful"}};
        VideoClip person = catalogClip("BR_005.mov", ShotBin::bRoll, 5000);
        const Uuid id = Uuid::random();
        // The face track refers to a person that only the second shoot names, so searching for
        // that person's name finds this clip.
        person.faceTracks = std::vector{FaceTrack{.id = Uuid::random(), .person = id, .printData = {}, .times = {2}}};
        ShootSession first = catalogShoot("Harbour Day", {interview, closeUp, golden}, 100);
        ShootSession second = catalogShoot("J\xC3\xA9r\xC3\xB4me's Pier", {hours, person}, 200);
        second.people = std::vector{ShootPerson{.id = id, .name = "Ad\xC3\xA8le Martin"}};
        catalog.save(first);
        catalog.save(second);
    }

    // The default limit of 500 is above the clip count, so results are cut only when a test passes
    // its own limit.
    std::vector<std::string> find(const std::string& query, std::optional<ShotBin> bin = std::nullopt,
                                  bool best = false, std::int64_t limit = 500) {
        return fileNames(catalog.searchClips({.query = query, .binFilter = bin, .bestTakesOnly = best, .limit = limit}));
    }
};

// Best takes come first, newest first: GH at 3000, then INT at 1000. The rest follow by capture
// date: BR at 5000, WIDE at 4000, CU at 2000.
const std::vector<std::string> everyClipInOrder = {"GH_003.mov", "INT_001.mov", "BR_005.mov", "WIDE_004.mov",
                                                    "CU_002.mov"};

}  // namespace

// Each run of word characters becomes a quoted prefix term, so operator words are plain text.
// Input with no word characters gives an empty expression.
TEST(CatalogMatchExpression, EveryWordIsQuotedAsAPrefix) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Golden   hour ", R"("Golden"* "hour"*)"},
        {"Close-Up", R"("Close"* "Up"*)"},
        {"wide OR drone", R"("wide"* "OR"* "drone"*)"},
        {"NEAR(a b)", R"("NEAR"* "a"* "b"*)"},
        {"\"quoted\" it's take_2*", R"("quoted"* "it"* "s"* "take"* "2"*)"},
        {"caf\xC3\xA9 cafe\xCC\x81", "\"caf\xC3\xA9\"* \"cafe\xCC\x81\"*"},
        {"- * \" : ^ ( )", ""},
        {"", ""},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(ShootCatalog::matchExpression(query), expected) << query;
}

// Limit 2 keeps the first two rows of the full order, 0 returns nothing, and -1 returns every
// clip.
TEST_F(CatalogSearch, EmptyQueryListsEveryClipBestTakesFirstThenNewest) {
    EXPECT_EQ(find(""), everyClipInOrder);
    EXPECT_EQ(find("", std::nullopt, false, 2), (std::vector<std::string>{"GH_003.mov", "INT_001.mov"}));
    EXPECT_TRUE(find("", std::nullopt, false, 0).empty());
    EXPECT_EQ(find("", std::nullopt, false, -1), everyClipInOrder);
}

TEST_F(CatalogSearch, FiltersByBinAndBestTake) {
    EXPECT_EQ(find("", ShotBin::closeUp), std::vector<std::string>{"CU_002.mov"});
    EXPECT_EQ(find("", std::nullopt, true), (std::vector<std::string>{"GH_003.mov", "INT_001.mov"}));
    EXPECT_EQ(find("harbour", ShotBin::interviews, true), std::vector<std::string>{"INT_001.mov"});
    EXPECT_TRUE(find("harbour", ShotBin::closeUp, true).empty());
    // The expected hits for "hero" are exactly the two best takes, in best-take order.
    EXPECT_EQ(find("hero"), (std::vector<std::string>{"GH_003.mov", "INT_001.mov"}));
}

// "Golden hour" finds GH_003 through its bin and WIDE_004 through "hours" by stemming. "ProRes
// harbour" finds every clip of "Harbour Day", still best takes first.
TEST_F(CatalogSearch, MatchesWordPrefixesAcrossColumnsWithStemmingAndAccentsFolded) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"Golden hour", {"GH_003.mov", "WIDE_004.mov"}},  // the bin, and "hours" in a transcript
        {"interv", {"INT_001.mov"}},
        {"CAFE", {"INT_001.mov"}},
        {"caf\xC3\xA9", {"INT_001.mov"}},
        {"cafe\xCC\x81", {"INT_001.mov"}},
        {"jerome", {"BR_005.mov", "WIDE_004.mov"}},
        {"adele", {"BR_005.mov"}},
        {"Ad\xC3\xA8le martin", {"BR_005.mov"}},
        {"beautiful", {"WIDE_004.mov"}},
        {"ProRes harbour", {"GH_003.mov", "INT_001.mov", "CU_002.mov"}},
        {"nothing-like-this", {}},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(find(query), expected) << query;
}

// Operator words and punctuation are searched as text: no failure, no changed meaning.
TEST_F(CatalogSearch, OperatorWordsAndPunctuationAreNeverQuerySyntax) {
    // "OR" matches WIDE ("or drone") and CU ("or cut"). There is no word "not" or "and" anywhere,
    // and punctuation alone gives an empty expression that lists every clip.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"wide OR drone", {"WIDE_004.mov"}},  // all three words, not either bin
        {"OR", {"WIDE_004.mov", "CU_002.mov"}},
        {"NEAR", {"INT_001.mov"}},
        {"near harbour", {"INT_001.mov"}},
        {"NOT harbour", {}},
        {"AND", {}},
        {"Close-Up", {"CU_002.mov"}},
        {"\"action\"", {"CU_002.mov"}},
        {"cut*", {"CU_002.mov"}},
        {"-then", {"CU_002.mov"}},
        {"\"", everyClipInOrder},
        {"*", everyClipInOrder},
        {"-", everyClipInOrder},
        {"( ) : ^ {", everyClipInOrder},
        {"clip_id:x", {}},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(find(query), expected) << query;
}

// The hit's values come from the fixture's clip and shoot: a "4K" resolution, a primary path under
// "/dest/Shoot/A001", and capture time 4000.
TEST_F(CatalogSearch, HitsCarryTheFlatColumns) {
    const auto hits = catalog.searchClips({.query = "beautiful"});
    ASSERT_EQ(hits.size(), 1u);
    const CatalogClipHit& hit = hits[0];
    EXPECT_EQ(hit.shootName, "J\xC3\xA9r\xC3\xB4me's Pier");
    EXPECT_EQ(hit.resolution, "4K");
    EXPECT_EQ(hit.bin, ShotBin::wide);
    EXPECT_FALSE(hit.isBestTake);
    EXPECT_EQ(hit.takeRank, std::nullopt);
    EXPECT_EQ(hit.crewComments, "Beautiful");
    EXPECT_EQ(hit.primaryPath, "/dest/Shoot/A001/WIDE_004.mov");
    EXPECT_EQ(hit.thumbnailPath, std::nullopt);
    EXPECT_EQ(hit.captureDate, Date::fromUnixSeconds(4000));
}

// Rows without checksums are still read. The row whose id does not parse is dropped, and the
// unknown bin 'Macro' is read as b-roll; CU_002 stays last as the oldest.
TEST_F(CatalogSearch, UnusableRowsAreSkippedAndUnknownBinsReadAsBRoll) {
    RawDatabase db(file);
    // As an older program wrote them: no checksums.
    db.exec("UPDATE clips SET row_sha256 = NULL");
    db.exec("UPDATE clips SET bin = 'Macro' WHERE file_name = 'CU_002.mov'");
    db.exec("UPDATE clips SET id = 'not an id' WHERE file_name = 'WIDE_004.mov'");
    const auto hits = catalog.searchClips({});
    EXPECT_EQ(fileNames(hits), (std::vector<std::string>{"GH_003.mov", "INT_001.mov", "BR_005.mov", "CU_002.mov"}));
    EXPECT_EQ(hits.back().bin, ShotBin::bRoll);
}

// Setting `verification_version` to 0 makes that shoot report not safe to format. Harbour Day's
// two best takes are INT_001 and GH_003.
TEST_F(CatalogSearch, ShootListIsNewestFirstAndOldRowsClaimNoSafeFormat) {
    RawDatabase(file).exec("UPDATE shoots SET verification_version = 0 WHERE name = 'Harbour Day'");
    const auto shoots = catalog.listShoots();
    ASSERT_EQ(shoots.size(), 2u);
    EXPECT_EQ(shoots[0].name, "J\xC3\xA9r\xC3\xB4me's Pier");
    EXPECT_EQ(shoots[0].clipCount, 2);
    EXPECT_EQ(shoots[0].createdAt, Date::fromUnixSeconds(200));
    EXPECT_TRUE(shoots[0].safeToFormat);
    EXPECT_EQ(shoots[1].name, "Harbour Day");
    EXPECT_EQ(shoots[1].bestTakeCount, 2);
    EXPECT_EQ(shoots[1].primaryDrive, "RAID");
    EXPECT_FALSE(shoots[1].safeToFormat);
}

// The list carries the destination folders from the stored shoot; the drive columns keep their names.
TEST(CatalogSearchEmpty, ShootListCarriesTheDestinationFolders) {
    TempFolder folder;
    ShootCatalog catalog(folder / "Catalog.sqlite");
    ShootSession copied = catalogShoot("Copied", {}, 200);
    copied.primaryDestinationName = "/";
    copied.primaryDestinationPath = "/home/dit/Shoots/Day_1";
    copied.backupDestinationPath = "/media/dit/Shuttle/Day_1";
    ShootSession older = catalogShoot("Older", {}, 100);
    older.backupDestinationName.reset();
    catalog.save(copied);
    catalog.save(older);
    // A snapshot that is not JSON gives no folders and keeps the list whole.
    ShootSession broken = catalogShoot("Broken", {}, 50);
    catalog.save(broken);
    // The bytes 0x00 0xFF are not valid JSON, so this row gives no folders while the shoot is
    // still listed.
    RawDatabase(folder / "Catalog.sqlite").exec("UPDATE shoots SET session_json = x'00ff' WHERE name = 'Broken'");

    const auto shoots = catalog.listShoots();
    ASSERT_EQ(shoots.size(), 3u);
    EXPECT_EQ(shoots[0].primaryDrive, "/");
    EXPECT_EQ(shoots[0].primaryFolder, "/home/dit/Shoots/Day_1");
    EXPECT_EQ(shoots[0].backupFolder, "/media/dit/Shuttle/Day_1");
    EXPECT_EQ(shoots[1].backupDrive, "None");
    EXPECT_EQ(shoots[1].primaryFolder, std::nullopt);
    EXPECT_EQ(shoots[1].backupFolder, std::nullopt);
    EXPECT_EQ(shoots[2].name, "Broken");
    EXPECT_EQ(shoots[2].primaryFolder, std::nullopt);
}

// With no rows, both listing and searching return empty lists rather than failing.
TEST(CatalogSearchEmpty, EmptyCatalogGivesTwoEmptyLists) {
    TempFolder folder;
    ShootCatalog catalog(folder / "Catalog.sqlite");
    EXPECT_TRUE(catalog.listShoots().empty());
    EXPECT_TRUE(catalog.searchClips({.query = "anything"}).empty());
}

namespace {

// The search as a plain statement that joins every match to its clip row and sorts them all: the
// results and order the indexed statements must keep.
std::vector<std::string> referenceSearch(RawDatabase& db, const ShootCatalog::ClipSearch& search) {
    std::vector<std::string> conditions, parameters;
    const std::string match = ShootCatalog::matchExpression(search.query);
    if (!match.empty()) {
        conditions.emplace_back("clips_fts MATCH ?");
        parameters.push_back(match);
    }
    if (search.binFilter) {
        conditions.emplace_back("c.bin = ?");
        parameters.emplace_back(rawValue(*search.binFilter));
    }
    if (search.bestTakesOnly) conditions.emplace_back("c.is_best_take = 1");
    std::string sql = "SELECT c.id FROM clips c NOT INDEXED\n";
    if (!match.empty()) sql += "JOIN clips_fts ON clips_fts.clip_id = c.id\n";
    for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? "WHERE " : " AND ") + conditions[i];
    // The limit goes straight into the SQL, where a negative LIMIT means no limit in SQLite,
    // matching the catalog's -1.
    sql += "\nORDER BY c.is_best_take DESC, c.capture_date DESC LIMIT " + std::to_string(search.limit);
    return db.rows(sql, parameters);
}

}  // namespace

// Many clips sharing words, bins and best takes over three shoots: every kind of search returns the
// same clips in the same order as the plain statement: as saved, once the clip rows no longer share
// their index rows' rowids (a file written otherwise), and without the catalog's indexes (a catalog
// written by a later version may lack them).
TEST(CatalogSearchOrder, IndexedSearchesKeepThePlainStatementsResultsAndOrder) {
    TempFolder folder;
    const fs::path file = folder / "Catalog.sqlite";
    ShootCatalog catalog(file);
    const std::vector<std::string> words = {"slate", "tracking", "dolly", "harbour", "sunset", "retake", "boom"};
    const std::vector<ShotBin> bins = {ShotBin::interviews, ShotBin::closeUp, ShotBin::wide, ShotBin::goldenHour,
                                       ShotBin::bRoll};
    for (int s = 0; s < 3; ++s) {
        std::vector<VideoClip> clips;
        for (int i = 0; i < 60; ++i) {
            // `n` numbers clips 0–179 across all three shoots. Because 37 and 180 share no factor,
            // (n × 37) % 180 visits each value once, so no two capture times tie; for example n =
            // 65 gives 1000 + 65 × 10 + 1 = 1651.
            const int n = s * 60 + i;
            // Capture times interleave across shoots, so the order is not the order of saving.
            VideoClip clip = catalogClip("S" + std::to_string(s) + "_" + std::to_string(i) + ".mov",
                                         bins[static_cast<std::size_t>(n * 7 % 5)], 1000.0 + (n * 37) % 180 * 10 + s);
            // Every third clip, starting at n = 0, gets "Alexa B", so "alexa" and "camera" select
            // disjoint sets.
            clip.cameraLabel = n % 3 ? "Camera A" : "Alexa B";
            if (n % 9 == 0) clip.decision = CullDecision::bestTake;
            if (n % 13 == 4) clip.takeRank = 1;
            for (std::size_t w = 0; w < words.size(); ++w)
                if ((n >> w) % 3 == 0) clip.audio.transcript += words[w] + " ";
            clips.push_back(std::move(clip));
        }
        catalog.save(catalogShoot("Day " + std::to_string(s), std::move(clips), 100.0 + s));
    }
    const std::vector<ShootCatalog::ClipSearch> searches = {
        {},
        {.limit = 25},
        {.limit = -1},
        {.binFilter = ShotBin::wide},
        {.bestTakesOnly = true},
        {.binFilter = ShotBin::closeUp, .bestTakesOnly = true},
        {.query = "slate"},
        {.query = "dol", .limit = 10},
        {.query = "alexa harbour"},
        {.query = "camera", .limit = 40},
        {.query = "hero"},
        {.query = "sunset", .binFilter = ShotBin::goldenHour},
        {.query = "boom retake", .bestTakesOnly = true},
        {.query = "tracking", .binFilter = ShotBin::bRoll, .bestTakesOnly = true, .limit = 3},
        {.query = "nothing"},
    };
    RawDatabase db(file);
    // The searches run three times: as saved, with clip rowids shifted by 1000 so they no longer
    // equal the index rows' rowids, and with both clip indexes dropped.
    for (const std::string state : {"as saved", "rowids moved", "no indexes"}) {
        if (state == "rowids moved") db.exec("UPDATE clips SET rowid = rowid + 1000;");
        if (state == "no indexes") db.exec("DROP INDEX clips_by_rank; DROP INDEX clips_sort_keys;");
        for (const auto& search : searches) {
            std::vector<std::string> ids;
            for (const auto& hit : catalog.searchClips(search)) ids.push_back(hit.id.text());
            const auto expected = referenceSearch(db, search);
            EXPECT_EQ(ids, expected) << "\"" << search.query << "\" limit " << search.limit << ", " << state;
            // An unlimited search with no filters must return all 3 × 60 = 180 clips.
            if (search.query.empty() && search.limit < 0) {
                EXPECT_EQ(ids.size(), 180u);
            }
        }
    }
}
