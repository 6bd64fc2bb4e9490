#include "offload/OffloadJob.h"

#include "platform/fs/UserFolders.h"

#include "offload/OffloadErrors.h"

#include "platform/core/RecordJson.h"
#include "platform/disks/FolderIdentity.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace orvane {

namespace fs = std::filesystem;

fs::path OffloadJob::defaultStorage() { return UserFolders::dataHome() / "Orvane" / "Interrupted Offloads"; }

std::string OffloadJob::stageName() const { return ".orvane-stage-" + id.text(); }

std::string OffloadJob::markerName() const { return ".orvane-" + id.text(); }

fs::path OffloadJob::jobDirectory() const {
    // The id is a parsed UUID, so its text is one safe path component.
    return storage / id.text();
}

fs::path OffloadJob::cardDirectory(const fs::path& card) const {
    for (std::size_t n = 0; n < cards.size(); ++n) {
        if (cards[n] == card) return jobDirectory() / ("card-" + std::to_string(n));
    }
    throw Error::failure("Unknown source card.");
}

namespace {

// The drive part of an identity: its volume's UUID, else its device number.
std::string driveOf(const FolderIdentity::Facts& facts) {
    return facts.volumeUUID.value_or(std::to_string(facts.deviceNumber));
}

// The same read off a recorded identity: what comes before its first "/".
std::string_view driveOf(std::string_view identity) { return identity.substr(0, identity.find('/')); }

}  // namespace

std::string OffloadJob::identity(const fs::path& folder, const DiskRoots& roots) {
    const FolderIdentity::Facts facts = FolderIdentity::of(folder, roots);
    const std::string volume = driveOf(facts);
    // FAT inode numbers are invented at mount time; the folder's place on the volume is what lasts.
    if (facts.pathOnVolume) return volume + "/" + *facts.pathOnVolume;
    if (facts.fileNumber == 0) throw Error::failure("Cannot identify " + folder.string() + ".");
    return volume + "/" + std::to_string(facts.fileNumber);
}

std::optional<int> OffloadJob::departure(const fs::path& folder, const std::string& recorded, const DiskRoots& roots) {
    // Reached first through the system-call table: a drive that answers with input/output errors
    // is told apart from one that is gone.
    if (const FileSystem::Descriptor probe{FileSystem::openFile(folder.string(), O_PATH | O_DIRECTORY)}; probe.fd < 0)
        return errno == EIO ? EIO : ENOENT;
    try {
        if (identity(folder, roots) == recorded) return std::nullopt;
    } catch (const Error& error) {
        if (error.errnum() == EIO) return EIO;
    } catch (const std::exception&) {
    }
    return ENOENT;
}

std::optional<OffloadJob::Displaced> OffloadJob::displacedOnItsDrive(const fs::path& folder, const std::string& recorded,
                                                                   const DiskRoots& roots) {
    fs::path target = folder.lexically_normal();
    if (!target.has_filename()) target = target.parent_path();
    if (!target.is_absolute()) return std::nullopt;
    // Level by level from the top; a link above the folder that leads on to a folder is followed
    // (a path the user picked may go through one), the folder's own level never is.
    fs::path reached = target.root_path();
    std::optional<Displaced> found;
    for (const fs::path& part : target.relative_path()) {
        const fs::path next = reached / part;
        struct stat followed {}, own {};
        const bool there = ::stat(next.c_str(), &followed) == 0;
        if (!there && errno != ENOENT) return std::nullopt;  // beyond reach: not ours to judge
        if (::lstat(next.c_str(), &own) != 0) {
            if (errno != ENOENT) return std::nullopt;
            found = Displaced{next, Displaced::Kind::gone};
        } else if (there && S_ISDIR(followed.st_mode)) {
            if (next != target) {
                reached = next;
                continue;
            }
            // A real folder at the folder's own path is another one: the empty mount point a drive leaves.
            if (!S_ISLNK(own.st_mode)) return std::nullopt;
            found = Displaced{next, Displaced::Kind::link};
        } else {
            found = Displaced{next, S_ISLNK(own.st_mode) ? Displaced::Kind::link : Displaced::Kind::file};
        }
        break;
    }
    if (!found) return std::nullopt;
    // Moved on its drive only while the level above is still on the drive it was recorded on: the
    // mount point a drive leaves, or the folder that held it, lies on another disk.
    try {
        if (driveOf(FolderIdentity::of(reached, roots)) != driveOf(recorded)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return found;
}

std::optional<Error> OffloadJob::destinationOutOfPlace(const fs::path& folder, const std::optional<std::string>& recorded,
                                                       const DiskRoots& roots) {
    if (!recorded || departure(folder, *recorded, roots) != ENOENT) return std::nullopt;
    const auto away = displacedOnItsDrive(folder, *recorded, roots);
    if (!away) return std::nullopt;
    if (away->kind == Displaced::Kind::gone) return OffloadErrors::destinationFolderGone(folder, away->shown);
    return OffloadErrors::standsWhereAFolderBelongs(away->shown, away->kind == Displaced::Kind::link);
}

std::vector<fs::path> OffloadJob::folders() const {
    std::vector<fs::path> list = cards;
    list.push_back(primary);
    if (backup) list.push_back(*backup);
    return list;
}

std::optional<std::string> OffloadJob::recordedPrimary() const {
    if (identities.size() != cards.size() + (backup ? 2 : 1)) return std::nullopt;
    return identities[cards.size()];
}

std::optional<std::string> OffloadJob::recordedBackup() const {
    if (!backup || identities.size() != cards.size() + 2) return std::nullopt;
    return identities[cards.size() + 1];
}

std::vector<std::string> OffloadJob::currentIdentities(const DiskRoots& roots) const {
    std::vector<std::string> list;
    list.reserve(cards.size() + 2);
    for (const fs::path& folder : folders()) list.push_back(identity(folder, roots));
    return list;
}

std::string OffloadJob::sentenceOf(FolderState state) {
    switch (state) {
        case FolderState::original: break;
        case FolderState::notConnected: return "the drive the interrupted offload started with is not connected";
        case FolderState::notAnswering: return OffloadErrors::driveReason(EIO);
        case FolderState::moved: return "the folder is no longer at its path on its drive (moved, renamed or removed)";
    }
    return {};
}

OffloadJob::FolderCheck OffloadJob::checkFolder(const fs::path& folder, const std::optional<std::string>& recorded,
                                                const DiskRoots& roots) {
    if (!recorded) return {};
    const auto away = departure(folder, *recorded, roots);
    if (!away) return {};
    const FolderState state = *away == EIO                                      ? FolderState::notAnswering
                              : displacedOnItsDrive(folder, *recorded, roots) ? FolderState::moved
                                                                              : FolderState::notConnected;
    return {state, *away == EIO ? EIO : ENOENT, sentenceOf(state)};
}

OffloadJob::FolderCheck OffloadJob::checkFolder(const fs::path& folder, const DiskRoots& roots) const {
    const std::vector<fs::path> all = folders();
    // A record that does not identify each folder is refused by acquire(), which names the damage.
    if (identities.size() != all.size()) return {};
    for (std::size_t n = 0; n < all.size(); ++n)
        if (all[n] == folder) return checkFolder(folder, identities[n], roots);
    return checkFolder(folder, std::string(), roots);
}

bool OffloadJob::isOriginalFolder(const fs::path& folder, const DiskRoots& roots) const {
    return checkFolder(folder, roots).isOriginal();
}

OffloadJob OffloadJob::create(const CreateParams& params) {
    OffloadJob job{
        .id = Uuid::random(),
        .name = params.name,
        .cards = params.cards,
        .primary = params.primary,
        .backup = params.backup,
        .settings = params.settings,
        .identities = {},
        .storage = params.storage,
    };
    job.identities = job.currentIdentities(params.roots);
    const std::string text = Json::encode(job);
    const fs::path folder = job.jobDirectory();
    FileSystem::createFoldersDurably(folder);
    FileSystem::writeAtomically(folder / "job.json", text, FileSystem::Existing::fail);
    return job;
}

FileHandle OffloadJob::acquire(const DiskRoots& roots) const {
    // Any early exit closes the handle, so a failed acquire never keeps the lock. A link or a named
    // pipe in place of the record is refused without waiting on it.
    const fs::path record = jobDirectory() / "job.json";
    FileHandle handle;
    try {
        handle = FileHandle(FileSystem::openFile(record.string(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
        if (!handle.isOpen()) {
            const int error = errno;
            throw Error::posix(error, record.string());
        }
        struct stat info {};
        if (::fstat(handle.fd(), &info) != 0 || !S_ISREG(info.st_mode))
            throw Error::failure("The offload journal is damaged: " + record.string() + " is not a regular file.");
    } catch (...) {
        rethrowFailedRun(std::current_exception(), roots);
    }
    if (!handle.tryLockExclusive())
        throw Error::failure("This offload is already running: its journal " + jobDirectory().string() +
                             " is in use by another run.");

    const std::vector<fs::path> folders = this->folders();
    try {
        for (std::size_t a = 0; a < cards.size(); ++a)
            for (std::size_t b = a + 1; b < cards.size(); ++b)
                if (cards[a] == cards[b])
                    throw Error::failure("The offload journal is damaged: its job record " + record.string() +
                                         " lists a card twice.");
        if (identities.size() != folders.size())
            throw Error::failure("The offload journal is damaged: its job record " + record.string() +
                                 " does not identify each of its folders.");
    } catch (...) {
        rethrowFailedRun(std::current_exception(), roots);
    }
    // A folder that is not there, or another one in its place, is a drive to connect: the job
    // stays on offer.
    for (std::size_t n = 0; n < folders.size(); ++n) {
        if (checkFolder(folders[n], identities[n], roots).isOriginal()) continue;
        // A destination moved on its drive, which is there, is named with the step that puts it back.
        if (n >= cards.size())
            if (auto moved = destinationOutOfPlace(folders[n], identities[n], roots)) throw *moved;
        // A folder that cannot be read at all is named with the system's reason; a destination
        // gone from its path with its drive is the drive to reconnect.
        try {
            (void)identity(folders[n], roots);
        } catch (const Error& error) {
            if (n >= cards.size() && error.errnum() == ENOENT)
                throw OffloadErrors::posix(ENOENT, "Reconnect the original card and destination folders to resume "
                                                   "this job. " + folders[n].string() + ": " +
                                                       sentenceOf(FolderState::notConnected) + ".");
            throw OffloadErrors::naming(error);
        }
        throw Error::failure("Reconnect the original card and destination folders to resume this job. " +
                             folders[n].string() + " is not the folder the job started with.");
    }
    return handle;
}

}  // namespace orvane
