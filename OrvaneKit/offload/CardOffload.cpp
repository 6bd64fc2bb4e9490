#include "offload/CardOffload.h"

#include "offload/ASCMHLWriter.h"
#include "offload/ByteSizes.h"
#include "platform/core/AsciiText.h"
#include "offload/CardInventory.h"
#include "offload/CardLanding.h"
#include "offload/DestinationNames.h"
#include "offload/HeldFolder.h"
#include "offload/HistoryDigests.h"
#include "offload/OffloadErrors.h"
#include "offload/RollHistory.h"
#include "platform/core/Unicode.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/FolderRelationship.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

namespace orvane::OffloadEngine {

namespace fs = std::filesystem;

using namespace detail;

namespace {

fs::path standardised(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

// Nothing there that leads anywhere: a link to nothing counts as nothing, and the folder maker
// then refuses it by name as it refuses any link where a folder belongs.
bool nothingAt(const fs::path& path) {
    std::error_code ignored;
    return fs::status(path, ignored).type() == fs::file_type::not_found;
}

// Refuses a shoot folder the card would hold, judged on what exists of it so far.
void refuseInsideCard(const fs::path& shootFolder, const fs::path& cardRoot) {
    fs::path nearest = standardised(fs::absolute(shootFolder));
    while (nothingAt(nearest) && nearest.has_relative_path()) nearest = nearest.parent_path();
    if (FileSystem::relationship(cardRoot, nearest) != FileSystem::FolderRelationship::other) {
        throw OffloadErrors::offload(OffloadErrors::Code::destinationInsideSource,
                                     "Choose a destination outside the source folder.");
    }
}

std::string historyContradiction(const std::vector<std::string>& paths) {
    std::string sentence = "The card\u2019s ASC MHL history records other contents for " + paths.front();
    if (paths.size() > 1) sentence += " and " + std::to_string(paths.size() - 1) + " more file" + (paths.size() > 2 ? "s" : "");
    return sentence + ". Check the card before formatting it.";
}

// One thing the card's history lists that no copy was made of.
struct UncopiedItem {
    std::string path;  // as the history spells it
    bool folder = false;
};

// What the items from `from` on are called: files, folders, or items when both.
std::string kindOf(const std::vector<UncopiedItem>& items, std::size_t from) {
    const auto folders = std::count_if(items.begin() + static_cast<std::ptrdiff_t>(from), items.end(),
                                       [](const UncopiedItem& item) { return item.folder; });
    const auto count = static_cast<std::ptrdiff_t>(items.size() - from);
    const std::string word = folders == 0 ? "file" : folders == count ? "folder" : "item";
    return count > 1 ? word + "s" : word;
}

// `why` follows the paths: ", which the card no longer holds".
std::string historyUncopied(const std::vector<UncopiedItem>& items, const std::string& why) {
    std::string sentence = "The card\u2019s ASC MHL history lists " + items.front().path;
    if (items.size() > 1) sentence += " and " + std::to_string(items.size() - 1) + " more " + kindOf(items, 1);
    return sentence + why + ". Check the card before formatting it.";
}

std::string historyUnusable(const std::vector<ASCMHLWriter::UnusableHistory>& files) {
    // The reason is a sentence of its own; its period would end the parenthesis too.
    std::string_view reason = files.front().reason;
    while (reason.ends_with('.')) reason.remove_suffix(1);
    std::string sentence = "The card\u2019s ASC MHL history cannot be checked: " + files.front().file + " (" +
                           std::string(reason) + ")";
    if (files.size() > 1)
        sentence += " and " + std::to_string(files.size() - 1) + " more history file" + (files.size() > 2 ? "s" : "");
    return sentence + ". Check the card before formatting it.";
}

// --- The phases of one card -------------------------------------------------------------------

// The card's files, once.
Run inventory(const OffloadCardParams& params) {
    CardScan scan = scanCardWithFolders(params.cardRoot);
    Run run{.params = params,
            .entries = std::move(scan.entries),
            .folders = std::move(scan.folders),
            .unreadable = std::move(scan.unreadable),
            .source = params.cardRoot};
    for (const auto& entry : run.entries) run.totalBytes += entry.size;
    run.totalFiles = static_cast<std::int64_t>(run.entries.size());
    // Nested histories are found among the card's files, without another walk of the card.
    std::set<std::string> nested;
    for (const auto& entry : run.entries) {
        // The outermost history folder on the path; what lies inside a history is not another one.
        const std::string& path = entry.relativePath;
        if (path.starts_with("ascmhl/")) continue;
        if (const auto at = path.find("/ascmhl/"); at != std::string::npos) nested.insert(path.substr(0, at + 1));
    }
    run.evidence = ASCMHLWriter::historyEvidence(params.cardRoot, {nested.begin(), nested.end()});
    run.historyDigests.resize(run.entries.size());
    for (std::size_t at = 0; at < run.entries.size(); ++at) {
        std::set<HashFormat> formats = run.evidence.formatsOf(run.entries[at].relativePath);
        formats.erase(HashFormat::xxh64);  // the copy's own digest
        if (!formats.empty()) run.historyDigests[at] = std::make_shared<HistoryDigests>(formats);
    }
    return run;
}

// The paths whose copies contradict the card's own histories, in record order.
std::vector<std::string> contradictedByHistory(const Run& run) {
    std::vector<std::string> paths;
    for (std::size_t at = 0; at < run.records.size(); ++at) {
        const CopiedFileRecord& record = run.records[at];
        const std::string& path = record.entry.relativePath;
        std::set<HashFormat> formats = run.evidence.formatsOf(path);
        formats.erase(HashFormat::xxh64);
        std::map<HashFormat, std::string> computed;
        // A resumed file was read by the journal, not by a copy of this run.
        if (!formats.empty())
            computed = run.earlier || !run.historyDigests[at]
                           ? HistoryDigests::ofFile(record.entry.sourceURL, formats, run.params.isCancelled)
                           : run.historyDigests[at]->finish();
        computed[HashFormat::xxh64] = Ascii::lowercased(record.xxh64);
        if (run.evidence.contradicts(path, computed)) paths.push_back(path);
    }
    return paths;
}

// What the card's own histories list (files and folders) that no copy was made of, in path
// order: as telling as a file changed since its history was written, and the rolls' histories
// will miss them too.
struct Uncopied {
    std::vector<UncopiedItem> gone;        // the card no longer holds them
    std::vector<UncopiedItem> passedOver;  // still on the card, but system items the inventory skips
    std::vector<UncopiedItem> unreadable;  // in a folder the scan passed over, this user may not read it
};
Uncopied uncopiedFromHistory(const Run& run) {
    Uncopied found;
    const ASCMHLWriter::HistoryEvidence& evidence = run.evidence;
    if (evidence.files.empty() && evidence.folders.empty()) return found;
    std::set<std::string> copied;
    for (const auto& entry : run.entries) copied.insert(Unicode::nfc(entry.relativePath));
    std::set<std::string> made;
    for (const auto& path : run.folders) made.insert(Unicode::nfc(path));
    std::vector<std::string> unreadable;
    for (const auto& path : run.unreadable) unreadable.push_back(Unicode::nfc(path));

    // By composed form; a path listed as a file too is judged as the file, as verification does.
    std::map<std::string, UncopiedItem> listed;
    for (const auto& [key, recorded] : evidence.files)
        if (!copied.contains(key)) listed.emplace(key, UncopiedItem{recorded.path, false});
    for (const auto& [key, path] : evidence.folders)
        if (!made.contains(key) && !evidence.files.contains(key)) listed.emplace(key, UncopiedItem{path, true});

    for (auto& [key, item] : listed) {
        // A path that leaves the card is never one of its own.
        const fs::path relative(item.path);
        const bool inside = !relative.empty() && relative.is_relative() &&
                            std::none_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; });
        const std::string& composed = key;  // a structured binding cannot be captured here
        const bool below = std::any_of(unreadable.begin(), unreadable.end(), [&composed](const std::string& folder) {
            return composed == folder || composed.starts_with(folder + "/");
        });
        std::error_code ignored;
        const fs::file_type type = inside ? fs::symlink_status(run.params.cardRoot / relative, ignored).type()
                                          : fs::file_type::not_found;
        // A folder is no longer held where something else, or nothing, stands in its place.
        const bool held = item.folder ? type == fs::file_type::directory || type == fs::file_type::none
                                      : type != fs::file_type::not_found;
        (inside && below ? found.unreadable : held ? found.passedOver : found.gone).push_back(std::move(item));
    }
    return found;
}

// A destination no longer held at its path: moved on its drive, which is there, it is named with
// the step that puts it back; else its drive is what went.
[[noreturn]] void throwDeparture(int departure, const fs::path& destination, const std::optional<std::string>& recorded,
                                 const std::string& card, const char* drive, const DiskRoots& roots) {
    if (departure == ENOENT)
        if (auto moved = OffloadJob::destinationOutOfPlace(destination, recorded, roots)) throw *moved;
    throw OffloadErrors::driveFailure("Offload", departure, card, drive, destination);
}

// A failure that says a mount is left behind (its FUSE driver dead, its device gone), met on the
// card or on a destination while the system's words or another sentence name it: the sentence of
// whichever of them answers so when opened, the card's or its drive's, with the step that brings it
// back. The one the failure names is asked first. Nothing for any other failure, for one that
// already says so, or while none of them answers so.
std::optional<Error> leftBehindMet(const OffloadCardParams& params, const Error& error) {
    if (!error.errnum() || !OffloadErrors::saysMountLeftBehind(*error.errnum()) ||
        OffloadErrors::namesAMountLeftBehind(error))
        return std::nullopt;
    const auto& job = params.job;
    const fs::path primary = job ? job->primary : params.primaryDestination;
    const std::optional<fs::path> backup = job ? job->backup : params.backupDestination;
    const auto card = [&]() -> std::optional<Error> {
        if (const int dead = HeldFolder::leftBehindAt(params.cardRoot)) return OffloadErrors::cardLeftBehind(dead, params.cardRoot);
        return std::nullopt;
    };
    const auto drive = [&](const std::optional<fs::path>& destination, const char* name) -> std::optional<Error> {
        if (!destination) return std::nullopt;
        if (const int dead = HeldFolder::leftBehindAt(*destination))
            return OffloadErrors::driveFailure("Offload", dead, params.cardName, name, *destination);
        return std::nullopt;
    };
    const std::string path = error.path().value_or(std::string());
    const auto names = [&](const fs::path& folder) {
        const std::string root = standardised(folder).string();
        return path == root || path.starts_with(root + "/");
    };
    if (names(params.cardRoot))
        if (auto met = card()) return met;
    if (auto met = drive(primary, "Primary SSD")) return met;
    if (auto met = drive(backup, "Backup SSD")) return met;
    return card();
}

// A recorded roll opened through its destination held once proven the recorded one, and taken
// up only when what is found there carries this card's marker: a look-alike roll on another
// drive at the same path is never worked on.
HeldFolder holdRecordedRoll(const Run& run, const fs::path& roll, const fs::path& destination,
                            const std::optional<std::string>& recorded, const char* drive) {
    const OffloadCardParams& params = run.params;
    const OffloadJob& job = *params.job;
    HeldFolder::Held held = HeldFolder::hold(destination, recorded, params.roots);
    if (held.departure) throwDeparture(held.departure, destination, recorded, params.cardName, drive, params.roots);
    const fs::path relative = roll.lexically_relative(destination);
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        throw Error::failure("The reserved roll at " + roll.string() + " does not belong to this job: it lies outside " +
                             destination.string() + ".");
    HeldFolder folder = held.folder.below(relative);
    if (!folder.isOpen()) throw OffloadErrors::posixAt(errno, roll.string());
    const std::string cardName = job.cardDirectory(run.source).filename().string();
    const std::string mark = folder.readSmallFile(job.markerName(), 4096);
    if (mark == cardName) return folder;
    // The rolls moved about: the user puts each back where it belongs.
    if (job.namesACard(mark)) throw OffloadErrors::anotherCardsRoll(roll);
    throw Error::failure("The reserved roll at " + roll.string() + " does not belong to this job: its marker " +
                         (roll / job.markerName()).string() + " names another card.");
}

// The journal's recorded roll, or new roll folders claimed (and recorded with a journal).
void chooseRoll(Run& run) {
    const auto& params = run.params;
    const std::optional<OffloadJob>& job = params.job;
    if (job) run.earlier = job->existingRoll(run.source, run.entries);
    if (run.earlier) {
        run.roll.primary = run.earlier->primary;
        run.roll.backup = run.earlier->backup;
        run.primaryRoll = holdRecordedRoll(run, run.roll.primary, job->primary, job->recordedPrimary(), "Primary SSD");
        if (run.roll.backup)
            run.backupRoll = holdRecordedRoll(run, *run.roll.backup, *job->backup, job->recordedBackup(), "Backup SSD");
        return;
    }
    ReserveRollParams reserve{.card = sanitizeFolderName(params.cardName),
                              .shoot = sanitizeFolderName(params.shootName),
                              .source = params.cardRoot,
                              .primary = params.primaryDestination,
                              .backup = params.backupDestination,
                              .primaryStartedAs = job ? job->recordedPrimary() : params.primaryStartedAs,
                              .backupStartedAs = job ? job->recordedBackup() : params.backupStartedAs,
                              .roots = params.roots};
    if (job) {
        reserve.reclaim = [&job = *job, &run](const RollFolders& named, const RollFolders& reached) {
            return job.reclaimRoll(run.source, named.primary, named.backup, reached.primary, reached.backup);
        };
        reserve.beforeClaim = [&job = *job, &run](const RollFolders& folders) {
            job.recordClaim(run.source, folders.primary, folders.backup);
        };
    }
    ClaimedRoll claimed = reserveRoll(reserve);
    run.roll = std::move(claimed.folders);
    run.primaryRoll = std::move(claimed.primary);
    run.backupRoll = std::move(claimed.backup);
    if (job) {
        job->recordRoll({.source = run.source,
                         .primary = run.roll.primary,
                         .backup = run.roll.backup,
                         .entries = run.entries,
                         .folders = run.folders,
                         .primaryRoll = &run.primaryRoll,
                         .backupRoll = run.roll.backup ? &run.backupRoll : nullptr});
    }
}

}  // namespace

namespace detail {

// Everything of the card goes into the rolls held since their claim; once a roll's path no longer
// leads to it (its drive unmounted, or another drive mounted there), the card is told as its
// drive gone: the verdict looks disks up by path, and the clips are read there.
void checkRollsStillAtTheirPaths(const Run& run) {
    const auto& job = run.params.job;
    // What the job goes by is read only once a roll is found away: this runs before every file.
    const auto check = [&](const HeldFolder& roll, const fs::path& destination, bool onPrimary, const char* drive) {
        const int away = roll.departure();
        if (away == 0) return;
        // A mount left behind: nothing the kernel's cache answers of its paths is judged.
        if (OffloadErrors::saysMountLeftBehind(away))
            throw OffloadErrors::driveFailure("Offload", away, run.params.cardName, drive, destination);
        if (job) {
            const std::optional<std::string> recorded = onPrimary ? job->recordedPrimary() : job->recordedBackup();
            const OffloadJob::FolderCheck found = OffloadJob::checkFolder(destination, recorded, run.params.roots);
            if (found.isOnItsDrive())
                if (auto moved = OffloadJob::destinationOutOfPlace(destination, recorded, run.params.roots)) throw *moved;
            // Its drive still the one the job recorded: the roll, or its shoot folder, was moved or
            // replaced on it; or another folder, without the roll's mark, was put at its path, or
            // the job's roll of another card (a drive mounted again shows the same roll, marked, at
            // the same path).
            if (found.isOriginal()) {
                if (auto away = job->rollOutOfPlace(roll.path(), destination)) throw *away;
                const std::string cardName = job->cardDirectory(run.source).filename().string();
                std::optional<std::string> mark;
                try {
                    mark = job->markerIn(roll.path());
                } catch (const Error&) {
                    mark = cardName;  // unreadable: not judged another folder
                }
                if (mark && *mark != cardName && job->namesACard(*mark))
                    throw OffloadErrors::anotherCardsRoll(roll.path());
                if (mark != cardName) throw OffloadErrors::notTheRollMade(roll.path());
            }
        }
        throw OffloadErrors::driveFailure("Offload", ENOENT, run.params.cardName, drive, destination);
    };
    check(run.primaryRoll, job ? job->primary : run.params.primaryDestination, true, "Primary SSD");
    if (run.roll.backup)
        check(run.backupRoll, job && job->backup ? *job->backup : run.params.backupDestination.value_or(fs::path()),
              false, "Backup SSD");
}

}  // namespace detail

namespace {

// Every folder of the card in each roll, empty ones too (the landing makes only those its files
// need), through the rolls held: a roll holds the card as it was, as its history lists it. A
// resumed roll also gets the folders its record lists, which its finish looks for.
void makeCardFolders(const Run& run) {
    std::vector<std::string> folders = run.folders;
    if (run.earlier && run.earlier->folders) {
        const std::set<std::string> scanned(run.folders.begin(), run.folders.end());
        for (const std::string& path : *run.earlier->folders)
            if (!scanned.contains(path)) folders.push_back(path);
    }
    const auto makeIn = [&](const HeldFolder& roll, const fs::path& root, const char* drive) {
        for (const std::string& path : folders) {
            try {
                roll.makeFolders(path);
            } catch (const Error& error) {
                const int errnum = error.errnum().value_or(0);
                if (!OffloadErrors::saysDriveAwayOrSilent(errnum)) throw;
                throw OffloadErrors::driveFailure("Write", errnum, path, drive, root);
            }
        }
    };
    makeIn(run.primaryRoll, run.roll.primary, "Primary SSD");
    if (run.roll.backup) makeIn(run.backupRoll, *run.roll.backup, "Backup SSD");
}

// A chain a roll already holds that cannot be read as one: the roll keeps its copies, and the card
// is offloaded again for a roll with a sound history.
Error chainCannotBeContinued(const fs::path& chain, const HeldFolder& held, const std::exception& error) {
    return Error::failure("The roll\u2019s ASC MHL chain \u201C" + chain.string() + "\u201D cannot be continued (" +
                          held.named(Error::failure(Error::messageOf(error))).message() +
                          "). The copies stay in the roll; offload the card again for a roll with a sound history.");
}

// The next generation of each roll's ASC MHL history; a file whose digest contradicts the history
// the roll continues is recorded as failed.
std::vector<fs::path> writeHistories(const Run& run, const std::vector<std::string>& contradicted) {
    std::vector<fs::path> mhlURLs;
    if (!run.params.settings.writeASCMHL || run.records.empty()) return mhlURLs;
    std::vector<ASCMHLWriter::Entry> entries;
    entries.reserve(run.records.size());
    for (const auto& record : run.records) {
        const bool failed =
            std::find(contradicted.begin(), contradicted.end(), record.entry.relativePath) != contradicted.end();
        entries.push_back({.relativePath = record.entry.relativePath,
                           .fileSize = record.entry.size,
                           .lastModified = record.entry.modifiedDate,
                           .xxh64 = record.xxh64,
                           .sha256 = record.sha256,
                           .hashedAt = Date::now(),
                           .failed = failed});
    }
    std::vector<std::string> cardPaths;
    cardPaths.reserve(run.entries.size());
    for (const auto& entry : run.entries) cardPaths.push_back(entry.relativePath);
    // Through the roll held open; named by its path.
    const auto writeInto = [&](const HeldFolder& held, const fs::path& root, const std::string& drive) {
        const fs::path reach = held.reach();
        // A roll that is gone is a drive that went away: a history written into the empty mount
        // point would land on another disk.
        std::error_code gone;
        if (!fs::is_directory(reach, gone))
            throw OffloadErrors::driveFailure("Write", gone ? gone.value() : ENOENT, "ascmhl", drive, root);
        // A history the card brought that the finish would not take for the roll's own (one that
        // cannot be read or proven, or manifests without a chain) stays as it came, as the roll's
        // copy of the card's; the verdict names what is wrong with it.
        try {
            if (!continuesHistory(held, cardPaths)) return;
        } catch (const Error& error) {
            if (!error.errnum()) throw;
            throw OffloadErrors::driveFailure("Read-back", *error.errnum(), "ascmhl", drive, root);
        }
        // A chain this roll already holds that the card did not bring (an earlier attempt's own)
        // must read to be continued; the roll's copies are complete whatever it says.
        const fs::path chain = fs::path(ASCMHLWriter::historyFolderName) / "ascmhl_chain.xml";
        try {
            (void)ASCMHLWriter::parseChain(reach / chain);
        } catch (const Error& error) {
            // The drive's refusal says nothing of the chain: it names the drive, with its step.
            const int errnum = error.errnum().value_or(0);
            if (errnum == EIO || OffloadErrors::saysMountLeftBehind(errnum))
                throw OffloadErrors::driveFailure("Read-back", errnum, chain.string(), drive, root);
            throw chainCannotBeContinued(root / chain, held, error);
        } catch (const std::exception& error) {
            throw chainCannotBeContinued(root / chain, held, error);
        }
        try {
            const auto written = ASCMHLWriter::writeHistory({.root = reach,
                                                             .rollName = standardised(root).filename().string(),
                                                             .entries = entries,
                                                             .toolVersion = "1.0.0",
                                                             .process = "transfer"});
            for (const fs::path& url : written) mhlURLs.push_back(root / url.lexically_relative(reach));
        } catch (const Error& error) {
            // The drive's refusal names the manifest or chain file and the drive, as a copy's does.
            if (!error.errnum() || !error.path()) throw held.named(error);
            const fs::path file = fs::path(*error.path()).lexically_relative(reach);
            throw OffloadErrors::driveFailure("Write", *error.errnum(), file.string(), drive, root);
        }
    };
    writeInto(run.primaryRoll, run.roll.primary, "Primary SSD");
    if (run.roll.backup) writeInto(run.backupRoll, *run.roll.backup, "Backup SSD");
    return mhlURLs;
}

SafeToFormatVerdict verdictOf(const Run& run, const std::vector<std::string>& contradicted) {
    SafeToFormatVerdict verdict = evaluateSafeToFormat({.records = run.records,
                                                        .primaryRoot = run.roll.primary,
                                                        .backupRoot = run.roll.backup,
                                                        .sourceRoot = run.params.cardRoot,
                                                        .physicalDisk = run.params.physicalDisk});
    // The card's own history is evidence against it, whatever the copies say; one that cannot be
    // checked is no evidence for it.
    std::vector<std::string> sentences;
    if (!contradicted.empty()) sentences.push_back(historyContradiction(contradicted));
    const Uncopied uncopied = uncopiedFromHistory(run);
    if (!uncopied.gone.empty()) sentences.push_back(historyUncopied(uncopied.gone, ", which the card no longer holds"));
    if (!uncopied.passedOver.empty()) {
        const bool one = uncopied.passedOver.size() == 1;
        sentences.push_back(historyUncopied(uncopied.passedOver, std::string(one ? ", a system " : ", system ") +
                                                                     kindOf(uncopied.passedOver, 0) +
                                                                     " that the offload does not copy"));
    }
    if (!uncopied.unreadable.empty()) {
        const bool one = uncopied.unreadable.size() == 1;
        sentences.push_back(historyUncopied(uncopied.unreadable,
                                            std::string(", which this user is not allowed to read, so the offload does "
                                                        "not copy ") +
                                                (one ? "it" : "them")));
    }
    if (!run.evidence.unusable.empty()) sentences.push_back(historyUnusable(run.evidence.unusable));
    if (!sentences.empty()) {
        verdict = {.safe = false, .reason = sentences.front()};
        for (std::size_t k = 1; k < sentences.size(); ++k) verdict.reason += " " + sentences[k];
    }
    return verdict;
}

}  // namespace

ClaimedRoll reserveRoll(const ReserveRollParams& params) {
    // Each destination held once it is proven: its shoot folder and roll are made through it.
    const fs::path shoot = params.shoot;
    const auto claim = [&](const fs::path& destination, const std::optional<std::string>& startedAs, const char* drive) {
        refuseInsideCard(destination / shoot, params.source);
        // A destination nothing was recorded for is made when missing, as it always was; a recorded
        // one is never made again.
        if (!startedAs) FileSystem::createFoldersDurably(destination);
        HeldFolder::Held held = HeldFolder::hold(destination, startedAs, params.roots);
        if (held.departure) throwDeparture(held.departure, destination, startedAs, params.card, drive, params.roots);
        held.folder.makeFolders(shoot);
        return std::move(held.folder);
    };
    const HeldFolder primary = claim(params.primary, params.primaryStartedAs, "Primary SSD");
    const HeldFolder backup = params.backup ? claim(*params.backup, params.backupStartedAs, "Backup SSD") : HeldFolder();
    const fs::path primaryShoot = params.primary / params.shoot;
    std::optional<fs::path> backupShoot;
    if (params.backup) {
        backupShoot = *params.backup / params.shoot;
        if (FileSystem::relationship(primaryShoot, *backupShoot) == FileSystem::FolderRelationship::same) {
            throw OffloadErrors::offload(OffloadErrors::Code::samePrimaryAndBackup,
                                         "Choose different Primary and Backup folders.");
        }
    }

    // The roll folders of a name just made or taken up again, opened through the held
    // destinations: from here on the card's run reaches them through these handles alone.
    const auto holdRolls = [&](const fs::path& name, RollFolders folders) {
        ClaimedRoll claimed{.folders = std::move(folders), .primary = primary.below(name), .backup = {}};
        if (!claimed.primary.isOpen()) throw OffloadErrors::posixAt(errno, claimed.folders.primary.string());
        if (claimed.folders.backup) {
            claimed.backup = backup.below(name);
            if (!claimed.backup.isOpen()) throw OffloadErrors::posixAt(errno, claimed.folders.backup->string());
        }
        return claimed;
    };
    // What went wrong below a held destination, named by its path.
    const auto named = [&](const Error& error) {
        return backup.isOpen() ? primary.named(backup.named(error)) : primary.named(error);
    };

    for (std::int64_t k = 1;; ++k) {
        const std::string name = k == 1 ? params.card : params.card + "_" + std::to_string(k);
        const fs::path relative = shoot / name;
        const fs::path primaryRoll = primaryShoot / name;
        std::optional<fs::path> backupRoll;
        if (backupShoot) backupRoll = *backupShoot / name;
        if (params.beforeClaim && !primary.holds(relative)) params.beforeClaim({primaryRoll, backupRoll});
        // One mkdir: a name that exists is never taken over.
        if (const int error = primary.makeFolder(relative)) {
            if (error != EEXIST) throw OffloadErrors::posixAt(error, primaryRoll.string());
            if (params.reclaim) {
                std::optional<fs::path> backupReached;
                if (backupRoll) backupReached = backup.reach() / relative;
                bool taken = false;
                try {
                    taken = params.reclaim({primaryRoll, backupRoll}, {primary.reach() / relative, backupReached});
                } catch (const Error& failure) {
                    throw named(failure);
                }
                if (taken) return holdRolls(relative, {primaryRoll, backupRoll});
            }
            continue;
        }
        if (!backupRoll) return holdRolls(relative, {primaryRoll, std::nullopt});

        const int error = backup.makeFolder(relative);
        if (error == 0) return holdRolls(relative, {primaryRoll, backupRoll});
        // The name must be free on both drives; give the primary's back.
        if (const int removal = primary.removeFolder(relative)) throw OffloadErrors::posix(removal);
        if (error != EEXIST) throw OffloadErrors::posixAt(error, backupRoll->string());
    }
}

namespace {

// The sentence of the first destination that is no longer the folder the run began with (a drive
// unmounted leaves an empty folder at its path, on another disk, where nothing of the card may
// land); nothing while each is, or was not recorded.
std::optional<Error> destinationAway(const OffloadCardParams& params) {
    const auto check = [&](const fs::path& destination, const std::optional<std::string>& startedAs,
                           const char* drive) -> std::optional<Error> {
        const OffloadJob::FolderCheck found = OffloadJob::checkFolder(destination, startedAs, params.roots);
        if (found.isOriginal()) return std::nullopt;
        if (found.isOnItsDrive())
            if (auto moved = OffloadJob::destinationOutOfPlace(destination, startedAs, params.roots)) return moved;
        return OffloadErrors::driveFailure("Offload", found.errnum, params.cardName, drive, destination);
    };
    const auto& job = params.job;
    if (auto away = check(job ? job->primary : params.primaryDestination,
                          job ? job->recordedPrimary() : params.primaryStartedAs, "Primary SSD"))
        return away;
    if (const auto backup = job ? job->backup : params.backupDestination)
        return check(*backup, job ? job->recordedBackup() : params.backupStartedAs, "Backup SSD");
    return std::nullopt;
}

void checkDestinations(const OffloadCardParams& params) {
    if (auto away = destinationAway(params)) throw *away;
}

// A failure met once a destination is no longer the recorded folder is that drive's going, named
// with the drive and its folder rather than the system's words about a path below it, or a roll or
// shoot folder gone with the drive; or, its drive there, the destination moved or replaced on it,
// named so even where a step said the drive went. Nothing while the failure stands as it is.
std::optional<Error> lostDestinationOf(const OffloadCardParams& params, const Error& error) {
    if (auto met = leftBehindMet(params, error)) return met;
    if (!OffloadErrors::isDriveSentence(error) || OffloadErrors::saysDestinationWentAway(error))
        if (auto away = destinationAway(params))
            if (!OffloadErrors::isDriveSentence(error) || !OffloadErrors::isDriveSentence(*away)) return away;
    return std::nullopt;
}

}  // namespace

// A step that found its file or folder gone on a drive that is still the recorded one met the
// destination, a roll or a folder above it moved or replaced on it: named as such, not as the drive.
// The sentence is the one the run ends with (namingLostDestination): the line shown while the run
// still goes on says no other thing.
Error detail::judgedAgain(const Run& run, const Error& error) {
    const auto judged = [&]() -> Error {
        if (!OffloadErrors::saysDestinationWentAway(error)) return run.named(error);
        try {
            if (auto away = destinationAway(run.params))
                return OffloadErrors::isDriveSentence(*away) ? run.named(error) : *away;
            checkRollsStillAtTheirPaths(run);
        } catch (const Error& found) {
            return found;
        } catch (const std::exception&) {
        }
        return run.named(error);
    }();
    try {
        if (auto lost = lostDestinationOf(run.params, judged)) return *lost;
    } catch (const std::exception&) {
    }
    return judged;
}

namespace {

// The failure as the run ends with it: see lostDestinationOf.
std::exception_ptr namingLostDestination(const OffloadCardParams& params, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
    } catch (const Error& error) {
        if (auto lost = lostDestinationOf(params, error)) return std::make_exception_ptr(*lost);
    } catch (const std::exception&) {
        if (auto away = destinationAway(params)) return std::make_exception_ptr(*away);
    }
    return failure;
}

// `rollBegun` is set as the run begins on the card's roll folders.
OffloadResult landCard(const OffloadCardParams& params, bool& rollBegun) {
    Run run = inventory(params);
    checkDestinations(params);
    // Before anything of the card is made on either drive.
    const auto& job = params.job;
    // A destination the card holds, refused before the names are probed there: the claim would
    // refuse it only once the run began on its roll, and nothing may be made inside the card. A
    // path that cannot be looked at here is left to the probe and the claim, which name it.
    const auto refuseIfInsideCard = [&](const fs::path& destination) {
        try {
            refuseInsideCard(destination / sanitizeFolderName(params.shootName), params.cardRoot);
        } catch (const Error& error) {
            if (error.domain() == OffloadErrors::offloadDomain && error.code() == OffloadErrors::Code::destinationInsideSource)
                throw;
        }
    };
    refuseIfInsideCard(job ? job->primary : params.primaryDestination);
    if (const auto backup = job ? job->backup : params.backupDestination) refuseIfInsideCard(*backup);
    const std::string card = params.cardName.empty() ? standardised(params.cardRoot).filename().string() : params.cardName;
    // The folders the claim makes: the shoot's, and the first roll name it tries. A resumed roll,
    // and a shoot folder an earlier card made, exist and are not judged again.
    const std::string shootFolder = sanitizeFolderName(params.shootName);
    const std::string rollFolder = sanitizeFolderName(params.cardName);
    const fs::path primaryAt = job ? job->primary : params.primaryDestination;
    const std::optional<fs::path> backupAt = job ? job->backup : params.backupDestination;
    // A roll claimed by a run of the job that was stopped before marking it is taken up again
    // under its name (reclaimRoll): the names are judged with that name, not the next one free.
    std::vector<fs::path> claimedRolls;
    if (const auto claim = job ? job->claimedRoll(run.source) : std::nullopt) {
        claimedRolls.push_back(claim->primary);
        if (claim->backup) claimedRolls.push_back(*claim->backup);
    }
    const auto judgeNames = [&](const fs::path& destination, const std::optional<fs::path>& other, const char* drive) {
        refuseNamesTheDriveCannotHold(run.entries, run.folders,
                                      {.destination = destination,
                                       .drive = drive,
                                       .card = card,
                                       .roots = params.roots,
                                       .shootFolder = shootFolder,
                                       .rollFolder = rollFolder,
                                       .otherDestinations = other ? std::vector<fs::path>{*other} : std::vector<fs::path>{},
                                       .rollMarker = job ? job->markerName() : std::string(),
                                       .claimedRolls = claimedRolls,
                                       .history = params.settings.writeASCMHL && !run.entries.empty()});
    };
    judgeNames(primaryAt, backupAt, "Primary SSD");
    if (backupAt) judgeNames(*backupAt, primaryAt, "Backup SSD");
    rollBegun = true;
    chooseRoll(run);
    std::vector<std::string> contradicted;
    std::vector<fs::path> mhlURLs;
    try {
        landFiles(run);
        makeCardFolders(run);
        contradicted = contradictedByHistory(run);
        mhlURLs = writeHistories(run, contradicted);
    } catch (const Error& error) {
        throw judgedAgain(run, error);
    }
    const SafeToFormatVerdict verdict = verdictOf(run, contradicted);
    checkDestinations(params);
    checkRollsStillAtTheirPaths(run);
    run.send({.currentFile = params.settings.verifyReadBack ? "Read-back complete" : "Copy complete",
              .filesCopied = run.totalFiles,
              .totalFiles = run.totalFiles,
              .bytesCopied = run.totalBytes,
              .totalBytes = run.totalBytes,
              // The copy's average, as every event before it: the peak is the result's own figure.
              .currentMBps = run.average,
              .stage = verdict.safe ? Stage::verified : Stage::complete});

    return {.cardName = params.cardName,
            .primaryRoot = run.roll.primary,
            .backupRoot = run.roll.backup,
            .records = std::move(run.records),
            .totalBytes = run.totalBytes,
            .peakMBps = run.peak,
            .mhlURLs = std::move(mhlURLs),
            .safeToFormat = verdict.safe,
            .safeToFormatReason = verdict.reason};
}

}  // namespace

OffloadResult offloadCard(const OffloadCardParams& params) {
    bool rollBegun = false;
    try {
        return landCard(params, rollBegun);
    } catch (...) {
        const std::exception_ptr failure = namingLostDestination(params, std::current_exception());
        if (!params.job) std::rethrow_exception(failure);
        params.job->rethrowFailedRun(failure, params.roots, !rollBegun);
    }
}

}  // namespace orvane::OffloadEngine
