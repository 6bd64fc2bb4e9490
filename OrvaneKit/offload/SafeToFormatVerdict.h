#pragma once

#include "offload/CopyAndVerify.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace orvane::OffloadEngine {

// Whether a card may be erased, and the sentence that tells the user why or why not.
struct SafeToFormatVerdict {
    bool safe = false;
    std::string reason;

    friend bool operator==(const SafeToFormatVerdict&, const SafeToFormatVerdict&) = default;
};

// The whole physical disk behind an existing file or folder, or nothing when unknown.
using PhysicalDiskLookup = std::function<std::optional<std::string>(const std::filesystem::path&)>;

struct SafeToFormatParams {
    std::span<const CopiedFileRecord> records;
    std::filesystem::path primaryRoot;
    std::optional<std::filesystem::path> backupRoot{};
    // The card root; absent: the first record's source file stands for the card.
    std::optional<std::filesystem::path> sourceRoot{};
    // Defaults to the sysfs lookup of MountedVolume.
    PhysicalDiskLookup physicalDisk{};
};

// Safe only when every file landed twice, both copies passed the read-back, and card, primary
// and backup sit on three different physical disks. Never fails; disks are looked up only
// once everything else has passed.
SafeToFormatVerdict evaluateSafeToFormat(const SafeToFormatParams& params);

// The physical-disk part alone, over identifiers already found. Pure.
SafeToFormatVerdict checkDiskLayout(const std::optional<std::string>& source, const std::optional<std::string>& primary,
                                    const std::optional<std::string>& backup);

}  // namespace orvane::OffloadEngine
