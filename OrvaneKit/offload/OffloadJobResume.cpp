// The journal's work during and after a run: rolls, checksum records, resuming a file, finishing,
// and finding interrupted journals again.

#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"
#include "offload/XXHash64.h"
#include "platform/core/RecordJson.h"
#include "platform/core/Unicode.h"
#include "platform/core/Utf8.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t hashChunkSize = 4194304;
// Markers hold "card-<n>" and checksum records 64 characters; anything much longer is not ours.
constexpr std::size_t smallFileLimit = 4096;
// A job record lists a handful of folders; a huge file in the storage folder is not a job.
constexpr std::size_t jobRecordLimit = 16 * 1024 * 1024;

fs::path folderOf(const Url& url) {
    const auto path = url.path();
    if (!path) throw OffloadErrors::fileReadInvalidFileName(url.text);
    return *path;
}

// True when something, even a dangling link, has this name. Other failures than a missing item throw.
bool itemExists(const fs::path& path) {
    std::error_code failure;
    const fs::file_status status = fs::symlink_status(path, failure);
    if (status.type() == fs::file_type::not_found) return false;
    if (failure) throw Error::posix(failure.value(), path.string());
    return true;
}

// The marker's text; a marker that is not UTF-8 cannot be read as text.
std::string readMarker(const fs::path& marker) {
    const auto text = FileSystem::readSmallContents(marker, smallFileLimit);
    if (!text) return std::string(smallFileLimit + 1, '?');  // too long to be any card's name
    if (!Utf8::isValid(*text)) throw OffloadErrors::fileReadInapplicableStringEncoding(marker.string());
    return *text;
}

bool sameLetters(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); }))
        return true;
    // Case-insensitive volumes (exFAT) fold beyond ASCII.
    return Unicode::localizedCaseInsensitiveCompare(a, b) == 0;
}

std::vector<OffloadJob::Item> itemsOf(const std::vector<OffloadEngine::CardEntry>& entries) {
    std::vector<OffloadJob::Item> items;
    items.reserve(entries.size());
    for (const auto& e : entries) items.push_back({.path = e.relativePath, .size = e.size, .date = e.modifiedDate});
    return items;
}

// Byte for byte and exact numbers: a path that changed only in its Unicode form is another file here.
bool sameInventory(const std::vector<OffloadJob::Item>& a, const std::vector<OffloadJob::Item>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const OffloadJob::Item& x, const OffloadJob::Item& y) {
        return x.path == y.path && x.size == y.size && x.date.secondsSince2001 == y.date.secondsSince2001;
    });
}

bool startsWithFolder(const fs::path& path, const fs::path& folder) {
    std::string prefix = folder.string();
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return path.string().starts_with(prefix);
}

// A roll folder read from a journal must lie below the destination it was made on.
bool liesBelow(const Url& roll, const std::optional<Url>& destination) {
    if (!destination) return false;
    const auto rollPath = roll.path();
    const auto destinationPath = destination->path();
    if (!rollPath || !destinationPath) return false;
    std::error_code failure;
    const fs::path resolvedRoll = fs::weakly_canonical(*rollPath, failure);
    if (failure) return false;
    const fs::path resolvedDestination = fs::weakly_canonical(*destinationPath, failure);
    if (failure) return false;
    return startsWithFolder(resolvedRoll, resolvedDestination);
}

fs::path resolvedFolder(const fs::path& folder) {
    std::error_code failure;
    fs::path resolved = fs::canonical(folder, failure);
    if (failure) throw Error::posix(failure.value(), folder.string());
    return resolved;
}

fs::path resolvedPath(const fs::path& path) {
    std::error_code failure;
    fs::path resolved = fs::weakly_canonical(path, failure);
    if (failure) throw Error::posix(failure.value(), path.string());
    return resolved.lexically_normal();
}

void removeStale(const fs::path& file) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw OffloadErrors::posix(errno);
}

// Compares an existing checksum record with the source's, or writes it flushed.
void keepChecksum(const fs::path& record, bool exists, const std::string& sha256, const std::string& relativePath) {
    if (exists) {
        const auto stored = FileSystem::readSmallContents(record, smallFileLimit);
        if (!stored || *stored != sha256) throw OffloadJob::failure("Source contents changed for " + relativePath + ".");
        return;
    }
    FileSystem::writeAtomically(record, sha256);
}

fs::path checksumRecordOf(const OffloadJob& job, const Url& source, std::int64_t index) {
    return job.cardDirectory(source) / (std::to_string(index) + ".sha256");
}

struct RollCopy {
    const OffloadEngine::CardEntry& entry;
    std::int64_t index;
    const XXHash64::FileHashes& source;
    const std::string& stageName;
    const std::function<bool()>& cancelled;
};

// Leaves one roll folder's copy of the file proven or replaced in one step by a verified copy.
void settleCopy(const fs::path& roll, const RollCopy& file) {
    const std::string& relativePath = file.entry.relativePath;
    const fs::path destination = roll / relativePath;
    const fs::path resolvedRoll = resolvedFolder(roll);
    if (!startsWithFolder(resolvedPath(destination), resolvedRoll))
        throw OffloadJob::failure("File resolves outside the reserved roll: " + relativePath + ".");
    const fs::path staging = roll / file.stageName;
    if (resolvedPath(staging) != (resolvedRoll / file.stageName).lexically_normal())
        throw OffloadJob::failure("The job staging folder was replaced.");

    const std::string number = std::to_string(file.index);
    const std::string partialName = number + ".partial";
    const std::string replacementName = number + ".replacement";
    removeStale(staging / partialName);
    removeStale(staging / replacementName);

    if (itemExists(destination)) {
        const auto copy = XXHash64::hashFileBypassingCache(destination, hashChunkSize, file.cancelled);
        if (copy.sha256 == file.source.sha256 && copy.byteCount == file.source.byteCount) return;
    }

    std::error_code failure;
    fs::create_directories(destination.parent_path(), failure);
    if (failure) throw Error::posix(failure.value(), destination.parent_path().string());

    struct RemoveReplacement {
        fs::path path;
        ~RemoveReplacement() { (void)::unlink(path.c_str()); }
    } removeReplacement{staging / replacementName};

    OffloadEngine::CardEntry replacement = file.entry;
    replacement.relativePath = replacementName;
    const auto made = OffloadEngine::copyAndVerifyFile({
        .entry = replacement,
        .primaryRoot = staging,
        .backupRoot = std::nullopt,
        .verifyReadBack = true,
        .chunkSize = hashChunkSize,
        .stagingPath = partialName,
        .isCancelled = file.cancelled,
    });
    if (made.sha256 != file.source.sha256)
        throw OffloadJob::failure("Source changed during repair of " + relativePath + ".");
    if (::rename(removeReplacement.path.c_str(), destination.c_str()) != 0) throw OffloadErrors::posix(errno);
    const std::string folder = destination.parent_path().string();
    if (const int error = FileSystem::flushFolder(folder)) throw OffloadErrors::posixAt(error, folder);
}

}  // namespace

std::optional<OffloadJob::Roll> OffloadJob::existingRoll(const Url& source,
                                                         const std::vector<OffloadEngine::CardEntry>& entries) const {
    const fs::path folder = cardDirectory(source);
    const fs::path record = folder / "roll.json";
    if (!itemExists(record)) return std::nullopt;
    Roll roll = Json::decode<Roll>(FileSystem::readContents(record));
    if (!sameInventory(itemsOf(entries), roll.inventory))
        throw failure("The source inventory changed. Start a new offload to preserve the previous roll.");

    const std::string cardName = folder.filename().string();
    const auto check = [&](const Url& rollFolder, const std::optional<Url>& destination) {
        const fs::path path = folderOf(rollFolder);
        const auto foreign = [&] { return failure("The reserved roll at " + path.string() + " does not belong to this job."); };
        // The record is outside text: its folders must be rolls on this job's own destinations.
        if (!liesBelow(rollFolder, destination)) throw foreign();
        if (readMarker(path / markerName()) != cardName) throw foreign();
    };
    check(roll.primary, primary);
    if (roll.backup) check(*roll.backup, backup);
    return roll;
}

void OffloadJob::recordRoll(const RecordRollParams& params) const {
    const fs::path folder = cardDirectory(params.source);
    FileSystem::createFoldersDurably(folder);

    const std::string marker = markerName();
    const std::string stage = stageName();
    for (const auto& entry : params.entries) {
        std::string_view path = entry.relativePath;
        while (path.starts_with('/')) path.remove_prefix(1);
        const std::string_view top = path.substr(0, path.find('/'));
        if (sameLetters(top, marker) || sameLetters(top, stage)) throw failure("Source contains a reserved job filename.");
    }

    const std::string cardName = folder.filename().string();
    const auto prepare = [&](const Url& rollFolder) {
        const fs::path path = folderOf(rollFolder);
        const fs::path staging = path / stage;
        if (::mkdir(staging.c_str(), 0755) != 0) throw Error::posix(errno, staging.string());
        FileSystem::writeNewFile(path / marker, cardName);
    };
    prepare(params.primary);
    if (params.backup) prepare(*params.backup);

    const Roll roll{.primary = params.primary, .backup = params.backup, .inventory = itemsOf(params.entries)};
    FileSystem::writeAtomically(folder / "roll.json", Json::encode(roll));
}

std::function<void(const std::string&)> OffloadJob::checksumRecorder(const Url& source, std::int64_t index,
                                                                     std::string relativePath) const {
    return [job = *this, source, index, relativePath = std::move(relativePath)](const std::string& sha256) {
        const fs::path record = checksumRecordOf(job, source, index);
        keepChecksum(record, itemExists(record), sha256, relativePath);
    };
}

OffloadEngine::CopiedFileRecord OffloadJob::resumeFile(const ResumeFileParams& params) const {
    const OffloadEngine::CardEntry& entry = params.entry;
    const std::string& relativePath = entry.relativePath;
    const auto source = XXHash64::hashFileBypassingCache(entry.sourceURL, hashChunkSize, params.cancelled);
    if (source.byteCount != entry.size) throw failure("Source size changed for " + relativePath + ".");

    std::vector<fs::path> rolls{folderOf(params.primary)};
    if (params.backup) rolls.push_back(folderOf(*params.backup));

    const fs::path record = checksumRecordOf(*this, params.source, params.index);
    const bool recorded = itemExists(record);
    if (!recorded) {
        // A copy made before any checksum was recorded cannot be proven against the source it came from.
        for (const auto& roll : rolls) {
            if (itemExists(roll / relativePath))
                throw failure("The journal lacks a source checksum for existing file " + relativePath +
                              ". Start a new offload.");
        }
    }
    keepChecksum(record, recorded, source.sha256, relativePath);

    const std::string stage = stageName();
    const RollCopy file{.entry = entry, .index = params.index, .source = source, .stageName = stage,
                        .cancelled = params.cancelled};
    for (const auto& roll : rolls) settleCopy(roll, file);

    if (params.progress) params.progress(source.byteCount);
    return {
        .entry = entry,
        .primaryURL = rolls[0] / relativePath,
        .backupURL = params.backup ? std::optional(rolls[1] / relativePath) : std::nullopt,
        .xxh64 = source.xxh64,
        .sha256 = source.sha256,
        .primaryVerified = true,
        .backupVerified = params.backup.has_value(),
        .copyThroughputMBps = 0,
    };
}

void OffloadJob::finish() const {
    struct Kept {
        std::string cardName;
        Roll roll;
    };
    std::vector<Kept> kept;
    for (const Url& card : cards) {
        const fs::path folder = cardDirectory(card);
        kept.push_back({folder.filename().string(), Json::decode<Roll>(FileSystem::readContents(folder / "roll.json"))});
    }

    const fs::path job = jobDirectory();
    std::error_code failure;
    fs::remove_all(job, failure);
    if (failure) throw Error::posix(failure.value(), job.string());
    (void)FileSystem::flushFolder(job.parent_path().string());

    const std::string marker = markerName();
    const std::string stage = stageName();
    const auto clear = [&](const Url& rollFolder, const std::optional<Url>& destination, const std::string& cardName) {
        // Only a roll on this job's destination that still carries this card's marker is ours to tidy.
        if (!liesBelow(rollFolder, destination)) return;
        const fs::path path = *rollFolder.path();
        try {
            if (readMarker(path / marker) != cardName) return;
        } catch (const std::exception&) {
            return;
        }
        (void)::rmdir((path / stage).c_str());
        (void)::unlink((path / marker).c_str());
    };
    for (const auto& [cardName, roll] : kept) {
        clear(roll.primary, primary, cardName);
        if (roll.backup) clear(*roll.backup, backup, cardName);
    }
}

std::vector<OffloadJob> OffloadJob::pending(const Url& storage) {
    std::vector<OffloadJob> jobs;
    const auto folder = storage.path();
    if (!folder) return jobs;
    std::error_code failure;
    for (fs::directory_iterator it(*folder, failure), end; !failure && it != end; it.increment(failure)) {
        try {
            // A link in the storage folder would lead the journal's removal and writes elsewhere.
            std::error_code statusFailure;
            if (!fs::is_directory(it->symlink_status(statusFailure)) || statusFailure) continue;
            const fs::path entry = it->path();
            const auto text = FileSystem::readSmallContents(entry / "job.json", jobRecordLimit);
            if (!text) continue;
            OffloadJob job = Json::decode<OffloadJob>(*text);
            const auto recordedStorage = job.storage.path();
            if (!recordedStorage) continue;
            // A journal moved or copied elsewhere, or renamed, is not offered.
            if ((fs::path(*recordedStorage) / job.id.text()).lexically_normal() != entry.lexically_normal()) continue;
            jobs.push_back(std::move(job));
        } catch (const std::exception&) {
            continue;
        }
    }
    std::stable_sort(jobs.begin(), jobs.end(), [](const OffloadJob& a, const OffloadJob& b) {
        return Unicode::localizedStandardCompare(a.name, b.name) < 0;
    });
    return jobs;
}

}  // namespace orvane
