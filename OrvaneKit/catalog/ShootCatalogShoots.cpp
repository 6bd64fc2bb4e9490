// Saving and loading whole shoots.
#include <sqlite3.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string_view>

#include "catalog/SearchTags.h"
#include "catalog/ShootCatalog.h"
#include "catalog/SqliteStatement.h"
#include "platform/core/Error.h"
#include "platform/concurrency/SerialQueue.h"
#include "platform/core/RecordJson.h"

namespace orvane {

namespace {

constexpr const char* insertShootSQL =
    "INSERT OR REPLACE INTO shoots\n"
    "(id, name, created_at, clip_count, best_take_count, garbage_count, total_bytes, primary_drive, backup_drive, "
    "safe_to_format, session_json, verification_version)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1);";

constexpr const char* insertClipSQL =
    "INSERT OR REPLACE INTO clips\n"
    "(id, shoot_id, shoot_name, file_name, card_name, camera_label, codec, resolution, fps, duration, clean_in, "
    "clean_out, start_timecode, bin, is_best_take, take_rank, take_score, flags_text, transcript, crew_comments, "
    "xxh64, primary_path, backup_path, thumbnail_path, capture_date)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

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

// Column 0 is session_json, column 1 verification_version.
ShootSession decodeSession(const SqliteStatement& row) { return decodeSnapshot(row.blob(0), row.int64(1)); }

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
    return queue_->sync([&]() -> std::optional<ShootSession> {
        SqliteStatement query(db_.get(), "SELECT rowid, verification_version FROM shoots WHERE id = ?;");
        if (!query.ok()) return std::nullopt;
        query.bind(1, id.text());
        if (query.step() != SQLITE_ROW) return std::nullopt;
        // The snapshot is read while the query still holds its read transaction, so the row cannot
        // change in between.
        sqlite3_blob* blob = nullptr;
        if (sqlite3_blob_open(db_.get(), "main", "shoots", "session_json", query.int64(0), 0, &blob) != SQLITE_OK) {
            sqlite3_blob_close(blob);
            return std::nullopt;
        }
        const int bytes = sqlite3_blob_bytes(blob);
        SnapshotBuffer buffer(static_cast<std::size_t>(bytes));
        const int status = bytes > 0 ? sqlite3_blob_read(blob, buffer.data(), bytes, 0) : SQLITE_OK;
        sqlite3_blob_close(blob);
        if (status != SQLITE_OK) return std::nullopt;
        try {
            return decodeSnapshot(buffer.view(), query.int64(1));
        } catch (const Error&) {
            return std::nullopt;
        }
    });
}

std::set<Uuid> ShootCatalog::coverageBoardIDs() {
    return queue_->sync([&] {
        std::set<Uuid> ids;
        // A snapshot that is not JSON would stop the whole query with an error; it is passed over instead.
        SqliteStatement query(db_.get(),
                              "SELECT id FROM shoots WHERE CASE WHEN json_valid(CAST(session_json AS TEXT)) "
                              "THEN json_array_length(CAST(session_json AS TEXT), '$.scriptLines') END > 0");
        if (!query.ok()) return ids;
        while (query.step() == SQLITE_ROW)
            if (const auto id = Uuid::parse(query.text(0))) ids.insert(*id);
        return ids;
    });
}

std::vector<ShootSession> ShootCatalog::sessionsForBackup() {
    return queue_->sync([&] {
        SqliteStatement query(db_.get(), "SELECT session_json, verification_version FROM shoots");
        if (!query.ok()) throw lastError();
        std::vector<ShootSession> sessions;
        int status = SQLITE_ROW;
        while ((status = query.step()) == SQLITE_ROW) sessions.push_back(decodeSession(query));
        if (status != SQLITE_DONE) throw lastError();
        return sessions;
    });
}

void ShootCatalog::restoreSessions(const std::vector<ShootSession>& sessions) {
    queue_->sync([&] {
        exec("BEGIN IMMEDIATE");
        try {
            // Each save refuses a clip id stored under another shoot, including one saved earlier in this call.
            for (const auto& session : sessions) saveUnlocked(session);
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    });
}

void ShootCatalog::saveUnlocked(const ShootSession& session) {
    const auto names = peopleNames(session);
    const std::string snapshot = Json::encode(session);
    const std::string shootID = session.id.text();

    // On its own, a save takes the write lock before it reads, so that another process's commit in
    // between cannot leave it holding a stale snapshot it may not write on.
    const bool ownTransaction = sqlite3_get_autocommit(db_.get()) != 0;
    if (ownTransaction) exec("BEGIN IMMEDIATE");
    try {
        exec("SAVEPOINT save_shoot");
    } catch (...) {
        if (ownTransaction) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    try {
        {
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

        const auto bestTakes = std::count_if(session.clips.begin(), session.clips.end(),
                                             [](const VideoClip& c) { return c.isBestTake(); });
        const auto garbage = std::count_if(session.clips.begin(), session.clips.end(),
                                           [](const VideoClip& c) { return c.isGarbage(); });
        {
            SqliteStatement shoot(db_.get(), insertShootSQL);
            if (!shoot.ok()) throw lastError();
            shoot.bind(1, shootID);
            shoot.bind(2, session.name);
            shoot.bind(3, session.createdAt.unixSeconds());
            shoot.bind(4, static_cast<std::int64_t>(session.clips.size()));
            shoot.bind(5, static_cast<std::int64_t>(bestTakes));
            shoot.bind(6, static_cast<std::int64_t>(garbage));
            shoot.bind(7, session.totalBytesOffloaded);
            shoot.bind(8, session.primaryDestinationName.value_or("Local Source"));
            shoot.bind(9, session.backupDestinationName.value_or("None"));
            shoot.bind(10, std::int64_t{session.safeToFormatVerified ? 1 : 0});
            shoot.bindBlob(11, snapshot);
            if (shoot.step() != SQLITE_DONE) throw lastError();
        }

        deleteClipsForShootUnlocked(shootID);

        SqliteStatement clipRow(db_.get(), insertClipSQL);
        if (!clipRow.ok()) throw lastError();
        SqliteStatement indexRow(db_.get(), insertIndexSQL);
        if (!indexRow.ok()) throw lastError();
        for (const auto& clip : session.clips) {
            const std::string clipID = clip.id.text();
            const bool best = clip.isBestTake();
            const std::string bin(rawValue(clip.bin));
            const std::string flags = flagsText(clip);
            const std::string crew = crewCommentsText(clip);
            const std::string hash = clip.xxHash64.value_or(std::string());

            clipRow.reset();
            clipRow.bind(1, clipID);
            clipRow.bind(2, shootID);
            clipRow.bind(3, session.name);
            clipRow.bind(4, clip.fileName);
            clipRow.bind(5, clip.cardName);
            clipRow.bind(6, clip.cameraLabel);
            clipRow.bind(7, clip.codec);
            clipRow.bind(8, clip.resolutionLabel());
            clipRow.bind(9, clip.fps);
            clipRow.bind(10, clip.duration);
            clipRow.bind(11, clip.cleanIn);
            clipRow.bind(12, clip.cleanOut);
            clipRow.bind(13, clip.startTimecode);
            clipRow.bind(14, bin);
            clipRow.bind(15, std::int64_t{best ? 1 : 0});
            clipRow.bind(16, clip.takeRank);
            if (clip.takeScore)
                clipRow.bind(17, clip.takeScore->totalScore);
            else
                clipRow.bindNull(17);
            clipRow.bind(18, flags);
            clipRow.bind(19, clip.audio.transcript);
            clipRow.bind(20, crew);
            clipRow.bind(21, hash);
            clipRow.bind(22, primaryPath(clip));
            clipRow.bind(23, clip.backupCopyURL ? pathText(*clip.backupCopyURL) : std::string());
            clipRow.bind(24, clip.thumbnailPath);
            clipRow.bind(25, clip.captureDate.unixSeconds());
            if (clipRow.step() != SQLITE_DONE) throw lastError();

            indexRow.reset();
            indexRow.bind(1, clipID);
            indexRow.bind(2, session.name);
            indexRow.bind(3, clip.fileName);
            indexRow.bind(4, clip.cameraLabel);
            indexRow.bind(5, clip.codec);
            indexRow.bind(6, best ? bin + " Best Take Hero" : bin);
            indexRow.bind(7, flags);
            indexRow.bind(8, clip.audio.transcript);
            indexRow.bind(9, crew);
            indexRow.bind(10, hash);
            indexRow.bind(11, PeopleBins::tags(clip, names));
            if (indexRow.step() != SQLITE_DONE) throw lastError();
        }
    } catch (...) {
        sqlite3_exec(db_.get(), "ROLLBACK TO save_shoot", nullptr, nullptr, nullptr);
        sqlite3_exec(db_.get(), "RELEASE save_shoot", nullptr, nullptr, nullptr);
        if (ownTransaction) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    try {
        exec("RELEASE save_shoot");
        if (ownTransaction) exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_.get(), "ROLLBACK TO save_shoot", nullptr, nullptr, nullptr);
        sqlite3_exec(db_.get(), "RELEASE save_shoot", nullptr, nullptr, nullptr);
        if (ownTransaction) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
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
