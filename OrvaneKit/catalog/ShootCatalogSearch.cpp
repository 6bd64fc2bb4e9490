// The shoot list and the full-text clip search; both read flat columns only, never a snapshot.
#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

#include "catalog/CatalogChecks.h"
#include "catalog/RowDigest.h"
#include "catalog/ShootCatalog.h"
#include "catalog/SqliteStatement.h"
#include "platform/concurrency/SerialQueue.h"
#include "platform/core/Unicode.h"
#include "platform/core/Utf8.h"
#include "platform/core/Words.h"

namespace orvane {

namespace {


// Whether every index row shares its clip's rowid and id, checked again whenever the file changed,
// by this connection or another. An index row without a clip row of its rowid and id (a file
// written otherwise) sends the searches the longer way, by clip id.
bool indexRowsShareClipRowids(sqlite3* db) {
    // Each catalog runs its statements on a thread of its own; the answer is kept per thread and
    // connection, with the state of the file it was found for.
    thread_local struct {
        sqlite3* db = nullptr;
        std::int64_t state[2] = {-1, -1};
        bool aligned = false;
    } known;
    std::int64_t state[2] = {-1, sqlite3_total_changes64(db)};
    {
        SqliteStatement version(db, "PRAGMA data_version;");
        if (!version.ok() || version.step() != SQLITE_ROW) return false;
        state[0] = version.int64(0);
    }
    if (known.db == db && std::equal(std::begin(state), std::end(state), std::begin(known.state))) return known.aligned;
    SqliteStatement check(db,
                          "SELECT NOT EXISTS (SELECT 1 FROM clips_fts f LEFT JOIN clips c ON c.rowid = f.rowid\n"
                          "                   WHERE c.id IS NOT f.clip_id);");
    known.aligned = check.ok() && check.step() == SQLITE_ROW && check.int64(0) == 1;
    known.db = db;
    std::copy(std::begin(state), std::end(state), std::begin(known.state));
    return known.aligned;
}

}  // namespace

std::string ShootCatalog::matchExpression(std::string_view query) {
    // Each word becomes a quoted string with a prefix star, so that words such as OR, NEAR or NOT and
    // any punctuation are searched for as text and never read as query syntax.
    std::string expression;
    for (const auto& word : Words::lettersAndDigits(query)) {
        if (!expression.empty()) expression += ' ';
        expression += '"';
        for (const char c : word) {
            if (c == '"') expression += '"';
            expression += c;
        }
        expression += "\"*";
    }
    return expression;
}

std::vector<CatalogShootSummary> ShootCatalog::listShoots() {
    return queue_->sync([&] {
        refreshDamageUnlocked();
        std::vector<CatalogShootSummary> shoots;
        // The columns a shoot row's checksum covers come first, so that the list checks every row it
        // shows: a check after another program's save reads again only the rows whose checksum changed,
        // and damage on the disk changes none.
        SqliteStatement query(db_.get(),
                              (std::string("SELECT id, name, created_at, clip_count, best_take_count, garbage_count, "
                                           "total_bytes, primary_drive, backup_drive, safe_to_format, "
                                           "verification_version, snapshot_sha256, row_sha256, rowid, ") +
                               "safe_to_format AND verification_version = 1, "
                               // A snapshot that is not JSON gives no folders rather than stopping the list.
                               "CASE WHEN json_valid(CAST(session_json AS TEXT)) THEN "
                               "json_extract(CAST(session_json AS TEXT), '$.primaryDestinationPath') END, "
                               "CASE WHEN json_valid(CAST(session_json AS TEXT)) THEN "
                               "json_extract(CAST(session_json AS TEXT), '$.backupDestinationPath') END\n"
                               "FROM shoots ORDER BY created_at DESC;")
                                  .c_str());
        SqliteStatement clipRows(db_.get(), "SELECT count(*) FROM clips WHERE shoot_id = ?");
        if (!query.ok() || !clipRows.ok()) throw lastError();
        constexpr int rowid = catalogChecks::shootColumns + 1;
        int status;
        while ((status = query.step()) == SQLITE_ROW) {
            const std::string idText = query.text(0);
            const auto id = Uuid::parse(idText);
            const CheckedShoot row{.rowid = query.int64(rowid), .rowSHA = query.optionalText(12)};
            CatalogShootSummary shoot{
                .id = id.value_or(rowIdentity(row.rowid)),
                .name = query.text(1),
                .createdAt = Date::fromUnixSeconds(query.real(2)),
                .clipCount = query.int64(3),
                .bestTakeCount = query.int64(4),
                .garbageCount = query.int64(5),
                .totalBytes = query.int64(6),
                .primaryDrive = query.text(7),
                .backupDrive = query.text(8),
                .primaryFolder = query.optionalText(rowid + 2),
                .backupFolder = query.optionalText(rowid + 3),
                .damaged = true,
            };
            if (id && row.rowSHA && !damaged_.contains(idText)) {
                // The row against its checksum, with the number of clip rows the last check counted.
                std::optional<std::int64_t> count;
                if (const auto known = checkedShoots_.find(idText); known != checkedShoots_.end() && known->second == row)
                    count = known->second.clipRows;
                if (!count) {
                    clipRows.reset();
                    clipRows.bind(1, idText);
                    if (clipRows.step() != SQLITE_ROW) throw lastError();
                    count = clipRows.int64(0);
                }
                RowDigest digest;
                digest.columns(query, 0, catalogChecks::shootColumns);
                digest.integer(*count);
                if (digest.finishHex() != *row.rowSHA) damaged_[idText] = shoot;
            }
            // A damaged row is listed as damaged, never left out: a shorter list would pass for the catalog.
            shoot.damaged = !id || damaged_.contains(idText);
            shoot.safeToFormat = !shoot.damaged && query.int64(rowid + 1) != 0;
            shoots.push_back(std::move(shoot));
        }
        // A list cut short by a read that failed would pass for the catalog.
        if (status != SQLITE_DONE) throw lastError();
        return shoots;
    });
}

void ShootCatalog::leftOutRowsReportedUnlocked(const std::vector<std::int64_t>& rowids) {
    SqliteStatement row(db_.get(), (std::string(catalogChecks::clipQuery) + " WHERE rowid = ?").c_str());
    if (!row.ok()) throw lastError();
    for (const std::int64_t rowid : rowids) {
        row.reset();
        row.bind(1, rowid);
        const int status = row.step();
        if (status != SQLITE_ROW && status != SQLITE_DONE) throw lastError();
        // The row as its table holds it is damaged too: its shoot is listed as damaged, or, when its shoot
        // id is what changed, the shoot it left lacks a row and is.
        if (status == SQLITE_ROW && !clipRowSound(row, 0)) {
            const std::string shootID = row.text(1);
            if (damaged_.contains(shootID) || !checkedShoots_.contains(shootID)) continue;
        }
        // Sound in its table (or gone from it): what the search read on the way, an index, is damaged,
        // and no shoot can account for the row left out.
        failDamaged();
    }
}

std::vector<CatalogClipHit> ShootCatalog::searchClips(const ClipSearch& search) {
    return queue_->sync([&] {
        // First, so that the check of what another program changed also tells how to join the index.
        refreshDamageUnlocked();
        std::vector<CatalogClipHit> hits;
        std::vector<std::string> conditions;
        std::vector<std::string> parameters;
        const std::string match = matchExpression(search.query);
        if (!match.empty()) {
            conditions.emplace_back("clips_fts MATCH ?");
            parameters.push_back(match);
        }
        if (search.binFilter) {
            conditions.emplace_back("c.bin = ?");
            parameters.emplace_back(rawValue(*search.binFilter));
        }
        if (search.bestTakesOnly) conditions.emplace_back("c.is_best_take = 1");

        const std::string order = "ORDER BY c.is_best_take DESC, c.capture_date DESC";
        const std::string columns =
            "SELECT c.id, c.shoot_id, c.shoot_name, c.file_name, c.card_name, c.camera_label, c.codec, c.resolution,\n"
            "       c.fps, c.duration, c.clean_in, c.clean_out, c.start_timecode, c.bin, c.is_best_take,\n"
            "       c.take_rank, c.take_score, c.flags_text, c.transcript, c.crew_comments, c.xxh64,\n"
            "       c.primary_path, c.backup_path, c.thumbnail_path, c.capture_date, c.row_sha256, c.rowid\n";
        std::string where;
        for (std::size_t i = 0; i < conditions.size(); ++i) where += (i == 0 ? "WHERE " : " AND ") + conditions[i];
        const std::string limit = "LIMIT " + std::to_string(search.limit);
        // Without words the order index is walked and stops at the limit. With words, the matches are
        // ordered and cut to the limit on their sort keys alone, and only the rows kept are read whole.
        // A match reaches its clip by rowid when every index row shares its clip's rowid (as each save
        // makes it); otherwise by clip id, through the covering index that holds the sort keys.
        const bool byRowid = !match.empty() && (indexAlignedUnlocked() || indexRowsShareClipRowids(db_.get()));
        const auto statement = [&](const char* byID) {
            if (match.empty()) return columns + "FROM clips c\n" + where + "\n" + order + "\n" + limit + ";";
            if (byRowid) {
                // A match whose rowid has no clip row (the index's own data damaged) is kept, first, so
                // that it is seen rather than dropped by the join. The LEFT JOIN keeps the matches as the
                // outer loop, as a CROSS JOIN would.
                std::string clipFilter;
                for (std::size_t i = 1; i < conditions.size(); ++i) clipFilter += (i == 1 ? "" : " AND ") + conditions[i];
                const std::string chosen = "SELECT c.rowid AS hit FROM clips_fts\nLEFT JOIN clips c ON c.rowid = clips_fts.rowid\n"
                                           "WHERE clips_fts MATCH ?" +
                                           (clipFilter.empty() ? "" : " AND (c.rowid IS NULL OR (" + clipFilter + "))") +
                                           "\nORDER BY c.rowid IS NULL DESC, c.is_best_take DESC, c.capture_date DESC\n" + limit;
                return columns + "FROM (" + chosen + ") AS chosen\nLEFT JOIN clips c ON c.rowid = chosen.hit\n" +
                       "ORDER BY chosen.hit IS NULL DESC, c.is_best_take DESC, c.capture_date DESC;";
            }
            const std::string join = "JOIN clips c " + std::string(byID) + "ON c.id = clips_fts.clip_id\n";
            const std::string chosen = "SELECT c.rowid AS hit FROM clips_fts\n" + join + where + "\n" + order + "\n" + limit;
            return columns + "FROM (" + chosen + ") AS chosen\nJOIN clips c ON c.rowid = chosen.hit\n" + order + ";";
        };
        // A catalog from a later version may lack the index; the same statement then runs without it.
        std::optional<SqliteStatement> prepared;
        prepared.emplace(db_.get(), statement("INDEXED BY clips_sort_keys ").c_str());
        if (!prepared->ok()) prepared.emplace(db_.get(), statement("").c_str());
        SqliteStatement& query = *prepared;
        if (!query.ok()) throw lastError();
        for (std::size_t i = 0; i < parameters.size(); ++i) query.bind(static_cast<int>(i + 1), parameters[i]);
        std::vector<std::int64_t> unsoundRows;
        std::unordered_set<std::int64_t> rowids;
        // The shoots (by id text) of rows met twice.
        std::set<std::string> repeated;
        int status;
        while ((status = query.step()) == SQLITE_ROW) {
            // Every match of the full-text index has its clip row: one that has none is no clip, and the
            // index's answer cannot be trusted for the others.
            if (query.isNull(catalogChecks::clipColumns + 1)) {
                query.reset();
                failDamaged();
            }
            // A row met twice comes from an index entry that leads to another clip's row.
            if (!rowids.insert(query.int64(catalogChecks::clipColumns + 1)).second) repeated.insert(query.text(1));
            // A row that is not as saved is left out, and its shoot is counted among those that cannot be
            // read (by the number of its clip rows, when the row's shoot id is what changed).
            if (!clipRowSound(query, 0)) {
                unsoundRows.push_back(query.int64(catalogChecks::clipColumns + 1));
                continue;
            }
            const auto id = Uuid::parse(query.text(0));
            const auto shootID = Uuid::parse(query.text(1));
            if (!id || !shootID) continue;
            CatalogClipHit hit{
                .id = *id,
                .shootID = *shootID,
                .shootName = query.text(2),
                .fileName = query.text(3),
                .cardName = query.text(4),
                .cameraLabel = query.text(5),
                .codec = query.text(6),
                .resolution = query.text(7),
                .fps = query.real(8),
                .duration = query.real(9),
                .cleanIn = query.real(10),
                .cleanOut = query.real(11),
                .startTimecode = query.text(12),
                .bin = enumFromRawValue<ShotBin>(query.text(13)).value_or(ShotBin::bRoll),
                .isBestTake = query.int64(14) != 0,
                .takeRank = query.isNull(15) ? std::nullopt : std::optional<std::int64_t>(query.int64(15)),
                .takeScore = query.isNull(16) ? std::nullopt : std::optional<double>(query.real(16)),
                .flagsText = query.text(17),
                .transcript = query.text(18),
                .crewComments = query.text(19),
                .xxh64 = query.text(20),
                .primaryPath = query.text(21),
                .backupPath = query.text(22),
                .thumbnailPath = query.optionalText(23),
                .captureDate = Date::fromUnixSeconds(query.real(24)),
            };
            hits.push_back(std::move(hit));
        }
        // Hits cut short by a read that failed would pass for all there are.
        if (status != SQLITE_DONE) throw lastError();
        query.reset();
        // Through clip ids, a clip with two index rows is met twice; once every row was checked again its
        // shoot must be listed as damaged. Any other way, no shoot accounts for it.
        if (!repeated.empty()) {
            if (match.empty() || byRowid) failDamaged();
            refreshDamageUnlocked(true);
            for (const auto& shootID : repeated)
                if (!damaged_.contains(shootID)) failDamaged();
        }
        // A row changed since the last check (damage on the disk changes no file version): every row is
        // checked again, so that its shoot is listed as damaged.
        if (!unsoundRows.empty()) {
            refreshDamageUnlocked(true);
            leftOutRowsReportedUnlocked(unsoundRows);
        }
        return hits;
    });
}

}  // namespace orvane
