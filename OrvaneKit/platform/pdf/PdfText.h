#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::Pdf {

// The text of every page in reading order, pages joined by a line feed, as UTF-8. Nothing for a
// file that cannot be opened, is locked, or holds no text at all.
std::optional<std::string> text(const std::filesystem::path& file);

}  // namespace orvane::Pdf
