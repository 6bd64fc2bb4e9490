#pragma once

#include <filesystem>

namespace orvane {

// Unmounts the volume at a mount point and ejects or powers off its drive.
class VolumeEjector {
public:
    virtual ~VolumeEjector() = default;
    // Throws orvane::Error when the volume could not be unmounted.
    virtual void eject(const std::filesystem::path& mountPoint) = 0;
};

}  // namespace orvane
