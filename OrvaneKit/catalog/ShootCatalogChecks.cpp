// Checking what is stored against its checksums: on opening, beside SQLite's own checks, and again
// for the shoots whose rows another connection changed.
#include <sqlite3.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "catalog/CatalogChecks.h"
#include "catalog/RowDigest.h"
#include "catalog/ShootCatalog.h"
#include "catalog/SqliteStatement.h"

namespace orvane {

using catalogChecks::CheckConnection;

namespace {

std::optional<std::int64_t> dataVersion(sqlite3* db) {
    SqliteStatement version(db, "PRAGMA data_version;");
    if (!version.ok() || version.step() != SQLITE_ROW) return std::nullopt;
    return version.int64(0);
}

std::string_view textView(const SqliteStatement& row, int column) {
    const auto* bytes = sqlite3_column_text(row.get(), column);
    if (!bytes) return {};
    return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(row.get(), column))};
}

std::string_view blobView(const SqliteStatement& row, int column) { return row.blob(column); }

}  // namespace

Uuid ShootCatalog::rowIdentity(std::int64_t rowid) {
    // A row whose id is not a UUID still needs one to be listed by: the nil UUID with its rowid.
    Uuid id{};
    for (int i = 0; i < 8; ++i) id.bytes[15 - i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(rowid) >> (8 * i));
    return id;
}

bool ShootCatalog::clipRowSound(const SqliteStatement& row, int first) {
    if (row.isNull(first + catalogChecks::clipColumns)) return true;
    RowDigest digest;
    digest.columns(row, first, catalogChecks::clipColumns);
    return digest.finishHex() == row.text(first + catalogChecks::clipColumns);
}

void ShootCatalog::checkFullTextPrintUnlocked() {
    if (!fullTextPrint_) return;
    auto now = std::make_unique<catalogChecks::FullTextPrint>();
    if (const int status = catalogChecks::fullTextPrint(db_.get(), *now); status != SQLITE_DONE) {
        if (catalogChecks::reportsDamage(status)) throw errorOf(db_.get());
        fullTextPrint_.reset();  // the index could not be read here: no claim either way
        return;
    }
    if (now->segments == fullTextPrint_->segments && now->blocks != fullTextPrint_->blocks) failDamaged();
    // Another program's save wrote segments of its own: what stands now is what later reads must find.
    fullTextPrint_ = std::move(now);
    printAt_ = dataVersion(db_.get());
}

void ShootCatalog::checkPrintBeforeWriteUnlocked() {
    if (!fullTextPrint_) return;
    if (const auto version = dataVersion(db_.get()); version && printAt_ == version) return;
    checkFullTextPrintUnlocked();
}

void ShootCatalog::commitWithPrintUnlocked() {
    catalogChecks::WrittenBlocks written;
    if (catalogChecks::writtenBlocks(db_.get(), written) != SQLITE_DONE) throw lastError();
    exec("COMMIT");
    if (fullTextPrint_) written.applyTo(*fullTextPrint_);
}

void ShootCatalog::refreshDamageUnlocked(bool everything) {
    const auto version = dataVersion(db_.get());
    if (!everything && version && checkedDataVersion_ == version) return;
    checkedDataVersion_.reset();
    // One read transaction, so that a save by another process cannot fall between two statements.
    const bool ownTransaction = sqlite3_get_autocommit(db_.get()) != 0;
    if (ownTransaction) exec("BEGIN");
    bool aligned = false;
    try {
        // The file was read afresh from the disk: the full-text index's blocks, which no check of the
        // rows reads, must be as they were.
        checkFullTextPrintUnlocked();
        aligned = verifyRows(db_.get(), everything);
    } catch (...) {
        if (ownTransaction) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (ownTransaction) exec("COMMIT");
    checkedDataVersion_ = version;
    alignedAt_.reset();
    if (aligned) noteAlignedUnlocked();
}

struct ShootCatalog::ShootScan {
    struct Row {
        std::string idText;
        CheckedShoot row;
        bool sound = true;
        CatalogShootSummary summary;
        RowDigest digest;  // of the row's columns, before the number of its clip rows
    };
    std::vector<Row> rows;
};

struct ShootCatalog::ClipScan {
    struct Rows {
        std::int64_t count = 0;
        bool sound = true;
    };
    std::map<std::string, Rows, std::less<>> byShoot;
    bool aligned = true;
};

bool ShootCatalog::verifyRows(sqlite3* db, bool everything) {
    if (!everything)
        if (const auto aligned = verifyChangedRows(db)) return *aligned;
    ShootScan shoots;
    ClipScan clips;
    scanShoots(db, shoots);
    scanClips(db, clips, [this](sqlite3* failed) { return errorOf(failed); });
    return judgeRows(db, shoots, clips);
}

// Every shoot's row and snapshot, read in one pass: the checksum columns lie after the snapshot in
// the row, so reading them reads the snapshot anyway.
void ShootCatalog::scanShoots(sqlite3* db, ShootScan& scan) {
    SqliteStatement shoots(db, catalogChecks::shootAndSnapshotQuery);
    if (!shoots.ok()) throw errorOf(db);
    int status;
    while ((status = shoots.step()) == SQLITE_ROW) {
        ShootScan::Row row;
        row.idText = shoots.text(0);
        row.row = {.rowid = shoots.int64(catalogChecks::shootColumns + 1), .rowSHA = shoots.optionalText(12)};
        row.summary = CatalogShootSummary{.id = Uuid::parse(row.idText).value_or(rowIdentity(row.row.rowid)),
                                          .name = shoots.text(1),
                                          .createdAt = Date::fromUnixSeconds(shoots.real(2)),
                                          .damaged = true};
        const auto snapshotSHA = shoots.optionalText(11);
        row.sound = Uuid::parse(row.idText) && snapshotSHA.has_value() == row.row.rowSHA.has_value() &&
                    snapshotSound(row.row.rowid, blobView(shoots, catalogChecks::shootColumns + 2), snapshotSHA);
        row.digest.columns(shoots, 0, catalogChecks::shootColumns);
        scan.rows.push_back(std::move(row));
    }
    if (status != SQLITE_DONE) throw errorOf(db);
}

// Every clip row in rowid order, beside the index rows in the same order: every save gives a clip
// and its index row the same rowid, so one pass in step finds a clip without its index row, or with
// two.
void ShootCatalog::scanClips(sqlite3* db, ClipScan& scan, const std::function<Error(sqlite3*)>& failure) {
    SqliteStatement clips(db, (std::string(catalogChecks::clipQuery) + " ORDER BY rowid").c_str());
    SqliteStatement index(db, "SELECT rowid, clip_id FROM clips_fts ORDER BY rowid");
    if (!clips.ok() || !index.ok()) throw failure(db);
    int indexStatus = index.step();
    int status;
    while ((status = clips.step()) == SQLITE_ROW) {
        const std::string_view shootID = textView(clips, 1);
        auto found = scan.byShoot.find(shootID);
        if (found == scan.byShoot.end()) found = scan.byShoot.emplace(std::string(shootID), ClipScan::Rows{}).first;
        ClipScan::Rows& rows = found->second;
        ++rows.count;
        if (rows.sound && !clipRowSound(clips, 0)) rows.sound = false;
        if (!scan.aligned) continue;
        const std::int64_t rowid = clips.int64(catalogChecks::clipColumns + 1);
        if (indexStatus != SQLITE_ROW || index.int64(0) != rowid || textView(index, 1) != textView(clips, 0)) {
            scan.aligned = false;
            continue;
        }
        indexStatus = index.step();
    }
    if (status != SQLITE_DONE) throw failure(db);
    if (scan.aligned && indexStatus != SQLITE_DONE) {
        if (indexStatus != SQLITE_ROW) throw failure(db);
        scan.aligned = false;  // index rows without a clip
    }
}

bool ShootCatalog::judgeRows(sqlite3* db, ShootScan& shoots, const ClipScan& clips) {
    // Rows whose rowids differ from their index rows' (a file written otherwise): counted by clip id.
    const std::set<std::string> missingIndexRows = clips.aligned ? std::set<std::string>{} : shootsMissingIndexRows(db);
    std::map<std::string, CatalogShootSummary> found;
    checkedShoots_.clear();
    for (auto& row : shoots.rows) {
        const auto rows = clips.byShoot.find(row.idText);
        const std::int64_t count = rows == clips.byShoot.end() ? 0 : rows->second.count;
        bool sound = row.sound && (rows == clips.byShoot.end() || rows->second.sound) &&
                     !missingIndexRows.contains(row.idText);
        if (sound && row.row.rowSHA) {
            row.digest.integer(count);
            sound = row.digest.finishHex() == *row.row.rowSHA;
        }
        if (!sound) found[row.idText] = row.summary;
        row.row.clipRows = count;
        checkedShoots_[row.idText] = row.row;
    }
    damaged_ = std::move(found);
    return clips.aligned;
}

std::optional<bool> ShootCatalog::verifyChangedRows(sqlite3* db) {
    // The shoots' rows as they stand, from the checksum index alone.
    std::map<std::string, CheckedShoot> now;
    {
        SqliteStatement rows(db, "SELECT id, row_sha256, rowid FROM shoots INDEXED BY shoots_checksums");
        if (!rows.ok()) return std::nullopt;
        int status;
        while ((status = rows.step()) == SQLITE_ROW)
            now[rows.text(0)] = CheckedShoot{.rowid = rows.int64(2), .rowSHA = rows.optionalText(1)};
        if (status != SQLITE_DONE) throw errorOf(db);
    }
    SqliteStatement shoot(db, (std::string(catalogChecks::shootAndSnapshotQuery) + " WHERE rowid = ?").c_str());
    SqliteStatement clips(db, (std::string(catalogChecks::clipQuery) + " INDEXED BY clips_by_shoot WHERE shoot_id = ?").c_str());
    SqliteStatement index(db, "SELECT clip_id FROM clips_fts WHERE rowid = ?");
    if (!shoot.ok() || !clips.ok() || !index.ok()) return std::nullopt;
    bool aligned = true;
    for (auto known = checkedShoots_.begin(); known != checkedShoots_.end();) {
        if (now.contains(known->first)) {
            ++known;
            continue;
        }
        damaged_.erase(known->first);
        known = checkedShoots_.erase(known);
    }
    for (const auto& [idText, row] : now) {
        if (const auto known = checkedShoots_.find(idText); known != checkedShoots_.end() && known->second == row) continue;
        shoot.reset();
        shoot.bind(1, row.rowid);
        if (shoot.step() != SQLITE_ROW) throw errorOf(db);
        const auto snapshotSHA = shoot.optionalText(11);
        bool sound = Uuid::parse(idText) && snapshotSHA.has_value() == row.rowSHA.has_value() &&
                     snapshotSound(row.rowid, blobView(shoot, catalogChecks::shootColumns + 2), snapshotSHA);
        RowDigest digest;
        digest.columns(shoot, 0, catalogChecks::shootColumns);
        // The shoot's clip rows, each with one index row of its rowid and id.
        std::int64_t count = 0;
        clips.reset();
        clips.bind(1, idText);
        int status;
        while ((status = clips.step()) == SQLITE_ROW) {
            ++count;
            if (sound && !clipRowSound(clips, 0)) sound = false;
            index.reset();
            index.bind(1, clips.int64(catalogChecks::clipColumns + 1));
            const int indexStatus = index.step();
            if (indexStatus != SQLITE_ROW && indexStatus != SQLITE_DONE) throw errorOf(db);
            if (indexStatus != SQLITE_ROW || textView(index, 0) != textView(clips, 0)) aligned = false;
        }
        if (status != SQLITE_DONE) throw errorOf(db);
        if (sound && row.rowSHA) {
            digest.integer(count);
            sound = digest.finishHex() == *row.rowSHA;
        }
        if (sound)
            damaged_.erase(idText);
        else
            damaged_[idText] = CatalogShootSummary{.id = Uuid::parse(idText).value_or(rowIdentity(row.rowid)),
                                                   .name = shoot.text(1),
                                                   .createdAt = Date::fromUnixSeconds(shoot.real(2)),
                                                   .damaged = true};
        checkedShoots_[idText] = CheckedShoot{.rowid = row.rowid, .rowSHA = row.rowSHA, .clipRows = count};
    }
    // A clip of a changed shoot whose index row lies elsewhere (a file written otherwise): every
    // shoot is checked again, its clips counted by clip id.
    if (!aligned || !alignedAt_) return std::nullopt;
    // Every index row shares its clip's rowid and id when the changed shoots' rows do, the rest did
    // before, and there are as many index rows as clips.
    // (The index keeps one row of sizes per row, in a table far smaller than its own rows.)
    std::optional<SqliteStatement> counts;
    counts.emplace(db, "SELECT (SELECT count(*) FROM clips) = (SELECT count(*) FROM clips_fts_docsize)");
    if (!counts->ok()) counts.emplace(db, "SELECT (SELECT count(*) FROM clips) = (SELECT count(*) FROM clips_fts)");
    if (!counts->ok() || counts->step() != SQLITE_ROW) throw errorOf(db);
    // Otherwise an index row lies beside no clip, or a clip has two: every shoot is checked again.
    if (counts->int64(0) != 1) return std::nullopt;
    return true;
}

std::set<std::string> ShootCatalog::shootsMissingIndexRows(sqlite3* db) {
    std::map<std::string, int, std::less<>> indexRows;
    {
        SqliteStatement index(db, "SELECT clip_id FROM clips_fts");
        if (!index.ok()) throw errorOf(db);
        int status;
        while ((status = index.step()) == SQLITE_ROW) ++indexRows[index.text(0)];
        if (status != SQLITE_DONE) throw errorOf(db);
    }
    std::set<std::string> shoots;
    SqliteStatement clips(db, "SELECT id, shoot_id FROM clips");
    if (!clips.ok()) throw errorOf(db);
    int status;
    while ((status = clips.step()) == SQLITE_ROW) {
        const auto rows = indexRows.find(textView(clips, 0));
        if (rows == indexRows.end() || rows->second != 1) shoots.insert(clips.text(1));
    }
    if (status != SQLITE_DONE) throw errorOf(db);
    return shoots;
}

void ShootCatalog::noteAlignedUnlocked() {
    if (const auto version = dataVersion(db_.get()))
        alignedAt_ = std::pair<std::int64_t, std::int64_t>{*version, sqlite3_total_changes64(db_.get())};
}

bool ShootCatalog::indexAlignedUnlocked() {
    const auto version = dataVersion(db_.get());
    return version && alignedAt_ && *alignedAt_ == std::pair<std::int64_t, std::int64_t>{*version, sqlite3_total_changes64(db_.get())};
}

void ShootCatalog::checkOnOpenUnlocked(bool rowsToo) {
    const auto before = dataVersion(db_.get());
    // Each check on a connection of its own, in a read transaction of its own.
    const auto onItsOwn = [this](const std::function<void(sqlite3*)>& check, std::exception_ptr& failure) {
        try {
            const CheckConnection connection(file_, busyTimeoutMilliseconds);
            sqlite3* db = connection.get();
            if (!connection.ok() || sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) throw errorOf(db);
            check(db);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    catalogChecks::Outcome index;
    std::optional<catalogChecks::FullTextPrint> print;
    std::thread indexCheck([&] {
        const CheckConnection connection(file_, busyTimeoutMilliseconds);
        index = connection.ok() ? catalogChecks::fullTextIndex(connection.get()) : connection.failure();
        // What was found sound, for telling later whether its blocks changed under an unchanged record.
        if (catalogChecks::FullTextPrint found; index.status == SQLITE_OK &&
                                                catalogChecks::fullTextPrint(connection.get(), found) == SQLITE_DONE)
            print = std::move(found);
    });
    ShootScan shoots;
    ClipScan clips;
    std::exception_ptr shootsFailure, clipsFailure;
    std::thread shootsCheck, clipsCheck;
    if (rowsToo) {
        shootsCheck = std::thread([&] { onItsOwn([&](sqlite3* db) { scanShoots(db, shoots); }, shootsFailure); });
        clipsCheck = std::thread([&] {
            onItsOwn([&](sqlite3* db) { scanClips(db, clips, [this](sqlite3* failed) { return errorOf(failed); }); },
                     clipsFailure);
        });
    }
    const catalogChecks::Outcome pages = catalogChecks::pages(db_.get());
    indexCheck.join();
    if (shootsCheck.joinable()) shootsCheck.join();
    if (clipsCheck.joinable()) clipsCheck.join();
    judgeCheck(pages);
    judgeCheck(index);
    if (print) {
        fullTextPrint_ = std::make_unique<catalogChecks::FullTextPrint>(std::move(*print));
        printAt_ = before;
    }
    if (shootsFailure) std::rethrow_exception(shootsFailure);
    if (clipsFailure) std::rethrow_exception(clipsFailure);
    // The two reads saw one and the same file only when no one changed it meanwhile; otherwise the
    // rows are checked again after the schema, on this connection.
    if (!rowsToo || !before || dataVersion(db_.get()) != before) return;
    const bool aligned = judgeRows(db_.get(), shoots, clips);
    checkedDataVersion_ = before;
    if (aligned) alignedAt_ = std::pair<std::int64_t, std::int64_t>{*before, sqlite3_total_changes64(db_.get())};
}

}  // namespace orvane
