#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ingest/IngestPipeline.h"
#include "model/ShootSession.h"
#include "model/VideoClip.h"
#include "offload/FileHashes.h"
#include "platform/disks/DiskRoots.h"

// Analysis without a copy: a folder analysed where it lies, and a shoot copied without analysis
// finished later. Both analyse one clip at a time on the calling thread.
namespace orvane::IngestPipeline {

// Hashes one file in place, polling `isCancelled` as it reads.
using InPlaceHasher = std::function<FileHashes(const std::filesystem::path& file,
                                                         const std::function<bool()>& isCancelled)>;

// The stage text of folder analysis.
inline constexpr const char* kInPlaceStage = "Analyzing clips in memory";

struct InPlaceParams {
    // Inventoried like a camera card; it stands in for the primary destination.
    std::filesystem::path folderURL{};
    std::string shootName{};
    bool enableOnDeviceSpeech = false;
    std::string transcriptLocale = "en-US";
    std::filesystem::path thumbnailsDirectory{};
    // Called on the analysing thread after each clip, and with each finished clip before sorting.
    std::function<void(const Telemetry&)> onTelemetry{};
    std::function<void(const VideoClip&)> onClipReady{};
    // Polled before each clip and during each hash.
    std::function<bool()> isCancelled{};
    // Test seams; each defaults to the real thing.
    ClipAnalyzer analyze{};
    InPlaceHasher hash{};
    // Where the folder's volume is looked up.
    DiskRoots roots{};
};

// The folder's videos analysed in inventory order, each hashed first (a hash that fails leaves the
// clip without hashes), then sorted by capture date, ranked and clustered into people, with the
// folder's sound-recorder files and their warnings. Writes only thumbnails. Throws the card scan's
// errors unchanged and orvane::Cancelled when cancelled, before a clip or inside a hash.
ShootSession analyzeFolderInPlace(const InPlaceParams& params);

struct DeferredOptions {
    bool speech = false;
    std::string locale = "en-US";
    // Where thumbnails and filmstrips go; absent: the catalog's thumbnails folder.
    std::optional<std::filesystem::path> thumbnailsDirectory{};
    // Polled before each pending clip and before the ranking.
    std::function<bool()> isCancelled{};
    // Test seam; analyzeSingleVideo unless a test says otherwise.
    ClipAnalyzer analyze{};
};

// A copy of the shoot with every pending clip analysed from its best readable copy, keeping its id
// and what the user and other tools attached to it; then the whole shoot ranked again with the
// user's decisions, bins and ratings kept, recorder warnings refreshed and faces clustered.
// Throws orvane::Error ("Reconnect or relink …") when a pending clip has no readable file, and
// orvane::Cancelled; the shoot passed in is never changed.
ShootSession analyzeDeferred(const ShootSession& shoot, const DeferredOptions& options = {});

}  // namespace orvane::IngestPipeline
