#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace orvane {

struct FileHashes {
    std::string xxh64;
    std::string sha256;
    std::int64_t byteCount = 0;
};

// Reads one whole file past the page cache and returns its XXH64 (seed 0) and SHA-256 texts.
// Throws orvane::Error (open, cache bypass, read) or orvane::Cancelled, polled before each chunk.
FileHashes hashFileBypassingCache(const std::filesystem::path& url, std::int64_t chunkSize,
                                  const std::function<bool()>& isCancelled = {});

}  // namespace orvane
