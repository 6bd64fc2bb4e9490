// A disk that fails the writes SQLite makes to the catalog's write-ahead log: the failure is the
// catalog's damage, declared once, and nothing is tried in the file after.
#include <sqlite3.h>

#include <atomic>
#include <cstddef>

#include <gtest/gtest.h>

#include "catalog/CatalogFixtures.h"
#include "catalog/ShootCatalog.h"
#include "support/ThrownError.h"

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// SQLite's default file layer, made the default under another name while it lives, with the writes
// to every write-ahead log failing as a failing disk's would while `failing` is set.
class FailingDisk {
public:
    std::atomic<bool> failing = false;
    std::atomic<int> logWritesTried = 0;

    // Copies the default layer's whole table, so every entry but the name, file size, app data and
    // open still goes straight to the default layer's functions. Registering with 1 makes this
    // layer the default, so every connection opened while it lives goes through it without naming
    // it.
    FailingDisk() : base_(sqlite3_vfs_find(nullptr)) {
        vfs_ = *base_;
        vfs_.zName = "orvane-failing-disk";
        // SQLite allocates this many bytes per open file: the wrapper first, then room for the
        // default layer's own file.
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &FailingDisk::open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    // Puts the default layer back as default, so later tests open files through it again; the test
    // declares the disk before its catalogs so they close first.
    ~FailingDisk() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(base_, 1);
    }
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

private:
    // The file as SQLite holds it, the default layer's own file after it.
    struct File {
        // The SQLite handle comes first, so the pointer SQLite passes in is also the pointer to
        // this wrapper.
        sqlite3_file file;
        FailingDisk* disk;
        bool isLog;
        // Marks where the default layer's file starts, aligned for any type; the room past it
        // comes from the size added to szOsFile.
        alignas(std::max_align_t) unsigned char padding[1];
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(padding); }
    };
    static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real(); }

    // Records the owning disk and whether SQLite opened the file as a write-ahead log, then lets
    // the default layer open its file in the room after the wrapper. The wrapper gets the
    // forwarding table only if the default layer set one, so SQLite does not call close on a file
    // that never opened.
    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        auto* disk = static_cast<FailingDisk*>(vfs->pAppData);
        auto* own = reinterpret_cast<File*>(file);
        own->disk = disk;
        own->isLog = (flags & SQLITE_OPEN_WAL) != 0;
        const int status = disk->base_->xOpen(disk->base_, name, own->real(), flags, outFlags);
        own->file.pMethods = own->real()->pMethods ? &methods : nullptr;
        return status;
    }
    // Refuses only writes to log files, and only while failing is set; the main file and every
    // other call reach the default layer unchanged.
    static int write(sqlite3_file* file, const void* bytes, int size, sqlite3_int64 offset) {
        auto* own = reinterpret_cast<File*>(file);
        if (own->isLog && own->disk->failing) {
            ++own->disk->logWritesTried;
            return SQLITE_IOERR_WRITE;
        }
        return own->real()->pMethods->xWrite(own->real(), bytes, size, offset);
    }

    // Version 3 entries in the order of sqlite3_io_methods; the shared-memory entries are what
    // write-ahead logging uses. Each one but write hands the call to the default layer's file.
    static constexpr sqlite3_io_methods methods = {
        3,
        [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
        [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); },
        &FailingDisk::write,
        [](sqlite3_file* f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); },
        [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* n) { return real(f)->pMethods->xFileSize(real(f), n); },
        [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
        [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
        [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
        [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
        [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
        [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
            return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); },
        [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
        [](sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); },
        [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) { return real(f)->pMethods->xFetch(real(f), o, n, out); },
        [](sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); },
    };

    // The layer that was the default at construction, made the default again by the destructor.
    sqlite3_vfs* base_;
    // Registered by address, with pAppData pointing back to this object, which is why copying is
    // deleted.
    sqlite3_vfs vfs_{};
};

// The exact message the catalog's damaged error must carry for this file.
std::string damagedSentence(const fs::path& file) {
    return "The catalog file “" + file.string() +
           "” is damaged or is not an Orvane catalog; it was left as it is. Move it aside or restore a catalog backup.";
}

}  // namespace

// The log's write fails at the commit of a save, of a restore, or of the schema of a new catalog: the
// damaged-catalog sentence, every save after refused without a write tried, and the file and its log
// as the failure left them.
TEST(CatalogFailingDisk, AFailedCommitMarksTheCatalogDamaged) {
    // Each pass gets its own folder and disk, so the first pass's damaged catalog does not carry
    // into the second.
    for (const char* step : {"a save", "a restore"}) {
        SCOPED_TRACE(step);
        TempFolder folder;
        const fs::path file = folder / "Catalog.sqlite";
        FailingDisk disk;
        const ShootSession first = catalogShoot("Day 1", {catalogClip("A1_C001.mov")});
        std::string bytes, log;
        {
            ShootCatalog catalog(file);
            // This save commits before failing is set, so the file holds a shoot that the failure
            // must leave as it is.
            catalog.save(first);
            disk.failing = true;
            const ShootSession second = catalogShoot("Day 2", {catalogClip("A2_C001.mov")});
            const Error error = thrownError([&] {
                if (std::string_view(step) == "a save")
                    catalog.save(second);
                else
                    catalog.restoreSessions({second});
            });
            EXPECT_EQ(error.code(), ShootCatalog::damaged);
            EXPECT_EQ(error.message(), damagedSentence(file));
            // Without a tried log write the error came from somewhere other than this disk, and
            // the later count check would prove nothing.
            ASSERT_GT(disk.logWritesTried, 0);
            const int tried = disk.logWritesTried;
            // The disk works again from here, so the damaged code below comes from the catalog's
            // own state; an unchanged count shows no write reached the log.
            disk.failing = false;
            // Taken while the catalog is still open and compared after it closes, so closing must
            // change neither the file nor its log.
            bytes = fileBytes(file);
            log = fileBytes(file.string() + "-wal");
            EXPECT_EQ(thrownError([&] { catalog.save(first); }).code(), ShootCatalog::damaged);
            EXPECT_EQ(thrownError([&] { catalog.restoreSessions({first}); }).code(), ShootCatalog::damaged);
            EXPECT_EQ(disk.logWritesTried, tried);
        }
        EXPECT_TRUE(fileBytes(file) == bytes);
        EXPECT_TRUE(fileBytes(file.string() + "-wal") == log);
    }
    // The failure comes before the first commit: the constructor's schema commit of a new file
    // fails and the constructor throws.
    TempFolder folder;
    const fs::path file = folder / "Catalog.sqlite";
    FailingDisk disk;
    disk.failing = true;
    const Error error = thrownError([&] { ShootCatalog catalog(file); });
    EXPECT_EQ(error.code(), ShootCatalog::damaged) << error.message();
    EXPECT_GT(disk.logWritesTried, 0);
}
