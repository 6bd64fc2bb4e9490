/*
 * Shared helpers for the catalog tests: builders of a clip and a shoot with every stored field
 * filled in, a raw SQLite connection for reading and tampering with a catalog file, and file-level
 * helpers that snapshot, rewrite or damage its bytes. catalogContents and damageTablePage each
 * open their own connection and close it before returning or before touching the file's bytes.
 */
#pragma once

#include <fstream>

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/ShootCatalog.h"
#include "model/ShootSession.h"
#include "model/VideoClip.h"
#include "support/TempFolder.h"

namespace orvane::testing {

// A clip with the flat fields a catalog row reads filled in.
inline VideoClip catalogClip(const std::string& fileName, ShotBin bin = ShotBin::wide, double captureUnix = 1.7e9) {
    // The id is random, so two clips with the same file name are still different rows; captureUnix
    // is in Unix seconds.
    VideoClip clip = VideoClip::make({.id = Uuid::random(),
                                      .fileName = fileName,
                                      .sourceURL = Url::fileURL("/media/A001/" + fileName),
                                      .primaryCopyURL = Url::fileURL("/dest/Shoot/A001/" + fileName),
                                      .cardName = "A001",
                                      .cameraLabel = "Camera A",
                                      .codec = "Apple ProRes 422",
                                      .width = 3840,
                                      .height = 2160,
                                      .fps = 25,
                                      .duration = 10,
                                      .startTimecode = "10:00:00:00",
                                      .fileSize = 1000,
                                      .captureDate = Date::fromUnixSeconds(captureUnix),
                                      .primaryVerified = true,
                                      .backupVerified = true,
                                      .cleanIn = 1,
                                      .cleanOut = 9,
                                      .assignedTrack = 1});
    // Set after make because the field list passed to make does not include the bin.
    clip.bin = bin;
    return clip;
}

// Each call gets a new random id, so shoots with the same name and time are distinct rows; the
// destination names and format flag are set so they must survive a round trip.
inline ShootSession catalogShoot(const std::string& name, std::vector<VideoClip> clips, double createdUnix = 1.7e9) {
    ShootSession shoot{.id = Uuid::random(), .name = name, .createdAt = Date::fromUnixSeconds(createdUnix)};
    shoot.clips = std::move(clips);
    shoot.primaryDestinationName = "RAID";
    shoot.backupDestinationName = "Shuttle";
    shoot.safeToFormatVerified = true;
    return shoot;
}

// A second, raw connection to a catalog file for looking at and tampering with what is stored.
class RawDatabase {
public:
    // Creates the file when it is missing. The busy timeout makes statements wait up to 5000 ms
    // for locks another connection holds, instead of failing with SQLITE_BUSY at once.
    explicit RawDatabase(const std::filesystem::path& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + file.string());
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDatabase() { sqlite3_close(db_); }
    // Closing leaves what this connection committed in the write-ahead log, as a program killed after
    // its commit would.
    void keepWalOnClose() { sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    // On failure SQLite's message is copied and freed before throwing, with "?" when it gave none,
    // and the SQL is appended.
    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(text + " in: " + sql);
        }
    }

    // Every row of a query, each column as text ("NULL" for NULL), columns joined with "|".
    std::vector<std::string> rows(const std::string& sql, const std::vector<std::string>& parameters = {}) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
        // SQLite numbers placeholders from 1; SQLITE_TRANSIENT makes it copy each text.
        for (std::size_t i = 0; i < parameters.size(); ++i)
            sqlite3_bind_text(stmt, static_cast<int>(i + 1), parameters[i].c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::string> out;
        int status;
        while ((status = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (c > 0) row += "|";
                const auto* text = sqlite3_column_text(stmt, c);
                // A SQL NULL gives a null pointer, so it reads "NULL"; a stored text "NULL" reads
                // the same.
                row += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            out.push_back(row);
        }
        // Finalized before the status check, so an error after some rows does not leak the
        // statement.
        sqlite3_finalize(stmt);
        // Only SQLITE_DONE means every row was read; anything else, such as a lock still held
        // after the timeout, throws and drops the rows.
        if (status != SQLITE_DONE) throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
        return out;
    }

    // Exactly one row, its columns joined by "|": "SELECT count(*) FROM shoots" gives "2". Zero or
    // several rows throw.
    std::string value(const std::string& sql, const std::vector<std::string>& parameters = {}) {
        const auto all = rows(sql, parameters);
        if (all.size() != 1) throw std::runtime_error("expected one row from: " + sql);
        return all[0];
    }

    // Binds one blob and runs a statement.
    void execWithBlob(const std::string& sql, const std::string& blob) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        // The blob always binds to the first placeholder.
        sqlite3_bind_blob(stmt, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        // A single step: a statement that returns a row gives SQLITE_ROW and throws.
        const int status = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        if (status != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    }

private:
    sqlite3* db_ = nullptr;
};

// Everything a catalog holds, as text, to tell whether anything changed.
inline std::vector<std::string> catalogContents(const std::filesystem::path& file) {
    RawDatabase db(file);
    std::vector<std::string> all;
    // Every query has a fixed order and the JSON blob is hex text, so two snapshots of unchanged
    // contents compare equal row by row.
    for (const char* sql : {"SELECT id, name, created_at, clip_count, safe_to_format, verification_version, "
                            "hex(session_json) FROM shoots ORDER BY id",
                            "SELECT * FROM clips ORDER BY id", "SELECT rowid, * FROM clips_fts ORDER BY rowid"}) {
        const auto rows = db.rows(sql);
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

// A file's bytes, empty when it cannot be read (a folder, a link to nothing).
inline std::string fileBytes(const std::filesystem::path& path) {
    std::error_code error;
    // Follows links; the error_code overload does not throw, so a missing path also gives an empty
    // string, the same as an empty file.
    if (!std::filesystem::is_regular_file(path, error)) return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void putFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    // Truncates first, so an empty string leaves an empty file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Flips the first four bytes of the page holding the root of `table`, as a failing disk might.
inline void damageTablePage(const std::filesystem::path& file, const std::string& table) {
    int page = 0;
    int pageSize = 0;
    {
        RawDatabase db(file);
        // at(0) throws when no table has that name.
        page = std::stoi(db.rows("SELECT rootpage FROM sqlite_master WHERE name=?", {table}).at(0));
        pageSize = std::stoi(db.rows("PRAGMA page_size").at(0));
    }
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    // Pages are numbered from 1: a root page 3 with 4096-byte pages starts at byte 8192.
    const std::streamoff at = static_cast<std::streamoff>(page - 1) * pageSize;
    char header[4];
    bytes.seekg(at);
    bytes.read(header, 4);
    // Inverts each bit; flipping the same four bytes again restores them.
    for (char& c : header) c = static_cast<char>(~c);
    bytes.seekp(at);
    bytes.write(header, 4);
}

}  // namespace orvane::testing
