#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/VideoClip.h"

namespace orvane::fixtures {

// A clip with only the fields every clip has.
inline VideoClip minimalClip(std::string fileName = "A001C001.mov") {
    return VideoClip::make({.id = Uuid::random(),
                            .fileName = fileName,
                            .sourceURL = Url::fileURL("/media/card/" + fileName),
                            .cardName = "A001",
                            .cameraLabel = "Camera A",
                            .codec = "Apple ProRes 422",
                            .width = 1920,
                            .height = 1080,
                            .fps = 23.976,
                            .duration = 12.5,
                            .startTimecode = "01:00:00:00",
                            .fileSize = 1234,
                            .captureDate = Date{788918400},
                            .assignedTrack = 1});
}

// A folder of its own under the system's temporary folder, removed at the end of the test.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-model-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = std::filesystem::canonical(pattern);
    }
    ~TemporaryFolder() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace orvane::fixtures
