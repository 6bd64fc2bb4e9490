#pragma once

#include "offload/MountedVolume.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The "Check Before Copying" dry run: what an offload started now would create and whether it
// fits, worked out without creating, reserving or changing anything.
namespace orvane::OffloadPreflight {

namespace fs = std::filesystem;

// The outside questions the report asks; tests answer them from fixed tables.
struct Lookups {
    std::function<std::optional<std::string>(const fs::path&)> physicalDisk =
        [](const fs::path& p) { return MountedVolume::physicalDiskIdentifier(p); };
    std::function<std::optional<MountedVolume>(const fs::path&)> volumeOf =
        [](const fs::path& p) { return MountedVolume::of(p); };
    std::function<bool(const fs::path&)> isWritable;  // default: access(2) with W_OK
};

struct ReportParams {
    std::vector<fs::path> cards;  // in queue order
    std::string shoot;            // as typed
    fs::path primary;
    std::optional<fs::path> backup{};
    Lookups lookups{};
};

// The report's lines joined by line feeds. Throws the first card scan error, or the error of
// resolving a card folder, unchanged; nothing partial is returned.
std::string report(const ReportParams& params);

}  // namespace orvane::OffloadPreflight
