/*
 * Tests MountedVolume::physicalDiskIdentifier in two forms. One walks dictionaries with keys such
 * as APFSContainerReference, APFSPhysicalStores, ParentWholeDisk, Whole and VirtualOrPhysical from
 * a volume to its whole physical disk, fetching each further dictionary through a query callback.
 * The other resolves a path on a FakeDiskTree to the name of the block device behind it. Each Case
 * gives the volume's own dictionary, the answer to each query, the expected disk and, optionally,
 * the exact number of queries.
 */
#include <gtest/gtest.h>

#include "offload/MountedVolume.h"
#include "support/FakeDiskTree.h"

#include <map>

using namespace orvane;
using nlohmann::json;
using orvane::testing::FakeDiskTree;

namespace {

// The answer for a whole physical disk, shared by several cases.
const json kPhysicalDisk4 = {{"DeviceIdentifier", "disk4"}, {"Whole", true}, {"VirtualOrPhysical", "Physical"}};

struct Case {
    const char* name;
    json volume;
    std::map<std::string, json> answers;
    std::optional<std::string> expected;
    // Counting queries shows which dictionaries were fetched, for example that a store list in the
    // volume's own answer means the container is never asked.
    int expectedQueries = -1;  // -1: not checked
};

}  // namespace

TEST(PhysicalDiskRule, WalksFromAVolumeToItsWholePhysicalDisk) {
    // A partition whose parent whole disk is disk4.
    const json partitionOf4 = {{"DeviceIdentifier", "disk4s2"}, {"Whole", false}, {"ParentWholeDisk", "disk4"}};
    // Cases that give a count: stores listed inline need 2 queries (store, then disk); a container
    // reference alone needs 3; two stores, an empty store list, or no whole disk key end with no
    // query at all, since no single disk can be named.
    const Case cases[] = {
        {"store list in the volume's own answer: the container is not asked",
         {{"APFSContainerReference", "disk5"}, {"APFSPhysicalStores", json::array({{{"APFSPhysicalStore", "disk4s2"}}})}},
         {{"disk4s2", partitionOf4}, {"disk4", kPhysicalDisk4}},
         "disk4",
         2},
        {"container asked for its stores",
         {{"APFSContainerReference", "container"}},
         {{"container", {{"APFSPhysicalStores", json::array({{{"APFSPhysicalStore", "store"}}})}}},
          {"store", {{"ParentWholeDisk", "disk2"}}},
          {"disk2", {{"Whole", true}, {"VirtualOrPhysical", "Physical"}}}},
         "disk2",
         3},
        {"container that does not answer", {{"APFSContainerReference", "container"}}, {}, std::nullopt, 1},
        {"virtual whole disk",
         {{"ParentWholeDisk", "image"}},
         {{"image", {{"Whole", true}, {"VirtualOrPhysical", "Virtual"}}}},
         std::nullopt},
        {"two physical stores",
         {{"APFSContainerReference", "c"},
          {"APFSPhysicalStores", json::array({{{"APFSPhysicalStore", "disk4s2"}}, {{"APFSPhysicalStore", "disk5s2"}}})}},
         {{"disk4s2", partitionOf4}, {"disk4", kPhysicalDisk4}},
         std::nullopt,
         0},
        {"empty store list",
         {{"APFSContainerReference", "c"}, {"APFSPhysicalStores", json::array()}},
         {{"c", {{"APFSPhysicalStores", json::array({{{"APFSPhysicalStore", "disk4s2"}}})}}}},
         std::nullopt,
         0},
        {"store entry named by DeviceIdentifier",
         {{"APFSPhysicalStores", json::array({{{"DeviceIdentifier", "disk4s2"}}})}},
         {{"disk4s2", partitionOf4}, {"disk4", kPhysicalDisk4}},
         "disk4"},
        {"store entry whose name is not text",
         {{"APFSPhysicalStores", json::array({{{"APFSPhysicalStore", 4}}})}},
         {{"disk4", kPhysicalDisk4}},
         std::nullopt},
        {"store list that is not a list of dictionaries is ignored",
         {{"APFSPhysicalStores", "disk9"}, {"ParentWholeDisk", "disk4"}},
         {{"disk4", kPhysicalDisk4}},
         "disk4"},
        {"whole disk volume is its own disk", {{"Whole", true}, {"DeviceIdentifier", "disk4"}}, {{"disk4", kPhysicalDisk4}}, "disk4", 1},
        {"Whole that is not a boolean reads ParentWholeDisk",
         {{"Whole", "true"}, {"DeviceIdentifier", "disk9"}, {"ParentWholeDisk", "disk4"}},
         {{"disk4", kPhysicalDisk4}, {"disk9", kPhysicalDisk4}},
         "disk4"},
        {"final disk without Whole",
         {{"ParentWholeDisk", "disk4"}},
         {{"disk4", {{"VirtualOrPhysical", "Physical"}}}},
         std::nullopt},
        {"final disk with Whole false",
         {{"ParentWholeDisk", "disk4"}},
         {{"disk4", {{"Whole", false}, {"VirtualOrPhysical", "Physical"}}}},
         std::nullopt},
        {"Physical compared exactly",
         {{"ParentWholeDisk", "disk4"}},
         {{"disk4", {{"Whole", true}, {"VirtualOrPhysical", "physical"}}}},
         std::nullopt},
        {"no whole disk key", {{"DeviceIdentifier", "disk4s1"}}, {{"disk4s1", kPhysicalDisk4}}, std::nullopt, 0},
        {"answer that is not a dictionary", {{"ParentWholeDisk", "disk4"}}, {{"disk4", json::array({true})}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int queries = 0;
        // The callback counts each query and gives no answer for an identifier missing from the
        // table.
        const auto result = MountedVolume::physicalDiskIdentifier(c.volume, [&](const std::string& argument) {
            ++queries;
            const auto it = c.answers.find(argument);
            return it == c.answers.end() ? std::nullopt : std::optional<json>(it->second);
        });
        EXPECT_EQ(result, c.expected);
        if (c.expectedQueries >= 0) {
            EXPECT_EQ(queries, c.expectedQueries);
        }
    }
}

// sda and sdb each have a partition; dm-0 sits on sda2 and dm-1 on dm-0; md0 spans sda2 and sdb1;
// loop0, zram0 and nbd0 are virtual disks with nothing below them.
TEST(PhysicalDiskIdentity, FindsTheDiskBehindAPathOnAFakeSystem) {
    FakeDiskTree tree;
    auto sda = tree.disk("sda", "pci0000:00/ata1/host0/block", 8, 0);
    tree.partition(sda, "sda2", 8, 2);
    auto sdb = tree.disk("sdb", "pci0000:00/usb1/1-1/host6/block", 8, 16, true);
    tree.partition(sdb, "sdb1", 8, 17);
    auto dm0 = tree.virtualDisk("dm-0", 254, 0);
    tree.slave(dm0, "sda2");
    auto dm1 = tree.virtualDisk("dm-1", 254, 1);
    tree.slave(dm1, "dm-0");
    auto md0 = tree.virtualDisk("md0", 9, 0);
    tree.slave(md0, "sda2");
    tree.slave(md0, "sdb1");
    tree.virtualDisk("loop0", 7, 0);
    tree.virtualDisk("zram0", 253, 0);
    tree.virtualDisk("nbd0", 43, 0);

    const auto roots = tree.roots();
    struct Mounted {
        const char* folder;
        int major, minor;
        const char* fsType;
        const char* source;
        std::optional<std::string> expected;
    };
    const Mounted mounts[] = {
        {"card", 8, 17, "exfat", "/dev/sdb1", "sdb"},
        {"home", 254, 1, "ext4", "/dev/mapper/home", "sda"},  // crypt on LVM on sda2
        {"btrfs", 0, 45, "btrfs", "/dev/sda2", "sda"},        // anonymous numbers, named by source
        {"mirror", 9, 0, "ext4", "/dev/md0", std::nullopt},   // two disks: no single one
        {"image", 7, 0, "hfsplus", "/dev/loop0", std::nullopt},
        {"swapfs", 253, 0, "ext2", "/dev/zram0", std::nullopt},
        {"nbd", 43, 0, "ext4", "/dev/nbd0", std::nullopt},
        {"nfs", 0, 60, "nfs4", "nas:/export", std::nullopt},
        {"fuse", 0, 61, "fuse.sshfs", "me@host:", std::nullopt},
    };
    // Each mount is given device numbers, a filesystem type and a source, which together lead the
    // lookup to its disk or to none.
    for (const Mounted& m : mounts) tree.mount(m.folder, m.major, m.minor, m.fsType, m.source);
    // A file inside the card, so that a path below a mount point is resolved as well as the mount
    // point itself.
    FakeDiskTree::file(tree.root() / "mnt" / "card" / "CLIP" / "A001.mov", "x");
    for (const Mounted& m : mounts) {
        SCOPED_TRACE(m.folder);
        EXPECT_EQ(MountedVolume::physicalDiskIdentifier(tree.root() / "mnt" / m.folder, roots), m.expected);
    }
    EXPECT_EQ(MountedVolume::physicalDiskIdentifier(tree.root() / "mnt" / "card" / "CLIP" / "A001.mov", roots), "sdb");
    // A symbolic link is followed to where the file lives.
    std::filesystem::create_symlink(tree.root() / "mnt" / "card" / "CLIP", tree.root() / "link");
    // The link lies outside any mount, so resolving it to sdb shows that the link was followed.
    EXPECT_EQ(MountedVolume::physicalDiskIdentifier(tree.root() / "link", roots), "sdb");
    // No walk up from a path that does not exist.
    EXPECT_EQ(MountedVolume::physicalDiskIdentifier(tree.root() / "mnt" / "card" / "missing", roots), std::nullopt);
}
