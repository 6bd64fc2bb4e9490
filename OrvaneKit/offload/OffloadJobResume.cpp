// The journal's work during and after a run: rolls, checksum records, resuming a file, finishing,
// and finding interrupted journals again.

#include "platform/core/AsciiText.h"
#include "offload/ASCMHLWriter.h"
#include "offload/ByteSizes.h"
#include "offload/FileHashes.h"
#include "offload/HeldFolder.h"
#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"
#include "offload/RollHistory.h"
#include "platform/core/Lowercase.h"
#include "platform/core/RecordJson.h"
#include "platform/core/Unicode.h"
#include "platform/core/Utf8.h"
#include "platform/crypto/Sha.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/PathContainment.h"
#include "platform/fs/RemoveTree.h"
#include "platform/fs/StoredFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t hashChunkSize = OffloadEngine::chunkBytes;
// Markers hold "card-<n>" and checksum records 64 characters; anything much longer is not ours.
constexpr std::size_t smallFileLimit = 4096;
// Checksum records: "<i>.sha256" holds file i's 64 characters; "<first>-<last>.sha256", shared by
// files copied together, one line of them per file in card order.
constexpr std::string_view checksumExtension = ".sha256";
constexpr std::size_t checksumLine = 65;
constexpr std::size_t sharedRecordLimit = OffloadEngine::mebibyte;
// A job record lists a handful of folders; a huge file in the storage folder is not a job.
constexpr std::size_t jobRecordLimit = 16 * OffloadEngine::mebibyte;
// A roll record holds one line of about a hundred bytes per card file.
constexpr std::size_t rollRecordLimit = 256 * OffloadEngine::mebibyte;

using FileSystem::itemExists;

// The marker's text; a marker that is not UTF-8 cannot be read as text.
std::string readMarker(const fs::path& marker) {
    std::string text = FileSystem::readStoredFile(marker, smallFileLimit);
    if (!Utf8::isValid(text)) throw OffloadErrors::fileReadInapplicableStringEncoding(marker.string());
    return text;
}

bool sameLetters(std::string_view a, std::string_view b) {
    if (Ascii::equalIgnoringCase(a, b)) return true;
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

// A storage folder as its file URL named it: absolute, without a trailing slash.
fs::path storedForm(const fs::path& folder) {
    std::error_code ignored;
    std::string text = (folder.is_absolute() ? folder : fs::absolute(folder, ignored)).string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// A roll folder read from a journal must lie below the destination it was made on.
bool liesBelow(const fs::path& roll, const std::optional<fs::path>& destination) {
    if (!destination) return false;
    try {
        return FileSystem::isWithin(FileSystem::resolved(roll), FileSystem::resolved(*destination));
    } catch (const Error&) {
        return false;
    }
}

// The first level of `relative` below `base` that is not a real folder: gone (`errnum` ENOENT),
// beyond reach (another errno), or there as something else, a link or a file (`errnum` 0, `info`
// what stands there); nothing when every level is a real folder. Looked at through `at` when it is
// a held folder's descriptor (then `base` is not used), or by path.
struct OnTheWay {
    fs::path level;  // relative to `base`
    int errnum = 0;
    struct stat info {};
};
std::optional<OnTheWay> firstLevelAmiss(int at, const fs::path& base, const fs::path& relative) {
    fs::path level;
    for (const fs::path& part : relative) {
        if (part.empty() || part == ".") continue;
        level /= part;
        OnTheWay found{.level = level};
        const fs::path probe = at == AT_FDCWD ? base / level : level;
        if (::fstatat(at, probe.c_str(), &found.info, AT_SYMLINK_NOFOLLOW) != 0) {
            found.errnum = errno;
            return found;
        }
        if (!S_ISDIR(found.info.st_mode)) return found;
    }
    return std::nullopt;
}

// The first level on the way that is there but is no real folder (a link, a file); nothing when
// every level is a folder or the way ends where nothing is.
std::optional<OnTheWay> firstNonFolder(int at, const fs::path& base, const fs::path& relative) {
    auto found = firstLevelAmiss(at, base, relative);
    if (found && found->errnum != 0) return std::nullopt;
    return found;
}

// Where the levels of `folder` that `proven` does not share begin (both relative, "/" between
// levels): a level is shared only whole. The size of `folder` when every level is shared.
std::size_t unsharedFrom(std::string_view folder, std::string_view proven) {
    const std::size_t common = static_cast<std::size_t>(
        std::mismatch(folder.begin(), folder.end(), proven.begin(), proven.end()).first - folder.begin());
    const auto endsLevel = [](std::string_view path, std::size_t at) { return at == path.size() || path[at] == '/'; };
    if (endsLevel(folder, common) && endsLevel(proven, common))
        return common == folder.size() ? common : common + 1;
    const std::size_t slash = common == 0 ? std::string_view::npos : folder.rfind('/', common - 1);
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// The first level of `folder` (relative to the open folder `at`) from byte `from` on that is there
// but is no real folder: how far it reaches, with what stands there. Nothing when every level is a
// folder or the way ends where nothing is. Each level found a real folder is appended to `proven`
// as a view into `folder`, which outlives the judgement. `probe` is the caller's room to name a
// level to the system, reused so that a level costs no allocation: it is asked once per folder of
// a card that may hold hundreds of thousands of files.
std::optional<std::pair<std::size_t, struct stat>> firstNonFolderFrom(int at, std::string_view folder, std::size_t from,
                                                                      std::string& probe,
                                                                      std::vector<std::string_view>& proven) {
    probe.assign(folder);
    for (std::size_t begin = from; begin < probe.size();) {
        const std::size_t end = std::min(probe.find('/', begin), probe.size());
        struct stat info {};
        const char next = probe[end];
        probe[end] = '\0';
        const int failed = ::fstatat(at, probe.c_str(), &info, AT_SYMLINK_NOFOLLOW);
        probe[end] = next;
        if (failed != 0) return std::nullopt;
        if (!S_ISDIR(info.st_mode)) return std::pair{end, info};
        proven.push_back(folder.substr(0, end));
        begin = end + 1;
    }
    return std::nullopt;
}

// A roll that is not where its job made it, below its destination: the first folder on the way
// down to it (the shoot folder, or the roll itself) that is gone or has something else in its place;
// or the destination itself moved on its drive.
using Misplaced = OffloadJob::Displaced;

// Judged level by level from the destination, never following a link; nothing while every folder
// down to the roll is a real one. Throws orvane::Error when a level cannot be looked at.
std::optional<Misplaced> misplacedRoll(int at, const fs::path& destination, const fs::path& relative) {
    const auto found = firstLevelAmiss(at, destination, relative);
    if (!found) return std::nullopt;
    const fs::path shown = destination / found->level;
    if (found->errnum == ENOENT) return Misplaced{shown, Misplaced::Kind::gone};
    if (found->errnum != 0) throw OffloadErrors::posixAt(found->errnum, shown.string());
    return Misplaced{shown, S_ISLNK(found->info.st_mode) ? Misplaced::Kind::link : Misplaced::Kind::file};
}

}  // namespace

std::optional<Error> OffloadJob::rollOutOfPlace(const fs::path& roll, const std::optional<fs::path>& destination) {
    if (!destination) return std::nullopt;
    const fs::path base = destination->lexically_normal();
    const fs::path relative = roll.lexically_normal().lexically_relative(base);
    if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
    const auto away = misplacedRoll(AT_FDCWD, base, relative);
    if (!away) return std::nullopt;
    return refusalOf(roll, *away);
}

Error OffloadJob::refusalOf(const fs::path& roll, const Displaced& away) {
    switch (away.kind) {
        case Displaced::Kind::gone: return OffloadErrors::rollFolderGone(roll, away.shown);
        case Displaced::Kind::link: return OffloadErrors::standsWhereAFolderBelongs(away.shown, true);
        case Displaced::Kind::file: return OffloadErrors::standsWhereAFolderBelongs(away.shown, false);
        case Displaced::Kind::another: break;
    }
    return OffloadErrors::notTheRollMade(away.shown);
}

std::optional<std::string> OffloadJob::markerIn(const fs::path& roll) const {
    const fs::path marker = roll / markerName();
    if (!itemExists(marker)) return std::nullopt;
    return readMarker(marker);
}

namespace {

void removeStale(const fs::path& file) {
    if (const int error = FileSystem::removeFile(file.string()); error != 0 && error != ENOENT)
        throw OffloadErrors::posixAt(error, file.string());
}

bool isChecksumText(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A checksum record that cannot be read or holds no checksum says nothing about the card.
[[noreturn]] void unreadableChecksum(const std::string& relativePath, const fs::path& where, const std::string& reason) {
    const std::string place = reason.find(where.string()) == std::string::npos ? " (" + where.string() + ")" : "";
    throw Error::failure("The offload journal's checksum record of " + relativePath + " cannot be read" + place + ": " +
                         reason);
}
[[noreturn]] void damagedChecksum(const std::string& relativePath, const fs::path& record) {
    throw Error::failure("The offload journal's checksum record of " + relativePath + " is damaged (" +
                              record.string() + ").");
}

std::string readChecksumRecord(const fs::path& record, std::size_t limit, const std::string& relativePath) {
    try {
        return FileSystem::readStoredFile(record, limit);
    } catch (const Error& error) {
        unreadableChecksum(relativePath, record, error.message());
    }
}

// The files a shared checksum record "<first>-<last>.sha256" covers; nothing for any other name.
std::optional<std::pair<std::int64_t, std::int64_t>> sharedRecordRange(std::string_view name) {
    if (!name.ends_with(checksumExtension)) return std::nullopt;
    name.remove_suffix(checksumExtension.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto number = [](std::string_view digits) -> std::optional<std::int64_t> {
        std::int64_t value = 0;
        if (digits.empty() || digits.front() == '+') return std::nullopt;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
        return value;
    };
    const auto first = number(name.substr(0, dash)), last = number(name.substr(dash + 1));
    if (!first || !last || *first > *last) return std::nullopt;
    return std::pair{*first, *last};
}

// The checksum on record for file `index` of a card's journal folder, from its own record or from
// a record shared with the files copied beside it; nothing when neither exists.
// `where` is told which record holds it.
std::optional<std::string> storedChecksum(const fs::path& folder, std::int64_t index, const std::string& relativePath,
                                          fs::path* where = nullptr) {
    const fs::path own = folder / (std::to_string(index) + std::string(checksumExtension));
    if (where) *where = own;
    if (itemExists(own)) {
        std::string stored = readChecksumRecord(own, smallFileLimit, relativePath);
        if (!isChecksumText(stored)) damagedChecksum(relativePath, own);
        return stored;
    }
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        const auto range = sharedRecordRange(it->path().filename().string());
        if (!range || index < range->first || index > range->second) continue;
        if (where) *where = it->path();
        const std::string stored = readChecksumRecord(it->path(), sharedRecordLimit, relativePath);
        const auto lines = static_cast<std::size_t>(range->second - range->first + 1);
        const auto at = static_cast<std::size_t>(index - range->first) * checksumLine;
        if (stored.size() != lines * checksumLine || stored[at + checksumLine - 1] != '\n' ||
            !isChecksumText(std::string_view(stored).substr(at, checksumLine - 1)))
            damagedChecksum(relativePath, it->path());
        return stored.substr(at, checksumLine - 1);
    }
    if (failure) unreadableChecksum(relativePath, folder, failure.message());
    return std::nullopt;
}

// Compares the checksum on record with the source's, or writes the file's own record, flushed.
void keepChecksum(const fs::path& folder, std::int64_t index, const std::string& sha256, const std::string& relativePath) {
    if (const auto stored = storedChecksum(folder, index, relativePath)) {
        if (*stored != sha256) throw Error::failure("Source contents changed for " + relativePath + ".");
        return;
    }
    FileSystem::writeAtomically(folder / (std::to_string(index) + std::string(checksumExtension)), sha256);
}

// The journal folder of a card, which must be a real folder inside a real job folder: a link
// standing in for either would lead records and checksums elsewhere.
fs::path cardFolderOf(const OffloadJob& job, const fs::path& source) {
    const fs::path folder = job.cardDirectory(source);
    (void)FileSystem::realFolderExists(folder.parent_path());
    (void)FileSystem::realFolderExists(folder);
    return folder;
}

bool holdsChecksumRecords(const fs::path& cardFolder) {
    std::error_code failure;
    for (fs::directory_iterator it(cardFolder, failure), end; !failure && it != end; it.increment(failure))
        if (it->path().extension() == checksumExtension) return true;
    return false;
}

// The checksum on record is not the source's: the card changed since, unless a copy made from it
// still holds exactly the source's bytes while none holds the recorded ones, which leaves the
// record itself at fault.
[[noreturn]] void blameSourceOrRecord(const std::string& recorded, const FileHashes& source, const std::vector<fs::path>& rolls,
                                      const std::string& relativePath, const fs::path& record,
                                      const std::function<bool()>& cancelled) {
    std::optional<std::string> agreeing;
    const std::array<const char*, 2> drives{"Primary SSD", "Backup SSD"};
    for (std::size_t n = 0; n < rolls.size(); ++n) {
        const fs::path copy = rolls[n] / relativePath;
        std::error_code failure;
        if (!fs::is_regular_file(fs::symlink_status(copy, failure))) continue;
        FileHashes hashes;
        try {
            hashes = hashFileBypassingCache(copy, hashChunkSize, cancelled);
        } catch (const Error&) {
            continue;
        }
        if (hashes.sha256 == recorded) throw Error::failure("Source contents changed for " + relativePath + ".");
        if (hashes.sha256 == source.sha256 && hashes.byteCount == source.byteCount && !agreeing) agreeing = drives[n];
    }
    if (agreeing)
        throw Error::failure("The offload journal's checksum record of " + relativePath + " is damaged (" +
                             record.string() + "): the card's file and its copy on " + *agreeing +
                             " agree with each other, not with it.");
    throw Error::failure("Source contents changed for " + relativePath + ".");
}

struct RollCopy {
    const OffloadEngine::CardEntry& entry;
    std::int64_t index;
    const FileHashes& source;
    const std::string& stageName;
    const std::function<bool()>& cancelled;
};

// A file where a folder on the way to a copy belongs (a link there is judged by where it leads):
// refused by name, as when a folder is made, for the user to clear.
void refuseFileOnTheWay(const fs::path& reach, const fs::path& roll, const std::string& relativePath) {
    const auto found = firstNonFolder(AT_FDCWD, reach, fs::path(relativePath).parent_path());
    if (found && !S_ISLNK(found->info.st_mode))
        throw OffloadErrors::standsWhereAFolderBelongs(roll / found->level, false);
}

constexpr std::string_view resolvesOutsideTheRoll = "File resolves outside the reserved roll ";

// A copy whose way leads out of its roll: refused before anything is written, naming the first
// link on the way and the step that clears it.
Error resolvesOutside(const fs::path& reach, const fs::path& roll, const std::string& relativePath) {
    std::string sentence = std::string(resolvesOutsideTheRoll) + roll.string() + ": " + relativePath + ".";
    if (const auto found = firstNonFolder(AT_FDCWD, reach, relativePath); found && S_ISLNK(found->info.st_mode))
        sentence += " \u201C" + (roll / found->level).string() +
                    "\u201D is a symbolic link that leads out of the roll: remove the link, then resume the offload.";
    return Error::failure(sentence);
}

// Leaves one roll folder's copy of the file proven or replaced in one step by a verified copy.
// `roll` names the roll; `reach` is where it is worked on (the roll held open, or its path).
void settleCopy(const fs::path& reach, const fs::path& roll, const std::string& drive, const RollCopy& file) {
    const std::string& relativePath = file.entry.relativePath;
    const fs::path destination = reach / relativePath;
    const fs::path resolvedRoll = FileSystem::resolved(reach);
    if (!FileSystem::isWithin(FileSystem::resolved(destination), resolvedRoll))
        throw resolvesOutside(reach, roll, relativePath);
    const fs::path staging = reach / file.stageName;
    if (FileSystem::resolved(staging) != resolvedRoll / file.stageName)
        throw Error::failure("The job staging folder was replaced: " + (roll / file.stageName).string() + ".");

    const std::string number = std::to_string(file.index);
    const std::string partialName = number + ".partial";
    const std::string replacementName = number + ".replacement";
    removeStale(staging / partialName);
    removeStale(staging / replacementName);

    refuseFileOnTheWay(reach, roll, relativePath);
    if (itemExists(destination)) {
        FileHashes copy;
        try {
            copy = hashFileBypassingCache(destination, hashChunkSize, file.cancelled);
        } catch (const Error& error) {
            // A drive that went away or stopped answering is named as the copy's read-back names it.
            const int errnum = error.errnum().value_or(0);
            if (!OffloadErrors::saysDriveAwayOrSilent(errnum)) throw;
            throw OffloadErrors::driveFailure("Read-back", errnum, relativePath, drive, roll);
        }
        if (copy.sha256 == file.source.sha256 && copy.byteCount == file.source.byteCount) return;
    }

    // The levels below the roll only: a roll that is gone is its drive gone, and made again it
    // would land on whatever disk holds the empty mount point.
    try {
        OffloadEngine::makeFoldersBelow(reach, fs::path(relativePath).parent_path());
    } catch (const Error& error) {
        const int errnum = error.errnum().value_or(0);
        if (!OffloadErrors::saysDriveAwayOrSilent(errnum)) throw;
        throw OffloadErrors::driveFailure("Write", errnum, relativePath, drive, roll);
    }

    struct RemoveReplacement {
        fs::path path;
        ~RemoveReplacement() { (void)FileSystem::removeFile(path.string()); }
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
        // Messages name the card's file and the roll, not the staging names.
        .shownAs = OffloadEngine::MessageNames{.path = relativePath,
                                               .primaryDrive = drive,
                                               .primaryFolder = roll,
                                               .primaryRole = drive == "Backup SSD" ? "backup" : "primary"},
        // The staging folder is never made again: gone, its drive went away.
        .rootsExist = true,
    });
    if (made.sha256 != file.source.sha256)
        throw Error::failure("Source changed during repair of " + relativePath + ".");
    if (const int error = FileSystem::renameReplacing(removeReplacement.path.string(), destination.string()))
        throw OffloadErrors::posixAt(error, (roll / relativePath).string());
    if (const int error = FileSystem::flushFolder(destination.parent_path().string()))
        throw OffloadErrors::posixAt(error, (roll / relativePath).parent_path().string());
}

}  // namespace

std::optional<OffloadJob::Roll> OffloadJob::existingRoll(const fs::path& source,
                                                         const std::vector<OffloadEngine::CardEntry>& entries) const {
    const fs::path folder = cardFolderOf(*this, source);
    const fs::path record = folder / "roll.json";
    if (!itemExists(record)) {
        // Checksums are recorded only for copies into a recorded roll: without the record, the
        // copies it made cannot be found again.
        if (holdsChecksumRecords(folder))
            throw Error::failure("The offload journal is damaged: " + record.string() +
                          " is missing while checksum records of its copies remain.");
        return std::nullopt;
    }
    Roll roll;
    try {
        roll = Json::decode<Roll>(FileSystem::readStoredFile(record, rollRecordLimit));
    } catch (const std::exception& error) {
        throw Error::failure("The offload journal\u2019s roll record \u201C" + record.string() + "\u201D is damaged (" +
                             error.what() + "). The copies it made stay in their roll folders; offload the card again.");
    }
    // A record without the backup of a job that has one (or the reverse) would finish with one
    // copy fewer than the job promised and leave the other roll half made.
    if (roll.backup.has_value() != backup.has_value())
        throw Error::failure("The offload journal is damaged: " + record.string() +
                      " does not list the same destinations as its job.");
    if (!sameInventory(itemsOf(entries), roll.inventory))
        throw Error::failure("The source inventory of " + source.string() +
                             " changed. Start a new offload to preserve the previous roll.");

    const std::string cardName = folder.filename().string();
    const auto check = [&](const fs::path& rollFolder, const std::optional<fs::path>& destination) {
        // Named with what is at fault: the record that sends the roll elsewhere, or the marker.
        const auto foreign = [&](const std::string& why) {
            return Error::failure("The reserved roll at " + rollFolder.string() + " does not belong to this job: " + why);
        };
        if (auto away = rollOutOfPlace(rollFolder, destination)) throw *away;
        // The record is outside text: its folders must be rolls on this job's own destinations.
        if (!liesBelow(rollFolder, destination))
            throw foreign("the roll record " + record.string() + " places it outside " +
                          (destination ? destination->string() : std::string("the job\u2019s destinations")) + ".");
        const fs::path marker = rollFolder / markerName();
        // A roll is marked from its claim to the finish: a folder without the mark is another one.
        const auto text = markerIn(rollFolder);
        if (!text) throw OffloadErrors::notTheRollMade(rollFolder);
        if (*text != cardName) throw foreign("its marker " + marker.string() + " names another card.");
    };
    check(roll.primary, primary);
    if (roll.backup) check(*roll.backup, backup);
    return roll;
}

void OffloadJob::recordRoll(const RecordRollParams& params) const {
    const fs::path folder = cardFolderOf(*this, params.source);
    FileSystem::createFoldersDurably(folder);

    const std::string marker = markerName();
    const std::string stage = stageName();
    const auto refuseReserved = [&](std::string_view path) {
        while (path.starts_with('/')) path.remove_prefix(1);
        const std::string_view top = path.substr(0, path.find('/'));
        if (sameLetters(top, marker) || sameLetters(top, stage)) throw Error::failure("Source contains a reserved job filename.");
    };
    for (const auto& entry : params.entries) refuseReserved(entry.relativePath);
    // An empty folder of that name would be taken for the job's own.
    for (const auto& path : params.folders) refuseReserved(path);

    const std::string cardName = folder.filename().string();
    // The marker first: a run stopped before "roll.json" leaves a roll that its marker shows to be
    // this card's claim, which the next attempt takes up again (reclaimRoll).
    // Through the roll held since its claim: never on whatever is mounted at its path by now.
    const auto prepare = [&](const fs::path& rollFolder, const OffloadEngine::HeldFolder* held) {
        const fs::path reach = held ? held->reach() : rollFolder;
        OffloadEngine::HeldFolder::namingErrors(held, [&] {
            FileSystem::writeNewFile(reach / marker, cardName);
            if (const int error = FileSystem::makeFolder((reach / stage).string()))
                throw Error::posix(error, (reach / stage).string());
        });
    };
    prepare(params.primary, params.primaryRoll);
    if (params.backup) prepare(*params.backup, params.backupRoll);

    const Roll roll{.primary = params.primary,
                    .backup = params.backup,
                    .inventory = itemsOf(params.entries),
                    .folders = params.folders};
    FileSystem::writeAtomically(folder / "roll.json", Json::encode(roll));
}

namespace {

// What an attempt stopped between claiming a roll folder and recording it may have left in it:
// this job's marker (empty, or naming the card) and its empty staging folder, nothing else.
// `marked` tells whether the marker was there.
bool onlyAbandonedClaim(const fs::path& roll, const std::string& marker, const std::string& stage,
                        const std::string& cardName, bool& marked) {
    marked = false;
    std::error_code failure;
    for (fs::directory_iterator it(roll, failure), end; !failure && it != end; it.increment(failure)) {
        const std::string name = it->path().filename().string();
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) return false;
        if (name == marker && S_ISREG(info.st_mode)) {
            std::string text;
            try {
                text = readMarker(it->path());
            } catch (const Error&) {
                return false;
            }
            if (!text.empty() && text != cardName) return false;
            marked = true;
        } else if (name == stage && S_ISDIR(info.st_mode)) {
            if (!fs::is_empty(it->path(), failure) || failure) return false;
        } else {
            return false;
        }
    }
    return !failure;
}

// Whether the journal's claim record names exactly these roll folders.
bool claimed(const fs::path& cardFolder, const fs::path& primary, const std::optional<fs::path>& backup) {
    try {
        const fs::path record = cardFolder / "claim.json";
        if (!itemExists(record)) return false;
        const auto claim = Json::decode<OffloadJob::Roll>(FileSystem::readStoredFile(record, smallFileLimit * 16));
        return claim.primary == primary && claim.backup == backup;
    } catch (const std::exception&) {
        return false;
    }
}

void clearClaim(const fs::path& roll, const std::string& marker, const std::string& stage) {
    if (const int error = FileSystem::removeFolder((roll / stage).string()); error != 0 && error != ENOENT)
        throw Error::posix(error, (roll / stage).string());
    if (const int error = FileSystem::removeFile((roll / marker).string()); error != 0 && error != ENOENT)
        throw Error::posix(error, (roll / marker).string());
}

}  // namespace

bool OffloadJob::reclaimRoll(const fs::path& source, const fs::path& primaryNamed,
                             const std::optional<fs::path>& backupNamed, const std::optional<fs::path>& primaryReach,
                             const std::optional<fs::path>& backupReach) const {
    // Judged and emptied where they are reached; the claim record names them by their paths.
    const fs::path primaryRoll = primaryReach.value_or(primaryNamed);
    std::optional<fs::path> backupRoll = backupNamed;
    if (backupNamed && backupReach) backupRoll = *backupReach;
    const fs::path folder = cardFolderOf(*this, source);
    if (itemExists(folder / "roll.json")) return false;
    const std::string cardName = folder.filename().string();
    const std::string marker = markerName();
    const std::string stage = stageName();
    // Only this job's marker on the primary proves the claim: it is written after both roll
    // folders were made, so the backup folder of that name is this claim's too.
    bool marked = false;
    if (!onlyAbandonedClaim(primaryRoll, marker, stage, cardName, marked)) {
        // This card's marker beside copies: its roll record is what went missing.
        bool ours = false;
        try {
            ours = readMarker(primaryRoll / marker) == cardName;
        } catch (const Error&) {
        }
        if (ours)
            throw Error::failure("The offload journal is damaged: the roll " + primaryNamed.string() +
                          " holds this job\u2019s copies but " + (folder / "roll.json").string() + " is missing.");
        return false;
    }
    // Without the marker, only the claim recorded before the folders were made proves them ours.
    if (!marked && !claimed(folder, primaryNamed, backupNamed)) return false;
    if (backupRoll) {
        bool ignored = false;
        if (itemExists(*backupRoll)) {
            if (!onlyAbandonedClaim(*backupRoll, marker, stage, cardName, ignored)) return false;
        } else if (const int error = FileSystem::makeFolder(backupRoll->string()); error != 0) {
            return false;
        }
        clearClaim(*backupRoll, marker, stage);
    }
    clearClaim(primaryRoll, marker, stage);
    return true;
}

void OffloadJob::recordClaim(const fs::path& source, const fs::path& primaryRoll, const std::optional<fs::path>& backupRoll) const {
    const fs::path folder = cardFolderOf(*this, source);
    FileSystem::createFoldersDurably(folder);
    const Roll claim{.primary = primaryRoll, .backup = backupRoll};
    FileSystem::writeAtomically(folder / "claim.json", Json::encode(claim));
}

std::function<void(const std::string&)> OffloadJob::checksumRecorder(const fs::path& source, std::int64_t index,
                                                                     std::string relativePath) const {
    return [job = *this, source, index, relativePath = std::move(relativePath)](const std::string& sha256) {
        const fs::path folder = cardFolderOf(job, source);
        const fs::path record = folder / (std::to_string(index) + std::string(checksumExtension));
        // The records of a fresh roll are this run's own: only the file's own record can be there.
        if (itemExists(record)) {
            keepChecksum(folder, index, sha256, relativePath);
            return;
        }
        FileSystem::writeAtomically(record, sha256);
    };
}

void OffloadJob::recordChecksums(const fs::path& source, std::int64_t first, const std::vector<std::string>& sha256s,
                                 const std::vector<std::string>& relativePaths) const {
    if (sha256s.empty()) return;
    const fs::path folder = cardFolderOf(*this, source);
    const auto last = first + static_cast<std::int64_t>(sha256s.size()) - 1;
    const fs::path record = folder / (std::to_string(first) + "-" + std::to_string(last) + std::string(checksumExtension));
    std::string text;
    text.reserve(sha256s.size() * checksumLine);
    for (const auto& sha256 : sha256s) text += sha256 + "\n";
    // The records of a fresh roll are this run's own; one already there must agree, file by file.
    bool earlier = itemExists(record);
    for (std::int64_t i = first; !earlier && i <= last; ++i)
        earlier = itemExists(folder / (std::to_string(i) + std::string(checksumExtension)));
    if (!earlier) {
        FileSystem::writeAtomically(record, text);
        return;
    }
    for (std::size_t k = 0; k < sha256s.size(); ++k)
        keepChecksum(folder, first + static_cast<std::int64_t>(k), sha256s[k], relativePaths.at(k));
}

std::optional<std::string> OffloadJob::recordedChecksum(const fs::path& source, std::int64_t index,
                                                        const std::string& relativePath) const {
    return storedChecksum(cardFolderOf(*this, source), index, relativePath);
}


OffloadEngine::CopiedFileRecord OffloadJob::resumeFile(const ResumeFileParams& params) const {
    const OffloadEngine::CardEntry& entry = params.entry;
    const std::string& relativePath = entry.relativePath;
    const auto source = hashFileBypassingCache(entry.sourceURL, hashChunkSize, params.cancelled);
    if (source.byteCount != entry.size) throw Error::failure("Source size changed for " + relativePath + ".");

    // Worked on through the rolls held open, named by their paths.
    const auto reach = [](const OffloadEngine::HeldFolder* held, const fs::path& roll) {
        return held ? held->reach() : roll;
    };
    std::vector<fs::path> rolls{reach(params.primaryRoll, params.primary)};
    if (params.backup) rolls.push_back(reach(params.backupRoll, *params.backup));

    const fs::path folder = cardFolderOf(*this, params.source);
    fs::path record;
    if (const auto stored = storedChecksum(folder, params.index, relativePath, &record)) {
        if (*stored != source.sha256) blameSourceOrRecord(*stored, source, rolls, relativePath, record, params.cancelled);
    } else {
        // A copy made before any checksum was recorded cannot be proven against the source it came from.
        for (const auto& roll : rolls) {
            if (itemExists(roll / relativePath))
                throw Error::failure("The journal lacks a source checksum for existing file " + relativePath +
                              ". Start a new offload.");
        }
        FileSystem::writeAtomically(folder / (std::to_string(params.index) + std::string(checksumExtension)), source.sha256);
    }

    const std::string stage = stageName();
    const RollCopy file{.entry = entry, .index = params.index, .source = source, .stageName = stage,
                        .cancelled = params.cancelled};
    const auto settle = [&](const fs::path& at, const fs::path& roll, const OffloadEngine::HeldFolder* held,
                            const std::string& drive) {
        OffloadEngine::HeldFolder::namingErrors(held, [&] { settleCopy(at, roll, drive, file); });
    };
    settle(rolls[0], params.primary, params.primaryRoll, "Primary SSD");
    if (params.backup) settle(rolls[1], *params.backup, params.backupRoll, "Backup SSD");

    if (params.progress) params.progress(source.byteCount);
    return {
        .entry = entry,
        .primaryURL = params.primary / relativePath,
        .backupURL = params.backup ? std::optional(*params.backup / relativePath) : std::nullopt,
        .xxh64 = source.xxh64,
        .sha256 = source.sha256,
        .primaryVerified = true,
        .backupVerified = params.backup.has_value(),
        .copyThroughputMBps = 0,
    };
}

namespace {

// A job's rolls as its journal recorded them, card by card.
struct Kept {
    std::string cardName;
    OffloadJob::Roll roll;
};

// `removing`: the journal is being removed, after its rolls were tidied; a record already gone is skipped.
std::vector<Kept> keptRolls(const OffloadJob& job, bool removing = false) {
    std::vector<Kept> kept;
    for (const fs::path& card : job.cards) {
        const fs::path folder = cardFolderOf(job, card);
        if (removing && !itemExists(folder / "roll.json")) continue;
        kept.push_back({folder.filename().string(),
                        Json::decode<OffloadJob::Roll>(FileSystem::readStoredFile(folder / "roll.json", rollRecordLimit))});
    }
    return kept;
}

// What a roll lacks of what the run made, as the words that follow "lacks"; `repairable` when
// "Repair from Verified Copy…" makes it from a whole twin: a copy or a folder outside the top
// ASC MHL history of a roll that has a history to plan the repair from.
struct Lack {
    std::string what;
    bool repairable = false;
    // What stands where it belongs, which the repair never follows nor replaces: it goes first.
    std::optional<fs::path> standing{};
    std::string standingKind{};
    // The roll itself is not where the run made it: nothing of it is judged, and no repair plans
    // from a roll that is not there; the folder goes back where it was.
    std::optional<Misplaced> misplaced{};
};

// Where a misplaced roll's way is amiss, after "is not where the run made it: ".
std::string misplacement(const Misplaced& away) {
    const std::string quoted = "\u201C" + away.shown.string() + "\u201D";
    switch (away.kind) {
        case Misplaced::Kind::gone: return quoted + " is gone";
        case Misplaced::Kind::link: return quoted + " is a symbolic link";
        case Misplaced::Kind::file: return "a file stands in place of " + quoted;
        case Misplaced::Kind::another: return "another folder, without its mark, stands at " + quoted;
    }
    return {};
}

// What the roll is, after "the roll <path>": what it lacks, or where it is not.
std::string rollState(const Lack& lack) {
    if (const auto& away = lack.misplaced) return "is not where the run made it: " + misplacement(*away);
    return "lacks " + lack.what + (lack.standing ? ": " + lack.standingKind + " stands in its place" : "");
}

// The step that puts a misplaced roll back: what stands in its place goes first.
std::string puttingBack(const Misplaced& away) {
    const std::string quoted = "\u201C" + away.shown.string() + "\u201D";
    switch (away.kind) {
        case Misplaced::Kind::gone: return "put " + quoted + " back where it was";
        case Misplaced::Kind::link: return "remove the link " + quoted + " and put the folder back where it was";
        case Misplaced::Kind::file: return "move the file at " + quoted + " away and put the folder back where it was";
        case Misplaced::Kind::another: return "move the folder at " + quoted + " aside and put the roll back where it was";
    }
    return {};
}

constexpr std::string_view offloadAgain = "keep the card, offload it again, then discard this journal.";

// Lacking `what` at `path`, a copy (`folder` false) or a folder: found as `info` when `found`.
Lack lackAt(const fs::path& roll, const std::string& path, std::string what, bool repairable, bool found,
            const struct stat& info, bool folder) {
    Lack lack{std::move(what), repairable};
    if (!found) return lack;
    if (S_ISLNK(info.st_mode))
        lack.standingKind = "a symbolic link";
    else if (folder || !S_ISREG(info.st_mode))
        lack.standingKind = S_ISDIR(info.st_mode) ? "a folder" : S_ISREG(info.st_mode) ? "a file" : "another kind of item";
    else
        return lack;  // a copy cut short or grown: the repair replaces it
    lack.standing = roll / path;
    return lack;
}

bool hasHistory(const OffloadJob& job, const std::vector<OffloadJob::Item>& inventory) {
    return job.settings.writeASCMHL && !inventory.empty();
}

bool outsideHistory(const std::string& path) {
    const auto slash = path.find('/');
    return Unicode::lowercased(path.substr(0, slash)) != ASCMHLWriter::historyFolderName;
}

// The sentence of a roll that lacks `what`, naming the step that makes it whole: the repair from
// its twin where the twin is whole and the repair can make it; else none in the journal's reach.
std::string rollLacking(const fs::path& roll, const Lack& lack, const std::optional<fs::path>& twin) {
    if (lack.misplaced)
        return "The offload finished, but the roll " + roll.string() + " " + rollState(lack) +
               ". The journal is kept until the roll is back; " + puttingBack(*lack.misplaced) +
               ". If it cannot be put back, " + std::string(offloadAgain);
    const std::string lacks = "The offload finished, but the roll " + roll.string() + " lacks " + lack.what +
                              (lack.standing ? ": " + lack.standingKind + " stands in its place" : "") +
                              ". The journal is kept until the roll is whole";
    if (twin)
        return lacks + "; " + (lack.standing ? "remove \u201C" + lack.standing->string() + "\u201D, then " : "") +
               "repair it from its whole twin " + twin->string() +
               " with \u201CRepair from Verified Copy\u2026\u201D.";
    return lacks + ", and it cannot be repaired from a twin: " + std::string(offloadAgain);
}

// The sentence of a card whose two rolls both lack what the run made: neither is whole, so the
// card is offloaded again.
std::string bothLacking(const fs::path& primary, const Lack& primaryLack, const fs::path& backup,
                        const Lack& backupLack) {
    // A roll not where the run made it is put back first; with it back, the other may be repaired from it.
    std::string steps;
    for (const Lack* lack : {&primaryLack, &backupLack})
        if (lack->misplaced) steps += (steps.empty() ? "" : ", and ") + puttingBack(*lack->misplaced);
    const bool same = steps.empty() && primaryLack.what == backupLack.what && !primaryLack.standing &&
                      !backupLack.standing;
    return "The offload finished, but " +
           (same ? "the rolls " + primary.string() + " and " + backup.string() + " both lack " + primaryLack.what
                 : "the roll " + primary.string() + " " + rollState(primaryLack) + ", and the roll " +
                       backup.string() + " " + rollState(backupLack)) +
           ". The journal is kept until the rolls are whole, and neither can be repaired from its twin: " +
           (steps.empty() ? "" : steps + ". If that cannot be done, ") + std::string(offloadAgain);
}

// Whether the roll's chain is the card's as it came, known by the digest the run recorded of the
// card's chain (file `index` of the card's journal folder `cardFolder`) before copying it.
bool chainAsItCame(const OffloadEngine::HeldFolder& roll, const fs::path& cardFolder, std::size_t index) {
    constexpr std::size_t chainLimit = 64 * OffloadEngine::mebibyte;
    const std::string path(OffloadEngine::rollChainPath);
    const auto recorded = storedChecksum(cardFolder, static_cast<std::int64_t>(index), path);
    if (!recorded) return false;
    const OffloadEngine::HeldFolder history = roll.below(ASCMHLWriter::historyFolderName);
    if (!history.isOpen()) throw Error::posix(errno, history.path().string());
    Sha256 digest;
    const std::string chain = history.readSmallFile("ascmhl_chain.xml", chainLimit);
    digest.update(chain.data(), chain.size());
    return digest.finishHex() == *recorded;
}

// What the roll lacks of the card's copies (the inventory) and, with manifests, of its history;
// nothing when it holds them all.
// `proven`: given every level found a real folder on the way to a copy, in the order found, each
// once while the inventory keeps a folder's files together; views into `inventory`.
std::optional<Lack> lackingFrom(const OffloadEngine::HeldFolder& roll, const OffloadJob& job,
                                const fs::path& cardFolder, const std::vector<OffloadJob::Item>& inventory,
                                std::vector<std::string_view>& proven) {
    const bool history = hasHistory(job, inventory);
    // With manifests on, the top-level chain the card brought is judged with the roll's history
    // below, not as a copy; every other file of the card, its manifests too, is a copy.
    std::optional<std::size_t> cardChain;
    std::vector<std::string> cardPaths;
    cardPaths.reserve(inventory.size());
    // The last folder whose every level was proven a real folder: the inventory is in path order,
    // so a folder's files come together and each level is looked at once, not once per file.
    std::string_view walked;
    std::string probe;
    // Asked only of a copy found lacking: it is the rare case, and the question costs a lowercasing.
    const auto repairable = [history](const std::string& path) { return history && outsideHistory(path); };
    for (std::size_t at = 0; at < inventory.size(); ++at) {
        const OffloadJob::Item& item = inventory[at];
        cardPaths.push_back(item.path);
        if (history && item.path == OffloadEngine::rollChainPath) {
            cardChain = at;
            continue;
        }
        // A link or a file in place of a folder on the way: the copy is not in the roll, whatever
        // lies where the link leads, and that is what stands in its place.
        const std::string_view path = item.path;
        const auto slash = path.rfind('/');
        const std::string_view parent = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        if (parent != walked) {
            if (const auto onTheWay =
                    firstNonFolderFrom(roll.fd(), parent, unsharedFrom(parent, walked), probe, proven))
                return lackAt(roll.path(), std::string(parent.substr(0, onTheWay->first)), "its copy of " + item.path,
                              repairable(item.path), true, onTheWay->second, true);
            walked = parent;
        }
        struct stat info {};
        const bool found = ::fstatat(roll.fd(), item.path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (!found || !S_ISREG(info.st_mode) || info.st_size != item.size)
            return lackAt(roll.path(), item.path, "its copy of " + item.path, repairable(item.path), found, info,
                          false);
    }
    if (!history) return std::nullopt;
    try {
        if (cardChain && chainAsItCame(roll, cardFolder, *cardChain)) {
            // The card's chain left as it came: right only where the run, judging the same history,
            // would not have continued it; else the roll's own generation is what is missing.
            if (!OffloadEngine::continuesHistory(roll, cardPaths)) return std::nullopt;
        } else if (!cardChain && !OffloadEngine::continuesHistory(roll, cardPaths)) {
            // Manifests without a chain, left as they came.
            return std::nullopt;
        } else if (OffloadEngine::soundHistory(roll)) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        // A roll that does not answer is never taken for a whole one.
    }
    return Lack{"its ASC MHL history"};
}

// The first folder of the card that the roll does not hold as a real folder (a link is none). Every
// level of a folder is on the list: a link on the way to a deeper one fails too. Those `proven` a
// real folder in the same judgement (lackingFrom's walk) are not looked at again.
std::optional<Lack> lackedFolder(const OffloadEngine::HeldFolder& roll,
                                 const std::optional<std::vector<std::string>>& folders, bool history,
                                 std::span<const std::string_view> proven) {
    if (!folders) return std::nullopt;
    // Matched by a cursor, not looked up: the list and the inventory share one order, and a
    // folder's copies come together in it, so the walk proves folders in the list's order, once
    // each; the list's others are those no copy lies in (or below). A folder is passed over only
    // when it is the proven one the cursor holds: where a card's names make the two orders
    // differ (a folder "A" beside "A-1"), the cursor waits and the rest are looked at, slower
    // but never judged by another's proof.
    std::size_t next = 0;
    for (const auto& path : *folders) {
        if (next < proven.size() && proven[next] == path) {
            ++next;
            continue;
        }
        struct stat info {};
        const bool found = ::fstatat(roll.fd(), path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (!found || !S_ISDIR(info.st_mode))
            return lackAt(roll.path(), path, "its folder " + path, history && outsideHistory(path), found, info, true);
    }
    return std::nullopt;
}

// Whether the roll holds any of the card's copies, a regular file of its size at its path.
bool holdsACopy(const OffloadEngine::HeldFolder& roll, const std::vector<OffloadJob::Item>& inventory) {
    return std::any_of(inventory.begin(), inventory.end(), [&](const OffloadJob::Item& item) {
        struct stat info {};
        return ::fstatat(roll.fd(), item.path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
               info.st_size == item.size;
    });
}

// Whether a marker's text names one of the job's own cards: another roll of the job put there.
bool namesACardOf(const OffloadJob& job, std::string_view text) {
    for (std::size_t n = 0; n < job.cards.size(); ++n)
        if (text == "card-" + std::to_string(n)) return true;
    return false;
}

// How the finish left one roll.
struct RollOutcome {
    std::optional<std::string> stays{};  // why this job's marker or staging folder stays in it
    std::optional<Lack> lacks{};         // what it lacks of what the run made
    bool whole = false;                  // judged, and it holds all the run made
};

// Clears one roll of this job's marker and empty staging folder once it is proven to hold all the
// run made; else says what it lacks, or why what is this job's stays. Nothing to say when it is not
// this job's to clear (a roll its record places outside the destination, or one whose marker
// another card took over). A roll not where the run made it, even one whose way leads out of the
// destination through a link, is never passed over; one that cannot be reached is never taken for
// one that has nothing left: its drive may come back holding both.
RollOutcome clearRoll(const OffloadJob& job, const fs::path& roll, const std::vector<OffloadJob::Item>& inventory,
                      const std::optional<std::vector<std::string>>& folders,
                      const std::optional<fs::path>& destination, const std::optional<std::string>& recorded,
                      const std::string& cardName, const DiskRoots& roots, bool clear = true) {
    const fs::path marker = roll / job.markerName();
    const fs::path stage = roll / job.stageName();
    // "Reconnect the drive" only where the recorded drive is not there: anything else the next
    // listing tries again as it is.
    const auto stays = [](const fs::path& what, const std::string& why, bool driveAway = false) {
        return RollOutcome{.stays = "The offload finished, but " + what.string() +
                                    " could not be removed from its roll: " + why + ". The journal is kept until it is; " +
                                    (driveAway ? "reconnect the drive and " : "") +
                                    "Orvane clears it the next time it lists interrupted offloads."};
    };
    if (!destination) return {};
    // Judged and cleared through the destination held once it is proven the recorded one: what
    // is found missing there is missing on that drive, and what is removed goes from it, whatever
    // is mounted at its path meanwhile.
    const fs::path relative = roll.lexically_relative(*destination);
    if (relative.empty() || *relative.begin() == ".." || relative == ".") return {};
    const bool madeNothing = inventory.empty() && (!folders || folders->empty());
    const OffloadEngine::HeldFolder::Held held = OffloadEngine::HeldFolder::hold(*destination, recorded, roots);
    if (held.departure) {
        // The destination moved on its drive, which is there: the roll went with it.
        if (held.departure == ENOENT && recorded)
            if (auto away = OffloadJob::displacedOnItsDrive(*destination, *recorded, roots))
                return madeNothing ? RollOutcome{} : RollOutcome{.lacks = Lack{.what = {}, .misplaced = std::move(away)}};
        return stays(marker, OffloadErrors::driveReason(held.departure), true);
    }
    try {
        // A roll gone from where the run made it, or whose way there is a link or a file, is no
        // finished roll: its copies are not there, whatever lies where a link leads.
        if (auto away = misplacedRoll(held.folder.fd(), *destination, relative)) {
            if (madeNothing) return {};
            return {.lacks = Lack{.what = {}, .misplaced = std::move(away)}};
        }
    } catch (const Error& error) {
        return stays(marker, error.message());
    }
    const OffloadEngine::HeldFolder folder = held.folder.below(relative);
    if (!folder.isOpen()) return stays(marker, Error::posix(errno).message());

    bool marked = false;
    bool ours = true;
    try {
        marked = folder.holds(job.markerName());
        if (marked) {
            const std::string text = folder.readSmallFile(job.markerName(), smallFileLimit);
            ours = Utf8::isValid(text) && text == cardName;
            // Taken over by a card that is not this job's: not this job's to judge.
            if (!ours && !namesACardOf(job, text)) return {};
        }
    } catch (const std::exception& error) {
        return stays(marker, Error::messageOf(error));
    }
    // Ours, or its marker already gone (a finish clears a whole roll's): never taken for finished
    // while it lacks what the run made. Without our mark and without a single copy of the card, it
    // is another folder that stands at the roll's path, not the roll the run made and filled.
    const auto lacks = [&](std::optional<Lack> lacking) {
        if ((marked && ours) || holdsACopy(folder, inventory)) return RollOutcome{.lacks = std::move(lacking)};
        return RollOutcome{.lacks = Lack{.what = {}, .misplaced = Misplaced{roll, Misplaced::Kind::another}}};
    };
    std::vector<std::string_view> proven;
    if (auto lacking = lackingFrom(folder, job, job.jobDirectory() / cardName, inventory, proven))
        return lacks(std::move(lacking));
    if (auto lacking = lackedFolder(folder, folders, hasHistory(job, inventory), proven))
        return lacks(std::move(lacking));
    // Whole, but marked for another card of the job: not this roll's to clear.
    if (!ours) return {};
    RollOutcome whole{.whole = true};
    if (!clear) return whole;
    // A staging folder that holds something else is left as it is; it is not ours to empty.
    if (const int error = folder.removeFolder(job.stageName());
        error != 0 && error != ENOENT && error != ENOTEMPTY && error != EEXIST) {
        whole.stays = stays(stage, Error::posix(error).message()).stays;
        return whole;
    }
    if (marked) {
        if (const int error = folder.removeFile(job.markerName()); error != 0 && error != ENOENT) {
            whole.stays = stays(marker, Error::posix(error).message()).stays;
            return whole;
        }
    }
    (void)folder.flush();
    // The drive went while its roll was cleared: what is at its path now was never judged.
    if (!held.folder.stillAtPath()) return stays(marker, OffloadErrors::driveReason(ENOENT), true);
    return whole;
}

// Why a finished journal is kept: the rolls that lack what the run made, and the first sentence to
// show, of the first roll that lacks something when one does.
struct Uncleared {
    std::vector<OffloadJob::LackingRoll> lacking{};
    std::optional<std::string> sentence{};
};

// This job's markers and empty staging folders, in the rolls on its destinations that still carry
// the card's marker; what could not be cleared, after trying every roll.
// `clear` false: only judged, nothing removed.
Uncleared clearRolls(const OffloadJob& job, const std::vector<Kept>& kept, const DiskRoots& roots, bool clear = true) {
    Uncleared uncleared;
    std::optional<std::string> firstStays;
    for (const auto& [cardName, roll] : kept) {
        const RollOutcome primary = clearRoll(job, roll.primary, roll.inventory, roll.folders, job.primary,
                                              job.recordedPrimary(), cardName, roots, clear);
        const RollOutcome backup = roll.backup ? clearRoll(job, *roll.backup, roll.inventory, roll.folders, job.backup,
                                                           job.recordedBackup(), cardName, roots, clear)
                                               : RollOutcome{};
        const auto lacking = [&](const fs::path& path, const RollOutcome& outcome, const RollOutcome& twin,
                                 const std::optional<fs::path>& twinPath) {
            if (outcome.stays && !firstStays) firstStays = outcome.stays;
            if (!outcome.lacks) return;
            const bool repair = outcome.lacks->repairable && twin.whole && twinPath;
            uncleared.lacking.push_back(
                {path, rollLacking(path, *outcome.lacks, repair ? twinPath : std::nullopt)});
        };
        if (roll.backup && primary.lacks && backup.lacks) {
            // Neither is a twin to repair the other from: one sentence names both.
            if (primary.stays && !firstStays) firstStays = primary.stays;
            if (backup.stays && !firstStays) firstStays = backup.stays;
            const std::string sentence = bothLacking(roll.primary, *primary.lacks, *roll.backup, *backup.lacks);
            uncleared.lacking.push_back({roll.primary, sentence});
            uncleared.lacking.push_back({*roll.backup, sentence});
            continue;
        }
        lacking(roll.primary, primary, backup, roll.backup);
        if (roll.backup) lacking(*roll.backup, backup, primary, roll.primary);
    }
    uncleared.sentence = uncleared.lacking.empty() ? firstStays : std::optional(uncleared.lacking.front().sentence);
    return uncleared;
}

constexpr const char* jobRecordName = "job.json";
// What the job record becomes once its run is over, until the journal is gone.
constexpr const char* finishedRecordName = "finished.json";

// Removes the journal folder of a finished job whose record is already the finished one, once its
// rolls are clear; else keeps it whole and tells why.
Uncleared removeFinished(const OffloadJob& job, const std::vector<Kept>& kept, const DiskRoots& roots) {
    if (Uncleared uncleared = clearRolls(job, kept, roots); uncleared.sentence) return uncleared;
    const fs::path folder = job.jobDirectory();
    // The finished record goes last, so that a removal stopped half-way is still known as one.
    std::vector<fs::path> others;
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure))
        if (it->path().filename() != finishedRecordName) others.push_back(it->path());
    if (failure) throw Error::posix(failure.value(), folder.string());
    for (const fs::path& item : others) {
        std::error_code statusFailure;
        if (fs::is_directory(fs::symlink_status(item, statusFailure))) {
            // A card's roll record before the checksum records its roll is judged by: a removal
            // stopped in between leaves a card no longer judged, never one that cannot be.
            if (const int error = FileSystem::removeFile((item / "roll.json").string()); error != 0 && error != ENOENT)
                throw Error::posix(error, (item / "roll.json").string());
            FileSystem::removeTree(item);
        } else if (const int error = FileSystem::removeFile(item.string()); error != 0 && error != ENOENT)
            throw Error::posix(error, item.string());
    }
    (void)FileSystem::flushFolder(folder.string());
    FileSystem::removeTree(folder);
    (void)FileSystem::flushFolder(folder.parent_path().string());
    return {};
}

constexpr const char* failureRecordName = "failure.json";

// Whether a sentence on record is the one an earlier version gave for a roll gone from its place,
// "<roll>/<marker>: No such file or directory.", and the marker is back: the user put the folder back.
bool rollSinceBack(const OffloadJob& job, std::string_view sentence) {
    constexpr std::string_view missing = ": No such file or directory.";
    if (!sentence.ends_with(missing)) return false;
    const fs::path marker(std::string(sentence.substr(0, sentence.size() - missing.size())));
    struct stat info {};
    return marker.is_absolute() && marker.filename() == job.markerName() && ::lstat(marker.c_str(), &info) == 0;
}

// The sentence of the failure on record, when the same one has ended two runs of the job running.
std::optional<std::string> repeatedFailure(const OffloadJob& job, const fs::path& folder) {
    const fs::path record = folder / failureRecordName;
    if (!itemExists(record)) return std::nullopt;
    try {
        const Json::Value stored = Json::Value::parse(FileSystem::readStoredFile(record, jobRecordLimit));
        const auto sentence = stored.find("sentence");
        const auto count = stored.find("count");
        if (sentence != stored.end() && sentence->is_string() && count != stored.end() && count->is_number_integer() &&
            count->get<std::int64_t>() >= 2 &&
            // Counted before such refusals passed: the user may have cleared it since.
            !OffloadErrors::saysTheUserClearsIt(sentence->get<std::string>()) &&
            !rollSinceBack(job, sentence->get<std::string>()))
            return sentence->get<std::string>();
    } catch (const std::exception&) {
        // A record of failures that cannot be read says nothing: the job is offered as it is.
    }
    return std::nullopt;
}

// A record read from a folder of the storage: it must name that very folder, and list each card once.
std::optional<std::string> misplacedOrDamaged(const OffloadJob& job, const fs::path& folder) {
    if ((job.storage / job.id.text()).lexically_normal() != folder.lexically_normal())
        return std::string("it does not belong to this folder: the journal was moved, renamed or edited");
    for (std::size_t a = 0; a < job.cards.size(); ++a)
        for (std::size_t b = a + 1; b < job.cards.size(); ++b)
            if (job.cards[a] == job.cards[b]) return std::string("the job record is damaged: it lists a card twice");
    return std::nullopt;
}

// The roll folders named by the card records of a journal folder that is no link, whatever
// the state of its job record; a card record that cannot be read is passed over.
std::vector<fs::path> rollsLeftIn(const fs::path& folder) {
    std::vector<fs::path> cardFolders;
    std::error_code failure;
    if (fs::is_symlink(fs::symlink_status(folder, failure)) || failure) return {};
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        std::error_code statusFailure;
        if (it->path().filename().string().starts_with("card-") && it->is_directory(statusFailure) &&
            !it->is_symlink(statusFailure))
            cardFolders.push_back(it->path());
    }
    std::sort(cardFolders.begin(), cardFolders.end(), [](const fs::path& a, const fs::path& b) {
        return Unicode::localizedStandardCompare(a.filename().string(), b.filename().string()) < 0;
    });
    std::vector<fs::path> rolls;
    const auto add = [&rolls](const fs::path& path) {
        if (std::find(rolls.begin(), rolls.end(), path) == rolls.end()) rolls.push_back(path);
    };
    for (const fs::path& card : cardFolders) {
        for (const char* name : {"roll.json", "claim.json"}) {
            try {
                if (!itemExists(card / name)) continue;
                const auto roll = Json::decode<OffloadJob::Roll>(FileSystem::readStoredFile(card / name, rollRecordLimit));
                add(roll.primary);
                if (roll.backup) add(*roll.backup);
                break;
            } catch (const std::exception&) {
                continue;
            }
        }
    }
    return rolls;
}

OffloadJob::DamagedJournal damagedJournal(const fs::path& folder, const fs::path& file, const std::string& reason) {
    return {.folder = folder,
            .sentence = "An interrupted offload cannot be resumed because its journal \u201C" + file.string() +
                        "\u201D is damaged (" + reason +
                        "). The copies it made stay in their roll folders; offload its cards again.",
            .rolls = rollsLeftIn(folder)};
}

// Whether a folder of the storage holds anything at all: a job folder that never got its record
// is a creation that failed before anything was copied.
bool holdsAnything(const fs::path& folder) {
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        const std::string name = it->path().filename().string();
        // The temporary of a record write that never finished.
        if (!(name.starts_with('.') && name.ends_with(".tmp"))) return true;
    }
    return false;
}

// A failure the next attempt may well not meet: a drive that is not connected or went away (a
// drive pulled mid-write answers with I/O errors before its folders go), a full disk, a link or a
// file where a folder of a roll belongs once the user removes it as its sentence says. Whatever
// the failure, while a folder of the job is not the one it recorded (an empty mount point where
// the drive was), the job is waiting for its drive.
bool passesByItself(const OffloadJob& job, const std::exception& failure, const DiskRoots& roots) {
    std::optional<int> number;
    const auto* known = dynamic_cast<const Error*>(&failure);
    if (known)
        number = known->errnum();
    else if (const auto* system = dynamic_cast<const std::system_error*>(&failure))
        number = system->code().value();
    for (const int passing : {ENOSPC, EDQUOT, EIO, ENODEV, ENXIO, ENOMEDIUM, ESTALE, ENOTCONN})
        if (number == passing) return true;
    if (known && OffloadErrors::saysDestinationWentAway(*known)) return true;
    // A link or a file where a folder of a roll belongs, or a roll folder gone from its place:
    // cleared once the user removes it or puts the folder back.
    if (known && OffloadErrors::saysTheUserClearsIt(*known)) return true;
    // A link on the way to a copy that leads out of the roll: gone once the user removes it.
    if (known && known->message().starts_with(resolvesOutsideTheRoll)) return true;
    const auto connected = [](const fs::path& folder) {
        std::error_code failed;
        return fs::is_directory(folder, failed);
    };
    if (!std::all_of(job.cards.begin(), job.cards.end(), connected) || !connected(job.primary) ||
        (job.backup && !connected(*job.backup)))
        return true;
    // A record that does not identify each folder is damage of its own, counted as such.
    const std::vector<fs::path> folders = job.folders();
    return std::any_of(folders.begin(), folders.end(),
                       [&](const fs::path& folder) { return !job.checkFolder(folder, roots).isOriginal(); });
}

// Puts the sentence on record, counting how many runs in a row ended with it.
void recordFailure(const fs::path& jobFolder, const std::string& sentence) {
    const fs::path record = jobFolder / failureRecordName;
    try {
        // Never through a link, and never making a job folder that has gone.
        if (!FileSystem::realFolderExists(jobFolder)) return;
    } catch (const std::exception&) {
        return;
    }
    std::int64_t count = 1;
    try {
        if (itemExists(record)) {
            const Json::Value stored = Json::Value::parse(FileSystem::readStoredFile(record, jobRecordLimit));
            const auto before = stored.find("sentence");
            const auto times = stored.find("count");
            if (before != stored.end() && before->is_string() && before->get<std::string>() == sentence &&
                times != stored.end() && times->is_number_integer())
                count = times->get<std::int64_t>() + 1;
        }
    } catch (const std::exception&) {
        // Counted afresh.
    }
    try {
        Json::Value stored = Json::Value::object();
        stored["sentence"] = sentence;
        stored["count"] = count;
        FileSystem::writeAtomically(record, Json::dump(stored));
    } catch (const std::exception&) {
        // The failure itself is what the DIT must see; not counting it only offers the job again.
    }
}

}  // namespace

void OffloadJob::rethrowFailedRun(std::exception_ptr failure, const DiskRoots& roots) const {
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& caught) {
        const auto* known = dynamic_cast<const Error*>(&caught);
        const Error error = known ? OffloadErrors::naming(*known) : Error::failure(caught.what());
        if (!passesByItself(*this, caught, roots)) recordFailure(jobDirectory(), error.message());
        throw error;
    }
}

std::vector<OffloadJob::LackingRoll> OffloadJob::finish(const DiskRoots& roots) const {
    const std::vector<Kept> kept = keptRolls(*this);

    // The record is set aside first: a journal stopped half-way through its removal must never
    // be offered again with some of its rolls looking unstarted. The next survey completes it.
    const fs::path job = jobDirectory();
    const fs::path record = job / jobRecordName;
    const fs::path finished = job / finishedRecordName;
    if (const int error = FileSystem::renameReplacing(record.string(), finished.string());
        error != 0 && !(error == ENOENT && itemExists(finished)))
        throw Error::posix(error, record.string());
    (void)FileSystem::flushFolder(job.string());
    // What cannot be cleared now stays listed with its sentence; the survey tries again.
    return removeFinished(*this, kept, roots).lacking;
}

std::vector<OffloadJob::LackingRoll> OffloadJob::lackingRolls(const DiskRoots& roots) const {
    return clearRolls(*this, keptRolls(*this), roots, false).lacking;
}

OffloadJob::PendingJobs OffloadJob::survey(const fs::path& storage, const DiskRoots& roots) {
    PendingJobs found;
    std::error_code failure;
    for (fs::directory_iterator it(storedForm(storage), failure), end; !failure && it != end; it.increment(failure)) {
        const fs::path entry = it->path();
        const fs::path record = entry / jobRecordName;
        try {
            std::error_code statusFailure;
            const fs::file_status status = it->symlink_status(statusFailure);
            if (statusFailure) continue;
            // A link in the storage folder would lead the journal's removal and writes elsewhere:
            // listed, never followed further.
            if (fs::is_symlink(status)) {
                if (fs::is_directory(entry, statusFailure))
                    found.damaged.push_back(damagedJournal(entry, entry, "the journal folder is a symbolic link"));
                continue;
            }
            if (!fs::is_directory(status)) continue;
            if (!itemExists(record)) {
                if (itemExists(entry / finishedRecordName)) {
                    // A finish stopped half-way: its run is over, only the tidying remains.
                    const auto job = Json::decode<OffloadJob>(
                        FileSystem::readStoredFile(entry / finishedRecordName, jobRecordLimit));
                    if (const auto wrong = misplacedOrDamaged(job, entry)) {
                        found.damaged.push_back(damagedJournal(entry, entry / finishedRecordName, *wrong));
                        continue;
                    }
                    const std::vector<Kept> kept = keptRolls(job, true);
                    if (Uncleared uncleared = removeFinished(job, kept, roots); uncleared.sentence) {
                        found.damaged.push_back({.folder = entry,
                                                 .sentence = std::move(*uncleared.sentence),
                                                 .rolls = rollsLeftIn(entry),
                                                 .kind = uncleared.lacking.empty() ? DamagedJournal::Kind::rollUncleared
                                                                                   : DamagedJournal::Kind::rollLacking,
                                                 .lacking = std::move(uncleared.lacking)});
                    } else {
                        // The journal is gone: nothing lists it again, so this is the one moment to tell.
                        for (const auto& [cardName, roll] : kept) {
                            found.cleared.push_back(roll.primary);
                            if (roll.backup) found.cleared.push_back(*roll.backup);
                        }
                    }
                } else if (holdsAnything(entry)) {
                    found.damaged.push_back(damagedJournal(entry, record, "the job record is missing"));
                } else if (Uuid::parse(entry.filename().string())) {
                    // The last step of a finish, or a creation that failed: an empty job folder.
                    (void)FileSystem::removeFolder(entry.string());
                }
                continue;
            }
        } catch (const std::exception& error) {
            found.damaged.push_back(damagedJournal(entry, entry, error.what()));
            continue;
        }
        try {
            OffloadJob job = Json::decode<OffloadJob>(FileSystem::readStoredFile(record, jobRecordLimit));
            if (const auto wrong = misplacedOrDamaged(job, entry)) {
                found.damaged.push_back(damagedJournal(entry, record, *wrong));
                continue;
            }
            // Offered again, it would only fail again the same way.
            if (auto repeated = repeatedFailure(job, entry)) {
                found.damaged.push_back(
                    {.folder = entry, .sentence = std::move(*repeated), .rolls = rollsLeftIn(entry)});
                continue;
            }
            found.jobs.push_back(std::move(job));
        } catch (const std::exception& error) {
            found.damaged.push_back(damagedJournal(entry, record, error.what()));
        }
    }
    std::stable_sort(found.jobs.begin(), found.jobs.end(), [](const OffloadJob& a, const OffloadJob& b) {
        return Unicode::localizedStandardCompare(a.name, b.name) < 0;
    });
    std::sort(found.damaged.begin(), found.damaged.end(),
              [](const DamagedJournal& a, const DamagedJournal& b) { return a.folder < b.folder; });
    return found;
}

bool OffloadJob::saysAFinishIsKept(std::string_view sentence) noexcept {
    // The opening every sentence of a roll the finish could not clear starts with.
    return sentence.starts_with("The offload finished, but ");
}

std::vector<OffloadJob> OffloadJob::pending(const fs::path& storage) { return survey(storage).jobs; }

namespace {

// A roll a card record of a journal folder names, with the card folder's name that its marker holds.
struct CardRoll {
    std::string cardName;
    fs::path roll;
    bool onPrimary = true;  // made on the job's primary, else on its backup
};

// The rolls of every card folder of a journal folder, from the roll record, else the claim;
// a card folder that is a link, and a record that cannot be read, are passed over.
std::vector<CardRoll> cardRollsIn(const fs::path& folder) {
    std::vector<CardRoll> rolls;
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        const std::string name = it->path().filename().string();
        std::error_code statusFailure;
        if (!name.starts_with("card-") || it->is_symlink(statusFailure) || !it->is_directory(statusFailure)) continue;
        for (const char* recordName : {"roll.json", "claim.json"}) {
            try {
                const fs::path record = it->path() / recordName;
                if (!fs::is_regular_file(fs::symlink_status(record))) continue;
                const auto roll = Json::decode<OffloadJob::Roll>(FileSystem::readStoredFile(record, rollRecordLimit));
                rolls.push_back({name, roll.primary, true});
                if (roll.backup) rolls.push_back({name, *roll.backup, false});
                break;
            } catch (const std::exception&) {
                continue;
            }
        }
    }
    std::stable_sort(rolls.begin(), rolls.end(), [](const CardRoll& a, const CardRoll& b) {
        return Unicode::localizedStandardCompare(a.cardName, b.cardName) < 0;
    });
    return rolls;
}

// The job record of a journal folder when it reads as the job of that very id, finished or not:
// only then are its destinations and their identities the ones its rolls were made on.
std::optional<OffloadJob> recordOfEnded(const fs::path& folder, const std::string& id) {
    for (const char* name : {jobRecordName, finishedRecordName}) {
        try {
            const fs::path record = folder / name;
            if (!fs::is_regular_file(fs::symlink_status(record))) continue;
            auto job = Json::decode<OffloadJob>(FileSystem::readStoredFile(record, jobRecordLimit));
            if (job.id.text() == id) return job;
        } catch (const std::exception&) {
            continue;
        }
    }
    return std::nullopt;
}

// The folder `relative` below `from`, opened one level at a time without following a link; not
// open, with the errno of the level that failed, when it cannot be reached so.
std::pair<OffloadEngine::HeldFolder, int> reachedBelow(const OffloadEngine::HeldFolder& from, const fs::path& relative) {
    OffloadEngine::HeldFolder reached;
    const OffloadEngine::HeldFolder* at = &from;
    for (const fs::path& part : relative) {
        if (part.empty() || part == ".") continue;
        OffloadEngine::HeldFolder next = at->below(part);
        if (!next.isOpen()) {
            const int errnum = errno;
            return {OffloadEngine::HeldFolder{}, errnum};
        }
        reached = std::move(next);
        at = &reached;
    }
    if (at == &from) return {OffloadEngine::HeldFolder{}, ENOENT};
    return {std::move(reached), 0};
}

// What a run leaves in a staging folder: "<i>.partial" and "<i>.replacement".
bool isStagingFile(std::string_view name) {
    for (const std::string_view ending : {std::string_view(".partial"), std::string_view(".replacement")}) {
        if (!name.ends_with(ending)) continue;
        const std::string_view number = name.substr(0, name.size() - ending.size());
        return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

// Clears an ended job's marks from a roll held open: the marker when it is a regular file naming
// `cardName`, the staging files a run makes, then the staging folder once that leaves it empty.
// Nothing else is touched. A roll without this job's marker, or whose marker names another card, is
// left alone. Says why what stays stays; nothing when all is cleared or left alone.
std::optional<std::string> clearEndedMarks(const OffloadEngine::HeldFolder& roll, const std::string& marker,
                                           const std::string& stage, const std::string& cardName) {
    struct stat info {};
    if (::fstatat(roll.fd(), marker.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(Error::posix(errno).message());
    if (!S_ISREG(info.st_mode)) return std::string("its marker is not a file, and is left as it is");
    try {
        const std::string text = roll.readSmallFile(marker, smallFileLimit);
        if (!Utf8::isValid(text) || text != cardName) return std::nullopt;
    } catch (const std::exception& error) {
        return Error::messageOf(error);
    }
    std::optional<std::string> stays;
    const OffloadEngine::HeldFolder staging = roll.below(stage);
    const int notOpened = errno;
    if (staging.isOpen()) {
        std::vector<std::string> names;
        std::error_code failure;
        for (fs::directory_iterator it(staging.reach(), failure), end; !failure && it != end; it.increment(failure))
            names.push_back(it->path().filename().string());
        for (const std::string& name : names) {
            struct stat item {};
            if (!isStagingFile(name) || ::fstatat(staging.fd(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(item.st_mode))
                continue;
            if (const int error = staging.removeFile(name); error != 0 && error != ENOENT && !stays)
                stays = Error::posix(error).message();
        }
        (void)staging.flush();
        if (const int error = roll.removeFolder(stage); error == ENOTEMPTY || error == EEXIST) {
            if (!stays) stays = "its staging folder holds files that are not the offload's, left as they are";
        } else if (error != 0 && error != ENOENT && !stays) {
            stays = Error::posix(error).message();
        }
    } else if (notOpened != ENOENT) {
        stays = notOpened == ELOOP || notOpened == ENOTDIR
                    ? std::string("something else stands in place of its staging folder, left as it is")
                    : Error::posix(notOpened).message();
    }
    if (const int error = roll.removeFile(marker); error != 0 && error != ENOENT && !stays)
        stays = Error::posix(error).message();
    (void)roll.flush();
    return stays;
}

// Ends one roll of a job given up on: reached through its destination held and proven the
// recorded one when the journal still says which that is, else from the root, level by level
// and never through a link. A roll gone from its place, outside its destination, or with a file
// where it was holds nothing to clear there. Says why the job's marks may stay in it.
std::optional<std::string> endRoll(const CardRoll& card, const std::optional<OffloadJob>& job,
                                   const std::string& marker, const std::string& stage, const DiskRoots& roots) {
    const fs::path roll = card.roll.lexically_normal();
    try {
        if (job) {
            const std::optional<fs::path>& destination = card.onPrimary ? std::optional(job->primary) : job->backup;
            if (!destination) return std::nullopt;
            const fs::path relative = roll.lexically_relative(destination->lexically_normal());
            if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
            const auto recorded = card.onPrimary ? job->recordedPrimary() : job->recordedBackup();
            const auto held = OffloadEngine::HeldFolder::hold(*destination, recorded, roots);
            if (held.departure) {
                // Its drive away, or the destination moved on it: said as the window says it.
                const OffloadJob::FolderCheck check = OffloadJob::checkFolder(*destination, recorded, roots);
                return check.isOriginal() ? OffloadJob::sentenceOf(OffloadJob::FolderState::notConnected) : check.reason;
            }
            if (const auto away = misplacedRoll(held.folder.fd(), *destination, relative)) {
                if (away->kind != Misplaced::Kind::link) return std::nullopt;
                return "\u201C" + away->shown.string() + "\u201D is a symbolic link, which Orvane does not follow";
            }
            const auto [reached, errnum] = reachedBelow(held.folder, relative);
            if (!reached.isOpen()) return errnum == ENOENT ? std::nullopt : std::optional(Error::posix(errnum).message());
            return clearEndedMarks(reached, marker, stage, card.cardName);
        }
        if (!roll.is_absolute()) return std::nullopt;
        const auto top = OffloadEngine::HeldFolder::hold(roll.root_path(), std::nullopt, roots);
        if (top.departure) return Error::posix(top.departure).message();
        const auto [reached, errnum] = reachedBelow(top.folder, roll.relative_path());
        if (reached.isOpen()) return clearEndedMarks(reached, marker, stage, card.cardName);
        if (errnum == ELOOP || errnum == ENOTDIR)
            return std::string("a symbolic link or a file stands on the way to it, which Orvane does not follow");
        return errnum == ENOENT ? std::string("nothing is at its path: its drive is not connected, or it was moved")
                                : Error::posix(errnum).message();
    } catch (const std::exception& error) {
        return Error::messageOf(error);
    }
}

}  // namespace

OffloadJob::Ended OffloadJob::end(const fs::path& storage, const fs::path& folder, const DiskRoots& roots) {
    const fs::path root = storedForm(storage);
    const std::string name = folder.filename().string();
    // Only an entry of the storage folder itself: a path from elsewhere is never removed.
    if (name.empty() || name == "." || name == ".." ||
        folder.parent_path().lexically_normal() != root.lexically_normal())
        throw Error::failure("Only a journal in the interrupted offloads folder can be discarded: " + folder.string() + ".");
    std::error_code failure;
    const fs::file_status status = fs::symlink_status(folder, failure);
    if (failure) {
        if (failure == std::errc::no_such_file_or_directory) return {};
        throw Error::posix(failure.value(), folder.string());
    }
    if (!fs::is_directory(status)) {
        // A link in place of a journal folder is removed, never followed.
        if (const int error = FileSystem::removeFile(folder.string()); error != 0 && error != ENOENT)
            throw Error::posix(error, folder.string());
        (void)FileSystem::flushFolder(root.string());
        return {};
    }
    // Held until the journal is gone: a run of this job elsewhere keeps it, and one cannot start meanwhile.
    FileHandle lock(FileSystem::openFile((folder / jobRecordName).string(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    const auto heldByARun = [&lock] {
        struct stat info {};
        if (!lock.isOpen() || ::fstat(lock.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
        try {
            return !lock.tryLockExclusive();
        } catch (const Error&) {
            return false;  // a file system without locks: no run can hold it either
        }
    };
    if (heldByARun())
        throw Error::failure("This offload is running: its journal " + folder.string() +
                             " is in use by another run. Stop that run first.");
    Ended ended;
    // Marks are named after the job's id, its journal folder's name.
    if (Uuid::parse(name)) {
        const std::optional<OffloadJob> job = recordOfEnded(folder, name);
        const std::string marker = ".orvane-" + name, stage = ".orvane-stage-" + name;
        for (const CardRoll& card : cardRollsIn(folder))
            if (auto why = endRoll(card, job, marker, stage, roots)) ended.marked.push_back({card.roll, std::move(*why)});
        if (!ended.marked.empty()) {
            std::string where;
            for (std::size_t n = 0; n < ended.marked.size(); ++n)
                where += (n == 0 ? "" : n + 1 == ended.marked.size() ? " and " : ", ") +
                         ended.marked[n].roll.string() + " (" + ended.marked[n].reason + ")";
            ended.sentence = "The offload was discarded, but its hidden marker \u201C" + marker +
                             "\u201D and staging folder \u201C" + stage + "\u201D may still be in " + where +
                             ". Orvane no longer tracks them: delete those two from the roll by hand, nothing "
                             "else, before another ASC MHL tool verifies it.";
        }
    }
    FileSystem::removeTree(folder);
    (void)FileSystem::flushFolder(root.string());
    return ended;
}

}  // namespace orvane
