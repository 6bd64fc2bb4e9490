#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog/SqliteStatement.h"
#include "platform/crypto/XXHash64.h"

namespace orvane::catalogChecks {

// What SQLite says when the file's bytes are not what it wrote, or cannot be read at all.
inline bool reportsDamage(int status) {
    const int primary = status & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT || primary == SQLITE_IOERR;
}

// The columns a shoot row's checksum covers, in the order a save feeds them (the snapshot's
// checksum last, then the number of clip rows of the shoot), followed by its checksum and rowid.
inline constexpr const char* shootQuery =
    "SELECT id, name, created_at, clip_count, best_take_count, garbage_count, total_bytes, primary_drive, "
    "backup_drive, safe_to_format, verification_version, snapshot_sha256, row_sha256, rowid FROM shoots";
inline constexpr int shootColumns = 12;
// The same, then the snapshot.
inline constexpr const char* shootAndSnapshotQuery =
    "SELECT id, name, created_at, clip_count, best_take_count, garbage_count, total_bytes, primary_drive, "
    "backup_drive, safe_to_format, verification_version, snapshot_sha256, row_sha256, rowid, session_json FROM shoots";

// The 25 columns of a clip row in order, then its checksum and rowid.
inline constexpr const char* clipQuery =
    "SELECT id, shoot_id, shoot_name, file_name, card_name, camera_label, codec, resolution, fps, duration, "
    "clean_in, clean_out, start_timecode, bin, is_best_take, take_rank, take_score, flags_text, transcript, "
    "crew_comments, xxh64, primary_path, backup_path, thumbnail_path, capture_date, row_sha256, rowid FROM clips";
inline constexpr int clipColumns = 25;

// What one of SQLite's checks made of the file: a failed statement (its status and message), or
// whether the file passed.
struct Outcome {
    int status = SQLITE_OK;
    std::string message{};
    bool sound = true;
};

inline Outcome failed(sqlite3* db, int status) {
    const char* message = sqlite3_errmsg(db);
    return {.status = status == SQLITE_OK ? SQLITE_ERROR : status, .message = message ? message : "SQLite failure"};
}

// A second connection to the same file for one check. It never moves the write-ahead log into the
// file on closing: the file may be one this version must not write.
class CheckConnection {
public:
    CheckConnection(const std::filesystem::path& file, int busyTimeoutMilliseconds) {
        status_ = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        if (status_ != SQLITE_OK) return;
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_timeout(db_, busyTimeoutMilliseconds);
    }
    ~CheckConnection() { sqlite3_close(db_); }
    CheckConnection(const CheckConnection&) = delete;
    CheckConnection& operator=(const CheckConnection&) = delete;
    bool ok() const noexcept { return status_ == SQLITE_OK; }
    sqlite3* get() const noexcept { return db_; }
    Outcome failure() const { return failed(db_, status_); }

private:
    sqlite3* db_ = nullptr;
    int status_ = SQLITE_OK;
};

// Every page of every table and index, and every index against its table: a damaged index would hide
// rows from lookups and searches that the tables still hold.
inline Outcome pages(sqlite3* db) {
    SqliteStatement check(db, "PRAGMA integrity_check(1)");
    if (!check.ok()) return failed(db, sqlite3_errcode(db));
    const int status = check.step();
    if (status != SQLITE_ROW) return failed(db, status);
    return {.sound = check.text(0) == "ok"};
}

// The full-text index keeps its own structures, which the page check does not read: a damaged one
// would leave clips out of the searches.
inline Outcome fullTextIndex(sqlite3* db) {
    SqliteStatement check(db, "INSERT INTO clips_fts(clips_fts) VALUES('integrity-check')");
    if (!check.ok()) return failed(db, sqlite3_errcode(db));
    const int status = check.step();
    if (status != SQLITE_DONE) return failed(db, status);
    return {};
}

// The full-text index's own data as it stands: a digest of the record of its segments, and one of
// every block. A segment is never written again once made, so while the record is unchanged every
// block must be too; a block that changed under it is damage the index's answers would not show.
// The blocks' digest is the sum of each block's own, so that a save can bring it up to date from the
// blocks it wrote alone.
struct FullTextPrint {
    std::uint64_t segments = 0;
    std::uint64_t blocks = 0;
    // Each block's digest by its id, for bringing `blocks` up to date.
    std::unordered_map<std::int64_t, std::uint64_t> digests{};
};

// The block of this id holds the record of the segments.
inline constexpr std::int64_t segmentsRecord = 10;

inline std::uint64_t blockDigest(std::int64_t id, std::string_view bytes) {
    XXHash64 hash;
    const std::uint64_t size = bytes.size();
    hash.update(&id, sizeof id);
    hash.update(&size, sizeof size);
    hash.update(bytes.data(), bytes.size());
    return hash.finalize();
}

inline std::uint64_t segmentsDigest(std::string_view bytes) {
    XXHash64 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finalize();
}

// SQLITE_DONE with `print` filled, or the status of the read that failed.
inline int fullTextPrint(sqlite3* db, FullTextPrint& print) {
    SqliteStatement blocks(db, "SELECT id, block FROM clips_fts_data");
    if (!blocks.ok()) return sqlite3_errcode(db);
    print = {};
    int status;
    while ((status = blocks.step()) == SQLITE_ROW) {
        const std::int64_t id = blocks.int64(0);
        const std::string_view bytes = blocks.blob(1);
        const std::uint64_t digest = blockDigest(id, bytes);
        print.blocks += digest;
        print.digests[id] = digest;
        if (id == segmentsRecord) print.segments = segmentsDigest(bytes);
    }
    return status;
}

// The blocks this connection writes are noted in a table of its own (never in the file), so that
// the print can follow its own saves without reading every block again.
inline constexpr const char* noteWrittenBlocksScript =
    "CREATE TEMP TABLE IF NOT EXISTS written_blocks(id INTEGER PRIMARY KEY);\n"
    "CREATE TEMP TRIGGER IF NOT EXISTS block_inserted AFTER INSERT ON main.clips_fts_data BEGIN\n"
    "  INSERT OR IGNORE INTO written_blocks VALUES (new.id); END;\n"
    "CREATE TEMP TRIGGER IF NOT EXISTS block_updated AFTER UPDATE ON main.clips_fts_data BEGIN\n"
    "  INSERT OR IGNORE INTO written_blocks VALUES (old.id); INSERT OR IGNORE INTO written_blocks VALUES (new.id); END;\n"
    "CREATE TEMP TRIGGER IF NOT EXISTS block_deleted AFTER DELETE ON main.clips_fts_data BEGIN\n"
    "  INSERT OR IGNORE INTO written_blocks VALUES (old.id); END;\n";

// The blocks this connection wrote since the note was last emptied, as they stand: each id with its
// digest, or nothing for a block deleted.
struct WrittenBlocks {
    std::vector<std::pair<std::int64_t, std::optional<std::uint64_t>>> blocks{};
    std::optional<std::uint64_t> segments{};

    // The print as the blocks now stand, once they are committed.
    void applyTo(FullTextPrint& print) const {
        for (const auto& [id, digest] : blocks) {
            if (const auto known = print.digests.find(id); known != print.digests.end()) {
                print.blocks -= known->second;
                print.digests.erase(known);
            }
            if (!digest) continue;
            print.blocks += *digest;
            print.digests[id] = *digest;
        }
        if (segments) print.segments = *segments;
    }
};

// Inside the write transaction, before it commits: the blocks written, read back, and the note
// emptied. The index keeps what it writes in memory until a savepoint or the commit, so a savepoint
// makes it write first. SQLITE_DONE, or the status of the read that failed.
inline int writtenBlocks(sqlite3* db, WrittenBlocks& written) {
    if (sqlite3_exec(db, "SAVEPOINT flush_index; RELEASE flush_index", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqlite3_errcode(db);
    {
        SqliteStatement rows(db,
                             "SELECT w.id, d.block, d.id IS NULL FROM temp.written_blocks w "
                             "LEFT JOIN main.clips_fts_data d ON d.id = w.id");
        if (!rows.ok()) return sqlite3_errcode(db);
        int status;
        while ((status = rows.step()) == SQLITE_ROW) {
            const std::int64_t id = rows.int64(0);
            if (rows.int64(2) != 0) {
                written.blocks.emplace_back(id, std::nullopt);
                continue;
            }
            const std::string_view bytes = rows.blob(1);
            written.blocks.emplace_back(id, blockDigest(id, bytes));
            if (id == segmentsRecord) written.segments = segmentsDigest(bytes);
        }
        if (status != SQLITE_DONE) return status;
    }
    if (sqlite3_exec(db, "DELETE FROM temp.written_blocks", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqlite3_errcode(db);
    return SQLITE_DONE;
}

}  // namespace orvane::catalogChecks
