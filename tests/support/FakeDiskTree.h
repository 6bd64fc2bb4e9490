/*
 * Builds a private temporary folder laid out like sysfs, /dev and mountinfo, which tests fill with
 * devices and mounts and then hand to the disk readers through roots(). Each device folder gets a
 * dev file with its "major:minor" numbers and two links to it: one under sys/dev/block by numbers
 * and one under sys/class/block by name, so lookups by either route reach the same folder. Mounts
 * build up in the table_ string, and every change rewrites the whole mountinfo file. The tree is
 * deleted when the object goes, and copying is forbidden so that only one owner deletes it.
 */
#pragma once

// A throw-away tree that looks like /sys, /dev and /proc/self/mountinfo to the disk readers.

#include "platform/disks/DiskRoots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace orvane::testing {

class FakeDiskTree {
public:
    FakeDiskTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-disks-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in the buffer itself, so the pattern must be a
        // writable string; if it fails, the constructor throws before any folder exists.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        // canonical resolves any links in the temporary path, so every path built from root_ is
        // already resolved.
        root_ = std::filesystem::canonical(pattern);
        std::filesystem::create_directories(root_ / "sys" / "dev" / "block");
        std::filesystem::create_directories(root_ / "sys" / "class" / "block");
        std::filesystem::create_directories(root_ / "dev" / "disk" / "by-uuid");
        std::filesystem::create_directories(root_ / "dev" / "disk" / "by-label");
        std::filesystem::create_directories(root_ / "proc");
        // Writes an empty table, so mountinfo exists before the first mount.
        writeMountTable();
    }
    ~FakeDiskTree() {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    FakeDiskTree(const FakeDiskTree&) = delete;
    FakeDiskTree& operator=(const FakeDiskTree&) = delete;

    DiskRoots roots() const {
        // The udev folder appears only once fileSystemType writes its first record.
        return {.mountInfo = root_ / "proc" / "mountinfo", .sysfs = root_ / "sys", .dev = root_ / "dev", .udevData = root_ / "udev"};
    }
    const std::filesystem::path& root() const { return root_; }

    // A whole disk under a bus path such as "pci0000:00/usb1/1-1/host6/block".
    std::filesystem::path disk(const std::string& name, const std::string& busPath, int major, int minor,
                               bool removable = false) {
        const auto dir = root_ / "sys" / "devices" / busPath / name;
        registerDevice(dir, name, major, minor);
        file(dir / "removable", removable ? "1\n" : "0\n");
        return dir;
    }

    std::filesystem::path partition(const std::filesystem::path& diskDir, const std::string& name, int major, int minor) {
        const auto dir = diskDir / name;
        registerDevice(dir, name, major, minor);
        file(dir / "partition", "1\n");
        return dir;
    }

    // Device-mapper, md, loop, zram, nbd: all hang below devices/virtual/block.
    std::filesystem::path virtualDisk(const std::string& name, int major, int minor) {
        return disk(name, "virtual/block", major, minor);
    }

    void slave(const std::filesystem::path& deviceDir, const std::string& slaveName) {
        std::filesystem::create_directories(deviceDir / "slaves");
        // The link leads to sys/class/block/<slaveName>, and it dangles until a device of that
        // name is registered.
        std::filesystem::create_symlink(root_ / "sys" / "class" / "block" / slaveName, deviceDir / "slaves" / slaveName);
    }

    void uuid(const std::string& device, const std::string& uuid) {
        // The relative target resolves from dev/disk/by-uuid to dev/<device>, which the tree
        // itself never creates.
        std::filesystem::create_symlink("../../" + device, root_ / "dev" / "disk" / "by-uuid" / uuid);
    }
    // udev's record of the file system type of the device with these numbers.
    void fileSystemType(int major, int minor, const std::string& type) {
        // For example, major 8 and minor 17 give the record udev/b8:17.
        file(root_ / "udev" / ("b" + std::to_string(major) + ":" + std::to_string(minor)),
             "S:disk/by-uuid/X\nE:ID_FS_USAGE=filesystem\nE:ID_FS_TYPE=" + type + "\n");
    }
    void label(const std::string& device, const std::string& encodedLabel) {
        std::filesystem::create_symlink("../../" + device, root_ / "dev" / "disk" / "by-label" / encodedLabel);
    }

    // Adds a mount and rewrites the table; the mount point is a real folder under the tree.
    std::filesystem::path mount(const std::string& folder, int major, int minor, const std::string& fsType,
                                const std::string& source, const std::string& options = "rw,relatime") {
        const auto point = root_ / "mnt" / folder;
        std::filesystem::create_directories(point);
        mountAt(point.string(), major, minor, fsType, source, options);
        return point;
    }
    void mountAt(const std::string& point, int major, int minor, const std::string& fsType, const std::string& source,
                 const std::string& options = "rw,relatime") {
        std::string escaped;
        // Only spaces are escaped, as \040, so "/mnt/My Card" is written "/mnt/My\040Card".
        for (char c : point) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        // The first mount gets id 101 and the line "101 1 8:17 / <point> rw,relatime shared:1 -
        // exfat /dev/sdb1 rw"; the parent id is always 1.
        table_ += std::to_string(++mountId_) + " 1 " + std::to_string(major) + ":" + std::to_string(minor) + " / " +
                  escaped + " " + options + " shared:1 - " + fsType + " " + source + " rw\n";
        writeMountTable();
    }
    void clearMounts() {
        // mountId_ is not reset here, so ids keep counting up after a clear.
        table_.clear();
        writeMountTable();
    }

    static void file(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

private:
    void registerDevice(const std::filesystem::path& dir, const std::string& name, int major, int minor) {
        std::filesystem::create_directories(dir);
        const std::string numbers = std::to_string(major) + ":" + std::to_string(minor);
        file(dir / "dev", numbers + "\n");
        // Registering a second device with the same numbers or name throws, because create_symlink
        // fails when the link already exists.
        std::filesystem::create_symlink(dir, root_ / "sys" / "dev" / "block" / numbers);
        std::filesystem::create_symlink(dir, root_ / "sys" / "class" / "block" / name);
    }
    void writeMountTable() {
        // Written whole and renamed, as the kernel's table never shows half a line.
        const auto staging = root_ / "proc" / ".mountinfo";
        std::ofstream(staging) << table_;
        // The table is staged in the same folder, so the rename swaps the file in whole.
        std::filesystem::rename(staging, root_ / "proc" / "mountinfo");
    }

    std::filesystem::path root_;
    std::string table_;
    int mountId_ = 100;
};

}  // namespace orvane::testing
