#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "model/VideoClip.h"
#include "offload/FileHashes.h"
#include "platform/core/Url.h"
#include "platform/core/Uuid.h"

// Finds moved media again by content: the files under a folder whose hashes are those recorded
// for the clips when they were offloaded.
namespace orvane::MediaRelinker {

// Hashes one candidate file; throws when it cannot be read.
using FileHasher = std::function<FileHashes(const std::filesystem::path& file)>;

// The default hasher: one uncached pass in 4 MiB chunks, xxHash64 and SHA-256 together.
FileHashes hashCandidate(const std::filesystem::path& file);

// The file found for each clip that has a hash, by clip id. Only video files whose size equals
// some hashed clip's size are read. Hidden names (with everything below them) and symbolic links
// are passed over. A clip is looked up by its SHA-256 when it has one, else by its xxHash64; several
// files of that hash are narrowed to the one whose path ends with the clip's card path, and a clip
// left with none or several stays unmatched. A sub-folder or candidate that cannot be read is
// passed over; the last such error is thrown only when no clip matched. Throws orvane::Error
// ("Cannot scan …") when the folder itself cannot be listed. Synchronous; runs on the caller's thread.
std::map<Uuid, Url> matches(const std::vector<VideoClip>& clips, const std::filesystem::path& folder,
                            const FileHasher& hash = hashCandidate);

}  // namespace orvane::MediaRelinker
