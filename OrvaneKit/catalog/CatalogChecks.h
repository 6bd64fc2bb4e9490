#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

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
struct FullTextPrint {
    std::uint64_t segments = 0;
    std::uint64_t blocks = 0;
    bool operator==(const FullTextPrint&) const = default;
};

// SQLITE_DONE with `print` filled, or the status of the read that failed.
inline int fullTextPrint(sqlite3* db, FullTextPrint& print) {
    // The block of this id holds the record of the segments.
    constexpr std::int64_t segmentsRecord = 10;
    SqliteStatement blocks(db, "SELECT id, block FROM clips_fts_data");
    if (!blocks.ok()) return sqlite3_errcode(db);
    XXHash64 all;
    int status;
    while ((status = blocks.step()) == SQLITE_ROW) {
        const std::int64_t id = blocks.int64(0);
        const std::string_view bytes = blocks.blob(1);
        const std::uint64_t size = bytes.size();
        all.update(&id, sizeof id);
        all.update(&size, sizeof size);
        all.update(bytes.data(), bytes.size());
        if (id == segmentsRecord) {
            XXHash64 segments;
            segments.update(bytes.data(), bytes.size());
            print.segments = segments.finalize();
        }
    }
    print.blocks = all.finalize();
    return status;
}

}  // namespace orvane::catalogChecks
