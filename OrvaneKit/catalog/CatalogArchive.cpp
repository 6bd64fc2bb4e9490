/*
 * Writes a shoot catalog out as a folder of checksummed files and reads such a folder back in.
 * Backup turns every image path of every clip into the SHA-256 of the image's bytes and stores
 * each image once under that name. It then writes one JSON file per shoot and an index of their
 * digests, flushes, and only then gives the staged folder its final name. Restore runs the other
 * way: it checks each shoot file against the index and each image against its name, copies the
 * images into a fresh folder, and hands all shoots to the catalog in one call. FolderRemoval keeps
 * the copied images only if that call succeeds.
 */
#include "catalog/CatalogArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "catalog/ShootCatalog.h"
#include "model/ShootSession.h"
#include "platform/core/DateText.h"
#include "platform/core/Error.h"
#include "platform/core/Json.h"
#include "platform/core/RecordJson.h"
#include "platform/crypto/Sha.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/StagingFile.h"

namespace orvane::CatalogArchive {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view indexName = "Catalog.json";
constexpr const char* restoredReason = "Restored from a catalog backup. Verify the connected rolls.";

std::string sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finishHex();
}

// Removes a folder with everything in it when the scope ends, unless kept.
class FolderRemoval {
public:
    explicit FolderRemoval(fs::path folder) : folder_(std::move(folder)) {}
    // Errors are ignored, since a throw from a destructor during unwinding would end the program.
    ~FolderRemoval() {
        if (keep_) return;
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    FolderRemoval(const FolderRemoval&) = delete;
    FolderRemoval& operator=(const FolderRemoval&) = delete;
    // restore calls this only after the catalog took the shoots, so the images stay only when they
    // are in use.
    void keep() noexcept { keep_ = true; }

private:
    fs::path folder_;
    bool keep_ = false;
};

// A new file with exactly `bytes`; an existing name fails.
void writeNew(const fs::path& path, std::string_view bytes) {
    // O_EXCL makes an existing name fail with EEXIST rather than overwrite it; storeImage tests
    // for the file first, so an image shared by two paths is written once.
    const int fd = FileSystem::openFile(path.string(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw Error::posix(errno, path.string());
    const int written = FileSystem::writeAll(fd, bytes.data(), bytes.size());
    const int closed = FileSystem::closeFile(fd);
    // The writing error is reported ahead of the closing one; both are passed on as errno values.
    if (written != 0 || closed != 0) throw Error::posix(written != 0 ? written : closed, path.string());
}

// Every image reference of a clip in a fixed order; `map` returns the new text, or nothing to drop it.
void mapImageReferences(VideoClip& clip, const std::function<std::optional<std::string>(const std::string&)>& map) {
    // A new list keeps, in order, the references that map returns and drops the rest: [a, b, c]
    // with b gone becomes [a', c'].
    const auto mapList = [&](std::vector<std::string>& list) {
        std::vector<std::string> mapped;
        for (const auto& reference : list)
            if (auto next = map(reference)) mapped.push_back(std::move(*next));
        list = std::move(mapped);
    };
    if (clip.originalThumbnail) clip.originalThumbnail = map(*clip.originalThumbnail);
    if (clip.originalFilmstrip) mapList(*clip.originalFilmstrip);
    if (clip.thumbnailPath) clip.thumbnailPath = map(*clip.thumbnailPath);
    mapList(clip.filmstripPaths);
}

// Hyphens stand in for colons in the UTC time, and six characters of a random UUID keep two
// backups made in the same second apart.
std::string backupFolderName() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%SZ", &utc);
    return "Orvane Backup " + std::string(stamp) + " " + Uuid::random().text().substr(0, 6);
}

std::optional<fs::path> resolved(const fs::path& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return fs::path(buffer);
}

// Reads a file of the backup that must be a regular file lying directly in the backup folder: a
// symbolic link or anything that leads elsewhere is refused.
std::string readBackupFile(const fs::path& folder, const std::string& name) {
    const fs::path file = folder / name;
    struct stat info {};
    // lstat, not stat, so a link is seen as a link and refused instead of followed.
    if (::lstat(file.c_str(), &info) != 0) throw Error::posix(errno, file.string());
    const Error invalid = Error::failure("Invalid backup file: " + name);
    if (!S_ISREG(info.st_mode)) throw invalid;
    const auto realFile = resolved(file);
    const auto realFolder = resolved(folder);
    // The file's real parent must be the folder's real path: a name holding a separator or '..'
    // that reaches a subfolder or leaves the backup is refused, even when it names a regular file.
    if (!realFile || !realFolder || realFile->parent_path() != *realFolder) throw invalid;

    // O_NOFOLLOW refuses a link put in place of the file after the checks above; open reports that
    // as ELOOP.
    const int fd = FileSystem::openFile(file.string(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) throw invalid;
        throw Error::posix(errno, file.string());
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = FileSystem::readSome(fd, buffer, sizeof buffer);
        if (count < 0) {
            const int error = errno;
            FileSystem::closeQuietly(fd);
            throw Error::posix(error, file.string());
        }
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    FileSystem::closeQuietly(fd);
    return bytes;
}

// Exactly 64 hexadecimal digits of either case, the length of a SHA-256 in hex, so an identifier
// taken from a shoot file cannot bring a separator or '..' into a file name.
bool isImageID(std::string_view id) {
    if (id.size() != 64) return false;
    for (const char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

Index readIndex(std::string_view bytes) {
    using namespace Json;
    const Path root{nullptr, "CatalogArchive.Index", {}, 0};
    const Value document = parse(bytes, "CatalogArchive.Index");
    if (!document.is_object()) fail(root, invalidValue, "expected an object");

    Index index;
    const Path versionAt = root.field("CatalogArchive.Index", "version");
    const auto version = document.find("version");
    if (version == document.end() || version->is_null()) fail(versionAt, missingKey, "required key is missing");
    index.version = readInt(*version, versionAt);
    if (index.version != 1) return index;

    const Path shootsAt = root.field("CatalogArchive.Index", "shoots");
    const auto shoots = document.find("shoots");
    if (shoots == document.end() || shoots->is_null()) fail(shootsAt, missingKey, "required key is missing");
    if (!shoots->is_object()) fail(shootsAt, invalidValue, "expected an object");
    for (const auto& [key, digest] : shoots->items()) {
        const auto id = Uuid::parse(key);
        if (!id) fail(shootsAt, invalidValue, "expected a UUID key, not " + Json::quoted(key));
        const std::string& text = readString(digest, shootsAt);
        // Two keys that parse to the same UUID fail, instead of one silently replacing the other.
        if (!index.shoots.emplace(*id, text).second) fail(shootsAt, invalidValue, "shoot " + id->text() + " is listed twice");
    }
    return index;
}

std::string writeIndex(const Index& index) {
    Json::Value shoots = Json::Value::object();
    for (const auto& [id, digest] : index.shoots) shoots[id.text()] = digest;
    Json::Value document = Json::Value::object();
    document["version"] = index.version;
    document["shoots"] = std::move(shoots);
    return Json::dump(document);
}

namespace {

// The system's text alone ("No such file or directory", "Not a directory") would not say which folder
// was chosen, nor what was expected there.
void requireFolder(const fs::path& folder, const std::string& what) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        const Error system = Error::posix(errno, folder.string());
        // Keeps the domain, code and errno of the system's error and replaces only its message.
        throw Error(system.domain(), system.code(),
                    what + " “" + folder.string() + "” cannot be opened: " + system.message() + ".", folder.string(),
                    system.errnum());
    }
    if (!S_ISDIR(info.st_mode))
        throw Error("Orvane.POSIX", ENOTDIR,
                    what + " “" + folder.string() + "” is a file, not a folder. Choose a folder.", folder.string(),
                    ENOTDIR);
}

// The backup's index, which every backup holds: a folder without it is not a backup (or not all of one).
std::string readIndexFile(const fs::path& folder) {
    try {
        return readBackupFile(folder, std::string(indexName));
    } catch (const Error& error) {
        // Only a missing index gets the longer message; a link or a non-regular index stays
        // "Invalid backup file", and other errors pass on unchanged.
        if (error.errnum() != ENOENT) throw;
        throw Error(error.domain(), error.code(),
                    "The catalog backup folder “" + folder.string() + "” holds no “" + std::string(indexName) +
                        "”, which every catalog backup holds. Choose the folder of a catalog backup (“Orvane "
                        "Backup …”).",
                    (folder / std::string(indexName)).string(), error.errnum());
    }
}

}  // namespace

BackupResult backup(ShootCatalog& catalog, const fs::path& into) {
    // A damaged catalog would give a backup that looks whole and is not.
    catalog.checkIntegrity();
    requireFolder(into, "The folder chosen for the catalog backup");
    // The final name carries the time the backup is complete; the staging name only needs the folder.
    FileSystem::StagingFile staging(into / "Orvane Backup", {.kind = FileSystem::StagingFile::Kind::folder});
    // The staging object gives only the name: the folder is made here, and mkdir fails rather than
    // reuse one that exists.
    if (::mkdir(staging.path().c_str(), 0755) != 0) throw Error::posix(errno, staging.path().string());

    Index index;
    std::map<std::string, std::string> imageIDs;  // source path -> image id
    // Distinct paths found missing. They are not cached in imageIDs, so the same missing path is
    // checked again at each reference but counted once.
    std::set<std::string> missing;

    const auto storeImage = [&](const std::string& path) -> std::optional<std::string> {
        if (const auto known = imageIDs.find(path); known != imageIDs.end()) return known->second;
        std::error_code error;
        // exists also returns false when it cannot tell, so a path that cannot be examined counts
        // as missing too.
        if (!fs::exists(path, error)) {
            missing.insert(path);
            return std::nullopt;
        }
        const std::string bytes = FileSystem::readContents(path);
        const std::string id = sha256Hex(bytes);
        const fs::path target = staging.path() / (id + ".jpg");
        // Equal images from different paths are stored once: the first copy stays.
        if (!fs::exists(target, error)) writeNew(target, bytes);
        imageIDs.emplace(path, id);
        return id;
    };

    // The damaged shoots are reported only after the commit below, so every readable shoot is
    // saved first.
    auto stored = catalog.sessionsForBackup();
    for (ShootSession& session : stored.sessions) {
        // Rewritten before encoding, so the shoot file names image ids inside the backup instead
        // of paths on the drives; a missing image is dropped from its clip.
        for (auto& clip : session.clips) mapImageReferences(clip, storeImage);
        const std::string bytes = Json::encode(session);
        writeNew(staging.path() / (session.id.text() + ".json"), bytes);
        // The digest of exactly the bytes written; restore recomputes it over the file it reads.
        index.shoots[session.id] = sha256Hex(bytes);
    }
    writeNew(staging.path() / std::string(indexName), writeIndex(index));

    // One flush of the whole file system before the folder takes its final name.
    if (const int fd = FileSystem::openFile(staging.path().string(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        const int synced = ::syncfs(fd);
        const int error = errno;
        FileSystem::closeQuietly(fd);
        if (synced != 0) throw Error::posix(error, staging.path().string());
    }

    const fs::path finalFolder = into / backupFolderName();
    if (const int error = staging.commit(finalFolder, FileSystem::Existing::fail); error != 0)
        throw Error::posix(error, finalFolder.string());
    if (!stored.damaged.empty()) {
        // Every shoot that could be read is in the backup; the ones that could not are named, and the
        // backup is still a failure, since it does not hold the whole catalog.
        std::string names;
        for (std::size_t i = 0; i < stored.damaged.size(); ++i) {
            const auto& shoot = stored.damaged[i];
            if (i > 0) names += ", ";
            names += "“" + shoot.name + "” of " + DateText::mediumDateShortTime(shoot.createdAt);
        }
        const std::size_t count = stored.damaged.size();
        throw Error(std::string(ShootCatalog::errorDomain), ShootCatalog::damagedShoot,
                    "The catalog backup “" + finalFolder.string() + "” lacks " + std::to_string(count) +
                        (count == 1 ? " shoot" : " shoots") + " that could not be read from the catalog file “" +
                        catalog.databaseURL().string() + "”: " + names +
                        ". Every other shoot was saved. Restore the missing shoots from an earlier catalog backup.",
                    finalFolder.string());
    }
    // missing counts distinct paths, not references: one absent image used by three clips counts
    // 1.
    return BackupResult{.url = finalFolder, .missing = static_cast<std::int64_t>(missing.size())};
}

std::int64_t restore(const fs::path& backupFolder, ShootCatalog& catalog, const fs::path& thumbnails) {
    requireFolder(backupFolder, "The catalog backup folder");
    const Index index = readIndex(readIndexFile(backupFolder));
    if (index.version != 1) throw Error::failure("Unsupported catalog backup version.");

    // A random name per restore, so two restores of one backup never share image files.
    const fs::path imageFolder = thumbnails / ("Restore-" + Uuid::random().text());
    {
        std::error_code error;
        fs::create_directories(imageFolder, error);
        if (error) throw Error::posix(error.value(), imageFolder.string());
    }
    // From here on, any throw, including one from restoreSessions, removes the folder with every
    // image copied so far.
    FolderRemoval removeImages(imageFolder);

    const auto restoreImage = [&](const std::string& id) -> std::optional<std::string> {
        if (!isImageID(id)) throw Error::failure("Invalid thumbnail identifier.");
        const std::string name = id + ".jpg";
        const fs::path target = imageFolder / name;
        std::error_code error;
        // An image used by several clips is read and checked once; later references reuse the
        // copy.
        if (fs::exists(target, error)) return target.string();
        const std::string bytes = readBackupFile(backupFolder, name);
        // The file name is the image's digest, so bytes that changed show up as a mismatch here.
        if (sha256Hex(bytes) != id) throw Error::failure("Damaged thumbnail: " + name);
        writeNew(target, bytes);
        return target.string();
    };

    // Shared across all shoots, so a clip id that appears in two shoots is refused, not only one
    // repeated within a shoot.
    std::set<Uuid> seenClips;
    std::vector<ShootSession> sessions;
    // Only shoots listed in the index are read, in Uuid order; any other shoot file in the folder
    // is ignored.
    for (const auto& [id, digest] : index.shoots) {
        const std::string bytes = readBackupFile(backupFolder, id.text() + ".json");
        if (sha256Hex(bytes) != digest) throw Error::failure("Damaged shoot snapshot: " + id.text());
        ShootSession session = Json::decode<ShootSession>(bytes);
        // A file whose content names a different shoot than its file name is refused.
        if (session.id != id) throw Error::failure("Duplicate or invalid identifiers in backup.");
        for (const auto& clip : session.clips)
            if (!seenClips.insert(clip.id).second) throw Error::failure("Duplicate or invalid identifiers in backup.");
        for (auto& clip : session.clips) mapImageReferences(clip, restoreImage);

        session.safeToFormatVerified = false;
        if (session.cardVerifications)
            for (auto& card : *session.cardVerifications) {
                card.safe = false;
                card.reason = restoredReason;
            }
        for (auto& clip : session.clips) {
            clip.primaryVerified = false;
            clip.backupVerified = false;
        }
        sessions.push_back(std::move(session));
    }

    // Reached only after every shoot and image has passed its checks; keep() follows, so the
    // images stay only if the catalog took the shoots.
    catalog.restoreSessions(sessions);
    removeImages.keep();
    return static_cast<std::int64_t>(sessions.size());
}

}  // namespace orvane::CatalogArchive
