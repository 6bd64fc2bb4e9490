/*
 * Builds the text of a check made before an offload: each destination is first probed for a mount
 * its drive left behind, which ends the report with an error, and then looked up for its volume
 * and physical disk. Each card is scanned for its file count and size, given a roll folder name
 * that no earlier card or existing item takes, and reported with its disk layout and any
 * destination lying inside it. The report then gives free space against the bytes each volume must
 * hold.
 */
#include "offload/OffloadPreflight.h"

#include "model/TimecodeFormatter.h"
#include "offload/CardInventory.h"
#include "offload/OffloadErrors.h"
#include "offload/SafeToFormatVerdict.h"
#include "platform/core/Error.h"
#include "platform/core/Lowercase.h"
#include "platform/fs/FileAccess.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <system_error>

namespace orvane::OffloadPreflight {

namespace {

// A path as a URL's path shows it: no trailing "/" except for the root.
std::string pathText(const fs::path& path) {
    // Only trailing slashes go, and never the last character: "/Volumes/X/" becomes "/Volumes/X",
    // while "/" stays "/".
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// A path that must exist goes through canonical, which fails when it is missing; otherwise
// weakly_canonical resolves only the part that exists. Any error is thrown as a POSIX Error naming
// the path.
fs::path resolved(const fs::path& path, bool mustExist) {
    std::error_code ec;
    fs::path result = mustExist ? fs::canonical(path, ec) : fs::weakly_canonical(path, ec);
    if (ec) throw Error::posix(ec.value(), path.string());
    return result;
}

// True when `item` is `folder` itself or lies below it (both already resolved).
bool containsOrIs(const fs::path& folder, const fs::path& item) {
    const fs::path f = folder.lexically_normal();
    const fs::path i = item.lexically_normal();
    // Every component of the folder must match the item's in turn; extra components left in the
    // item mean it lies below. With folder /a/b, item /a/b/c gives true, and item /a runs out
    // first and gives false.
    auto fi = f.begin();
    auto ii = i.begin();
    for (; fi != f.end(); ++fi, ++ii) {
        if (fi->empty()) continue;  // the empty last element of a path ending in "/"
        if (ii == i.end() || *fi != *ii) return false;
    }
    return true;
}

// symlink_status does not follow links, so a dangling link still counts as something there and
// takes its name; a lookup error counts as nothing.
bool existsAnything(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// An overflowing product becomes the largest int64 instead of wrapping, so it can only read as too
// large for any free space.
std::int64_t times(std::int64_t count, std::int64_t total) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(count, total, &product)) return std::numeric_limits<std::int64_t>::max();
    return product;
}

}  // namespace

std::string report(const ReportParams& params) {
    const Lookups& lookups = params.lookups;
    // Without an injected check, writability is asked of access(2) with W_OK.
    const auto isWritable = lookups.isWritable ? lookups.isWritable
                                               : [](const fs::path& p) { return ::access(p.c_str(), W_OK) == 0; };

    std::vector<fs::path> destinations{params.primary};
    if (params.backup) destinations.push_back(*params.backup);
    // A drive whose mount its driver or device left behind answers nothing until it is unmounted:
    // its sentence and step, the primary's as the backup's, not the system's words from whichever
    // look-up meets it first. The kernel may answer stat(2) of a FUSE mount from its cache for a
    // moment after the driver died: opening the folder asks the drive itself.
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        struct stat info {};
        // A failing stat gives its errno; a folder that stats fine is then opened, so a dead
        // driver answering from the cache is still caught.
        int errnum = ::stat(destinations[i].c_str(), &info) == 0 ? 0 : errno;
        if (errnum == 0 && S_ISDIR(info.st_mode)) errnum = FileSystem::openingError(destinations[i].string());
        if (OffloadErrors::saysMountLeftBehind(errnum))
            throw OffloadErrors::unreadableDestination(i == 0 ? "primary" : "backup", errnum, destinations[i]);
    }

    std::vector<std::optional<MountedVolume>> volumes;
    std::vector<std::optional<std::string>> disks;
    std::vector<fs::path> shootFolders;
    const std::string shootFolderName = OffloadEngine::sanitizeFolderName(params.shoot);
    for (const fs::path& destination : destinations) {
        volumes.push_back(lookups.volumeOf(destination));
        disks.push_back(lookups.physicalDisk(destination));
        shootFolders.push_back(destination / shootFolderName);
    }

    std::vector<std::string> lines;
    // Both sides are resolved first, so a link or a ".." that reaches the same folder is reported
    // too.
    if (params.backup && resolved(params.primary, false) == resolved(*params.backup, false)) {
        lines.emplace_back("Primary and Backup select the same folder. Choose two destinations.");
    }

    std::int64_t total = 0;
    std::set<std::string> plannedRolls;  // lower-cased
    for (const fs::path& card : params.cards) {
        const auto entries = OffloadEngine::scanCard(card);
        std::int64_t cardBytes = 0;
        for (const auto& entry : entries) cardBytes += entry.size;
        total += cardBytes;

        const std::string base = OffloadEngine::sanitizeFolderName(fs::path(pathText(card)).filename().string());
        std::string roll = base;
        // The name tries base, then base_2, base_3 and so on. It is taken when an earlier card in
        // this report planned it (compared lower-cased) or anything stands at it in any shoot
        // folder. Two cards both named A001 get A001 and A001_2.
        for (int attempt = 2;; ++attempt) {
            const bool taken =
                plannedRolls.contains(Unicode::lowercased(roll)) ||
                std::any_of(shootFolders.begin(), shootFolders.end(),
                            [&](const fs::path& shootFolder) { return existsAnything(shootFolder / roll); });
            if (!taken) break;
            roll = base + "_" + std::to_string(attempt);
        }
        plannedRolls.insert(Unicode::lowercased(roll));

        const auto sourceDisk = lookups.physicalDisk(card);
        // Only with a backup can the layout be called independent; a single destination always
        // gives the unconfirmed line.
        const bool independent =
            destinations.size() == 2 && OffloadEngine::checkDiskLayout(sourceDisk, disks[0], disks[1]).safe;

        lines.push_back(fmt::format("{} \u00B7 {} files \u00B7 {}", pathText(card), entries.size(), TimecodeFormatter::bytes(cardBytes)));
        std::string disksLine = "Physical disks (source / destinations)  " + sourceDisk.value_or("unknown");
        for (const auto& disk : disks) disksLine += " / " + disk.value_or("unknown");
        lines.push_back(std::move(disksLine));
        lines.emplace_back(independent ? "Three independent disks" : "Two independent destination disks unconfirmed");
        for (const fs::path& shootFolder : shootFolders) lines.push_back("\u2192 " + pathText(shootFolder / roll));

        // The card must exist here: resolving it throws otherwise, ending the report.
        const fs::path resolvedCard = resolved(card, true);
        for (const fs::path& destination : destinations) {
            if (containsOrIs(resolvedCard, resolved(destination, false))) {
                lines.push_back("Destination inside source folder: " + pathText(destination));
            }
        }
        lines.emplace_back();
    }

    lines.push_back("Total source media  " + TimecodeFormatter::bytes(total));
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        if (!volumes[i]) {
            lines.push_back("Free space unknown on " + pathText(destinations[i]));
            continue;
        }
        // The count includes this destination itself, so primary and backup on one volume each
        // need twice the total.
        const auto sharing = std::count_if(volumes.begin(), volumes.end(), [&](const auto& v) {
            return v && v->uuid == volumes[i]->uuid;
        });
        const std::int64_t required = times(sharing, total);
        lines.push_back(fmt::format("{} \u00B7 {} required on volume \u00B7 {} free \u00B7 {}", pathText(destinations[i]),
                                    TimecodeFormatter::bytes(required), TimecodeFormatter::bytes(volumes[i]->freeBytes),
                                    volumes[i]->freeBytes < required ? "insufficient space" : "fits"));
        if (!isWritable(destinations[i])) lines.emplace_back("Destination is read-only.");
    }
    lines.emplace_back("Folder names and free space are estimates until copying begins.");

    // Lines are joined by newlines with none after the last; each card's empty line becomes a
    // blank line between cards.
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace orvane::OffloadPreflight
