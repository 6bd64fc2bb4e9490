#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/CatalogClipHit.h"
#include "catalog/CatalogShootSummary.h"
#include "model/ShootSession.h"
#include "model/ShotBin.h"
#include "platform/core/Error.h"
#include "platform/core/Uuid.h"

struct sqlite3;

namespace orvane {

namespace catalogChecks {
struct Outcome;
struct FullTextPrint;
}

class SerialQueue;
class SqliteStatement;

// The library of every shoot: one SQLite file holding each shoot whole as its JSON snapshot, one flat
// row per clip and a full-text index over the clips, searchable with the media drives offline.
// One serial queue owns the connection; every public operation runs as one block on it, in order.
// Another process may use the same file at the same time (WAL, with a busy timeout).
class ShootCatalog {
public:
    static constexpr std::string_view errorDomain = "Orvane.Catalog";
    enum ErrorCode : int {
        scriptFailed = 2,
        statementFailed = 3,
        readOnly = 8,
        damaged = 11,
        damagedShoot = 12,
        newerVersion = 13,
        otherNames = 14,
    };
    // What the refusal of a file with another name on its drive (code 14) found, for a caller that
    // gives its own steps.
    struct SecondName {
        // The name opened, every link followed: SQLite names the log after it.
        std::filesystem::path file;
        // A connection has the file open, in this process or another program, by either name.
        bool inUse = false;
        // The log beside `file` holds saves.
        bool savesHere = false;
        // The log beside `file` has another name on its drive too: the other name's log, where the
        // folder was copied with links (the other name's log is then no file of its own to move).
        bool logHasOtherName = false;
    };
    class SecondNameRefusal : public Error {
    public:
        SecondNameRefusal(const std::filesystem::path& opened, std::string steps, SecondName found)
            : Error(std::string(errorDomain), otherNames, secondNameLead(opened) + steps, opened.string()),
              found(std::move(found)) {}
        SecondName found;
    };
    // The refusal's first sentence, naming the file as it was opened.
    static std::string secondNameLead(const std::filesystem::path& opened);

    // The schema this program writes; a file of a later version is read as it is and never written.
    // Version 3 stores a SHA-256 of every shoot's snapshot and of every shoot and clip row.
    static constexpr std::int64_t schemaVersion = 3;
    // How long a statement waits for another connection's write lock before it fails.
    static constexpr int busyTimeoutMilliseconds = 10'000;

    // The user's data folder: $XDG_DATA_HOME when it is absolute, else ~/.local/share.
    static std::filesystem::path dataHome();
    // "Orvane" in the data folder, created on every access (a failure shows later, where it is written).
    static std::filesystem::path supportDirectory(const std::filesystem::path& dataHome = ShootCatalog::dataHome());
    static std::filesystem::path thumbnailsDirectory(const std::filesystem::path& dataHome = ShootCatalog::dataHome());
    static std::filesystem::path reportsDirectory(const std::filesystem::path& dataHome = ShootCatalog::dataHome());
    // "Catalog.sqlite" in the support folder (the file itself is not created here).
    static std::filesystem::path defaultDatabaseURL(const std::filesystem::path& dataHome = ShootCatalog::dataHome());

    // The application's catalog on defaultDatabaseURL(), opened on first use. A failed open is thrown
    // and nothing is kept, so the next call tries again; once open, every call returns the same one.
    static ShootCatalog& shared();

    // Opens or creates the database and brings its schema up to date. Throws orvane::Error: the
    // folder's file-system error, code 3 when SQLite cannot open the file, code 8 when it may only be
    // read, code 2 or 3 when the schema or a migration fails (the file then keeps its old state),
    // code 11 when the file is damaged or holds other tables than a catalog's (it is not written). A
    // file of a later version opens for reading when it holds every table and column this one reads.
    // A link to the file is followed: the file it leads to is the catalog, with its log beside it.
    // A file with another name on its drive (a hard link), seen before SQLite opens it or after, is not
    // opened by either: code 14 (a SecondNameRefusal), naming it and the name to keep, which its log
    // lies beside; while a connection has it open, only that it is in use and must be closed first.
    explicit ShootCatalog(std::filesystem::path databaseURL);
    ~ShootCatalog();
    ShootCatalog(const ShootCatalog&) = delete;
    ShootCatalog& operator=(const ShootCatalog&) = delete;

    const std::filesystem::path& databaseURL() const noexcept { return databaseURL_; }
    // The sentence for saves that damage in the write-ahead log cost at this open (SQLite's recovery
    // leaves out every commit after a damaged frame), naming the copy of the log kept beside the file;
    // nothing when none were lost.
    const std::optional<std::string>& lostSavesNotice() const noexcept { return lostSavesNotice_; }

    // Stores the shoot whole, replacing a stored shoot with the same id and its clip rows. All or
    // nothing. A clip id stored under another shoot is refused. Throws orvane::Error: code 13 for a
    // file of a later version, code 11 once the file was found damaged.
    void save(const ShootSession& session);
    // Queues a save behind everything submitted before and returns at once. A failed save hands its
    // message to `onError`, called on the catalog's thread (it must not call the catalog synchronously).
    void enqueueSave(ShootSession session, std::function<void(const std::string&)> onError);
    // The stored shoot, or nothing when it is not stored or is damaged.
    std::optional<ShootSession> loadShoot(const Uuid& id);
    // The stored shoot, or nothing when it is not stored. A shoot whose stored form does not match its
    // checksum or does not decode throws code 12, a sentence naming the shoot and the catalog file;
    // a file that SQLite finds damaged throws code 11.
    std::optional<ShootSession> openShoot(const Uuid& id);
    // Shoots whose snapshot holds script lines; a snapshot that is not JSON is passed over and its shoot
    // is listed and counted as damaged from then on.
    std::set<Uuid> coverageBoardIDs();
    // Reads the whole file and its tables; throws code 11 when the catalog is damaged or foreign. A
    // file of a later version is checked as well, without anything written into it.
    void checkIntegrity();
    struct StoredShoots {
        std::vector<ShootSession> sessions;
        // The shoots that could not be read, as the list shows them.
        std::vector<CatalogShootSummary> damaged;
    };
    // Every stored shoot that can be read, and the ones that cannot.
    StoredShoots sessionsForBackup();
    // Stores all the shoots in one transaction, or none of them. Throws orvane::Error.
    void restoreSessions(const std::vector<ShootSession>& sessions);

    // Every stored shoot, newest first; a shoot whose rows or snapshot do not match their checksums
    // is listed as damaged. Damage SQLite reports while reading throws code 11 naming the file, never
    // a shorter list; another failure throws code 3.
    std::vector<CatalogShootSummary> listShoots();
    // How many stored shoots cannot be read (every one listShoots() lists as damaged); a search cannot
    // vouch for their clips.
    std::size_t damagedShootCount();
    // The sentence for a shoot that cannot be read, naming it and the catalog file.
    std::string damagedShootMessage(const CatalogShootSummary& shoot) const;

    struct ClipSearch {
        // Words to find, each as a word prefix; punctuation separates words and is never syntax.
        std::string query{};
        std::optional<ShotBin> binFilter{};
        bool bestTakesOnly = false;
        // At most this many hits; a negative limit means no limit.
        std::int64_t limit = 500;
    };
    // Clips of every shoot matching every word, best takes first, then newest capture first.
    // Throws as listShoots() does rather than give fewer hits. A clip left out as not as saved belongs
    // to a shoot listed as damaged; when none can account for it (a damaged index, or a full-text index
    // whose data changed or that leads to no clip), the damaged-catalog sentence is thrown and nothing
    // is saved after.
    std::vector<CatalogClipHit> searchClips(const ClipSearch& search);

    // Person id to name for the named people of a shoot (a later unnamed entry removes the name).
    static std::map<Uuid, std::string> peopleNames(const ShootSession& session);
    // The full-text expression for a search text: every word quoted as a prefix, or empty.
    static std::string matchExpression(std::string_view query);

private:
    // The constructor's work once SQLite opened the file: its checks, schema and first check of the rows.
    void openUnlocked();
    void migrate();
    void rebuildIndex();
    void addChecksums();
    // Checks the shoots again when another connection changed the file since the last check: the
    // row, snapshot and clip rows of each shoot whose row a save changed. `everything` checks every
    // shoot again.
    void refreshDamageUnlocked(bool everything = false);
    // The check itself, on `db` in one read transaction; whether every index row shares its clip's
    // rowid and id.
    bool verifyRows(sqlite3* db, bool everything);
    // Its two reads, which may run side by side on connections of their own, and the verdict on both.
    struct ShootScan;
    struct ClipScan;
    void scanShoots(sqlite3* db, ShootScan& scan);
    static void scanClips(sqlite3* db, ClipScan& scan, const std::function<Error(sqlite3*)>& failure);
    bool judgeRows(sqlite3* db, ShootScan& shoots, const ClipScan& clips);
    // The shoots (by id text) with a clip that has no index row, or more than one.
    std::set<std::string> shootsMissingIndexRows(sqlite3* db);
    bool snapshotSound(std::int64_t rowid, std::string_view bytes, const std::optional<std::string>& sha256);
    // The check of only the shoots whose row changed since they were last checked, found through the
    // checksum index; nothing when the file lacks the indexes it needs. Whether every index row shares
    // its clip's rowid and id, as far as it tells.
    std::optional<bool> verifyChangedRows(sqlite3* db);
    static Uuid rowIdentity(std::int64_t rowid);
    // Whether the clip row read from column `first` on (the 25 columns, then its checksum) is as saved.
    static bool clipRowSound(const SqliteStatement& row, int first);
    // Rows a search left out as not as saved, once every shoot was checked again: each must belong to a
    // shoot listed as damaged; otherwise the damage lies in what led the search to them, and the
    // damaged-catalog sentence is thrown.
    void leftOutRowsReportedUnlocked(const std::vector<std::int64_t>& rowids);
    // Whether every index row shares its clip's rowid and id, as every save makes them.
    bool indexAlignedUnlocked();
    // Records that every index row shares its clip's rowid and id as the file stands now.
    void noteAlignedUnlocked();
    std::optional<ShootSession> openShootUnlocked(const Uuid& id);
    // The tables and columns a catalog needs; the file's version, or nothing for a file without tables.
    std::optional<std::int64_t> checkSchemaUnlocked();
    // SQLite's page check and the full-text index's own check, beside the check of the rows when
    // `rowsToo`, each on a connection of its own.
    void checkOnOpenUnlocked(bool rowsToo);
    void judgeCheck(const catalogChecks::Outcome& outcome) const;
    void checkIntegrityUnlocked();
    // Damage found, by a check, a backup, a read or a write: the file is marked, so that nothing is
    // saved into it from now on and closing leaves its write-ahead log unmerged. The damaged-catalog
    // error, to throw.
    Error markDamaged() const;
    // The same, thrown.
    [[noreturn]] void failDamaged() const;
    // A file this session does not write (a later version's, or one found damaged) that had no
    // write-ahead log when opened is left without the empty log and index SQLite made to read it.
    void leaveNoNewLog();
    // A file with more than one name on its drive is opened by none of them: the refusal, naming it and
    // telling which name keeps every save (the one whose log holds saves) and that a copy takes that log,
    // or, while a connection has it open, that it must be closed first.
    [[noreturn]] void refuseOtherNames() const;
    // A save into a file of a later version, or into one found damaged, is refused before it starts.
    void refuseWritesUnlocked() const;
    void exec(const char* script);
    // The connection's last error; damage or an I/O error SQLite reports is the damaged-catalog sentence.
    Error lastError() const { return errorOf(db_.get()); }
    Error errorOf(sqlite3* db) const;
    void saveUnlocked(const ShootSession& session);
    // Before a write: another program's commit since the full-text print was taken is checked first,
    // so that damage it brought is not taken for blocks of this save.
    void checkPrintBeforeWriteUnlocked();
    // Commits this connection's write, the full-text print brought to the blocks it wrote within the
    // same transaction, so that damage after it is never taken for its blocks.
    void commitWithPrintUnlocked();
    void refuseClipsOfOtherShootsUnlocked(const ShootSession& session, const std::string& shootID);
    std::int64_t insertShootRowUnlocked(const ShootSession& session, const std::string& snapshot,
                                        const std::string& snapshotSHA);
    void insertClipRowsUnlocked(const ShootSession& session, const std::string& shootID);
    void deleteClipsForShootUnlocked(const std::string& shootID);

    std::unique_ptr<sqlite3, void (*)(sqlite3*)> db_;
    // Shoots found damaged, by id text, and the file state they were found for.
    std::map<std::string, CatalogShootSummary> damaged_;
    std::optional<std::int64_t> checkedDataVersion_;
    // The row of each shoot (by id text) as the last check found it: a save gives the row another
    // checksum or rowid, so a shoot whose row is unchanged needs no check again.
    struct CheckedShoot {
        std::int64_t rowid = 0;
        std::optional<std::string> rowSHA;
        // Its clip rows as the check counted them, which the row's checksum covers.
        std::optional<std::int64_t> clipRows{};
        bool operator==(const CheckedShoot& other) const { return rowid == other.rowid && rowSHA == other.rowSHA; }
    };
    std::map<std::string, CheckedShoot> checkedShoots_;
    // The file state (data version, changes made here) at which every index row was found to share its
    // clip's rowid and id.
    std::optional<std::pair<std::int64_t, std::int64_t>> alignedAt_;
    // The full-text index's data as last found sound or written (the digests of its record of segments
    // and of all its blocks): checked again whenever another connection changed the file.
    std::unique_ptr<catalogChecks::FullTextPrint> fullTextPrint_;
    // The file state (data version) the print stands for.
    std::optional<std::int64_t> printAt_;
    void checkFullTextPrintUnlocked();
    bool laterVersion_ = false;
    // Set once SQLite reported damage or an I/O error while the catalog was open: nothing is written after.
    mutable std::atomic<bool> fileDamaged_ = false;
    // Snapshots whose bytes matched their checksum (rowid, checksum): read once per catalog.
    std::set<std::pair<std::int64_t, std::string>> soundSnapshots_;
    std::unique_ptr<SerialQueue> queue_;
    std::filesystem::path databaseURL_;
    // The file itself, every link to it followed, found once on opening.
    std::filesystem::path file_;
    // Whether the write-ahead log was there before this catalog opened the file.
    bool logExisted_ = false;
    std::optional<std::string> lostSavesNotice_;
};

}  // namespace orvane
