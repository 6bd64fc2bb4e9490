#pragma once

#include "platform/core/Url.h"

#include <filesystem>

namespace orvane::FileUrl {

// The file URL of a path.
Url of(const std::filesystem::path& path);

// The file-system path of a file URL read from a stored record; a URL that names no file path
// throws the platform's invalid-file-name error with the URL's text.
std::filesystem::path pathOf(const Url& url);

}  // namespace orvane::FileUrl
