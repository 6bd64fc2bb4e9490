/*
 * Decides whether a camera card may be erased, giving the sentence shown to the user either way.
 * evaluateSafeToFormat runs its checks in order and returns at the first one that fails: some
 * files offloaded, a backup root given, and every record verified on both drives. Only then does
 * it look up the physical disk behind the card, the primary and the backup. checkDiskLayout makes
 * the final call on those three identifiers.
 */
#include "offload/SafeToFormatVerdict.h"

#include "offload/MountedVolume.h"

#include <algorithm>

namespace orvane::OffloadEngine {

SafeToFormatVerdict evaluateSafeToFormat(const SafeToFormatParams& params) {
    if (params.records.empty()) return {false, "No files offloaded yet."};
    if (!params.backupRoot) {
        return {false, "Only 1 SSD copy exists. Add a Backup Mirror SSD before formatting the card."};
    }
    const bool allVerified = std::all_of(params.records.begin(), params.records.end(), [](const CopiedFileRecord& r) {
        return r.primaryVerified && r.backupVerified;
    });
    if (!allVerified) return {false, "Not all files completed read-back xxHash64 verification on both drives."};

    // With no lookup supplied, MountedVolume answers; tests can pass a fixed table instead.
    const PhysicalDiskLookup lookup =
        params.physicalDisk ? params.physicalDisk
                            : [](const std::filesystem::path& p) { return MountedVolume::physicalDiskIdentifier(p); };
    // The empty case returned earlier, so front() names a real record's source file.
    const std::filesystem::path source = params.sourceRoot.value_or(params.records.front().entry.sourceURL);
    const auto sourceDisk = lookup(source);
    const auto primaryDisk = lookup(params.primaryRoot);
    const auto backupDisk = lookup(*params.backupRoot);
    return checkDiskLayout(sourceDisk, primaryDisk, backupDisk);
}

SafeToFormatVerdict checkDiskLayout(const std::optional<std::string>& source, const std::optional<std::string>& primary,
                                    const std::optional<std::string>& backup) {
    // If any of the three disks is unknown, the verdict is a refusal, not an assumption that they
    // are independent.
    if (!source || !primary || !backup) {
        return {false, "Could not identify the physical disks for the source and both copies."};
    }
    // Any shared pair fails: for example, source "a", primary "b" and backup "b" is refused.
    if (*source == *primary || *source == *backup || *primary == *backup) {
        return {false, "The camera card, Primary and Backup must be on three independent physical disks."};
    }
    return {true, "All files passed read-back verification on " + *primary + " and " + *backup +
                      ", independent of source " + *source + "."};
}

}  // namespace orvane::OffloadEngine
