// Resuming one file of a recorded roll: each copy proven, or made where none is and put in place in one step.

#include "offload/ASCMHLWriter.h"
#include "offload/ByteSizes.h"
#include "offload/C4Identifier.h"
#include "offload/FileHashes.h"
#include "offload/HeldFolder.h"
#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"
#include "offload/OffloadJobRecords.h"
#include "offload/RollHistory.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/PathContainment.h"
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
using namespace JobRecords;
using FileSystem::itemExists;

namespace {

constexpr std::int64_t hashChunkSize = OffloadEngine::chunkBytes;

void removeStale(const fs::path& file) {
    if (const int error = FileSystem::removeFile(file.string()); error != 0 && error != ENOENT)
        throw OffloadErrors::posixAt(error, file.string());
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
    bool historyChain = false;  // the card's chain, which a run writing manifests continues in the roll
};

// A file where a folder on the way to a copy belongs (a link there is judged by where it leads):
// refused by name, as when a folder is made, for the user to clear.
void refuseFileOnTheWay(const fs::path& reach, const fs::path& roll, const std::string& relativePath) {
    const auto found = firstNonFolder(AT_FDCWD, reach, fs::path(relativePath).parent_path());
    if (found && !S_ISLNK(found->info.st_mode))
        throw OffloadErrors::standsWhereAFolderBelongs(roll / found->level, false);
}


// A copy whose way leads out of its roll: refused before anything is written, naming the first
// link on the way and the step that clears it.
Error resolvesOutside(const fs::path& reach, const fs::path& roll, const std::string& relativePath) {
    std::string sentence = std::string(resolvesOutsideTheRoll) + roll.string() + ": " + relativePath + ".";
    if (const auto found = firstNonFolder(AT_FDCWD, reach, relativePath); found && S_ISLNK(found->info.st_mode))
        sentence += " \u201C" + (roll / found->level).string() +
                    "\u201D is a symbolic link that leads out of the roll: remove the link, then resume the offload.";
    return Error::failure(sentence);
}

// Something at the final name that is not the job's copy, named as a file or as another item.
Error takenBySomethingElse(const fs::path& destination, const fs::path& roll, const std::string& relativePath) {
    struct stat there {};
    const bool file = ::lstat(destination.c_str(), &there) == 0 && S_ISREG(there.st_mode);
    return OffloadErrors::finalNameTaken(roll / relativePath, relativePath, file);
}

// Whether the file at a roll's chain name is the card's chain as a run of the job continued it: the
// card's generations, then the one the run writes, a manifest of Orvane's in the roll's history
// that matches its C4 ID. It is the job's own: put back as the card's, the run writes the roll's
// generation again, and the manifest of the one written before goes with it. A generation another
// tool added is not the job's to replace.
bool continuesTheCardsChain(const fs::path& chain, const fs::path& cardChain) {
    constexpr std::size_t chainLimit = 64 * OffloadEngine::mebibyte;
    constexpr std::size_t manifestLimit = 512 * OffloadEngine::mebibyte;
    try {
        const auto roll = ASCMHLWriter::parseChainText(FileSystem::readStoredFile(chain, chainLimit));
        const auto card = ASCMHLWriter::parseChainText(FileSystem::readStoredFile(cardChain, chainLimit));
        if (roll.size() != card.size() + 1 || !std::equal(card.begin(), card.end(), roll.begin())) return false;
        const std::string manifest = FileSystem::readStoredFile(chain.parent_path() / roll.back().path, manifestLimit);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(manifest.data());
        return C4Identifier::id({bytes, manifest.size()}) == roll.back().c4 &&
               manifest.find(">Orvane</tool>") != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

// Leaves one roll folder's copy of the file proven, or, where none is, makes a verified one there.
// A copy is committed only once verified, so only a file holding the source's very bytes is this
// job's: anything else at the final name (another's file, or a copy damaged since, which cannot be
// told apart) is refused and left as it is, never replaced nor removed. The one exception is the
// card's chain as the job continued it, which is put back as the card's.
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
    bool continuedChain = false;
    struct stat there {};
    if (::lstat(destination.c_str(), &there) != 0) {
        if (const int error = errno; error != ENOENT) throw OffloadErrors::posixAt(error, destination.string());
    } else {
        if (!S_ISREG(there.st_mode)) throw takenBySomethingElse(destination, roll, relativePath);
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
        continuedChain = file.historyChain && continuesTheCardsChain(destination, file.entry.sourceURL);
        if (!continuedChain) throw takenBySomethingElse(destination, roll, relativePath);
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
    // Never over anything but the job's continued chain: what took the name meanwhile stays,
    // refused by its path.
    const std::string from = removeReplacement.path.string();
    const int renamed = continuedChain ? FileSystem::renameReplacing(from, destination.string())
                                       : FileSystem::renameExclusive(from, destination.string());
    if (renamed == EEXIST) throw takenBySomethingElse(destination, roll, relativePath);
    if (renamed) throw OffloadErrors::posixAt(renamed, (roll / relativePath).string());
    if (const int error = FileSystem::flushFolder(destination.parent_path().string()))
        throw OffloadErrors::posixAt(error, (roll / relativePath).parent_path().string());
}

}  // namespace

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
                        .cancelled = params.cancelled,
                        .historyChain = settings.writeASCMHL && relativePath == OffloadEngine::rollChainPath};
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

}  // namespace orvane
