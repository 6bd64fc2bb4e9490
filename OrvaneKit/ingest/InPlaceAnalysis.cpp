/*
 * Analyses a folder where it lies, treating it like a camera card. Each video the card scan finds
 * is hashed, then handed to the clip analyser with a copy record that points back at the folder
 * itself. After each clip, the caller gets the clip and a progress record in which the copied and
 * analysed counts move together. The finished clips are then sorted, ranked into take groups and
 * placed in a shoot named after the folder's volume, with faces clustered and recorder files
 * listed with their warnings.
 */
#include "ingest/FolderAnalysis.h"

#include <string>
#include <utility>
#include <vector>

#include "analysis/BestTakeRanker.h"
#include "analysis/PeopleBins.h"
#include "analysis/ShootWarnings.h"
#include "offload/CardInventory.h"
#include "offload/FileHashes.h"
#include "offload/MountedVolume.h"
#include "platform/core/AsciiText.h"
#include "platform/core/Error.h"

namespace orvane::IngestPipeline {

namespace fs = std::filesystem;

namespace {

// Each read of the default hasher takes 4 MiB.
constexpr std::int64_t chunkSize = 4 * 1024 * 1024;

}  // namespace

ShootSession analyzeFolderInPlace(const InPlaceParams& p) {
    // An empty cancel callback means the run is never cancelled.
    const auto cancelled = [&] { return p.isCancelled && p.isCancelled(); };
    // Empty test seams fall back to the real analyser and to a hasher that bypasses the cache.
    const ClipAnalyzer analyze = p.analyze ? p.analyze : ClipAnalyzer(analyzeSingleVideo);
    const InPlaceHasher hash = p.hash ? p.hash : InPlaceHasher([](const fs::path& file, const std::function<bool()>& isCancelled) {
        return hashFileBypassingCache(file, chunkSize, isCancelled);
    });

    const std::vector<OffloadEngine::CardEntry> inventory = OffloadEngine::scanCard(p.folderURL);
    // A path with a trailing separator such as "/Volumes/CARD/" has an empty filename, so the code
    // steps to its parent to get the card name "CARD".
    fs::path folder = p.folderURL.lexically_normal();
    if (folder.filename().empty()) folder = folder.parent_path();
    const std::string cardName = folder.filename().string();

    // These pointers stay valid because `inventory` is const and never resized. The byte total
    // counts videos only.
    std::vector<const OffloadEngine::CardEntry*> videos;
    std::int64_t totalBytes = 0;
    for (const auto& entry : inventory)
        if (entry.isVideo) {
            videos.push_back(&entry);
            totalBytes += entry.size;
        }

    std::vector<VideoClip> clips;
    std::int64_t bytesDone = 0;
    const auto videoCount = static_cast<std::int64_t>(videos.size());
    for (const OffloadEngine::CardEntry* entry : videos) {
        if (cancelled()) throw Cancelled();
        std::optional<std::string> xxh64, sha256;
        try {
            const FileHashes hashes = hash(entry->sourceURL, p.isCancelled);
            xxh64 = hashes.xxh64;
            sha256 = hashes.sha256;
        } catch (const Cancelled&) {
            // Finishing the clip without hashes would hand back a whole shoot after a cancel
            // whenever this was the last clip.
            throw;
        } catch (...) {
            // An unreadable file is still analysed; the decoders report what they can.
        }
        // The source and the primary copy both name the file in the folder, because nothing is
        // copied.
        VideoClip copy;
        copy.sourceURL = Url::fileURL(entry->sourceURL.string());
        copy.primaryCopyURL = copy.sourceURL;
        copy.relativeCardPath = entry->relativePath;
        copy.cardName = cardName;
        copy.xxHash64 = xxh64;
        copy.sha256 = sha256;
        VideoClip clip = analyze({.file = entry->sourceURL,
                                  .copy = std::move(copy),
                                  .thumbnailsDirectory = p.thumbnailsDirectory,
                                  .enableOnDeviceSpeech = p.enableOnDeviceSpeech,
                                  .transcriptLocale = p.transcriptLocale});
        clips.push_back(clip);
        if (p.onClipReady) p.onClipReady(clip);
        bytesDone += entry->size;
        // With no copy step, files copied and clips analysed are one count. For example, after the
        // third of five clips both read 3 of 5.
        const auto done = static_cast<std::int64_t>(clips.size());
        if (p.onTelemetry)
            p.onTelemetry({.stage = kInPlaceStage,
                           .currentFile = clip.fileName,
                           .filesCopied = done,
                           .totalFiles = videoCount,
                           .clipsAnalyzed = done,
                           .totalVideos = videoCount,
                           .bytesCopied = bytesDone,
                           .totalBytes = totalBytes,
                           .throughputMBps = 0,
                           .activeDecoders = 1});
    }

    sortClips(clips);
    std::vector<TakeGroup> takeGroups = BestTakeRanker::rankAndGroup(clips);

    // Without a found volume, the destination is named after the folder and no UUID is set. A
    // volume with an empty UUID also leaves the UUID unset.
    const std::optional<MountedVolume> volume = MountedVolume::of(p.folderURL, p.roots);
    ShootSession shoot;
    shoot.id = Uuid::random();
    shoot.name = p.shootName;
    shoot.createdAt = Date::now();
    shoot.cardsOffloaded = {cardName};
    shoot.primaryDestinationName = volume ? volume->name : cardName;
    if (volume && !volume->uuid.empty()) shoot.primaryDestinationUUID = volume->uuid;
    shoot.primaryDestinationPath = p.folderURL.string();
    shoot.clips = std::move(clips);
    shoot.takeGroups = std::move(takeGroups);
    shoot.totalBytesOffloaded = totalBytes;
    // Clustering takes the whole shoot, so it runs after the clips and take groups are moved in.
    PeopleBins::cluster(shoot);
    shoot.transcriptLocale = p.transcriptLocale;

    std::vector<Url> recorderFiles;
    // Recorder files are picked from the whole inventory, not just from the videos.
    for (const auto& entry : inventory)
        if (OffloadEngine::isRecorderSound(entry.sourceURL)) recorderFiles.push_back(Url::fileURL(entry.sourceURL.string()));
    shoot.recorderWarnings = ShootWarnings::recorderItems(recorderFiles);
    shoot.recorderFiles = std::move(recorderFiles);
    return shoot;
}

}  // namespace orvane::IngestPipeline
