#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/core/Uuid.h"

namespace orvane {

class ShootCatalog;

// Catalog backups: a self-contained folder "Orvane Backup <time> <code>" holding "Catalog.json" (the
// index with a SHA-256 per shoot file), one JSON file per shoot and every image the shoots refer to,
// stored once under its SHA-256. Restore checks every file before it writes anything.
namespace CatalogArchive {

// "Catalog.json": {"version":1,"shoots":{"<shoot id>":"<sha-256 of the shoot file>",...}}.
struct Index {
    std::int64_t version = 1;
    std::map<Uuid, std::string> shoots{};

    friend bool operator==(const Index&, const Index&) = default;
};

// Throws orvane::Error (domain "Orvane.JSON") for anything but an index. The shoots of a version
// other than 1 are not read: that version is refused as a whole by restore.
Index readIndex(std::string_view bytes);
std::string writeIndex(const Index& index);

struct BackupResult {
    std::filesystem::path url;
    // Distinct image paths that no longer existed; they are left out of the backup.
    std::int64_t missing = 0;
};

// Writes every stored shoot and its images into a new folder inside `into`, which must exist. The folder
// appears only once complete. Throws orvane::Error; when some shoots cannot be read, after writing every
// other one: code 12 of "Orvane.Catalog", naming the folder, the catalog file and the missing shoots.
BackupResult backup(ShootCatalog& catalog, const std::filesystem::path& into);

// Reads a backup folder back into `catalog`, its images into a new "Restore-" folder inside
// `thumbnails`. Restored shoots claim no verified copy and no card safe to format. Returns the
// number of shoots written. On any failure the catalog is unchanged and the new folder removed.
std::int64_t restore(const std::filesystem::path& backupFolder, ShootCatalog& catalog,
                     const std::filesystem::path& thumbnails);

}  // namespace CatalogArchive

}  // namespace orvane
