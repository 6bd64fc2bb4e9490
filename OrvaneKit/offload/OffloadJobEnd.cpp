// Ending a job the user gives up on: its marks taken from the rolls it can reach, then its journal.

#include "offload/HeldFolder.h"
#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"
#include "offload/OffloadJobRecords.h"
#include "platform/core/RecordJson.h"
#include "platform/core/Unicode.h"
#include "platform/core/Utf8.h"
#include "platform/fs/FileSystem.h"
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
using namespace JobRecords;
using FileSystem::itemExists;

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

// What a run leaves in a staging folder: "<i>.partial" and "<i>.replacement".
bool isStagingFile(std::string_view name) {
    for (const std::string_view ending : {std::string_view(".partial"), std::string_view(".replacement")}) {
        if (!name.ends_with(ending)) continue;
        const std::string_view number = name.substr(0, name.size() - ending.size());
        return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

// What of an ended job stays in one of its rolls, and why.
using Stays = OffloadJob::MarkedRoll;

// Clears an ended job's marks from a roll held open: the marker when it is a regular file naming
// `cardName`, the staging files a run makes, then the staging folder once that leaves it empty.
// Nothing else is touched. A roll whose marker names another card is left alone, and so is one
// without this job's marker, unless `unmarked` says why it is named. Says why what stays stays;
// nothing when all is cleared or left alone.
std::optional<Stays> clearEndedMarks(const OffloadEngine::HeldFolder& roll, const std::string& marker,
                                           const std::string& stage, const std::string& cardName,
                                           const std::optional<std::string>& unmarked = std::nullopt) {
    const auto staying = [&roll](std::string why) { return Stays{.roll = roll.path(), .reason = std::move(why)}; };
    struct stat info {};
    if (::fstatat(roll.fd(), marker.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return staying(Error::posix(errno).message());
        return unmarked ? std::optional(staying(*unmarked)) : std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) return staying("its marker is not a file, and is left as it is");
    try {
        const std::string text = roll.readSmallFile(marker, smallFileLimit);
        if (!Utf8::isValid(text) || text != cardName) return std::nullopt;
    } catch (const std::exception& error) {
        return staying(Error::messageOf(error));
    }
    std::optional<std::string> stays;
    // Files that are not the offload's keep the staging folder, never the marker: the folder is
    // then theirs to move out, not one to delete.
    bool othersKept = false;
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
            othersKept = !stays;
        } else if (error != 0 && error != ENOENT && !stays) {
            stays = Error::posix(error).message();
        }
    } else if (notOpened != ENOENT) {
        stays = notOpened == ELOOP || notOpened == ENOTDIR
                    ? std::string("something else stands in place of its staging folder, left as it is")
                    : Error::posix(notOpened).message();
    }
    if (const int error = roll.removeFile(marker); error != 0 && error != ENOENT && !stays) {
        stays = Error::posix(error).message();
        othersKept = false;
    }
    (void)roll.flush();
    if (othersKept)
        return Stays{.roll = roll.path(),
                     .reason = "it holds files that are not the offload\u2019s, left as they are",
                     .onlyStaging = true};
    if (stays) return staying(std::move(*stays));
    return std::nullopt;
}

// Ends one roll of a job given up on: reached through its destination held and proven the
// recorded one when the journal still says which that is, else from the root, level by level
// and never through a link. A roll gone from its place, outside its destination, or with a file
// where it was holds nothing to clear there. Without the job's record, a roll whose path holds no
// marker of the job is named all the same: another folder may stand at its destination's path,
// the job's roll moved away with the one it lay in. Says why the job's marks may stay in it.
std::optional<Stays> endRoll(const CardRoll& card, const std::optional<OffloadJob>& job,
                                   const std::string& marker, const std::string& stage, const DiskRoots& roots) {
    const fs::path roll = card.roll.lexically_normal();
    const auto staying = [&card](std::string why) { return Stays{.roll = card.roll, .reason = std::move(why)}; };
    // Named as the record names it, not as reached.
    const auto named = [&card](std::optional<Stays> stays) {
        if (stays) stays->roll = card.roll;
        return stays;
    };
    // The system's words for a failure, or the drive's sentence with its step for a mount left behind.
    const auto reasonOf = [](int errnum) {
        return OffloadErrors::saysMountLeftBehind(errnum) ? OffloadErrors::driveReason(errnum) : Error::posix(errnum).message();
    };
    try {
        if (job) {
            const std::optional<fs::path>& destination = card.onPrimary ? std::optional(job->primary) : job->backup;
            if (!destination) return std::nullopt;
            const fs::path relative = roll.lexically_relative(destination->lexically_normal());
            if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
            // Whatever was found of the roll, or left in it, on a drive whose mount is left behind
            // is said as that drive's: its marks may still be there, and its step brings it back.
            const auto onItsDrive = [&](std::optional<Stays> stays) {
                if (stays && stays->onlyStaging) return stays;
                if (const int dead = OffloadEngine::HeldFolder::leftBehindAt(*destination))
                    return std::optional(staying(OffloadErrors::driveReason(dead)));
                return stays;
            };
            const auto recorded = card.onPrimary ? job->recordedPrimary() : job->recordedBackup();
            const auto held = OffloadEngine::HeldFolder::hold(*destination, recorded, roots);
            if (held.departure) {
                // Its drive away, or the destination moved or replaced on it: said as the window says it.
                const OffloadJob::FolderCheck check = OffloadJob::checkFolder(*destination, recorded, roots);
                return staying(check.isOriginal() ? OffloadJob::sentenceOf(OffloadJob::FolderState::notConnected)
                                                  : check.reason);
            }
            try {
                if (const auto away = misplacedRoll(held.folder.fd(), *destination, relative)) {
                    if (away->kind != Misplaced::Kind::link) return onItsDrive(std::nullopt);
                    return onItsDrive(
                        staying("\u201C" + away->shown.string() + "\u201D is a symbolic link, which Orvane does not follow"));
                }
                const auto [reached, errnum] = reachedBelow(held.folder, relative);
                if (!reached.isOpen())
                    return onItsDrive(errnum == ENOENT ? std::nullopt : std::optional(staying(reasonOf(errnum))));
                return onItsDrive(named(clearEndedMarks(reached, marker, stage, card.cardName)));
            } catch (const std::exception& error) {
                return onItsDrive(staying(Error::messageOf(error)));
            }
        }
        if (!roll.is_absolute()) return std::nullopt;
        const auto top = OffloadEngine::HeldFolder::hold(roll.root_path(), std::nullopt, roots);
        if (top.departure) return staying(reasonOf(top.departure));
        const std::string unmarked = "no marker of the offload is at that path, and without its record Orvane "
                                     "cannot tell whether the roll was moved away with its destination folder";
        const auto [reached, errnum] = reachedBelow(top.folder, roll.relative_path());
        if (reached.isOpen()) return named(clearEndedMarks(reached, marker, stage, card.cardName, unmarked));
        if (errnum == ELOOP || errnum == ENOTDIR)
            return staying("a symbolic link or a file stands on the way to it, which Orvane does not follow");
        if (errnum != ENOENT) return staying(reasonOf(errnum));
        // Its shoot folder there without it: the roll is gone, or it went with its destination.
        if (reachedBelow(top.folder, roll.relative_path().parent_path()).first.isOpen()) return staying(unmarked);
        return staying("nothing is at its path: its drive is not connected, or it was moved");
    } catch (const std::exception& error) {
        return staying(Error::messageOf(error));
    }
}

// "a (why), b (why) and c (why)", or the rolls alone. A why that holds brackets of its own (a
// drive's step) has them squared, so that none closes inside another.
std::string listed(const std::vector<const Stays*>& rolls, bool withWhy) {
    std::string text;
    for (std::size_t n = 0; n < rolls.size(); ++n) {
        std::string why = rolls[n]->reason;
        std::replace(why.begin(), why.end(), '(', '[');
        std::replace(why.begin(), why.end(), ')', ']');
        text += (n == 0 ? "" : n + 1 == rolls.size() ? " and " : ", ") + rolls[n]->roll.string() +
                (withWhy ? " (" + why + ")" : std::string());
    }
    return text;
}

// What the user is told of the marks an ended job leaves: where they may still be, to delete by
// hand; and a staging folder kept for files that are not the offload's, which are the user's to
// move, never a folder to delete.
std::optional<std::string> endedSentence(const std::vector<Stays>& marked, const std::string& marker,
                                         const std::string& stage) {
    std::vector<const Stays*> unreached, others;
    for (const Stays& stays : marked) (stays.onlyStaging ? others : unreached).push_back(&stays);
    std::string sentence;
    if (!unreached.empty())
        sentence = "The offload was discarded, but its hidden marker \u201C" + marker + "\u201D and staging folder \u201C" +
                   stage + "\u201D may still be in " + listed(unreached, true) +
                   ". Orvane no longer tracks them: delete those two from the roll by hand, nothing else, before "
                   "another ASC MHL tool verifies it.";
    if (!others.empty())
        sentence += std::string(sentence.empty() ? "The offload was discarded, but its" : " Its") +
                    " hidden staging folder \u201C" + stage + "\u201D stays in " + listed(others, false) +
                    ": it holds files that are not the offload\u2019s, which Orvane left as they are. Move them out "
                    "of the roll before another ASC MHL tool verifies it.";
    if (sentence.empty()) return std::nullopt;
    return sentence;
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
        std::optional<OffloadJob> job = recordOfEnded(folder, name);
        if (job) {
            // Its marks are in the rolls of a destination put back where it was, which it takes back.
            job->storage = root;
            takeBackDestinations(*job, roots);
        }
        const std::string marker = ".orvane-" + name, stage = ".orvane-stage-" + name;
        for (const CardRoll& card : cardRollsIn(folder))
            if (auto stays = endRoll(card, job, marker, stage, roots)) ended.marked.push_back(std::move(*stays));
        ended.sentence = endedSentence(ended.marked, marker, stage);
    }
    FileSystem::removeTree(folder);
    (void)FileSystem::flushFolder(root.string());
    return ended;
}


}  // namespace orvane
