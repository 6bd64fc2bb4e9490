#include "catalog/ShootCatalog.h"

#include "platform/fs/UserFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <tuple>
#include <utility>

#include "catalog/CatalogChecks.h"
#include "catalog/CatalogLog.h"
#include "catalog/RowDigest.h"
#include "catalog/SearchTags.h"
#include "catalog/SqliteStatement.h"
#include "platform/concurrency/SerialQueue.h"
#include "platform/core/RecordJson.h"
#include "platform/fs/FileSystem.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

fs::path createdFolder(fs::path folder) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

// The tables as the first catalog version wrote them; the later columns come from the migrations,
// so that a new file and an upgraded one end up alike.
constexpr const char* schemaScript =
    "PRAGMA journal_mode=WAL;\n"
    "PRAGMA synchronous=NORMAL;\n"
    "CREATE TABLE IF NOT EXISTS shoots (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  name TEXT NOT NULL,\n"
    "  created_at REAL NOT NULL,\n"
    "  clip_count INTEGER NOT NULL,\n"
    "  best_take_count INTEGER NOT NULL,\n"
    "  garbage_count INTEGER NOT NULL,\n"
    "  total_bytes INTEGER NOT NULL,\n"
    "  primary_drive TEXT NOT NULL,\n"
    "  backup_drive TEXT NOT NULL,\n"
    "  safe_to_format INTEGER NOT NULL,\n"
    "  session_json BLOB NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS clips (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shoot_id TEXT NOT NULL,\n"
    "  shoot_name TEXT NOT NULL,\n"
    "  file_name TEXT NOT NULL,\n"
    "  card_name TEXT NOT NULL,\n"
    "  camera_label TEXT NOT NULL,\n"
    "  codec TEXT NOT NULL,\n"
    "  resolution TEXT NOT NULL,\n"
    "  fps REAL NOT NULL,\n"
    "  duration REAL NOT NULL,\n"
    "  clean_in REAL NOT NULL,\n"
    "  clean_out REAL NOT NULL,\n"
    "  start_timecode TEXT NOT NULL,\n"
    "  bin TEXT NOT NULL,\n"
    "  is_best_take INTEGER NOT NULL,\n"
    "  take_rank INTEGER,\n"
    "  take_score REAL,\n"
    "  flags_text TEXT NOT NULL,\n"
    "  transcript TEXT NOT NULL,\n"
    "  crew_comments TEXT NOT NULL,\n"
    "  xxh64 TEXT NOT NULL,\n"
    "  primary_path TEXT NOT NULL,\n"
    "  backup_path TEXT NOT NULL,\n"
    "  thumbnail_path TEXT,\n"
    "  capture_date REAL NOT NULL\n"
    ");\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS clips_fts USING fts5(\n"
    "  clip_id UNINDEXED, shoot_name, file_name, camera_label, codec, bin,\n"
    "  flags_text, transcript, crew_comments, xxh64,\n"
    "  tokenize='porter unicode61'\n"
    ");\n"
    // The search's order (best takes, then newest) read straight from an index, and each match's
    // sort keys found from its clip id without reading the clip's row.
    "CREATE INDEX IF NOT EXISTS clips_by_rank ON clips(is_best_take, capture_date, bin);\n"
    "CREATE INDEX IF NOT EXISTS clips_sort_keys ON clips(id, is_best_take, capture_date, bin);\n";

// Adds the search-tag column; every index row keeps its rowid and text.
constexpr const char* rebuildIndexScript =
    "ALTER TABLE clips_fts RENAME TO clips_fts_v1;\n"
    "CREATE VIRTUAL TABLE clips_fts USING fts5(clip_id UNINDEXED,shoot_name,file_name,camera_label,codec,bin,"
    "flags_text,transcript,crew_comments,xxh64,production_tags,tokenize='porter unicode61');\n"
    "INSERT INTO clips_fts(rowid,clip_id,shoot_name,file_name,camera_label,codec,bin,flags_text,transcript,"
    "crew_comments,xxh64)\n"
    "SELECT rowid,* FROM clips_fts_v1;\n"
    "DROP TABLE clips_fts_v1;\n";

// Catalog files this process created: an empty file counts as a new catalog only when it is one of
// these. Any other empty file lost its contents, or was never a catalog.
// A file is known by its device, inode and (where the file system keeps it) birth time: an inode
// number is given again to the next file made once the first is deleted.
class CreatedFiles {
public:
    using Identity = std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::uint32_t>;
    static std::optional<Identity> identity(int dirfd, const char* path, int flags) {
        struct statx info {};
        if (::statx(dirfd, path, flags, STATX_INO | STATX_BTIME, &info) != 0) return std::nullopt;
        const bool born = (info.stx_mask & STATX_BTIME) != 0;
        return Identity{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino, born ? info.stx_btime.tv_sec : 0,
                        born ? info.stx_btime.tv_nsec : 0};
    }
    void add(const Identity& file) {
        std::lock_guard lock(mutex_);
        files_.insert(file);
    }
    bool contains(const std::optional<Identity>& file) {
        std::lock_guard lock(mutex_);
        return file && files_.contains(*file);
    }

private:
    std::mutex mutex_;
    std::set<Identity> files_;
};

CreatedFiles& createdFiles() {
    static CreatedFiles files;
    return files;
}

// SQLite's lock bytes of a database file: the pending and reserved bytes and the range a shared lock
// takes. A connection in write-ahead mode keeps a shared lock there from its first read until it closes.
constexpr off_t lockBytesStart = 0x40000000;
constexpr off_t lockBytesLength = 2 + 510;

// Whether a lock on the file, by whatever name it was opened, is held in the lock bytes of `file`: a
// connection has it open, in this process or another. Asked as an open file description (F_OFD_GETLK),
// which this process's own locks conflict with too; nothing is taken. Closing any descriptor of the
// file drops every lock this process holds on it, so one already open here is asked, and one is
// opened (and closed) only when there is none: this process then holds no lock on the file. When it
// cannot be told, the file counts as in use.
bool heldOpen(const fs::path& file) {
    struct stat target {};
    if (::stat(file.c_str(), &target) != 0) return true;
    const auto asked = [](int fd) -> std::optional<bool> {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = lockBytesStart;
        lock.l_len = lockBytesLength;
        if (FileSystem::sysCalls().lockHolder(fd, &lock) != 0) return std::nullopt;
        return lock.l_type != F_UNLCK;
    };
    const auto sameFile = [&](int fd) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == target.st_dev &&
               info.st_ino == target.st_ino;
    };
    DIR* const descriptors = ::opendir("/proc/self/fd");
    if (!descriptors) return true;
    // The answer through a descriptor already open here; a descriptor closed meanwhile and given to
    // another file does not count.
    std::optional<std::optional<bool>> here;
    while (const dirent* entry = here ? nullptr : ::readdir(descriptors)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        const int fd = static_cast<int>(number);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(descriptors) || !sameFile(fd)) continue;
        const std::optional<bool> answer = asked(fd);
        if (sameFile(fd)) here = answer;
    }
    ::closedir(descriptors);
    if (here) return here->value_or(true);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return true;
    const std::optional<bool> answer = sameFile(fd) ? asked(fd) : std::nullopt;
    ::close(fd);
    return answer.value_or(true);
}

std::optional<std::int64_t> userVersion(sqlite3* db) {
    SqliteStatement query(db, "PRAGMA user_version");
    if (!query.ok() || query.step() != SQLITE_ROW) return std::nullopt;
    return query.int64(0);
}

}  // namespace

fs::path ShootCatalog::dataHome() { return UserFolders::dataHome(); }

fs::path ShootCatalog::supportDirectory(const fs::path& dataHome) { return createdFolder(dataHome / "Orvane"); }

fs::path ShootCatalog::thumbnailsDirectory(const fs::path& dataHome) {
    return createdFolder(supportDirectory(dataHome) / "Thumbnails");
}

fs::path ShootCatalog::reportsDirectory(const fs::path& dataHome) {
    return createdFolder(supportDirectory(dataHome) / "DIT Reports");
}

fs::path ShootCatalog::defaultDatabaseURL(const fs::path& dataHome) {
    return supportDirectory(dataHome) / "Catalog.sqlite";
}

ShootCatalog& ShootCatalog::shared() {
    static std::mutex sharedLock;
    static std::unique_ptr<ShootCatalog> instance;
    std::lock_guard lock(sharedLock);
    if (!instance) instance = std::make_unique<ShootCatalog>(defaultDatabaseURL());
    return *instance;
}

ShootCatalog::ShootCatalog(fs::path databaseURL)
    : db_(nullptr, [](sqlite3* db) { sqlite3_close(db); }),
      queue_(std::make_unique<SerialQueue>("orvane.catalog")),
      databaseURL_(std::move(databaseURL)) {
    const fs::path folder = databaseURL_.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) throw Error::posix(error.value(), folder.string());
    }

    // What lies at the path decides whether it may be opened at all: SQLite would take an empty file,
    // or a new one made through a link whose drive is gone, for an empty catalog.
    struct stat info {};
    if (::lstat(databaseURL_.c_str(), &info) != 0) {
        if (errno != ENOENT) throw Error::posix(errno, databaseURL_.string());
        const int fd = ::open(databaseURL_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) throw Error::posix(errno, databaseURL_.string());
        const auto created = CreatedFiles::identity(fd, "", AT_EMPTY_PATH);
        const int error = errno;
        ::close(fd);
        if (!created) throw Error::posix(error, databaseURL_.string());
        createdFiles().add(*created);
    } else if (::stat(databaseURL_.c_str(), &info) != 0) {
        // A link that leads nowhere, such as into a folder on a drive that is not there.
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) throw Error::posix(errno, databaseURL_.string());
        failDamaged();
    }
    // SQLite follows links to the file and names its log and index after the file they lead to: every
    // name beside the catalog, and every connection to it, is made from that one.
    std::error_code resolved;
    file_ = fs::canonical(databaseURL_, resolved);
    if (resolved) throw Error::posix(resolved.value(), databaseURL_.string());
    if (FileSystem::sysCalls().stat(file_.c_str(), &info) != 0) throw Error::posix(errno, databaseURL_.string());
    if (!S_ISREG(info.st_mode) ||
        (info.st_size == 0 && !createdFiles().contains(CreatedFiles::identity(AT_FDCWD, file_.c_str(), 0))))
        failDamaged();
    // The names are counted before the open as well as after it: on an overlay file system the
    // read-write open copies a file of the lower layer up under the one name it was opened by.
    if (info.st_nlink > 1) refuseOtherNames();
    sqlite3* opened = nullptr;
    const int status = sqlite3_open_v2(file_.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    db_.reset(opened);
    if (status != SQLITE_OK) throw lastError();
    // Judged once SQLite holds the file, before it or anything here reads the file or its log. SQLite
    // names the log after the name it opens: by another name the saves in this one's log would be
    // missing, and a save there undone over the file by this log at the next open by this name. A file
    // taken away from its name since it was looked at is refused as a name leading nowhere.
    int moved = 0;
    if (sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved)
        throw Error::posix(ENOENT, databaseURL_.string());
    if (::stat(file_.c_str(), &info) != 0) throw Error::posix(errno, databaseURL_.string());
    if (info.st_nlink > 1) refuseOtherNames();

    // SQLite's recovery of the write-ahead log stops at a damaged frame and leaves out every commit
    // after it; such a log is kept aside and the loss told, before the first connection recovers it.
    const std::string log = file_.string() + "-wal";
    logExisted_ = ::lstat(log.c_str(), &info) == 0;
    if (const auto copy = catalogLog::keepLostSaves(file_))
        lostSavesNotice_ = "The catalog file “" + databaseURL_.string() +
                           "” lost its last saves to damage in its write-ahead log: shoots saved last may be missing "
                           "or older than saved. A copy of the log was kept as “" +
                           copy->string() + "”. Save those shoots again, or restore them from a catalog backup.";
    try {
        openUnlocked();
    } catch (...) {
        leaveNoNewLog();
        throw;
    }
}

void ShootCatalog::openUnlocked() {
    // Until the file is known to be one this version writes, closing must not move what its write-ahead
    // log holds into it: a newer or a damaged file is left exactly as it was found.
    sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    // SQLite falls back to reading a file it may not write; refuse before anything touches it.
    if (sqlite3_db_readonly(db_.get(), "main") == 1)
        throw Error(std::string(errorDomain), readOnly, "The catalog is read-only. Restore write access and retry.");

    // Another process may be writing the same catalog; wait for it rather than fail at once.
    sqlite3_busy_timeout(db_.get(), busyTimeoutMilliseconds);
    // Before anything is written: a damaged or foreign file must never pass for an empty or a
    // smaller catalog, nor be changed by the schema below. A file that needs no migration has its
    // rows checked while SQLite checks its pages.
    if (const auto version = checkSchemaUnlocked()) checkOnOpenUnlocked(*version >= schemaVersion);
    // A search visits one index row and one clip row per match, scattered over the file; SQLite's
    // default 2 MiB page cache would read most of them from the kernel again on every search.
    exec("PRAGMA cache_size=-65536;");

    // A file from a later program version is read as it is and never written: no table, mode, version
    // or shoot.
    if (const auto version = userVersion(db_.get()); version && *version > schemaVersion) {
        exec("PRAGMA synchronous=NORMAL; PRAGMA query_only=1;");
        laterVersion_ = true;
    } else {
        exec(schemaScript);
        migrate();
        // What a later check reads of a shoot that another program saved, without reading every row: each
        // shoot's checksum beside its id, and each shoot's clip rows.
        exec("CREATE INDEX IF NOT EXISTS shoots_checksums ON shoots(id, row_sha256);\n"
             "CREATE INDEX IF NOT EXISTS clips_by_shoot ON clips(shoot_id);");
        exec(catalogChecks::noteWrittenBlocksScript);
    }
    // Finds the shoots whose rows or snapshot are not as saved, unless that was done beside the checks.
    refreshDamageUnlocked();
    if (!laterVersion_) sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
}

ShootCatalog::~ShootCatalog() {
    // Queued saves finish before the connection closes.
    queue_.reset();
    // A file found damaged meanwhile is not written on closing either.
    if (fileDamaged_) sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (fileDamaged_ || laterVersion_) leaveNoNewLog();
}

void ShootCatalog::exec(const char* script) {
    char* message = nullptr;
    const int status = sqlite3_exec(db_.get(), script, nullptr, nullptr, &message);
    if (status == SQLITE_OK) return;
    std::string text = message && *message ? message : "SQLite error";
    sqlite3_free(message);
    if (catalogChecks::reportsDamage(status)) throw markDamaged();
    throw Error(std::string(errorDomain), scriptFailed, std::move(text));
}

Error ShootCatalog::errorOf(sqlite3* db) const {
    if (db && catalogChecks::reportsDamage(sqlite3_extended_errcode(db))) return markDamaged();
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return Error(std::string(errorDomain), statementFailed, message && *message ? message : "SQLite failure");
}

void ShootCatalog::refuseWritesUnlocked() const {
    if (laterVersion_)
        throw Error(std::string(errorDomain), newerVersion,
                    "The catalog file “" + databaseURL_.string() +
                        "” was made by a newer version of Orvane; this version can read it but not change it, and "
                        "nothing was saved. Use the newer version to save into it.",
                    databaseURL_.string());
    if (fileDamaged_) failDamaged();
}

void ShootCatalog::checkIntegrity() {
    queue_->sync([&] { checkIntegrityUnlocked(); });
}

Error ShootCatalog::markDamaged() const {
    fileDamaged_ = true;
    return Error(std::string(errorDomain), damaged,
                 "The catalog file “" + databaseURL_.string() +
                     "” is damaged or is not an Orvane catalog; it was left as it is. Move it aside or restore a "
                     "catalog backup.",
                 databaseURL_.string());
}

void ShootCatalog::failDamaged() const { throw markDamaged(); }

std::string ShootCatalog::secondNameLead(const fs::path& opened) {
    return "The catalog file “" + opened.string() +
           "” has another name on its drive (a hard link), and saves made through one name are lost or damage the "
           "file through the other; it was left as it is. ";
}

void ShootCatalog::refuseOtherNames() const {
    // The last saves wait in the log beside the name they were made through, and only SQLite opening
    // the file by that name reads them: that is the name to keep, and a copy takes that log along.
    // An empty log holds no saves. While a connection has the file open, the log beside its name may
    // be empty now and hold its next save: no name may go until it closes.
    struct stat info {};
    SecondName found{.file = file_};
    found.inUse = heldOpen(file_);
    const std::string logPath = file_.string() + "-wal";
    if (::lstat(logPath.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        found.savesHere = info.st_size > 0;
        found.logHasOtherName = FileSystem::sysCalls().stat(logPath.c_str(), &info) == 0 && info.st_nlink > 1;
    }
    const std::string name = file_.filename().string();
    const std::string log = name + "-wal";
    std::string steps;
    if (found.inUse)
        steps = "It is in use by another program: close it, then open the catalog again to be told which name to "
                "keep.";
    else if (found.savesHere)
        steps = "Its last saves wait in the log “" + log + "” beside “" + file_.string() +
                "”: keep that name and remove the other, or copy “" + name + "” together with “" + log +
                "” into another folder and open the copy there.";
    else
        steps = "No saves wait in a log beside “" + file_.string() +
                "”: keep the other name if its log (that name followed by “-wal”) lies beside it, and remove “" +
                file_.string() +
                "”, or copy the file by the other name together with that log into another folder and open the copy "
                "there; when neither name has a log, either may be kept.";
    throw SecondNameRefusal(databaseURL_, std::move(steps), std::move(found));
}

void ShootCatalog::leaveNoNewLog() {
    if (logExisted_) return;
    // An empty log holds nothing to merge: closing with the merge on writes nothing into the file and
    // lets SQLite remove the log and its index, as the last connection (it keeps them otherwise).
    struct stat info {};
    const std::string log = file_.string() + "-wal";
    if (::lstat(log.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
}

std::optional<std::int64_t> ShootCatalog::checkSchemaUnlocked() {
    // These statements suit any SQLite file: an error other than a lock or a lack of memory means its
    // schema cannot be read (a damaged header says "unsupported file format").
    const auto failedAsDamaged = [&](int status) {
        const int primary = status & 0xFF;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_NOMEM) throw lastError();
        failDamaged();
    };
    std::map<std::string, std::set<std::string>> tables;
    {
        SqliteStatement names(db_.get(), "SELECT name FROM sqlite_master WHERE type='table'");
        if (!names.ok()) failedAsDamaged(sqlite3_errcode(db_.get()));
        int status;
        while ((status = names.step()) == SQLITE_ROW) tables[std::string(names.text(0))];
        if (status != SQLITE_DONE) failedAsDamaged(status);
    }
    // A new file: nothing to check yet.
    if (tables.empty()) {
        if (const auto version = userVersion(db_.get()); version && *version != 0) failDamaged();
        return std::nullopt;
    }
    const auto version = userVersion(db_.get());
    if (!version) failedAsDamaged(sqlite3_errcode(db_.get()));
    // A later version's file is read here only when it holds everything this version reads and checks.
    for (auto& [table, columns] : tables) {
        SqliteStatement info(db_.get(), "SELECT name FROM pragma_table_info(?)");
        if (!info.ok()) failedAsDamaged(sqlite3_errcode(db_.get()));
        info.bind(1, table);
        int status;
        while ((status = info.step()) == SQLITE_ROW) columns.insert(info.text(0));
        if (status != SQLITE_DONE) failedAsDamaged(status);
    }
    // The columns every catalog version has had; the later ones come from the migrations.
    static const std::map<std::string, std::set<std::string>> required = {
        {"shoots",
         {"id", "name", "created_at", "clip_count", "best_take_count", "garbage_count", "total_bytes", "primary_drive",
          "backup_drive", "safe_to_format", "session_json"}},
        {"clips",
         {"id", "shoot_id", "shoot_name", "file_name", "card_name", "camera_label", "codec", "resolution", "fps",
          "duration", "clean_in", "clean_out", "start_timecode", "bin", "is_best_take", "take_rank", "take_score",
          "flags_text", "transcript", "crew_comments", "xxh64", "primary_path", "backup_path", "thumbnail_path",
          "capture_date"}},
        {"clips_fts", {"clip_id", "shoot_name", "file_name", "camera_label", "codec", "bin", "flags_text", "transcript",
                       "crew_comments", "xxh64"}},
    };
    for (const auto& [table, columns] : required) {
        const auto found = tables.find(table);
        if (found == tables.end()) failDamaged();
        for (const auto& column : columns)
            if (!found->second.contains(column)) failDamaged();
    }
    // Each migration adds its columns and its version number together: a column without its number (a
    // damaged header) is as wrong as a number without its column.
    const bool checksums = tables["shoots"].contains("snapshot_sha256") || tables["shoots"].contains("row_sha256") ||
                           tables["clips"].contains("row_sha256");
    if ((*version >= 1) != tables["shoots"].contains("verification_version")) failDamaged();
    if ((*version >= 2) != tables["clips_fts"].contains("production_tags")) failDamaged();
    if ((*version >= 3) != checksums) failDamaged();
    if (*version >= 3 && !(tables["shoots"].contains("snapshot_sha256") && tables["shoots"].contains("row_sha256") &&
                           tables["clips"].contains("row_sha256")))
        failDamaged();
    return version;
}

void ShootCatalog::judgeCheck(const catalogChecks::Outcome& outcome) const {
    if (outcome.status == SQLITE_OK) {
        if (!outcome.sound) failDamaged();
        return;
    }
    const int primary = outcome.status & 0xFF;
    // A check this connection may not run says nothing about the file.
    if (primary == SQLITE_READONLY) return;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_NOMEM)
        throw Error(std::string(errorDomain), statementFailed, outcome.message);
    failDamaged();
}

void ShootCatalog::checkIntegrityUnlocked() {
    if (!checkSchemaUnlocked()) return;
    judgeCheck(catalogChecks::pages(db_.get()));
    if (!laterVersion_) {
        judgeCheck(catalogChecks::fullTextIndex(db_.get()));
        return;
    }
    // The connection of a later version's file may not run the index's check, which is written as a
    // statement that could write (it writes nothing); one of its own that never checkpoints runs it.
    const catalogChecks::CheckConnection connection(file_, busyTimeoutMilliseconds);
    judgeCheck(connection.ok() ? catalogChecks::fullTextIndex(connection.get()) : connection.failure());
}

void ShootCatalog::migrate() {
    exec("BEGIN IMMEDIATE");
    try {
        const auto version = userVersion(db_.get());
        if (!version) throw lastError();
        if (*version == 0) {
            // Rows from before the verification rules keep version 0 and lose their safe-to-format mark.
            exec("ALTER TABLE shoots ADD COLUMN verification_version INTEGER NOT NULL DEFAULT 0;"
                 "UPDATE shoots SET safe_to_format = 0;"
                 "PRAGMA user_version = 1;");
        }
        if (*version <= 1) rebuildIndex();
        if (*version <= 2) addChecksums();
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Adds the tag column to the full-text index and fills it from every snapshot that decodes.
void ShootCatalog::rebuildIndex() {
    exec(rebuildIndexScript);
    {
        SqliteStatement shoots(db_.get(), "SELECT session_json FROM shoots");
        if (!shoots.ok()) throw lastError();
        exec("CREATE TEMP TABLE tag_rows AS SELECT rowid AS rid,clip_id FROM clips_fts;"
             "CREATE INDEX tag_clip ON tag_rows(clip_id)");
        SqliteStatement update(db_.get(),
                               "UPDATE clips_fts SET production_tags=? WHERE rowid=(SELECT rid FROM tag_rows WHERE clip_id=?)");
        if (!update.ok()) throw lastError();
        int status = SQLITE_ROW;
        while ((status = shoots.step()) == SQLITE_ROW) {
            const std::string_view bytes = shoots.blob(0);
            if (bytes.empty()) continue;
            ShootSession session;
            try {
                session = Json::decode<ShootSession>(bytes);
            } catch (const Error&) {
                continue;  // an undecodable shoot keeps its rows and gets no tags
            }
            const auto names = peopleNames(session);
            for (const auto& clip : session.clips) {
                update.reset();
                update.bind(1, PeopleBins::tags(clip, names));
                update.bind(2, clip.id.text());
                if (update.step() != SQLITE_DONE) throw lastError();
            }
        }
        if (status != SQLITE_DONE) throw lastError();
    }
    exec("DROP TABLE tag_rows; PRAGMA user_version = 2");
}

void ShootCatalog::addChecksums() {
    exec("ALTER TABLE shoots ADD COLUMN snapshot_sha256 TEXT;"
         "ALTER TABLE shoots ADD COLUMN row_sha256 TEXT;"
         "ALTER TABLE clips ADD COLUMN row_sha256 TEXT;");
    // The rows as they stand are what there is to vouch for. A snapshot that does not decode gets
    // no checksum, so it stays damaged.
    std::map<std::string, std::int64_t> clipRows;
    {
        SqliteStatement clips(db_.get(), catalogChecks::clipQuery);
        SqliteStatement update(db_.get(), "UPDATE clips SET row_sha256 = ? WHERE rowid = ?");
        if (!clips.ok() || !update.ok()) throw lastError();
        int status;
        while ((status = clips.step()) == SQLITE_ROW) {
            ++clipRows[clips.text(1)];
            RowDigest digest;
            digest.columns(clips, 0, catalogChecks::clipColumns);
            update.reset();
            update.bind(1, digest.finishHex());
            update.bind(2, clips.int64(catalogChecks::clipColumns + 1));
            if (update.step() != SQLITE_DONE) throw lastError();
        }
        if (status != SQLITE_DONE) throw lastError();
    }
    SqliteStatement shoots(db_.get(), catalogChecks::shootQuery);
    SqliteStatement update(db_.get(), "UPDATE shoots SET snapshot_sha256 = ?, row_sha256 = ? WHERE rowid = ?");
    if (!shoots.ok() || !update.ok()) throw lastError();
    int status;
    while ((status = shoots.step()) == SQLITE_ROW) {
        const std::int64_t rowid = shoots.int64(catalogChecks::shootColumns + 1);
        std::string snapshotSHA;
        {
            SqliteStatement snapshot(db_.get(), "SELECT session_json FROM shoots WHERE rowid = ?");
            if (!snapshot.ok()) throw lastError();
            snapshot.bind(1, rowid);
            if (snapshot.step() != SQLITE_ROW) throw lastError();
            const std::string_view bytes = snapshot.blob(0);
            try {
                if (bytes.empty()) continue;
                (void)Json::decode<ShootSession>(bytes);
            } catch (const Error&) {
                continue;
            }
            snapshotSHA = snapshotDigest(bytes);
        }
        RowDigest digest;
        digest.columns(shoots, 0, catalogChecks::shootColumns - 1);
        digest.text(snapshotSHA);
        const auto rows = clipRows.find(shoots.text(0));
        digest.integer(rows == clipRows.end() ? 0 : rows->second);
        update.reset();
        update.bind(1, snapshotSHA);
        update.bind(2, digest.finishHex());
        update.bind(3, rowid);
        if (update.step() != SQLITE_DONE) throw lastError();
    }
    if (status != SQLITE_DONE) throw lastError();
    exec("PRAGMA user_version = 3");
}

std::map<Uuid, std::string> ShootCatalog::peopleNames(const ShootSession& session) {
    std::map<Uuid, std::string> names;
    if (!session.people) return names;
    for (const auto& person : *session.people) {
        if (person.name)
            names[person.id] = *person.name;
        else
            names.erase(person.id);
    }
    return names;
}

}  // namespace orvane
