#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framerate/FrameRate.h"
#include "model/NLEExportOptions.h"
#include "model/ShootSession.h"
#include "model/VideoTechnicalMetadata.h"
#include "platform/core/Url.h"

namespace orvane::ProductionSync {

// What the synced export asks of the media layer. Each may throw; the error reaches the caller.
struct SyncMedia {
    // Length in seconds of a media file.
    std::function<double(const std::string& path)> duration;
    // A Broadcast WAV file's start in seconds since midnight; nothing without one.
    std::function<std::optional<double>(const std::string& path)> bwfStart;
    // A clip's embedded start timecode in seconds (start frame × frame duration); nothing without one.
    std::function<std::optional<double>(const std::string& path)> timecodeSeconds;
    // A fresh probe of a clip whose stored duration or rate is missing.
    std::function<VideoTechnicalMetadata(const std::string& path, const std::string& cardName)> inspect;
};

// The media layer's answers.
SyncMedia mediaLayer();

// One camera clip placed in a reel.
struct Angle {
    VideoClip clip{};
    Url url{};
    // Reel position of the clip's first frame, in sequence frames.
    std::int64_t offset = 0;
    std::int64_t length = 1;
    double startSeconds = 0;
};

// One recorder file with the camera clips synced to it.
struct Reel {
    Url recorder{};
    std::int64_t audioFrames = 1;
    double audioStart = 0;
    // Earliest reel position, never above 0.
    std::int64_t first = 0;
    std::int64_t length = 1;
    std::vector<Angle> angles{};
};

// Writes the shoot's approved sync matches as one sequence of reels to `destination`: xmeml when
// its extension is "xml" (any case), FCPXML otherwise; cameras on lanes over the recorder, or one
// multicam clip per reel. The file is replaced only by a complete document.
void exportSequence(const ShootSession& session, const std::filesystem::path& destination,
                    const NLEExportOptions& options, bool multicam, const SyncMedia& media = mediaLayer());

// The two documents, for reels already worked out.
std::string premiere(const std::string& shootName, const std::vector<Reel>& reels, const NLEExportOptions& options,
                     const NLEProjectExporter::RationalRate& rate, bool multicam);
std::string finalCut(const std::string& shootName, const std::vector<Reel>& reels, const NLEExportOptions& options,
                     const NLEProjectExporter::RationalRate& rate, bool multicam);

}  // namespace orvane::ProductionSync
