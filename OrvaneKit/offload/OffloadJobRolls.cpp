// The rolls of a journal: where the job made them, their marks, and their records and claims.

#include "offload/HeldFolder.h"
#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"
#include "offload/OffloadJobRecords.h"
#include "platform/core/Lowercase.h"
#include "platform/core/RecordJson.h"
#include "platform/core/Unicode.h"
#include "platform/core/Utf8.h"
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

namespace JobRecords {

// The marker's text; a marker that is not UTF-8 cannot be read as text.
std::string readMarker(const fs::path& marker) {
    std::string text = FileSystem::readStoredFile(marker, smallFileLimit);
    if (!Utf8::isValid(text)) throw OffloadErrors::fileReadInapplicableStringEncoding(marker.string());
    return text;
}

// A storage folder as its file URL named it: absolute, without a trailing slash.
fs::path storedForm(const fs::path& folder) {
    std::error_code ignored;
    std::string text = (folder.is_absolute() ? folder : fs::absolute(folder, ignored)).string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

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

std::optional<OnTheWay> firstNonFolder(int at, const fs::path& base, const fs::path& relative) {
    auto found = firstLevelAmiss(at, base, relative);
    if (found && found->errnum != 0) return std::nullopt;
    return found;
}

std::optional<Misplaced> misplacedRoll(int at, const fs::path& destination, const fs::path& relative) {
    const auto found = firstLevelAmiss(at, destination, relative);
    if (!found) return std::nullopt;
    const fs::path shown = destination / found->level;
    if (found->errnum == ENOENT) return Misplaced{shown, Misplaced::Kind::gone};
    if (found->errnum != 0) throw OffloadErrors::posixAt(found->errnum, shown.string());
    return Misplaced{shown, S_ISLNK(found->info.st_mode) ? Misplaced::Kind::link : Misplaced::Kind::file};
}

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

fs::path cardFolderOf(const OffloadJob& job, const fs::path& source) {
    const fs::path folder = job.cardDirectory(source);
    (void)FileSystem::realFolderExists(folder.parent_path());
    (void)FileSystem::realFolderExists(folder);
    return folder;
}

std::vector<Kept> recordedRolls(const OffloadJob& job, bool* unread) {
    std::vector<Kept> rolls;
    for (const fs::path& card : job.cards) {
        try {
            const fs::path folder = cardFolderOf(job, card);
            for (const char* name : {"roll.json", "claim.json"}) {
                if (!itemExists(folder / name)) continue;
                rolls.push_back({folder.filename().string(),
                                 Json::decode<OffloadJob::Roll>(FileSystem::readStoredFile(folder / name, rollRecordLimit)),
                                 std::string_view(name) == "claim.json"});
                break;
            }
        } catch (const std::exception&) {
            if (unread) *unread = true;  // its rolls are not known
        }
    }
    return rolls;
}

}  // namespace JobRecords

namespace {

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

// A roll folder read from a journal must lie below the destination it was made on.
bool liesBelow(const fs::path& roll, const std::optional<fs::path>& destination) {
    if (!destination) return false;
    try {
        return FileSystem::isWithin(FileSystem::resolved(roll), FileSystem::resolved(*destination));
    } catch (const Error&) {
        return false;
    }
}

// Every roll of the job's cards (as recorded, else as claimed) inside `folder`, in card order.
std::vector<fs::path> rollsWithin(const OffloadJob& job, const fs::path& folder) {
    std::vector<fs::path> rolls;
    const fs::path within = folder.lexically_normal();
    const auto add = [&](const fs::path& roll) {
        const fs::path relative = roll.lexically_normal().lexically_relative(within);
        if (relative.empty() || relative == "." || *relative.begin() == "..") return;
        if (std::find(rolls.begin(), rolls.end(), roll) == rolls.end()) rolls.push_back(roll);
    };
    for (const Kept& kept : recordedRolls(job)) {
        add(kept.roll.primary);
        if (kept.roll.backup) add(*kept.roll.backup);
    }
    return rolls;
}

}  // namespace

std::optional<Error> OffloadJob::rollOutOfPlace(const fs::path& roll, const std::optional<fs::path>& destination) const {
    if (!destination) return std::nullopt;
    const fs::path base = destination->lexically_normal();
    const fs::path relative = roll.lexically_normal().lexically_relative(base);
    if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
    const auto away = misplacedRoll(AT_FDCWD, base, relative);
    if (!away) return std::nullopt;
    return refusalOf(roll, *away);
}

Error OffloadJob::refusalOf(const fs::path& roll, const Displaced& away) const {
    switch (away.kind) {
        case Displaced::Kind::gone: return OffloadErrors::rollFolderGone(roll, away.shown, rollsWithin(*this, away.shown));
        case Displaced::Kind::link: return OffloadErrors::standsWhereAFolderBelongs(away.shown, true);
        case Displaced::Kind::file: return OffloadErrors::standsWhereAFolderBelongs(away.shown, false);
        case Displaced::Kind::another: break;
        case Displaced::Kind::anotherCard: return OffloadErrors::anotherCardsRoll(away.shown);
    }
    return OffloadErrors::notTheRollMade(away.shown);
}

std::optional<std::string> OffloadJob::markerIn(const fs::path& roll) const {
    const fs::path marker = roll / markerName();
    if (!itemExists(marker)) return std::nullopt;
    return readMarker(marker);
}

bool OffloadJob::namesACard(std::string_view markerText) const {
    for (std::size_t n = 0; n < cards.size(); ++n)
        if (markerText == "card-" + std::to_string(n)) return true;
    return false;
}

namespace {

bool holdsChecksumRecords(const fs::path& cardFolder) {
    std::error_code failure;
    for (fs::directory_iterator it(cardFolder, failure), end; !failure && it != end; it.increment(failure))
        if (it->path().extension() == checksumExtension) return true;
    return false;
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
        if (*text == cardName) return;
        // The rolls moved about: the user puts each back where it belongs.
        if (namesACard(*text)) throw OffloadErrors::anotherCardsRoll(rollFolder);
        throw foreign("its marker " + marker.string() + " names another card.");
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

// The journal's claim record of a card, when there is one that can be read.
std::optional<OffloadJob::Roll> claimIn(const fs::path& cardFolder) {
    try {
        const fs::path record = cardFolder / "claim.json";
        if (!itemExists(record)) return std::nullopt;
        return Json::decode<OffloadJob::Roll>(FileSystem::readStoredFile(record, smallFileLimit * 16));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether the journal's claim record names exactly these roll folders.
bool claimed(const fs::path& cardFolder, const fs::path& primary, const std::optional<fs::path>& backup) {
    const auto claim = claimIn(cardFolder);
    return claim && claim->primary == primary && claim->backup == backup;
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

std::optional<OffloadJob::Roll> OffloadJob::claimedRoll(const fs::path& source) const {
    try {
        return claimIn(cardFolderOf(*this, source));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace orvane
