// Checking what is stored against its checksums: on opening, beside SQLite's own checks, and again
// for the shoots whose rows another connection changed.
#include <sqlite3.h>

#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "catalog/CatalogChecks.h"
#include "catalog/RowDigest.h"
#include "catalog/ShootCatalog.h"
#include "catalog/SqliteStatement.h"

namespace orvane {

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

// A second connection to the same file for one check on a thread of its own.
class CheckConnection {
public:
    explicit CheckConnection(const std::filesystem::path& file) {
        status_ = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        if (status_ == SQLITE_OK) sqlite3_busy_timeout(db_, ShootCatalog::busyTimeoutMilliseconds);
    }
    ~CheckConnection() { sqlite3_close(db_); }
    CheckConnection(const CheckConnection&) = delete;
    CheckConnection& operator=(const CheckConnection&) = delete;
    bool ok() const noexcept { return status_ == SQLITE_OK; }
    sqlite3* get() const noexcept { return db_; }
    catalogChecks::Outcome failure() const { return catalogChecks::failed(db_, status_); }

private:
    sqlite3* db_ = nullptr;
    int status_ = SQLITE_OK;
};

// Per shoot, what a scan of the clip rows found.
struct ClipRows {
    std::int64_t count = 0;
    // Order-free sum over the rows of their rowid and checksum: another save of the shoot changes it.
    std::uint64_t fingerprint = 0;
    bool hash = false;  // in the coming pass
    bool checked = false;
    bool sound = true;
};

std::uint64_t rowFingerprint(std::int64_t rowid, std::string_view sha256) {
    std::uint64_t value = std::hash<std::string_view>{}(sha256) ^ (static_cast<std::uint64_t>(rowid) * 0x9E3779B97F4A7C15ull);
    value ^= value >> 29;
    return value * 0xBF58476D1CE4E5B9ull;
}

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

void ShootCatalog::refreshDamageUnlocked(bool everything) {
    const auto version = dataVersion(db_.get());
    if (!everything && version && checkedDataVersion_ == version) return;
    checkedDataVersion_.reset();
    // One read transaction, so that a save by another process cannot fall between two statements.
    const bool ownTransaction = sqlite3_get_autocommit(db_.get()) != 0;
    if (ownTransaction) exec("BEGIN");
    bool aligned = false;
    try {
        aligned = verifyRows(db_.get(), everything);
    } catch (...) {
        if (ownTransaction) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (ownTransaction) exec("COMMIT");
    checkedDataVersion_ = version;
    alignedAt_.reset();
    if (aligned && version) alignedAt_ = std::pair<std::int64_t, std::int64_t>{*version, sqlite3_total_changes64(db_.get())};
}

bool ShootCatalog::verifyRows(sqlite3* db, bool everything) {
    if (everything) checkedClips_.clear();
    struct ShootRow {
        std::string idText;
        std::int64_t rowid = 0;
        std::optional<std::string> snapshotSHA, rowSHA;
        CatalogShootSummary summary;
        RowDigest digest;  // of the row's columns, before the number of its clip rows
    };
    std::vector<ShootRow> shootRows;
    std::map<std::string, ClipRows, std::less<>> clipRows;
    {
        SqliteStatement shoots(db, catalogChecks::shootQuery);
        if (!shoots.ok()) throw errorOf(db);
        int status;
        while ((status = shoots.step()) == SQLITE_ROW) {
            ShootRow row;
            row.idText = shoots.text(0);
            row.rowid = shoots.int64(catalogChecks::shootColumns + 1);
            row.snapshotSHA = shoots.optionalText(11);
            row.rowSHA = shoots.optionalText(12);
            row.summary = CatalogShootSummary{.id = Uuid::parse(row.idText).value_or(rowIdentity(row.rowid)),
                                              .name = shoots.text(1),
                                              .createdAt = Date::fromUnixSeconds(shoots.real(2)),
                                              .damaged = true};
            row.digest.columns(shoots, 0, catalogChecks::shootColumns);
            // The clip rows of a shoot whose own row is as it was when they were last checked are checked
            // again only when they changed too.
            const auto known = checkedClips_.find(row.idText);
            const bool unchanged = known != checkedClips_.end() && known->second.shootRowid == row.rowid &&
                                   known->second.shootRowSHA == row.rowSHA;
            ClipRows& rows = clipRows[row.idText];
            rows.hash = rows.checked = !unchanged;
            shootRows.push_back(std::move(row));
        }
        if (status != SQLITE_DONE) throw errorOf(db);
    }

    // The clip rows in rowid order, beside the index rows in the same order: every save gives a clip
    // and its index row the same rowid, so one pass in step finds a clip without its index row, or
    // with two.
    const auto scanClips = [&](bool first) {
        SqliteStatement clips(db, (std::string(catalogChecks::clipQuery) + " ORDER BY rowid").c_str());
        SqliteStatement index(db, "SELECT rowid, clip_id FROM clips_fts ORDER BY rowid");
        if (!clips.ok() || !index.ok()) throw errorOf(db);
        bool aligned = true;
        int indexStatus = first ? index.step() : SQLITE_DONE;
        int status;
        while ((status = clips.step()) == SQLITE_ROW) {
            const std::string_view shootID = textView(clips, 1);
            auto found = clipRows.find(shootID);
            if (found == clipRows.end())
                found = clipRows.emplace(std::string(shootID), ClipRows{.hash = true, .checked = true}).first;
            ClipRows& rows = found->second;
            if (rows.hash && rows.sound && !clipRowSound(clips, 0)) rows.sound = false;
            if (!first) continue;
            const std::int64_t rowid = clips.int64(catalogChecks::clipColumns + 1);
            ++rows.count;
            rows.fingerprint += rowFingerprint(rowid, textView(clips, catalogChecks::clipColumns));
            if (!aligned) continue;
            if (indexStatus != SQLITE_ROW || index.int64(0) != rowid || textView(index, 1) != textView(clips, 0)) {
                aligned = false;
                continue;
            }
            indexStatus = index.step();
        }
        if (status != SQLITE_DONE) throw errorOf(db);
        if (first && aligned && indexStatus != SQLITE_DONE) {
            if (indexStatus != SQLITE_ROW) throw errorOf(db);
            aligned = false;  // index rows without a clip
        }
        return aligned;
    };
    const bool aligned = scanClips(true);

    // Clip rows that changed under a shoot row that did not (another program's doing) are checked in
    // a second pass.
    bool again = false;
    for (auto& [idText, rows] : clipRows) {
        rows.hash = false;
        if (rows.checked) continue;
        const auto known = checkedClips_.find(idText);
        if (known == checkedClips_.end() || known->second.rows != rows.count || known->second.fingerprint != rows.fingerprint)
            rows.hash = rows.checked = again = true;
    }
    if (again) scanClips(false);
    // Rows whose rowids differ from their index rows' (a file written otherwise): counted by clip id.
    const std::set<std::string> missingIndexRows = aligned ? std::set<std::string>{} : shootsMissingIndexRows(db);

    std::map<std::string, CatalogShootSummary> found;
    std::map<std::string, CheckedClips> checked;
    for (auto& row : shootRows) {
        const ClipRows& rows = clipRows[row.idText];
        bool clipsSound = rows.sound;
        if (!rows.checked) {
            const auto known = checkedClips_.find(row.idText);
            clipsSound = known != checkedClips_.end() && known->second.sound;
        }
        checked[row.idText] = CheckedClips{.shootRowid = row.rowid, .shootRowSHA = row.rowSHA, .rows = rows.count,
                                           .fingerprint = rows.fingerprint, .sound = clipsSound};
        bool sound = clipsSound && Uuid::parse(row.idText) && !missingIndexRows.contains(row.idText) &&
                     row.snapshotSHA.has_value() == row.rowSHA.has_value();
        if (sound && row.rowSHA) {
            row.digest.integer(rows.count);
            sound = row.digest.finishHex() == *row.rowSHA;
        }
        sound = sound && snapshotSound(db, row.rowid, row.snapshotSHA);
        if (!sound) found[row.idText] = row.summary;
    }
    checkedClips_ = std::move(checked);
    damaged_ = std::move(found);
    return aligned;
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

bool ShootCatalog::indexAlignedUnlocked() {
    const auto version = dataVersion(db_.get());
    return version && alignedAt_ && *alignedAt_ == std::pair<std::int64_t, std::int64_t>{*version, sqlite3_total_changes64(db_.get())};
}

void ShootCatalog::checkOnOpenUnlocked(bool rowsToo) {
    const auto before = dataVersion(db_.get());
    catalogChecks::Outcome index;
    std::exception_ptr rowsFailure;
    bool aligned = false;
    std::thread indexCheck([&] {
        const CheckConnection connection(databaseURL_);
        index = connection.ok() ? catalogChecks::fullTextIndex(connection.get()) : connection.failure();
    });
    std::thread rowsCheck;
    if (rowsToo)
        rowsCheck = std::thread([&] {
            try {
                const CheckConnection connection(databaseURL_);
                sqlite3* db = connection.get();
                if (!connection.ok() || sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
                    throw errorOf(db);
                aligned = verifyRows(db, true);
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            } catch (...) {
                rowsFailure = std::current_exception();
            }
        });
    const catalogChecks::Outcome pages = catalogChecks::pages(db_.get());
    indexCheck.join();
    if (rowsCheck.joinable()) rowsCheck.join();
    judgeCheck(pages);
    judgeCheck(index);
    if (rowsFailure) std::rethrow_exception(rowsFailure);
    // The rows were checked as this connection sees the file only when no one changed it meanwhile.
    if (rowsToo && before && dataVersion(db_.get()) == before) {
        checkedDataVersion_ = before;
        if (aligned) alignedAt_ = std::pair<std::int64_t, std::int64_t>{*before, sqlite3_total_changes64(db_.get())};
    }
}

}  // namespace orvane
