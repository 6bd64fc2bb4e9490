// Finding interrupted journals again, and the failures that end their runs.

#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"
#include "offload/OffloadJobRecords.h"
#include "platform/core/RecordJson.h"
#include "platform/core/Unicode.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/RemoveTree.h"
#include "platform/fs/StagingFile.h"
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

// Whether a sentence on record is the one an earlier version gave for a roll whose marker named
// another card, "The reserved roll at <roll> does not belong to this job: its marker <roll>/<marker>
// names another card.", and that marker now names a card of this job: the roll is back, or another
// card's roll still stands there, which a resume now refuses with the step that clears it.
bool anotherCardsRollSaidBefore(const OffloadJob& job, std::string_view sentence) {
    constexpr std::string_view opening = "The reserved roll at ";
    constexpr std::string_view itsMarker = " does not belong to this job: its marker ";
    constexpr std::string_view ending = " names another card.";
    if (!sentence.starts_with(opening) || !sentence.ends_with(ending)) return false;
    const std::size_t at = sentence.find(itsMarker);
    if (at == std::string_view::npos) return false;
    const fs::path roll(std::string(sentence.substr(opening.size(), at - opening.size())));
    const std::size_t from = at + itsMarker.size();
    const fs::path marker(std::string(sentence.substr(from, sentence.size() - ending.size() - from)));
    if (!roll.is_absolute() || marker != roll / job.markerName()) return false;
    try {
        return job.namesACard(readMarker(marker));
    } catch (const std::exception&) {
        return false;
    }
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
            !rollSinceBack(job, sentence->get<std::string>()) &&
            !anotherCardsRollSaidBefore(job, sentence->get<std::string>()))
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

// Whether a roll folder is on its drive: looked for through its destination held and proven the
// folder the job goes by, level by level without following a link.
enum class OnItsDrive {
    there,
    absent,   // nothing at its path on that very drive
    unknown,  // its drive not connected, its destination not the recorded folder, or not to be looked at
};
OnItsDrive rollOnItsDrive(const OffloadJob& job, const fs::path& roll, bool onPrimary, const DiskRoots& roots) {
    try {
        const std::optional<fs::path>& destination = onPrimary ? std::optional(job.primary) : job.backup;
        if (!destination) return OnItsDrive::unknown;
        const fs::path relative = roll.lexically_normal().lexically_relative(destination->lexically_normal());
        if (relative.empty() || relative == "." || *relative.begin() == "..") return OnItsDrive::unknown;
        const std::optional<std::string> recorded = onPrimary ? job.recordedPrimary() : job.recordedBackup();
        const auto held = OffloadEngine::HeldFolder::hold(*destination, recorded, roots);
        if (held.departure) return OnItsDrive::unknown;
        const auto [reached, errnum] = reachedBelow(held.folder, relative);
        if (reached.isOpen()) return OnItsDrive::there;
        return errnum == ENOENT ? OnItsDrive::absent : OnItsDrive::unknown;
    } catch (const std::exception&) {
        return OnItsDrive::unknown;
    }
}

// What a card's journal folder holds of a claim: its claim alone (besides the temporary of a
// record being written), so that its roll folders were about to be made and nothing was copied
// into them yet; or only the temporary of its claim, the run stopped as the claim was written,
// before any roll folder of the card was made.
enum class ClaimHeld { notAlone, claim, claimUnwritten };
ClaimHeld claimHeldIn(const fs::path& card) {
    std::error_code failure;
    bool claim = false, claimTemporary = false;
    for (fs::directory_iterator it(card, failure), end; !failure && it != end; it.increment(failure)) {
        const std::string name = it->path().filename().string();
        if (name == "claim.json")
            claim = true;
        else if (FileSystem::StagingFile::targetOf(name) == "claim.json" && it->is_regular_file(failure))
            claimTemporary = true;
        else if (!(name.starts_with('.') && name.ends_with(".tmp")))
            return ClaimHeld::notAlone;
    }
    if (failure) return ClaimHeld::notAlone;
    if (claim) return ClaimHeld::claim;
    return claimTemporary ? ClaimHeld::claimUnwritten : ClaimHeld::notAlone;
}

// What the journal in a folder that is no link left on the drives, as far as its card records
// tell, whatever the state of its job record.
struct LeftBehind {
    // The roll folders its card records name (each card's roll record, else its claim), in card
    // order; a card record that cannot be read is passed over.
    std::vector<fs::path> rolls;
    // Whether it made nothing on the drives: no card record, or only claims none of whose roll
    // folders is on its drive. A card's folder is made with the claim of its roll, before any roll
    // folder is; anything named for a card but an empty real folder, one that holds only the
    // temporary of its claim, or a folder that cannot be read, may be a record.
    bool nothing = true;
    // Whether it copied no file: its card records, all read, are claims without a roll record,
    // which is written before the first copy. Its roll folders may be on the drives, empty.
    bool claimsAlone = true;
};
// With `job`, the job of that folder, the roll folders of a claim are looked for on the drives: one
// with nothing at its path on its very drive is not there, neither listed nor counted. Without it,
// or where its drive is not connected, a claim is taken at its word.
LeftBehind leftBehindBy(const fs::path& folder, const OffloadJob* job, const DiskRoots& roots) {
    LeftBehind left;
    std::error_code failure;
    if (fs::is_symlink(fs::symlink_status(folder, failure)) || failure)
        return {.rolls = {}, .nothing = false, .claimsAlone = false};
    std::vector<fs::path> cardFolders;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        if (!it->path().filename().string().starts_with("card-")) continue;
        std::error_code inside;
        if (it->is_symlink(inside) || !it->is_directory(inside) || inside) {
            left.nothing = left.claimsAlone = false;
            continue;
        }
        if (fs::is_empty(it->path(), inside) && !inside) continue;
        cardFolders.push_back(it->path());
    }
    if (failure) left.nothing = left.claimsAlone = false;
    std::sort(cardFolders.begin(), cardFolders.end(), [](const fs::path& a, const fs::path& b) {
        return Unicode::localizedStandardCompare(a.filename().string(), b.filename().string()) < 0;
    });
    const auto add = [&left](const fs::path& path) {
        left.nothing = false;
        if (std::find(left.rolls.begin(), left.rolls.end(), path) == left.rolls.end()) left.rolls.push_back(path);
    };
    for (const fs::path& card : cardFolders) {
        const ClaimHeld claim = claimHeldIn(card);
        // Stopped as its claim was written: its roll folders were never made.
        if (claim == ClaimHeld::claimUnwritten) continue;
        std::optional<OffloadJob::Roll> roll;
        for (const char* name : {"roll.json", "claim.json"}) {
            try {
                if (!itemExists(card / name)) continue;
                roll = Json::decode<OffloadJob::Roll>(FileSystem::readStoredFile(card / name, rollRecordLimit));
                break;
            } catch (const std::exception&) {
                continue;
            }
        }
        if (!roll || claim != ClaimHeld::claim) left.claimsAlone = false;
        if (!roll) {
            left.nothing = false;  // a record that cannot be read may name rolls with copies
            continue;
        }
        // A roll record is written once its folders are made: what it names was on the drives.
        const bool claimAlone = job && claim == ClaimHeld::claim;
        const auto judge = [&](const fs::path& path, bool onPrimary) {
            if (claimAlone && rollOnItsDrive(*job, path, onPrimary, roots) == OnItsDrive::absent) return;
            add(path);
        };
        judge(roll->primary, true);
        if (roll->backup) judge(*roll->backup, false);
    }
    return left;
}

// The roll folders named by the card records of a journal folder, as far as they can be read.
std::vector<fs::path> rollsLeftIn(const fs::path& folder) { return leftBehindBy(folder, nullptr, {}).rolls; }

// Its job record unread, a claim is taken at its word: without the identities the record holds,
// no drive can be proven the one its rolls were to be made on.
OffloadJob::DamagedJournal damagedJournal(const fs::path& folder, const fs::path& file, const std::string& reason) {
    LeftBehind left = leftBehindBy(folder, nullptr, {});
    return {.folder = folder,
            .sentence = "An interrupted offload cannot be resumed because its journal \u201C" + file.string() +
                        "\u201D is damaged (" + reason + "). " +
                        (left.nothing ? "It copied nothing to the drives; offload its cards again."
                                      : "The copies it made stay in their roll folders; offload its cards again."),
            .rolls = std::move(left.rolls),
            .copiedNothing = left.nothing,
            .copiedNoFile = left.claimsAlone};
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

// Puts the refusal on record, counting how many runs in a row it ended: by what it refuses
// (OffloadErrors::refusalKey), not its very words, which may carry the time of the run. A record
// an earlier version wrote, without its key, is compared by its sentence with those words set
// aside. "sentence" and "count" keep the form earlier versions read. Returns why the record could
// not be written, if it could not.
[[nodiscard]] std::optional<std::string> recordFailure(const fs::path& jobFolder, const Error& error) {
    const fs::path record = jobFolder / failureRecordName;
    try {
        // Never through a link, and never making a job folder that has gone.
        if (!FileSystem::realFolderExists(jobFolder)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string key = OffloadErrors::refusalKey(error);
    std::int64_t count = 1;
    try {
        if (itemExists(record)) {
            const Json::Value stored = Json::Value::parse(FileSystem::readStoredFile(record, jobRecordLimit));
            const auto before = stored.find("sentence");
            const auto keyBefore = stored.find("key");
            const auto times = stored.find("count");
            const bool same =
                keyBefore != stored.end()
                    ? keyBefore->is_string() && keyBefore->get<std::string>() == key
                    : before != stored.end() && before->is_string() &&
                          OffloadErrors::withoutRunStamps(before->get<std::string>()) ==
                              OffloadErrors::withoutRunStamps(error.message());
            if (same && times != stored.end() && times->is_number_integer()) count = times->get<std::int64_t>() + 1;
        }
    } catch (const std::exception&) {
        // Counted afresh.
    }
    try {
        Json::Value stored = Json::Value::object();
        stored["sentence"] = error.message();
        stored["count"] = count;
        stored["key"] = key;
        FileSystem::writeAtomically(record, Json::dump(stored));
    } catch (const Error& failure) {
        return OffloadErrors::naming(failure).message();
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    }
    return std::nullopt;
}

// The failure as raised, and put on record: one that cannot be is said with it, since the job is
// then offered again however often the same failure ends it.
Error recorded(const fs::path& jobFolder, const Error& error) {
    const std::optional<std::string> unrecorded = recordFailure(jobFolder, error);
    if (!unrecorded) return error;
    std::string_view why = *unrecorded;
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.remove_suffix(1);
    return OffloadErrors::naming(Error(error.domain(), error.code(),
                                       error.message() + " Orvane could not note this failure in the offload\u2019s "
                                                         "journal (" + std::string(why) + "), so the offload stays "
                                                         "offered to resume.",
                                       error.path(), error.errnum()));
}

}  // namespace

void OffloadJob::rethrowFailedRun(std::exception_ptr failure, const DiskRoots& roots, bool beforeItsRoll) const {
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& caught) {
        const auto* known = dynamic_cast<const Error*>(&caught);
        const Error error = OffloadErrors::naming(known ? *known : Error::failure(caught.what()));
        if (passesByItself(*this, caught, roots)) throw error;
        if (beforeItsRoll && copiedNothing(roots)) {
            // Refused before it made anything: offered again, it would only be refused again.
            try {
                FileSystem::removeTree(jobDirectory());
                (void)FileSystem::flushFolder(storedForm(storage).string());
            } catch (const std::exception&) {
                throw recorded(jobDirectory(), error);
            }
            throw error;
        }
        throw recorded(jobDirectory(), error);
    }
}

bool OffloadJob::copiedNothing(const DiskRoots& roots) const {
    return leftBehindBy(jobDirectory(), this, roots).nothing;
}

OffloadJob::PendingJobs OffloadJob::survey(const fs::path& storage, const DiskRoots& roots) {
    PendingJobs found;
    std::error_code failure;
    for (fs::directory_iterator it(storedForm(storage), failure), end; !failure && it != end; it.increment(failure)) {
        const fs::path entry = it->path();
        // A journal still being made (OffloadJob::create): not one until it is renamed into place.
        if (FileSystem::StagingFile::isStagingName(entry.filename().string())) continue;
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
                    takeBackDestinations(job, roots);
                    if (Uncleared uncleared = removeFinished(job, kept, roots); uncleared.sentence) {
                        found.damaged.push_back({.folder = entry,
                                                 .sentence = std::move(*uncleared.sentence),
                                                 .rolls = rollsLeftIn(entry),
                                                 .kind = uncleared.lacking.empty() ? DamagedJournal::Kind::rollUncleared
                                                                                   : DamagedJournal::Kind::rollLacking,
                                                 .lacking = std::move(uncleared.lacking)});
                    } else {
                        // The journal is gone: nothing lists it again, so this is the one moment to tell.
                        for (const Kept& each : kept) {
                            found.cleared.push_back(each.roll.primary);
                            if (each.roll.backup) found.cleared.push_back(*each.roll.backup);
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
                LeftBehind left = leftBehindBy(entry, &job, roots);
                found.damaged.push_back({.folder = entry,
                                         .sentence = std::move(*repeated),
                                         .rolls = std::move(left.rolls),
                                         .copiedNothing = left.nothing,
                                         .copiedNoFile = left.claimsAlone});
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

std::vector<OffloadJob> OffloadJob::pending(const fs::path& storage) { return survey(storage).jobs; }

}  // namespace orvane
