#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// How a shoot's destination is shown: its folder, followed by the volume's name in parentheses when
// the folder does not already hold that name. A volume without a label is named after its mount
// point ("/" for the system volume), which the folder always shows. Without a folder (older shoots)
// the stored name alone is shown, or `absent` without either.
inline std::string destinationLabel(const std::optional<std::string>& name, const std::optional<std::string>& folder,
                                    const std::string& absent) {
    if (!folder || folder->empty()) return name && !name->empty() ? *name : absent;
    const std::filesystem::path path(*folder);
    if (!name || name->empty() || std::find(path.begin(), path.end(), std::filesystem::path(*name)) != path.end())
        return *folder;
    return *folder + " (" + *name + ")";
}

}  // namespace orvane
