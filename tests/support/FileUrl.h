/*
 * Turns a filesystem path into a file URL for tests.
 */
#pragma once

#include <filesystem>

#include "platform/core/Url.h"

namespace orvane::testing {

inline Url urlOf(const std::filesystem::path& path) { return Url::fileURL(path.string()); }

}  // namespace orvane::testing
