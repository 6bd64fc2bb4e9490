/*
 * Checks the UDisks2 ejector in three ways. It checks how a kernel block device name becomes its
 * D-Bus object path and how a mount point is traced to a device through a FakeDiskTree's roots. It
 * also checks that eject fails clearly when no bus answers, and is refused by the real service for
 * a volume it does not know.
 */
#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "platform/dbus/UDisks2Ejector.h"
#include "support/FakeDiskTree.h"
#include "support/ThrownError.h"

using namespace orvane;
using orvane::testing::FakeDiskTree;

TEST(UDisks2Ejector, NamesTheBlockObjectAsUDisks2Does) {
    // Letters and digits pass through unchanged. Any other character, underscore included, becomes
    // an underscore and its two lowercase hex digits, so "-" turns into "_2d" and "." into "_2e".
    EXPECT_EQ(UDisks2Ejector::blockObjectPath("sdb1"), "/org/freedesktop/UDisks2/block_devices/sdb1");
    EXPECT_EQ(UDisks2Ejector::blockObjectPath("dm-0"), "/org/freedesktop/UDisks2/block_devices/dm_2d0");
    EXPECT_EQ(UDisks2Ejector::blockObjectPath("a_b.c"), "/org/freedesktop/UDisks2/block_devices/a_5fb_2ec");
}

TEST(UDisks2Ejector, FindsTheDeviceOfAMountPoint) {
    FakeDiskTree tree;
    auto sdb = tree.disk("sdb", "pci0000:00/usb1/1-1/host6/block", 8, 16, true);
    tree.partition(sdb, "sdb1", 8, 17);
    const auto card = tree.mount("CARD", 8, 17, "exfat", "/dev/sdb1");
    const auto share = tree.mount("share", 0, 60, "nfs4", "nas:/export");
    // NTFS or exFAT through its FUSE driver, as the desktop mounts it: the same device.
    const auto fuse = tree.mount("NTFS", 8, 17, "fuseblk", "/dev/sdb1");
    const auto sshfs = tree.mount("remote", 0, 61, "fuse.sshfs", "me@host:");
    EXPECT_EQ(UDisks2Ejector::deviceAt(tree.roots(), card), "sdb1");
    EXPECT_EQ(UDisks2Ejector::deviceAt(tree.roots(), fuse), "sdb1");
    // A network mount, a FUSE mount with no block device behind it and a path that is not mounted
    // each throw Error instead of naming a device.
    EXPECT_THROW(UDisks2Ejector::deviceAt(tree.roots(), share), Error);
    EXPECT_THROW(UDisks2Ejector::deviceAt(tree.roots(), sshfs), Error);
    EXPECT_THROW(UDisks2Ejector::deviceAt(tree.roots(), tree.root() / "nowhere"), Error);
}

TEST(UDisks2Ejector, ABusThatDoesNotAnswerIsAClearError) {
    FakeDiskTree tree;
    auto sdb = tree.disk("sdb", "pci0000:00/usb1/1-1/host6/block", 8, 16, true);
    tree.partition(sdb, "sdb1", 8, 17);
    const auto card = tree.mount("CARD", 8, 17, "exfat", "/dev/sdb1");
    // The bus address names a socket file that is never created in the tree's folder, so
    // connecting fails before UDisks2 is asked anything.
    UDisks2Ejector ejector({.roots = tree.roots(), .busAddress = "unix:path=" + (tree.root() / "no-bus").string()});
    const Error error = orvane::testing::thrownError([&] { ejector.eject(card); });
    EXPECT_EQ(error.domain(), "org.freedesktop.DBus");
    EXPECT_NE(error.message().find("system message bus is not available"), std::string::npos) << error.message();
}

// The real service, where the machine has one: a path that is not a UDisks2 volume is refused by
// UDisks2 itself with its own error (nothing is unmounted).
TEST(UDisks2Ejector, RealServiceRefusesAVolumeItDoesNotKnow) {
    FakeDiskTree tree;
    tree.virtualDisk("orvane-none0", 250, 250);
    const auto point = tree.mount("fake", 250, 250, "ext4", "/dev/orvane-none0");
    // With no address the system bus is used. The 250:250 disk exists only in the fake tree, so
    // UDisks2 cannot know it.
    UDisks2Ejector ejector({.roots = tree.roots(), .busAddress = std::nullopt});
    try {
        ejector.eject(point);
        FAIL() << "ejecting a device unknown to UDisks2 succeeded";
    } catch (const Error& error) {
        if (error.message().find("system message bus is not available") != std::string::npos) {
            GTEST_SKIP() << "no system bus: " << error.message();
        }
        EXPECT_FALSE(error.message().empty());
    }
}
