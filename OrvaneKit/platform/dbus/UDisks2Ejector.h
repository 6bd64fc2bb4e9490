#pragma once

#include "platform/dbus/VolumeEjector.h"
#include "platform/disks/DiskRoots.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Ejects through UDisks2 on the system bus: Filesystem.Unmount of the volume's block device,
// then Drive.PowerOff of its drive (or Drive.Eject where it cannot be powered off).
class UDisks2Ejector final : public VolumeEjector {
public:
    struct Options {
        DiskRoots roots;
        std::optional<std::string> busAddress;  // none: the system bus
    };

    explicit UDisks2Ejector(Options options = {});
    void eject(const std::filesystem::path& mountPoint) override;

    // UDisks2's object path for a kernel block device name ("dm-0" -> ".../block_devices/dm_2d0").
    static std::string blockObjectPath(std::string_view deviceName);

    // The kernel name of the block device mounted at the mount point; throws orvane::Error when
    // nothing, or no block device, is mounted there.
    static std::string deviceAt(const DiskRoots& roots, const std::filesystem::path& mountPoint);

private:
    Options options_;
};

}  // namespace orvane
