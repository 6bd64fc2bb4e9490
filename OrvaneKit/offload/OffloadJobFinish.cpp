// The finish of a run: every roll judged whole, then its marks cleared and the journal removed.

#include "offload/ASCMHLWriter.h"
#include "offload/ByteSizes.h"
#include "offload/HeldFolder.h"
#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"
#include "offload/OffloadJobRecords.h"
#include "offload/RollHistory.h"
#include "platform/core/Lowercase.h"
#include "platform/core/RecordJson.h"
#include "platform/core/Unicode.h"
#include "platform/core/Utf8.h"
#include "platform/crypto/Sha.h"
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

namespace JobRecords {

// `removing`: the journal is being removed, after its rolls were tidied; a record already gone is skipped.
std::vector<Kept> keptRolls(const OffloadJob& job, bool removing) {
    std::vector<Kept> kept;
    for (const fs::path& card : job.cards) {
        const fs::path folder = cardFolderOf(job, card);
        if (removing && !itemExists(folder / "roll.json")) continue;
        kept.push_back({folder.filename().string(),
                        Json::decode<OffloadJob::Roll>(FileSystem::readStoredFile(folder / "roll.json", rollRecordLimit))});
    }
    return kept;
}

}  // namespace JobRecords

namespace {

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

// Where a misplaced roll's way is amiss, after "is not where the run made it: ". Another folder
// stands either at the roll's own path or, above it, at its destination's.
std::string misplacement(const fs::path& roll, const Misplaced& away) {
    const std::string quoted = "\u201C" + away.shown.string() + "\u201D";
    switch (away.kind) {
        case Misplaced::Kind::gone: return quoted + " is gone";
        case Misplaced::Kind::link: return quoted + " is a symbolic link";
        case Misplaced::Kind::file: return "a file stands in place of " + quoted;
        case Misplaced::Kind::another:
            if (away.shown != roll)
                return "another folder stands at " + quoted + ", not the destination folder the run found";
            return "another folder, without its mark, stands at " + quoted;
        case Misplaced::Kind::anotherCard: return "this offload\u2019s roll of another of its cards stands at " + quoted;
    }
    return {};
}

// What the roll is, after "the roll <path>": what it lacks, or where it is not.
std::string rollState(const fs::path& roll, const Lack& lack) {
    if (const auto& away = lack.misplaced) return "is not where the run made it: " + misplacement(roll, *away);
    return "lacks " + lack.what + (lack.standing ? ": " + lack.standingKind + " stands in its place" : "");
}

// The step that puts a misplaced roll back: what stands in its place goes first.
std::string puttingBack(const fs::path& roll, const Misplaced& away) {
    const std::string quoted = "\u201C" + away.shown.string() + "\u201D";
    switch (away.kind) {
        case Misplaced::Kind::gone: return "put " + quoted + " back where it was";
        case Misplaced::Kind::link: return "remove the link " + quoted + " and put the folder back where it was";
        case Misplaced::Kind::file: return "move the file at " + quoted + " away and put the folder back where it was";
        case Misplaced::Kind::another:
            return "move the folder at " + quoted + " aside and put the " +
                   (away.shown != roll ? "destination folder" : "roll") + " back where it was";
        case Misplaced::Kind::anotherCard:
            return "move the folder at " + quoted + " back where it belongs and put this card\u2019s roll back in its place";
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
        return "The offload finished, but the roll " + roll.string() + " " + rollState(roll, lack) +
               ". The journal is kept until the roll is back; " + puttingBack(roll, *lack.misplaced) +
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
    for (const auto& [roll, lack] : {std::pair{&primary, &primaryLack}, std::pair{&backup, &backupLack}})
        if (lack->misplaced) steps += (steps.empty() ? "" : ", and ") + puttingBack(*roll, *lack->misplaced);
    const bool same = steps.empty() && primaryLack.what == backupLack.what && !primaryLack.standing &&
                      !backupLack.standing;
    return "The offload finished, but " +
           (same ? "the rolls " + primary.string() + " and " + backup.string() + " both lack " + primaryLack.what
                 : "the roll " + primary.string() + " " + rollState(primary, primaryLack) + ", and the roll " +
                       backup.string() + " " + rollState(backup, backupLack)) +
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

// How the finish left one roll.
struct RollOutcome {
    std::optional<std::string> stays{};  // why this job's marker or staging folder stays in it
    std::optional<Lack> lacks{};         // what it lacks of what the run made
    bool whole = false;                  // judged, and it holds all the run made
};

// Clears one roll of this job's marker and empty staging folder once it is proven to hold all the
// run made; else says what it lacks, or why what is this job's stays. Nothing to say when it is not
// this job's to clear (a roll its record places outside the destination, or one whose marker a
// card not of this job took over). A roll not where the run made it, even one whose way leads out
// of the destination through a link, or with the job's roll of another card in its place, is never
// passed over; one that cannot be reached is never taken for one that has nothing left: its drive
// may come back holding both.
// Why this job's marker (or staging folder) `what` stays in its roll: `why`, and when the listing
// clears it. "Reconnect the drive" only where the recorded drive is not there; a drive whose mount
// is left behind has its own step in `why`. Anything else the next listing tries again as it is.
RollOutcome staysFor(const fs::path& what, const std::string& why, bool driveAway = false, bool leftBehind = false) {
    return RollOutcome{.stays = "The offload finished, but " + what.string() + " could not be removed from its roll: " +
                                why + ". The journal is kept until it is; " +
                                (leftBehind  ? "once the drive is mounted again, "
                                 : driveAway ? "reconnect the drive and "
                                             : "") +
                                "Orvane clears it the next time it lists interrupted offloads."};
}

RollOutcome judgeAndClearRoll(const OffloadJob& job, const fs::path& roll, const std::vector<OffloadJob::Item>& inventory,
                              const std::optional<std::vector<std::string>>& folders,
                              const std::optional<fs::path>& destination, const std::optional<std::string>& recorded,
                              const std::string& cardName, const DiskRoots& roots, bool clear) {
    const fs::path marker = roll / job.markerName();
    const fs::path stage = roll / job.stageName();
    const auto stays = [](const fs::path& what, const std::string& why, bool driveAway = false) {
        return staysFor(what, why, driveAway);
    };
    if (!destination) return {};
    // Judged and cleared through the destination held once it is proven the recorded one: what
    // is found missing there is missing on that drive, and what is removed goes from it, whatever
    // is mounted at its path meanwhile.
    const fs::path relative = roll.lexically_relative(*destination);
    if (relative.empty() || *relative.begin() == ".." || relative == ".") return {};
    const bool madeNothing = inventory.empty() && (!folders || folders->empty());
    const OffloadEngine::HeldFolder::Held held = OffloadEngine::HeldFolder::hold(*destination, recorded, roots);
    // The destination moved, or another folder put at its path, on its drive, which is there: the
    // roll is not where the run made it.
    const auto displaced = [&]() -> std::optional<Misplaced> {
        if (!recorded) return std::nullopt;
        return OffloadJob::displacedOnItsDrive(*destination, *recorded, roots);
    };
    if (held.departure) {
        if (held.departure == ENOENT)
            if (auto away = displaced())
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
            if (!ours && !job.namesACard(text)) return {};
        }
    } catch (const std::exception& error) {
        return stays(marker, Error::messageOf(error));
    }
    // The job's roll of another card moved here: not this card's copies, whatever it holds (cards
    // of one shoot often hold files of the same names and sizes).
    if (!ours) return {.lacks = Lack{.what = {}, .misplaced = Misplaced{roll, Misplaced::Kind::anotherCard}}};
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
    // The drive went while its roll was cleared, or the destination left its path on it: what is at
    // its path now was never judged.
    if (!held.folder.stillAtPath()) {
        if (auto away = displaced()) return {.lacks = Lack{.what = {}, .misplaced = std::move(away)}};
        return stays(marker, OffloadErrors::driveReason(ENOENT), true);
    }
    return whole;
}

// Clears one roll of this job's marker and empty staging folder once it is proven to hold all the
// run made (judgeAndClearRoll). Whatever it found amiss, lacking or in the way on a drive whose
// mount is left behind is no finding: met in the same judgement, the dead mount outweighs what the
// kernel's cache answered, so the roll withdraws nothing and stays with the drive's sentence and
// step until a listing finds the drive mounted again.
RollOutcome clearRoll(const OffloadJob& job, const fs::path& roll, const std::vector<OffloadJob::Item>& inventory,
                      const std::optional<std::vector<std::string>>& folders,
                      const std::optional<fs::path>& destination, const std::optional<std::string>& recorded,
                      const std::string& cardName, const DiskRoots& roots, bool clear = true) {
    RollOutcome outcome = judgeAndClearRoll(job, roll, inventory, folders, destination, recorded, cardName, roots, clear);
    if (!destination || (!outcome.lacks && !outcome.stays)) return outcome;
    const int dead = OffloadEngine::HeldFolder::leftBehindAt(*destination);
    if (!dead) return outcome;
    RollOutcome stays = staysFor(roll / job.markerName(), OffloadErrors::driveReason(dead), true, true);
    stays.whole = outcome.whole;
    return stays;
}

// This job's markers and empty staging folders, in the rolls on its destinations that still carry
// the card's marker; what could not be cleared, after trying every roll.
// `clear` false: only judged, nothing removed.
Uncleared clearRolls(const OffloadJob& job, const std::vector<Kept>& kept, const DiskRoots& roots, bool clear = true) {
    Uncleared uncleared;
    std::optional<std::string> firstStays;
    for (const Kept& each : kept) {
        const std::string& cardName = each.cardName;
        const OffloadJob::Roll& roll = each.roll;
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

}  // namespace

namespace JobRecords {

Uncleared removeFinished(const OffloadJob& job, const std::vector<Kept>& kept, const DiskRoots& roots) {
    if (Uncleared uncleared = clearRolls(job, kept, roots); uncleared.sentence) return uncleared;
    const fs::path folder = job.jobDirectory();
    // The finished record goes last, so that a removal stopped half-way is still known as one; the
    // destinations taken back just before it, so that a card still on record is judged by them.
    std::vector<fs::path> others;
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure))
        if (it->path().filename() != finishedRecordName && it->path().filename() != takenBackRecordName)
            others.push_back(it->path());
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
    if (const int error = FileSystem::removeFile((folder / takenBackRecordName).string()); error != 0 && error != ENOENT)
        throw Error::posix(error, (folder / takenBackRecordName).string());
    (void)FileSystem::flushFolder(folder.string());
    FileSystem::removeTree(folder);
    (void)FileSystem::flushFolder(folder.parent_path().string());
    return {};
}

}  // namespace JobRecords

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

bool OffloadJob::saysAFinishIsKept(std::string_view sentence) noexcept {
    // The opening every sentence of a roll the finish could not clear starts with.
    return sentence.starts_with("The offload finished, but ");
}

}  // namespace orvane
