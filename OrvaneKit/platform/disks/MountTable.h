#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::MountTable {

// One line of /proc/self/mountinfo, escapes decoded.
struct Entry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;        // the part of the file system mounted here ("/" for the whole of it)
    std::string mountPoint;
    std::vector<std::string> options;  // per-mount options
    std::string fsType;
    std::string source;
    std::vector<std::string> superOptions;

    bool isReadOnly() const noexcept;
    bool isNetwork() const noexcept;  // nfs, cifs and the like, and FUSE file systems not on a block device
};

// Malformed lines are skipped.
std::vector<Entry> parse(std::string_view text);

// The table as the file holds it now; an unreadable file gives an empty table.
std::vector<Entry> read(const std::filesystem::path& mountInfo);

// The mount whose mount point is the deepest ancestor of (or equal to) the absolute path;
// of two mounts on the same point the later one hides the earlier.
std::optional<Entry> containing(const std::vector<Entry>& table, const std::string& path);

// The mount on exactly this mount point (the later of two).
std::optional<Entry> at(const std::vector<Entry>& table, const std::string& mountPoint);

}  // namespace orvane::MountTable
