#pragma once

#include "platform/core/Date.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvane::OffloadEngine {

// One file of a scanned card.
struct CardEntry {
    std::filesystem::path sourceURL;  // as the walk of the resolved card root produced it
    std::string relativePath;         // below the card root, "/"-separated, no leading "/"
    std::int64_t size = 0;
    Date modifiedDate;
    bool isVideo = false;

    friend bool operator==(const CardEntry&, const CardEntry&) = default;
};

}  // namespace orvane::OffloadEngine
