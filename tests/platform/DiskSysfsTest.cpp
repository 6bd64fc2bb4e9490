/*
 * Tests the mount-table parser, the lookup of the mount that contains a path, and BlockDevices'
 * reading of a fake sysfs tree. One fixture tree holds disks on SATA and USB, partitions, a
 * device-mapper stack, a mirror, a loop device and other virtual disks. `diskInfo` gives a JSON
 * description of a device, with physical stores for stacked devices; `byName` places a device on
 * its bus. A mount point resolves to its device by major and minor numbers, while network and FUSE
 * mounts resolve to nothing.
 */
#include <gtest/gtest.h>

#include "platform/disks/BlockDevices.h"
#include "platform/disks/MountTable.h"
#include "support/FakeDiskTree.h"

using namespace orvane;
using orvane::testing::FakeDiskTree;

TEST(MountTable, ParsesOptionalFieldsEscapesAndSkipsBrokenLines) {
    // Each line holds id, parent, major:minor, root, mount point (with `\040` escaping a space),
    // mount options, optional fields up to `-`, then fs type, source and superblock options. The
    // garbage line and the line with the relative mount point are dropped, which leaves two
    // entries.
    const auto table = MountTable::parse(
        "36 35 98:0 /mnt1 /mnt/My\\040Card rw,noatime master:1 shared:2 - exfat /dev/sdb1 ro,errors=continue\n"
        "garbage line\n"
        "37 35 0:52 / /srv/share rw - nfs4 server:/export rw\n"
        "38 35 8:1 / relative rw - ext4 /dev/sda1 rw\n");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].major, 98u);
    EXPECT_EQ(table[0].root, "/mnt1");
    EXPECT_EQ(table[0].mountPoint, "/mnt/My Card");
    EXPECT_EQ(table[0].fsType, "exfat");
    EXPECT_EQ(table[0].source, "/dev/sdb1");
    EXPECT_TRUE(table[0].isReadOnly());  // read-only in the superblock options
    EXPECT_FALSE(table[0].isNetwork());
    EXPECT_TRUE(table[1].isNetwork());

    // `containing` must compare whole path components, picking the deepest mount point that is a
    // real ancestor.
    const auto longest = MountTable::containing(
        MountTable::parse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:17 / /media rw - ext4 /dev/sdb1 rw\n"
                          "3 1 8:33 / /media/card rw - exfat /dev/sdc1 rw\n"),
        "/media/cardboard/x");
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->mountPoint, "/media");  // "/media/card" is not an ancestor of "/media/cardboard"
}

// One tree with every kind of block device the reader tells apart.
class SysfsReader : public ::testing::Test {
protected:
    void SetUp() override {
        // Arguments are name, sysfs device path and major and minor numbers; a trailing `true`
        // marks the disk removable. sda sits under ata and is internal, sdb and sdc under usb.
        auto sda = tree.disk("sda", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block", 8, 0);
        tree.partition(sda, "sda1", 8, 1);
        tree.partition(sda, "sda2", 8, 2);
        auto sdb = tree.disk("sdb", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block", 8, 16, true);
        tree.partition(sdb, "sdb1", 8, 17);
        auto sdc = tree.disk("sdc", "pci0000:00/0000:00:14.0/usb2/2-2/host7/block", 8, 32);
        tree.partition(sdc, "sdc1", 8, 33);
        // LUKS inside LVM on sda2: dm-1 -> dm-0 -> sda2.
        auto dm0 = tree.virtualDisk("dm-0", 254, 0);
        tree.slave(dm0, "sda2");
        auto dm1 = tree.virtualDisk("dm-1", 254, 1);
        tree.slave(dm1, "dm-0");
        // A mirror over two disks, with a partition of its own.
        auto md0 = tree.virtualDisk("md0", 9, 0);
        tree.slave(md0, "sda1");
        tree.slave(md0, "sdc1");
        tree.partition(md0, "md0p1", 259, 0);
        auto loop0 = tree.virtualDisk("loop0", 7, 0);
        FakeDiskTree::file(loop0 / "loop" / "backing_file", "/home/me/card.img\n");
        tree.virtualDisk("zram0", 253, 0);
        tree.virtualDisk("nbd0", 43, 0);
    }
    FakeDiskTree tree;
};

TEST_F(SysfsReader, DescribesDisksPartitionsAndStacks) {
    const auto roots = tree.roots();
    using nlohmann::json;
    struct Case {
        const char* name;
        json expected;
    };
    // A stacked device lists as physical stores the non-virtual members it rests on. dm-1 goes
    // through dm-0 down to sda2 alone, and md0p1 takes md0's two members. loop0, zram0 and nbd0
    // are virtual with no stores.
    const Case cases[] = {
        {"sda", {{"DeviceIdentifier", "sda"}, {"Whole", true}, {"VirtualOrPhysical", "Physical"}}},
        {"sdb1",
         {{"DeviceIdentifier", "sdb1"}, {"Whole", false}, {"ParentWholeDisk", "sdb"}, {"VirtualOrPhysical", "Physical"}}},
        {"dm-1",
         {{"DeviceIdentifier", "dm-1"},
          {"Whole", true},
          {"VirtualOrPhysical", "Virtual"},
          {"APFSContainerReference", "dm-1"},
          {"APFSPhysicalStores", json::array({{{"APFSPhysicalStore", "sda2"}}})}}},
        {"md0p1",
         {{"DeviceIdentifier", "md0p1"},
          {"Whole", false},
          {"ParentWholeDisk", "md0"},
          {"VirtualOrPhysical", "Virtual"},
          {"APFSContainerReference", "md0p1"},
          {"APFSPhysicalStores", json::array({{{"APFSPhysicalStore", "sda1"}}, {{"APFSPhysicalStore", "sdc1"}}})}}},
        {"loop0", {{"DeviceIdentifier", "loop0"}, {"Whole", true}, {"VirtualOrPhysical", "Virtual"}}},
        {"zram0", {{"DeviceIdentifier", "zram0"}, {"Whole", true}, {"VirtualOrPhysical", "Virtual"}}},
        {"nbd0", {{"DeviceIdentifier", "nbd0"}, {"Whole", true}, {"VirtualOrPhysical", "Virtual"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = BlockDevices::diskInfo(roots, c.name);
        ASSERT_TRUE(info);
        // md's store order is the directory's; compare as sets by sorting both.
        auto sortStores = [](json j) {
            if (j.contains("APFSPhysicalStores")) {
                auto& s = j["APFSPhysicalStores"];
                std::sort(s.begin(), s.end());
            }
            return j;
        };
        EXPECT_EQ(sortStores(*info), sortStores(c.expected));
    }
    // Unknown names and names that climb out of the sysfs folder give nothing.
    EXPECT_FALSE(BlockDevices::diskInfo(roots, "sdz"));
    EXPECT_FALSE(BlockDevices::diskInfo(roots, "../../etc"));
}

TEST_F(SysfsReader, PlacesDisksOnTheirBus) {
    const auto roots = tree.roots();
    const auto usbStick = BlockDevices::byName(roots, "sdb1");
    ASSERT_TRUE(usbStick);
    EXPECT_FALSE(usbStick->isInternal);
    EXPECT_TRUE(usbStick->isRemovable);
    EXPECT_EQ(usbStick->wholeDisk, "sdb");
    const auto sata = BlockDevices::byName(roots, "sda1");
    EXPECT_TRUE(sata->isInternal);
    EXPECT_FALSE(sata->isRemovable);
    // A mapped volume sits where its disk sits; a loop device is a disk image.
    EXPECT_TRUE(BlockDevices::byName(roots, "dm-1")->isInternal);
    EXPECT_TRUE(BlockDevices::byName(roots, "loop0")->isLoop);
    EXPECT_FALSE(BlockDevices::byName(roots, "sda")->isLoop);
}

TEST_F(SysfsReader, AnswersForMountPointsButNotForNetworkOrFuse) {
    // Mounted from 8:17, the major and minor numbers of sdb1, so `diskInfo` on the mount path must
    // resolve to that partition.
    const auto card = tree.mount("CARD", 8, 17, "exfat", "/dev/sdb1");
    const auto share = tree.mount("share", 0, 60, "nfs4", "nas:/export");
    const auto sshfs = tree.mount("remote", 0, 61, "fuse.sshfs", "me@host:");
    const auto info = BlockDevices::diskInfo(tree.roots(), card.string());
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["DeviceIdentifier"], "sdb1");
    EXPECT_FALSE(BlockDevices::diskInfo(tree.roots(), share.string()));
    EXPECT_FALSE(BlockDevices::diskInfo(tree.roots(), sshfs.string()));
    // A plain folder under the root is no mount point and gives nothing.
    EXPECT_FALSE(BlockDevices::diskInfo(tree.roots(), (tree.root() / "mnt").string()));  // not a mount point
}
