/*
 * Tests how mounted volumes are described, found and ordered: camera-layout hints read from a
 * card's folders, values derived from a volume's flags, the monitor's sort, and listing and lookup
 * against a FakeDiskTree that stands in for the kernel's view of disks and mounts. Hand-built
 * volumes serve the pure tests. FakeMachine lays out disks, partitions, labels and mounts before
 * each test so that MountedVolume::mounted, of and from can be checked against known answers. The
 * last tests read the real machine's mounts and a FUSE mount of a block device.
 */
#include <gtest/gtest.h>

#include "offload/MountedVolume.h"
#include "offload/OffloadJob.h"
#include "offload/VolumeMonitor.h"
#include "platform/disks/FolderIdentity.h"
#include "support/FakeDiskTree.h"

#include <algorithm>

using namespace orvane;
using orvane::testing::FakeDiskTree;

namespace {

// Builds a volume by hand. Its uuid takes the "path:" form that a volume without a UUID gets. A
// card is marked only by giving it a camera hint, which is what the sort and symbol tests rely on
// to tell cards apart.
MountedVolume named(const std::string& name, bool card, bool internal, bool removable = false) {
    MountedVolume v;
    v.uuid = "path:/media/" + name;
    v.name = name;
    v.url = "/media/" + name;
    v.isInternal = internal;
    v.isRemovable = removable;
    if (card) v.cameraBrandHint = "Cinema Card";
    return v;
}

// Reduces volumes to their names so a whole ordering can be compared in one assertion.
std::vector<std::string> names(const std::vector<MountedVolume>& volumes) {
    std::vector<std::string> out;
    for (const auto& v : volumes) out.push_back(v.name);
    return out;
}

}  // namespace

TEST(CameraHint, RecognisesLayoutsThenRedThenArri) {
    struct Case {
        const char* name;
        std::vector<std::string> items;  // folders, or files when they contain a dot
        std::optional<std::string> expected;
    };
    // Cases follow precedence: a layout folder beats a RED file, and a RED file beats an
    // ARRI-style roll name, whatever order the items are listed in.
    const Case cases[] = {
        {"sony", {"PRIVATE/M4ROOT"}, "Sony FX / Alpha"},
        {"sony wins over DCIM", {"DCIM", "PRIVATE/M4ROOT"}, "Sony FX / Alpha"},
        {"xdcam", {"XDROOT"}, "Sony XDCAM"},
        {"p2", {"CONTENTS/VIDEO"}, "Panasonic P2"},
        {"avchd", {"PRIVATE/AVCHD"}, "AVCHD Camera"},
        {"dji action", {"DCIM/100MEDIA"}, "DJI Drone / Action"},
        {"dji", {"DCIM/DJI_001"}, "DJI Drone"},
        {"plain dcim", {"DCIM"}, "CFexpress / SD Card"},
        {"cinema", {"CLIP"}, "Cinema Card"},
        {"near misses are no layout", {"XDROOT.d/x", "CLIP.file"}, std::nullopt},
        {"red upper case", {"A001_C001.RDC"}, "RED Cinema Mag"},
        {"red lower case", {"a001_c001.rdc"}, "RED Cinema Mag"},
        {"red after an arri name in listing", {"A001", "B002.RDC"}, "RED Cinema Mag"},
        {"layout beats red", {"DCIM", "A001.RDC"}, "CFexpress / SD Card"},
        {"arri lower case, 8 characters", {"a0012345"}, "ARRI / Cinema Roll"},
        {"arri 10 characters", {"A001C00201"}, "ARRI / Cinema Roll"},
        {"11 characters is no arri roll", {"A001C002012"}, std::nullopt},
        {"characters, not bytes: 10 accented letters", {"A0\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}, "ARRI / Cinema Roll"},
        {"long A0 name passed over for a short one", {"A0_long_name_here", "A003"}, "ARRI / Cinema Roll"},
        {"nothing", {"Documents", "notes.txt"}, std::nullopt},
    };
    // ARRI roll names of 8 and 10 characters pass and 11 fail. The accented case is ten characters
    // but more bytes than that, so the limit must count characters rather than bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDiskTree tree;
        const auto card = tree.root() / "card";
        std::filesystem::create_directories(card);
        for (const auto& item : c.items) {
            // Any dot makes a file, so "XDROOT.d/x" and "CLIP.file" end up as files and never as
            // the layout folders they resemble.
            if (item.find('.') != std::string::npos) {
                FakeDiskTree::file(card / item, "x");
            } else {
                std::filesystem::create_directories(card / item);
            }
        }
        EXPECT_EQ(MountedVolume::detectCameraHint(card), c.expected);
    }
    // A card path that does not exist yields no hint rather than an error.
    EXPECT_EQ(MountedVolume::detectCameraHint("/nonexistent/orvane/card"), std::nullopt);
}

TEST(MountedVolume, DerivedValues) {
    MountedVolume v = named("X", false, true);
    // Zero total bytes gives 0 instead of dividing by zero.
    v.totalBytes = 0;
    v.freeBytes = 10;
    EXPECT_EQ(v.usedFraction(), 0);
    v.totalBytes = 100;
    v.freeBytes = 150;
    EXPECT_EQ(v.usedFraction(), 0);  // more free than total: clamped, not negative
    v.freeBytes = 25;
    // 100 total with 25 free traces to (100 - 25) / 100 = 0.75.
    EXPECT_DOUBLE_EQ(v.usedFraction(), 0.75);

    struct Case {
        const char* name;
        bool internal, removable, readOnly, image, root, card;
        bool external, writable;
        const char* symbol;
    };
    // In these rows a volume is external when it is removable or not internal, and never when it
    // is a disk image. It is a writable destination only when external and not read-only. The root
    // gets internaldrive.fill, a removable volume gets sdcard (sdcard.fill once it carries a card
    // hint), and all others get externaldrive.fill.
    const Case cases[] = {
        {"internal fixed disk", true, false, false, false, false, false, false, false, "externaldrive.fill"},
        {"built-in card slot", true, true, false, false, false, false, true, true, "sdcard"},
        {"usb drive", false, false, false, false, false, false, true, true, "externaldrive.fill"},
        {"write-locked card", false, true, true, false, false, true, true, false, "sdcard.fill"},
        {"disk image", false, false, false, true, false, false, false, false, "externaldrive.fill"},
        {"root", true, false, false, false, true, false, false, false, "internaldrive.fill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MountedVolume m = named("V", c.card, c.internal, c.removable);
        m.isReadOnly = c.readOnly;
        m.isDiskImage = c.image;
        m.isRoot = c.root;
        EXPECT_EQ(m.isExternal(), c.external);
        EXPECT_EQ(m.isWritableDestination(), c.writable);
        EXPECT_EQ(m.symbol(), c.symbol);
    }
}

TEST(VolumeOrder, CardsThenExternalThenNameIgnoringCaseAndStable) {
    // The root is internal, so it sorts after every external drive here.
    MountedVolume root = named("Macintosh HD", false, true);
    root.isRoot = true;
    MountedVolume sameA = named("Backup", false, false);
    sameA.uuid = "first";
    MountedVolume sameB = named("Backup", false, false);
    sameB.uuid = "second";
    // Expected order puts the two cards first, then the external drives by name ignoring case
    // ("alpha", "Backup", "Zeta"), then the internal root. The two "Backup" volumes keep their
    // input order, which the uuid checks confirm.
    const auto sorted = VolumeMonitor::sorted(
        {root, named("Zeta", false, false), sameA, named("CARD_B", true, false), named("alpha", false, false),
         named("A001", true, false), sameB});
    EXPECT_EQ(names(sorted), (std::vector<std::string>{"A001", "CARD_B", "alpha", "Backup", "Backup", "Zeta", "Macintosh HD"}));
    EXPECT_EQ(sorted[3].uuid, "first");
    EXPECT_EQ(sorted[4].uuid, "second");
}

// A machine as the kernel shows it: root on NVMe, a USB camera card, a card in a built-in slot,
// a read-only drive, a disk image, a network share and the usual pseudo file systems.
class FakeMachine : public ::testing::Test {
protected:
    // Each disk gets a sysfs-style device path and major/minor numbers, and each mount names the
    // numbers of the device it sits on; that pairing is how a mount is tied back to its disk.
    void SetUp() override {
        auto nvme = tree.disk("nvme0n1", "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", 259, 0);
        tree.partition(nvme, "nvme0n1p1", 259, 1);
        tree.partition(nvme, "nvme0n1p2", 259, 2);
        auto sdb = tree.disk("sdb", "pci0000:00/0000:00:14.0/usb2/2-1/host6/block", 8, 16, true);
        tree.partition(sdb, "sdb1", 8, 17);
        auto mmc = tree.disk("mmcblk0", "pci0000:00/0000:00:1e.6/mmc_host/mmc0/mmc0:aaaa/block", 179, 0);
        // The SD type file is why the slot lists as removable even though it is internal.
        FakeDiskTree::file(mmc / "device" / "type", "SD\n");
        tree.partition(mmc, "mmcblk0p1", 179, 1);
        auto sdc = tree.disk("sdc", "pci0000:00/0000:00:14.0/usb2/2-2/host7/block", 8, 32);
        tree.partition(sdc, "sdc1", 8, 33);
        tree.virtualDisk("loop0", 7, 0);
        tree.uuid("sdb1", "1234-ABCD");
        tree.label("sdb1", "A001\\x20CARD");
        tree.uuid("mmcblk0p1", "5678-EF01");

        // proc and tmpfs have no real device (major 0) and are left out of the listing.
        tree.mount("proc", 0, 20, "proc", "proc");
        tree.mount("tmp", 0, 30, "tmpfs", "tmpfs");
        tree.mount("boot", 259, 1, "vfat", "/dev/nvme0n1p1");
        cardMount = tree.mount("A001 CARD", 8, 17, "exfat", "/dev/sdb1");
        // CLIP gives the card its "Cinema Card" hint, and the slot's DCIM/100MEDIA gives "DJI
        // Drone / Action".
        std::filesystem::create_directories(cardMount / "CLIP");
        slotMount = tree.mount("slot", 179, 1, "exfat", "/dev/mmcblk0p1");
        std::filesystem::create_directories(slotMount / "DCIM" / "100MEDIA");
        // The "ro" option is what makes this drive read-only.
        lockedMount = tree.mount("Archive", 8, 33, "ext4", "/dev/sdc1", "ro,relatime");
        // A mount on the loop device is a disk image. mounted() leaves it out, but of() still
        // finds it.
        imageMount = tree.mount("image", 7, 0, "hfsplus", "/dev/loop0");
        std::filesystem::create_directories(imageMount / "DCIM");
        // An nfs4 mount without a block device is still listed, as "share".
        shareMount = tree.mount("share", 0, 60, "nfs4", "nas:/export");
    }
    FakeDiskTree tree;
    std::filesystem::path cardMount, slotMount, lockedMount, imageMount, shareMount;
};

TEST_F(FakeMachine, ListsVolumesWithoutPseudoSystemOrImageMounts) {
    // The listing keeps mount order and drops proc, tmpfs and the image.
    const auto volumes = MountedVolume::mounted(tree.roots());
    ASSERT_EQ(names(volumes), (std::vector<std::string>{"boot", "A001 CARD", "slot", "Archive", "share"}));

    const MountedVolume& card = volumes[1];
    EXPECT_EQ(card.uuid, "1234-ABCD");
    EXPECT_EQ(card.url, cardMount);
    EXPECT_FALSE(card.isInternal);
    EXPECT_TRUE(card.isRemovable);
    EXPECT_EQ(card.cameraBrandHint, "Cinema Card");
    EXPECT_EQ(card.format, "exfat");
    EXPECT_GT(card.totalBytes, 0);
    EXPECT_FALSE(card.isRoot);

    const MountedVolume& slot = volumes[2];
    EXPECT_TRUE(slot.isInternal);
    EXPECT_TRUE(slot.isRemovable);  // an SD card in a built-in slot
    EXPECT_TRUE(slot.isWritableDestination());
    EXPECT_EQ(slot.cameraBrandHint, "DJI Drone / Action");

    const MountedVolume& locked = volumes[3];
    EXPECT_EQ(locked.uuid, "path:" + lockedMount.string());  // no UUID: identified by its mount point
    EXPECT_TRUE(locked.isReadOnly);
    EXPECT_FALSE(locked.isWritableDestination());

    // Sorted as the monitor shows them: cards, then external drives; the read-only drive is in neither list.
    EXPECT_EQ(names(VolumeMonitor::sorted(volumes)), (std::vector<std::string>{"A001 CARD", "slot", "Archive", "share", "boot"}));
}

TEST_F(FakeMachine, FindsTheVolumeOfAnyPathIncludingImages) {
    // of() accepts a path that does not exist yet and answers with the mount that would contain
    // it.
    const auto inCard = MountedVolume::of(cardMount / "CLIP" / "not" / "yet" / "made", tree.roots());
    ASSERT_TRUE(inCard);
    EXPECT_EQ(inCard->name, "A001 CARD");

    // The image mount holds a DCIM folder, so its missing hint shows that images are skipped by
    // the layout scan.
    const auto image = MountedVolume::of(imageMount, tree.roots());
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isDiskImage);
    EXPECT_FALSE(image->isExternal());
    EXPECT_EQ(image->cameraBrandHint, std::nullopt);  // never scanned for a layout
    EXPECT_TRUE(MountedVolume::isDiskImageAt(imageMount, tree.roots()));
    EXPECT_FALSE(MountedVolume::isDiskImageAt(cardMount, tree.roots()));

    EXPECT_EQ(MountedVolume::from(cardMount / "CLIP", tree.roots()), std::nullopt);  // not a mount point
    const auto fromMountPoint = MountedVolume::from(cardMount, tree.roots());
    ASSERT_TRUE(fromMountPoint);
    EXPECT_EQ(fromMountPoint->uuid, inCard->uuid);  // free space may move between the two reads
    EXPECT_EQ(fromMountPoint->url, cardMount);
}

TEST(MountedVolume, ListsThisMachinesVolumesWithTheRoot) {
    // Runs on the real machine, so it checks only what any system has: a root at "/", no camera
    // hint on it, and no disk images in the list.
    const auto volumes = MountedVolume::mounted();
    const auto root = std::find_if(volumes.begin(), volumes.end(), [](const MountedVolume& v) { return v.isRoot; });
    ASSERT_NE(root, volumes.end());
    EXPECT_EQ(root->url, "/");
    EXPECT_EQ(root->cameraBrandHint, std::nullopt);
    EXPECT_EQ(root->symbol(), "internaldrive.fill");
    EXPECT_GT(root->totalBytes, 0);
    for (const auto& v : volumes) EXPECT_FALSE(v.isDiskImage) << v.url;

    // A path under no other mount resolves to the root volume.
    const auto ofMissing = MountedVolume::of("/orvane-missing/deeper/still");
    ASSERT_TRUE(ofMissing);
    EXPECT_TRUE(ofMissing->isRoot);
}

// The desktop mounts NTFS through ntfs-3g and exFAT through exfat-fuse: a FUSE mount of the block
// device ("fuseblk", with the device's own numbers and source). That is the drive the kernel's
// mount of the device would be: listed, named, placed and identified alike. Only FUSE file systems
// without a device (sshfs and the like) are network shares.
TEST(MountedVolume, AFuseMountOfABlockDeviceIsTheDriveTheKernelWouldMount) {
    // Both the kernel and fuse mounts sit on device 8:17. fileSystemType records ntfs for that
    // device, so both report "ntfs" rather than "ntfs3" or "fuseblk".
    FakeDiskTree tree;
    auto sdb = tree.disk("sdb", "pci0000:00/0000:00:14.0/usb2/2-1/host6/block", 8, 16, true);
    tree.partition(sdb, "sdb1", 8, 17);
    tree.uuid("sdb1", "5C75498627C444B2");
    // The label's escaped space comes back as the name "Primary SSD", even though the mount
    // folders are named kernel and fuse.
    tree.label("sdb1", "Primary\\x20SSD");
    tree.fileSystemType(8, 17, "ntfs");
    const auto kernel = tree.mount("kernel", 8, 17, "ntfs3", "/dev/sdb1");
    const auto fuse = tree.mount("fuse", 8, 17, "fuseblk", "/dev/sdb1", "rw,nosuid,nodev,relatime");
    const auto share = tree.mount("share", 0, 61, "fuse.sshfs", "me@host:");
    const auto roots = tree.roots();

    const auto byKernel = MountedVolume::from(kernel, roots);
    const auto byFuse = MountedVolume::from(fuse, roots);
    ASSERT_TRUE(byKernel && byFuse);
    EXPECT_EQ(byFuse->uuid, "5C75498627C444B2");
    EXPECT_EQ(byFuse->name, "Primary SSD");
    EXPECT_EQ(byFuse->uuid, byKernel->uuid);
    EXPECT_EQ(byFuse->name, byKernel->name);
    EXPECT_EQ(byFuse->isInternal, byKernel->isInternal);
    EXPECT_EQ(byFuse->isRemovable, byKernel->isRemovable);
    EXPECT_EQ(byFuse->isDiskImage, byKernel->isDiskImage);
    EXPECT_EQ(byFuse->format, "ntfs");
    EXPECT_EQ(byFuse->format, byKernel->format);
    EXPECT_TRUE(byFuse->isWritableDestination());
    // The one drive is listed twice, once for each of its mounts.
    EXPECT_EQ(names(MountedVolume::mounted(roots)), (std::vector<std::string>{"Primary SSD", "Primary SSD", "share"}));
    EXPECT_EQ(MountedVolume::physicalDiskIdentifier(kernel, roots), "sdb");
    EXPECT_EQ(MountedVolume::physicalDiskIdentifier(fuse, roots), "sdb");
    // The job's record of a folder there carries the drive's UUID, which a replug keeps.
    std::filesystem::create_directories(fuse / "Shows");
    EXPECT_EQ(FolderIdentity::of(fuse / "Shows", roots).volumeUUID, "5C75498627C444B2");
    EXPECT_TRUE(OffloadJob::identity(fuse / "Shows", roots).starts_with("5C75498627C444B2/"));

    // The sshfs mount has major 0 and no device, so it takes the "path:" uuid and has neither a
    // physical disk nor a volume UUID.
    const auto sshfs = MountedVolume::from(share, roots);
    ASSERT_TRUE(sshfs);
    EXPECT_EQ(sshfs->uuid, "path:" + share.string());
    EXPECT_FALSE(sshfs->isInternal || sshfs->isRemovable);
    EXPECT_EQ(MountedVolume::physicalDiskIdentifier(share, roots), std::nullopt);
    EXPECT_EQ(FolderIdentity::of(share, roots).volumeUUID, std::nullopt);
}
