#include "offload/OffloadJob.h"

#include "platform/fs/UserFolders.h"

#include "offload/HeldFolder.h"
#include "offload/OffloadErrors.h"
#include "offload/OffloadJobRecords.h"

#include "platform/core/RecordJson.h"
#include "platform/core/Utf8.h"
#include "platform/disks/FolderIdentity.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/StagingFile.h"
#include "platform/fs/StoredFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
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

struct Identified {
    std::string now;
    // How a version that took a FUSE mount of a block device for a network share recorded the
    // same folder: device and file number, no UUID. A job it recorded resumes as it did then.
    std::optional<std::string> earlier;
};

Identified identified(const fs::path& folder, const DiskRoots& roots) {
    const FolderIdentity::Facts facts = FolderIdentity::of(folder, roots);
    const std::string volume = driveOf(facts);
    std::optional<std::string> earlier;
    if (facts.throughFuse && facts.volumeUUID && facts.fileNumber != 0)
        earlier = std::to_string(facts.deviceNumber) + "/" + std::to_string(facts.fileNumber);
    // FAT inode numbers are invented at mount time; the folder's place on the volume is what lasts.
    if (facts.pathOnVolume) return {volume + "/" + *facts.pathOnVolume, earlier};
    if (facts.fileNumber == 0) throw Error::failure("Cannot identify " + folder.string() + ".");
    return {volume + "/" + std::to_string(facts.fileNumber), earlier};
}

// Whether the folder's drive is the one `recorded` names, in either way it may have been recorded.
bool onRecordedDrive(const FolderIdentity::Facts& facts, std::string_view recorded) {
    const std::string_view drive = driveOf(recorded);
    return driveOf(facts) == drive || (facts.throughFuse && std::to_string(facts.deviceNumber) == drive);
}

// The failure to read a folder of a job (`n`-th of `folders()`) whose drive's mount is left behind,
// its FUSE driver dead or its device gone, in the card's or the destination drive's sentence with
// the step that brings it back; nothing for any other failure, which the system's words name.
std::optional<Error> leftBehind(const Error& error, const OffloadJob& job, std::size_t n, const std::string& step) {
    if (!error.errnum() || !OffloadErrors::saysMountLeftBehind(*error.errnum())) return std::nullopt;
    const std::vector<fs::path> folders = job.folders();
    if (n < job.cards.size()) return OffloadErrors::cardLeftBehind(*error.errnum(), folders[n]);
    return OffloadErrors::driveFailure(step, *error.errnum(), job.name,
                                       n == job.cards.size() ? "Primary SSD" : "Backup SSD", folders[n]);
}

}  // namespace

std::string OffloadJob::identity(const fs::path& folder, const DiskRoots& roots) { return identified(folder, roots).now; }

std::optional<int> OffloadJob::departure(const fs::path& folder, const std::string& recorded, const DiskRoots& roots) {
    // What the drive's sentence takes of a failure: a drive that answers with input/output errors,
    // or whose mount is left behind, is told apart from one that is gone.
    const auto said = [](int errnum) { return errnum == EIO || OffloadErrors::saysMountLeftBehind(errnum) ? errnum : ENOENT; };
    // Reached first through the system-call table.
    const FileSystem::Descriptor probe{FileSystem::openFile(folder.string(), O_PATH | O_DIRECTORY)};
    if (probe.fd < 0) return said(errno);
    // A mount whose FUSE driver just died still answers look-ups from the kernel's cache, never an
    // opening: the dead mount outweighs the identity the cache would give.
    if (const int dead = OffloadEngine::HeldFolder::leftBehindOf(probe.fd)) return dead;
    try {
        const Identified found = identified(folder, roots);
        if (found.now == recorded || found.earlier == recorded) return std::nullopt;
    } catch (const Error& error) {
        if (error.errnum() && said(*error.errnum()) != ENOENT) return *error.errnum();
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
            if (S_ISLNK(own.st_mode)) {
                found = Displaced{next, Displaced::Kind::link};
            } else {
                // Another real folder at the folder's own path: put there on its drive, or the empty
                // mount point an unplugged drive leaves, which lies on another disk. Its own drive tells.
                found = Displaced{next, Displaced::Kind::another};
                reached = next;
            }
        } else {
            found = Displaced{next, S_ISLNK(own.st_mode) ? Displaced::Kind::link : Displaced::Kind::file};
        }
        break;
    }
    if (!found) return std::nullopt;
    // Moved on its drive only while the level above (for another folder, that folder) is still on
    // the drive it was recorded on: the mount point a drive leaves, or the folder that held it, lies
    // on another disk.
    try {
        if (!onRecordedDrive(FolderIdentity::of(reached, roots), recorded)) return std::nullopt;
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
    switch (away->kind) {
        case Displaced::Kind::gone: return OffloadErrors::destinationFolderGone(folder, away->shown);
        case Displaced::Kind::link: return OffloadErrors::standsWhereAFolderBelongs(away->shown, true);
        case Displaced::Kind::file: return OffloadErrors::standsWhereAFolderBelongs(away->shown, false);
        case Displaced::Kind::another:
        case Displaced::Kind::anotherCard: break;  // a destination holds no card's mark
    }
    return OffloadErrors::notTheDestinationFound(folder);
}

std::vector<fs::path> OffloadJob::folders() const {
    std::vector<fs::path> list = cards;
    list.push_back(primary);
    if (backup) list.push_back(*backup);
    return list;
}

namespace {

// What the job took back so far. A record that cannot be read takes nothing back: the job goes by
// its own record, which never takes another folder for its destination, and the next resume takes
// the destination back again.
JobRecords::TakenBack takenBack(const OffloadJob& job) {
    const fs::path record = job.jobDirectory() / JobRecords::takenBackRecordName;
    try {
        if (FileSystem::itemExists(record))
            return Json::decode<JobRecords::TakenBack>(FileSystem::readStoredFile(record, JobRecords::smallFileLimit));
    } catch (const std::exception&) {
    }
    return {};
}

// The rolls the job recorded on `destination`, each with the card folder's name its marker holds:
// from each card's roll record, else its claim. `unread`: a record that is there but cannot be read,
// whose rolls are not known. `recorded`: one of them from a roll record, not only claimed.
struct RollsOn {
    std::vector<std::pair<std::string, fs::path>> rolls;
    bool unread = false;
    bool recorded = false;
};
RollsOn rollsOn(const OffloadJob& job, const fs::path& destination, bool onPrimary) {
    RollsOn found;
    const fs::path base = destination.lexically_normal();
    for (const JobRecords::Kept& kept : JobRecords::recordedRolls(job, &found.unread)) {
        const std::optional<fs::path> on = onPrimary ? std::optional(kept.roll.primary) : kept.roll.backup;
        if (!on) continue;
        const fs::path relative = on->lexically_normal().lexically_relative(base);
        // One outside its destination is no roll of it, whatever the record says.
        if (relative.empty() || relative == "." || *relative.begin() == "..") continue;
        found.rolls.emplace_back(kept.cardName, relative);
        found.recorded = found.recorded || !kept.claimOnly;
    }
    return found;
}

// Whether the roll `relative` below `held` is reached level by level without a link and carries
// the job's marker for `cardName`, a regular file.
bool holdsMarkedRoll(const OffloadEngine::HeldFolder& held, const fs::path& relative, const std::string& marker,
                     const std::string& cardName) {
    const auto [roll, errnum] = JobRecords::reachedBelow(held, relative);
    if (errnum != 0) return false;
    struct stat info {};
    if (::fstatat(roll.fd(), marker.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return false;
    try {
        const std::string text = roll.readSmallFile(marker, JobRecords::smallFileLimit);
        return Utf8::isValid(text) && text == cardName;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::optional<std::string> OffloadJob::recordedPrimary() const {
    if (identities.size() != cards.size() + (backup ? 2 : 1)) return std::nullopt;
    return takenBack(*this).primary.value_or(identities[cards.size()]);
}

std::optional<std::string> OffloadJob::recordedBackup() const {
    if (!backup || identities.size() != cards.size() + 2) return std::nullopt;
    return takenBack(*this).backup.value_or(identities[cards.size() + 1]);
}

std::vector<std::string> OffloadJob::identitiesGoneBy() const {
    std::vector<std::string> list = identities;
    if (list.size() != cards.size() + (backup ? 2 : 1)) return list;
    const JobRecords::TakenBack taken = takenBack(*this);
    if (taken.primary) list[cards.size()] = *taken.primary;
    if (taken.backup && backup) list[cards.size() + 1] = *taken.backup;
    return list;
}

std::optional<std::string> OffloadJob::putBack(const fs::path& destination, const DiskRoots& roots) const {
    const bool onPrimary = destination == primary;
    if (!onPrimary && destination != backup) return std::nullopt;
    const auto recorded = onPrimary ? recordedPrimary() : recordedBackup();
    if (!recorded) return std::nullopt;
    // Another real folder at its path, on the drive recorded for it: never a link, nor a folder on
    // another disk (the empty mount point an unplugged drive leaves).
    if (checkFolder(destination, recorded, roots).state != FolderState::replaced) return std::nullopt;
    const auto held = OffloadEngine::HeldFolder::hold(destination, std::nullopt, roots);
    if (held.departure) return std::nullopt;
    const RollsOn recordedThere = rollsOn(*this, destination, onPrimary);
    const std::string marker = markerName();
    const bool marked = std::any_of(recordedThere.rolls.begin(), recordedThere.rolls.end(), [&](const auto& roll) {
        return holdsMarkedRoll(held.folder, roll.second, marker, roll.first);
    });
    // A roll only claimed holds nothing of the card yet: its folders may never have been made.
    if (!marked && (recordedThere.unread || recordedThere.recorded)) return std::nullopt;
    std::string found;
    try {
        found = identity(destination, roots);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Still the folder judged: nothing else was put at the path meanwhile.
    if (!held.folder.stillAtPath()) return std::nullopt;
    return found;
}

void JobRecords::takeBackDestinations(const OffloadJob& job, const DiskRoots& roots) {
    for (const auto& destination : {std::optional(job.primary), job.backup}) {
        if (!destination) continue;
        try {
            (void)job.takeBack(*destination, roots);
        } catch (const std::exception&) {
            // Not on record: the folder is judged another one and named so; the next listing tries again.
        }
    }
}

bool OffloadJob::takeBack(const fs::path& destination, const DiskRoots& roots) const {
    const auto found = putBack(destination, roots);
    if (!found) return false;
    JobRecords::TakenBack taken = takenBack(*this);
    (destination == primary ? taken.primary : taken.backup) = *found;
    FileSystem::writeAtomically(jobDirectory() / JobRecords::takenBackRecordName, Json::encode(taken));
    return true;
}

std::vector<std::string> OffloadJob::currentIdentities(const DiskRoots& roots) const {
    std::vector<std::string> list;
    list.reserve(cards.size() + 2);
    for (const fs::path& folder : folders()) list.push_back(identity(folder, roots));
    return list;
}

std::string OffloadJob::sentenceOf(FolderState state, int errnum) {
    switch (state) {
        case FolderState::original: break;
        case FolderState::notConnected: return "the drive the interrupted offload started with is not connected";
        case FolderState::notAnswering: return OffloadErrors::driveReason(EIO);
        case FolderState::leftBehind:
            return OffloadErrors::driveReason(OffloadErrors::saysMountLeftBehind(errnum) ? errnum : ENOTCONN);
        case FolderState::moved: return "the folder is no longer at its path on its drive (moved, renamed or removed)";
        case FolderState::replaced:
            return "another folder stands at its path on its drive, not the folder the offload started with";
    }
    return {};
}

OffloadJob::FolderCheck OffloadJob::checkFolder(const fs::path& folder, const std::optional<std::string>& recorded,
                                                const DiskRoots& roots) {
    if (!recorded) return {};
    const auto away = departure(folder, *recorded, roots);
    if (!away) return {};
    // Whatever the cache says of its path, nothing is judged on a drive that does not answer.
    if (OffloadErrors::saysMountLeftBehind(*away))
        return {FolderState::leftBehind, *away, sentenceOf(FolderState::leftBehind, *away)};
    FolderState state = FolderState::notAnswering;
    if (*away != EIO) {
        const auto displaced = displacedOnItsDrive(folder, *recorded, roots);
        state = !displaced                                       ? FolderState::notConnected
                : displaced->kind == Displaced::Kind::another ? FolderState::replaced
                                                               : FolderState::moved;
    }
    return {state, *away == EIO ? EIO : ENOENT, sentenceOf(state)};
}

OffloadJob::FolderCheck OffloadJob::checkFolder(const fs::path& folder, const DiskRoots& roots) const {
    const std::vector<fs::path> all = folders();
    // A record that does not identify each folder is refused by acquire(), which names the damage.
    if (identities.size() != all.size()) return {};
    const std::vector<std::string> goneBy = identitiesGoneBy();
    for (std::size_t n = 0; n < all.size(); ++n) {
        if (all[n] != folder) continue;
        FolderCheck check = checkFolder(folder, goneBy[n], roots);
        // Judged as the job would take it, without taking it.
        if (check.state == FolderState::replaced && n >= cards.size() && putBack(folder, roots)) return {};
        return check;
    }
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
    const std::vector<fs::path> folders = job.folders();
    for (std::size_t n = 0; n < folders.size(); ++n) {
        try {
            job.identities.push_back(identity(folders[n], params.roots));
        } catch (const Error& error) {
            if (auto named = leftBehind(error, job, n, "Offload")) throw *named;
            throw;
        }
    }
    const std::string text = Json::encode(job);
    const fs::path folder = job.jobDirectory();
    FileSystem::createFoldersDurably(job.storage);
    // Made whole under a staging name, then renamed into place: a listing meanwhile never meets the
    // job folder empty, which it would sweep away as what a failed creation left.
    FileSystem::StagingFile staging(folder, {.kind = FileSystem::StagingFile::Kind::folder});
    if (const int error = FileSystem::makeFolder(staging.path().string())) throw Error::posix(error, staging.path().string());
    FileSystem::writeAtomically(staging.path() / "job.json", text, FileSystem::Existing::fail);
    if (const int error = staging.commit(FileSystem::Existing::fail)) throw Error::posix(error, folder.string());
    if (const int error = staging.flushFolder()) throw Error::posix(error, job.storage.string());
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
    // A folder that is not there, or another one in its place on another disk, is a drive to
    // connect: the job stays on offer.
    const std::vector<std::string> goneBy = identitiesGoneBy();
    for (std::size_t n = 0; n < folders.size(); ++n) {
        const FolderCheck check = checkFolder(folders[n], goneBy[n], roots);
        if (check.isOriginal()) continue;
        // A mount left behind, even while the kernel's cache still answers for it: the card's or the
        // drive's sentence, with the step that brings it back.
        if (check.state == FolderState::leftBehind)
            if (auto named = leftBehind(Error::posix(check.errnum, folders[n].string()), *this, n, "Resume")) throw *named;
        if (n >= cards.size()) {
            // The destination put back where it was, after it left its drive: the job goes by it now.
            if (takeBack(folders[n], roots)) continue;
            // Moved or replaced on its drive, which is there: named with the step that puts it back.
            if (auto moved = destinationOutOfPlace(folders[n], goneBy[n], roots)) throw *moved;
        }
        // A folder that cannot be read at all is named with the system's reason; a destination
        // gone from its path with its drive is the drive to reconnect, and a drive whose mount is
        // left behind is named with the step that brings it back.
        try {
            (void)identity(folders[n], roots);
        } catch (const Error& error) {
            if (n >= cards.size() && error.errnum() == ENOENT)
                throw OffloadErrors::posix(ENOENT, "Reconnect the original card and destination folders to resume "
                                                   "this job. " + folders[n].string() + ": " +
                                                       sentenceOf(FolderState::notConnected) + ".");
            if (auto named = leftBehind(error, *this, n, "Resume")) throw *named;
            throw OffloadErrors::naming(error);
        }
        throw Error::failure("Reconnect the original card and destination folders to resume this job. " +
                             folders[n].string() + " is not the folder the job started with.");
    }
    return handle;
}

}  // namespace orvane
