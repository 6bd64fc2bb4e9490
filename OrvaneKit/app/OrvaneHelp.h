#pragma once

#include <filesystem>
#include <optional>

namespace orvane::app {

// The resources installed beside the executable ("../share/orvane"), else those of the build tree.
std::filesystem::path resourceFolder(const std::filesystem::path& executable,
                                     const std::filesystem::path& buildTreeResources);
std::filesystem::path resourceFolder();

// The help page, "Orvane-Help.html", when it is present.
std::optional<std::filesystem::path> helpDocument(const std::filesystem::path& executable,
                                                  const std::filesystem::path& buildTreeResources);
std::optional<std::filesystem::path> helpDocument();

}  // namespace orvane::app
