// Saving and loading whole shoots.
#include <sqlite3.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <set>
#include <string_view>

#include "catalog/CatalogChecks.h"
#include "catalog/RowDigest.h"
#include "catalog/SearchTags.h"
#include "catalog/ShootCatalog.h"
#include "catalog/SqliteStatement.h"
#include "platform/core/DateText.h"
#include "platform/core/Error.h"
#include "platform/concurrency/SerialQueue.h"
#include "platform/core/RecordJson.h"

namespace orvane {

namespace {

constexpr const char* insertShootSQL =
    "INSERT OR REPLACE INTO shoots\n"
    "(id, name, created_at, clip_count, best_take_count, garbage_count, total_bytes, primary_drive, backup_drive, "
    "safe_to_format, session_json, verification_version, snapshot_sha256, row_sha256)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?);";

constexpr const char* insertClipSQL =
    "INSERT OR REPLACE INTO clips\n"
    "(id, shoot_id, shoot_name, file_name, card_name, camera_label, codec, resolution, fps, duration, clean_in, "
    "clean_out, start_timecode, bin, is_best_take, take_rank, take_score, flags_text, transcript, crew_comments, "
    "xxh64, primary_path, backup_path, thumbnail_path, capture_date, row_sha256)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

constexpr const char* insertIndexSQL =
    "INSERT INTO clips_fts\n"
    "(clip_id, shoot_name, file_name, camera_label, codec, bin, flags_text, transcript, crew_comments, xxh64, "
    "production_tags)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

constexpr std::string_view crewSeparator = " | ";

std::string flagsText(const VideoClip& clip) {
    std::string text;
    for (std::size_t i = 0; i < clip.flags.size(); ++i) {
        if (i > 0) text += ", ";
        text += rawValue(clip.flags[i]);
    }
    return text;
}

std::string crewCommentsText(const VideoClip& clip) {
    std::string text;
    for (std::size_t i = 0; i < clip.audio.crewComments.size(); ++i) {
        if (i > 0) text += crewSeparator;
        text += clip.audio.crewComments[i].text;
    }
    return text;
}

std::string pathText(const Url& url) { return url.path().value_or(std::string()); }

std::string primaryPath(const VideoClip& clip) {
    if (clip.relinkedURL) return pathText(*clip.relinkedURL);
    if (clip.primaryCopyURL) return pathText(*clip.primaryCopyURL);
    return pathText(clip.sourceURL);
}

// A row from before the verification rules cannot vouch for its copies or cards.
void withdrawVerification(ShootSession& session) {
    session.safeToFormatVerified = false;
    for (auto& clip : session.clips) {
        clip.primaryVerified = false;
        clip.backupVerified = false;
    }
}

ShootSession decodeSnapshot(std::string_view bytes, std::int64_t verificationVersion) {
    if (bytes.empty()) throw Error::failure("Missing shoot snapshot.");
    ShootSession session = Json::decode<ShootSession>(bytes);
    if (verificationVersion == 0) withdrawVerification(session);
    return session;
}


// Memory for one snapshot while it is decoded. A large one is mapped with huge pages: touching tens
// of megabytes of fresh small pages costs more than decoding them, on a virtual machine above all.
class SnapshotBuffer {
public:
    explicit SnapshotBuffer(std::size_t size) : size_(size) {
        if (size == 0) return;
        mapped_ = size_ + hugePage;
        void* map = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<char*>(map);
        const auto aligned = (reinterpret_cast<std::uintptr_t>(base_) + hugePage - 1) & ~std::uintptr_t{hugePage - 1};
        data_ = reinterpret_cast<char*>(aligned);
        (void)::madvise(data_, size_, MADV_HUGEPAGE);  // advice only: small pages still work
    }
    ~SnapshotBuffer() {
        if (base_) ::munmap(base_, mapped_);
    }
    SnapshotBuffer(const SnapshotBuffer&) = delete;
    SnapshotBuffer& operator=(const SnapshotBuffer&) = delete;
    char* data() { return data_; }
    std::string_view view() const { return {data_, size_}; }

private:
    static constexpr std::size_t hugePage = std::size_t{2} << 20;
    std::size_t size_ = 0, mapped_ = 0;
    char* base_ = nullptr;
    char* data_ = nullptr;
};

}  // namespace

void ShootCatalog::save(const ShootSession& session) {
    queue_->sync([&] { saveUnlocked(session); });
}

void ShootCatalog::enqueueSave(ShootSession session, std::function<void(const std::string&)> onError) {
    queue_->async([this, session = std::move(session), onError = std::move(onError)] {
        try {
            saveUnlocked(session);
        } catch (const std::exception& error) {
            if (onError) onError(error.what());
        }
    });
}

std::optional<ShootSession> ShootCatalog::loadShoot(const Uuid& id) {
    try {
        return openShoot(id);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<ShootSession> ShootCatalog::openShoot(const Uuid& id) {
    return queue_->sync([&] { return openShootUnlocked(id); });
}

std::optional<ShootSession> ShootCatalog::openShootUnlocked(const Uuid& id) {
    SqliteStatement query(db_.get(), "SELECT rowid, verification_version, snapshot_sha256, row_sha256, name, created_at "
                                     "FROM shoots WHERE id = ?;");
    if (!query.ok()) throw lastError();
    query.bind(1, id.text());
    const int status = query.step();
    if (status == SQLITE_DONE) {
        // The lookup goes through the id's index; a damaged one must not pass a stored shoot off as absent.
        SqliteStatement scan(db_.get(), "SELECT count(*) FROM shoots NOT INDEXED WHERE id = ?");
        if (!scan.ok()) throw lastError();
        scan.bind(1, id.text());
        if (scan.step() != SQLITE_ROW) throw lastError();
        if (scan.int64(0) != 0) failDamaged();
        return std::nullopt;
    }
    if (status != SQLITE_ROW) throw lastError();
    const CatalogShootSummary shoot{.id = id, .name = query.text(4), .createdAt = Date::fromUnixSeconds(query.real(5)),
                                    .damaged = true};
    const auto damaged = [&](bool isDamaged) {
        if (isDamaged) {
            damaged_[id.text()] = shoot;
            throw Error(std::string(errorDomain), damagedShoot, damagedShootMessage(shoot), databaseURL_.string());
        }
    };
    // A shoot whose rows were found damaged stays so until it is saved again.
    refreshDamageUnlocked();
    damaged(damaged_.contains(id.text()));
    const auto snapshotSHA = query.optionalText(2);
    damaged(snapshotSHA.has_value() != !query.isNull(3));
    // The snapshot is read while the query still holds its read transaction, so the row cannot
    // change in between.
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db_.get(), "main", "shoots", "session_json", query.int64(0), 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        throw lastError();
    }
    const int bytes = sqlite3_blob_bytes(blob);
    SnapshotBuffer buffer(static_cast<std::size_t>(bytes));
    const int read = bytes > 0 ? sqlite3_blob_read(blob, buffer.data(), bytes, 0) : SQLITE_OK;
    sqlite3_blob_close(blob);
    if (read != SQLITE_OK) {
        const int primary = read & 0xFF;
        damaged(primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB);
        throw lastError();
    }
    damaged(snapshotSHA && snapshotDigest(buffer.view()) != *snapshotSHA);
    ShootSession session;
    try {
        session = decodeSnapshot(buffer.view(), query.int64(1));
    } catch (const Error&) {
        damaged(true);
        throw;
    }
    damaged(session.id != id);
    return session;
}

std::string ShootCatalog::damagedShootMessage(const CatalogShootSummary& shoot) const {
    return "The shoot “" + shoot.name + "” of " + DateText::mediumDateShortTime(shoot.createdAt) +
           " is damaged in the catalog file “" + databaseURL_.string() +
           "” and cannot be read; the rest of the catalog is intact. Restore the shoot from a catalog backup.";
}

bool ShootCatalog::snapshotSound(std::int64_t rowid, std::string_view bytes, const std::optional<std::string>& sha256) {
    if (sha256 && soundSnapshots_.contains({rowid, *sha256})) return true;
    if (bytes.empty()) return false;
    if (!sha256) {
        // A row an older program wrote after the upgrade carries no checksum: it must at least decode.
        try {
            (void)Json::decode<ShootSession>(bytes);
            return true;
        } catch (const Error&) {
            return false;
        }
    }
    if (snapshotDigest(bytes) != *sha256) return false;
    soundSnapshots_.insert({rowid, *sha256});
    return true;
}

std::size_t ShootCatalog::damagedShootCount() {
    return queue_->sync([&] {
        refreshDamageUnlocked();
        // Counted as the list shows them, from the rows themselves (an index holds the ids as saved): a
        // row whose id text is not an id is listed as damaged too.
        SqliteStatement ids(db_.get(), "SELECT id FROM shoots NOT INDEXED");
        if (!ids.ok()) throw lastError();
        std::size_t count = 0;
        int status;
        while ((status = ids.step()) == SQLITE_ROW) {
            const std::string id = ids.text(0);
            if (!Uuid::parse(id) || damaged_.contains(id)) ++count;
        }
        if (status != SQLITE_DONE) throw lastError();
        return count;
    });
}

std::set<Uuid> ShootCatalog::coverageBoardIDs() {
    return queue_->sync([&] {
        refreshDamageUnlocked();
        std::set<Uuid> ids;
        // A snapshot that is not JSON would stop the whole query with an error; it is passed over instead,
        // and its shoot is listed and counted as damaged, which it is, whatever the last check found.
        SqliteStatement query(db_.get(),
                              "SELECT id, rowid, name, created_at, json_valid(CAST(session_json AS TEXT)), "
                              "CASE WHEN json_valid(CAST(session_json AS TEXT)) "
                              "THEN json_array_length(CAST(session_json AS TEXT), '$.scriptLines') END > 0 FROM shoots");
        if (!query.ok()) throw lastError();
        int status;
        while ((status = query.step()) == SQLITE_ROW) {
            const std::string idText = query.text(0);
            const auto id = Uuid::parse(idText);
            if (!id || query.int64(4) == 0) {
                // Its bytes are read again by the next check, which then finds it damaged as well.
                const std::int64_t rowid = query.int64(1);
                std::erase_if(soundSnapshots_, [&](const auto& snapshot) { return snapshot.first == rowid; });
                damaged_[idText] = CatalogShootSummary{.id = id.value_or(rowIdentity(query.int64(1))),
                                                       .name = query.text(2),
                                                       .createdAt = Date::fromUnixSeconds(query.real(3)),
                                                       .damaged = true};
                continue;
            }
            if (query.int64(5) != 0) ids.insert(*id);
        }
        if (status != SQLITE_DONE) throw lastError();
        return ids;
    });
}

ShootCatalog::StoredShoots ShootCatalog::sessionsForBackup() {
    return queue_->sync([&] {
        StoredShoots stored;
        std::vector<Uuid> ids;
        {
            SqliteStatement query(db_.get(), "SELECT id, rowid FROM shoots");
            if (!query.ok()) throw lastError();
            int status;
            while ((status = query.step()) == SQLITE_ROW)
                ids.push_back(Uuid::parse(query.text(0)).value_or(rowIdentity(query.int64(1))));
            if (status != SQLITE_DONE) throw lastError();
        }
        refreshDamageUnlocked();
        for (const auto& id : ids) {
            try {
                if (auto session = openShootUnlocked(id)) stored.sessions.push_back(std::move(*session));
            } catch (const Error& error) {
                if (error.domain() != errorDomain || error.code() != damagedShoot) throw;
            }
        }
        for (const auto& [idText, shoot] : damaged_) stored.damaged.push_back(shoot);
        std::sort(stored.damaged.begin(), stored.damaged.end(),
                  [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
        return stored;
    });
}

void ShootCatalog::restoreSessions(const std::vector<ShootSession>& sessions) {
    queue_->sync([&] {
        refuseWritesUnlocked();
        exec("BEGIN IMMEDIATE");
        try {
            checkPrintBeforeWriteUnlocked();
            // Each save refuses a clip id stored under another shoot, including one saved earlier in this call.
            for (const auto& session : sessions) saveUnlocked(session);
            commitWithPrintUnlocked();
        } catch (...) {
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            // The shoots saved before the failure were rolled back with it.
            checkedDataVersion_.reset();
            throw;
        }
    });
}

void ShootCatalog::saveUnlocked(const ShootSession& session) {
    refuseWritesUnlocked();
    const std::string snapshot = Json::encode(session);
    const std::string shootID = session.id.text();
    const std::string snapshotSHA = snapshotDigest(snapshot);

    // On its own, a save takes the write lock before it reads, so that another process's commit in
    // between cannot leave it holding a stale snapshot it may not write on.
    const bool ownTransaction = sqlite3_get_autocommit(db_.get()) != 0;
    const auto rollBack = [&](bool toSavepoint) {
        if (toSavepoint) {
            sqlite3_exec(db_.get(), "ROLLBACK TO save_shoot", nullptr, nullptr, nullptr);
            sqlite3_exec(db_.get(), "RELEASE save_shoot", nullptr, nullptr, nullptr);
        }
        if (ownTransaction) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    };
    if (ownTransaction) exec("BEGIN IMMEDIATE");
    // A save gives each clip and its index row the same rowid: it keeps them so where they were.
    const bool aligned = ownTransaction && indexAlignedUnlocked();
    try {
        if (ownTransaction) checkPrintBeforeWriteUnlocked();
        exec("SAVEPOINT save_shoot");
    } catch (...) {
        rollBack(false);
        throw;
    }
    try {
        refuseClipsOfOtherShootsUnlocked(session, shootID);
        const std::int64_t shootRowid = insertShootRowUnlocked(session, snapshot, snapshotSHA);
        deleteClipsForShootUnlocked(shootID);
        insertClipRowsUnlocked(session, shootID);
        exec("RELEASE save_shoot");
        if (ownTransaction) commitWithPrintUnlocked();
        if (aligned) noteAlignedUnlocked();
        // Its rows and snapshot were all written afresh.
        damaged_.erase(shootID);
        soundSnapshots_.insert({shootRowid, snapshotSHA});
    } catch (...) {
        rollBack(true);
        throw;
    }
}

void ShootCatalog::refuseClipsOfOtherShootsUnlocked(const ShootSession& session, const std::string& shootID) {
    // A clip id may belong to one shoot only; replacing its row would move it out of the other shoot.
    SqliteStatement owner(db_.get(), "SELECT shoot_id FROM clips WHERE id = ?");
    if (!owner.ok()) throw lastError();
    for (const auto& clip : session.clips) {
        owner.reset();
        owner.bind(1, clip.id.text());
        const int status = owner.step();
        if (status == SQLITE_ROW) {
            if (owner.text(0) != shootID)
                throw Error::failure("A clip identifier belongs to a different shoot in this catalog.");
        } else if (status != SQLITE_DONE) {
            throw lastError();
        }
    }
}

std::int64_t ShootCatalog::insertShootRowUnlocked(const ShootSession& session, const std::string& snapshot,
                                                  const std::string& snapshotSHA) {
    const auto bestTakes = std::count_if(session.clips.begin(), session.clips.end(),
                                         [](const VideoClip& c) { return c.isBestTake(); });
    const auto garbage = std::count_if(session.clips.begin(), session.clips.end(),
                                       [](const VideoClip& c) { return c.isGarbage(); });
    SqliteStatement shoot(db_.get(), insertShootSQL);
    if (!shoot.ok()) throw lastError();
    // The digest takes the values in the order catalogChecks::shootQuery reads them back, then the
    // number of clip rows: a clip id given twice is one row.
    DigestedRow row(shoot);
    row.text(session.id.text());
    row.text(session.name);
    row.real(session.createdAt.unixSeconds());
    row.integer(static_cast<std::int64_t>(session.clips.size()));
    row.integer(static_cast<std::int64_t>(bestTakes));
    row.integer(static_cast<std::int64_t>(garbage));
    row.integer(session.totalBytesOffloaded);
    row.text(session.primaryDestinationName.value_or("Local Source"));
    row.text(session.backupDestinationName.value_or("None"));
    row.integer(session.safeToFormatVerified ? 1 : 0);
    row.unhashedBlob(snapshot);
    row.digest().integer(std::int64_t{1});
    row.text(snapshotSHA);
    std::set<Uuid> clipIDs;
    for (const auto& clip : session.clips) clipIDs.insert(clip.id);
    row.digest().integer(static_cast<std::int64_t>(clipIDs.size()));
    if (!row.finish()) throw lastError();
    return sqlite3_last_insert_rowid(db_.get());
}

void ShootCatalog::insertClipRowsUnlocked(const ShootSession& session, const std::string& shootID) {
    const auto names = peopleNames(session);
    SqliteStatement clipRow(db_.get(), insertClipSQL);
    if (!clipRow.ok()) throw lastError();
    SqliteStatement indexRow(db_.get(), insertIndexSQL);
    if (!indexRow.ok()) throw lastError();
    for (const auto& clip : session.clips) {
        const std::string clipID = clip.id.text();
        const std::string bin(rawValue(clip.bin));
        const std::string flags = flagsText(clip);
        const std::string crew = crewCommentsText(clip);
        const std::string hash = clip.xxHash64.value_or(std::string());

        // The 25 values in column order, as catalogChecks::clipQuery reads them back.
        DigestedRow row(clipRow);
        row.text(clipID);
        row.text(shootID);
        row.text(session.name);
        row.text(clip.fileName);
        row.text(clip.cardName);
        row.text(clip.cameraLabel);
        row.text(clip.codec);
        row.text(clip.resolutionLabel());
        row.real(clip.fps);
        row.real(clip.duration);
        row.real(clip.cleanIn);
        row.real(clip.cleanOut);
        row.text(clip.startTimecode);
        row.text(bin);
        row.integer(clip.isBestTake() ? 1 : 0);
        row.optionalInteger(clip.takeRank);
        row.optionalReal(clip.takeScore ? std::optional<double>(clip.takeScore->totalScore) : std::nullopt);
        row.text(flags);
        row.text(clip.audio.transcript);
        row.text(crew);
        row.text(hash);
        row.text(primaryPath(clip));
        row.text(clip.backupCopyURL ? pathText(*clip.backupCopyURL) : std::string());
        row.optionalText(clip.thumbnailPath);
        row.real(clip.captureDate.unixSeconds());
        if (!row.finish()) throw lastError();

        indexRow.reset();
        indexRow.bind(1, clipID);
        indexRow.bind(2, session.name);
        indexRow.bind(3, clip.fileName);
        indexRow.bind(4, clip.cameraLabel);
        indexRow.bind(5, clip.codec);
        indexRow.bind(6, clip.isBestTake() ? bin + " Best Take Hero" : bin);
        indexRow.bind(7, flags);
        indexRow.bind(8, clip.audio.transcript);
        indexRow.bind(9, crew);
        indexRow.bind(10, hash);
        indexRow.bind(11, PeopleBins::tags(clip, names));
        if (indexRow.step() != SQLITE_DONE) throw lastError();
    }
}

void ShootCatalog::deleteClipsForShootUnlocked(const std::string& shootID) {
    // A delete that does not happen would leave the old rows beside the new ones, so it fails the save.
    for (const char* sql : {"DELETE FROM clips_fts WHERE clip_id IN (SELECT id FROM clips WHERE shoot_id = ?);",
                            "DELETE FROM clips WHERE shoot_id = ?;"}) {
        SqliteStatement statement(db_.get(), sql);
        if (!statement.ok()) throw lastError();
        statement.bind(1, shootID);
        if (statement.step() != SQLITE_DONE) throw lastError();
    }
}

}  // namespace orvane
