/*
 * Tests the safe-to-format verdict, which is decided by the first rule that applies, in this
 * order: nothing copied, then no backup, then any unverified copy, then the disk layout. Only the
 * layout rule asks the physical-disk lookup, and it asks for source, primary and backup in that
 * order. When no card root is given, the first record's source file stands for the card.
 * checkDiskLayout is also tested on its own, and a final case runs the real mount-table lookup
 * against a fake disk tree.
 */
#include <gtest/gtest.h>

#include "offload/MountedVolume.h"
#include "offload/SafeToFormatVerdict.h"
#include "support/FakeDiskTree.h"

#include <map>
#include <vector>

using namespace orvane;
using namespace orvane::OffloadEngine;
namespace fs = std::filesystem;

namespace {

// These sentences are compared verbatim, since a verdict compares equal only when its flag and its
// text both match.
const std::string kNoFiles = "No files offloaded yet.";
const std::string kOneCopy = "Only 1 SSD copy exists. Add a Backup Mirror SSD before formatting the card.";
const std::string kNotVerified = "Not all files completed read-back xxHash64 verification on both drives.";
const std::string kUnidentified = "Could not identify the physical disks for the source and both copies.";
const std::string kNotIndependent = "The camera card, Primary and Backup must be on three independent physical disks.";

// The copies are placed under the same primary and backup roots the cases pass in. Both flags
// default to verified, so a record fails verification only when a test passes false.
CopiedFileRecord landed(const std::string& name, bool primaryVerified = true, bool backupVerified = true) {
    CopiedFileRecord r;
    r.entry.sourceURL = "/card/CLIP/" + name;
    r.entry.relativePath = "CLIP/" + name;
    r.primaryURL = "/primary/Shoot/A001/CLIP/" + name;
    r.backupURL = "/backup/Shoot/A001/CLIP/" + name;
    r.primaryVerified = primaryVerified;
    r.backupVerified = backupVerified;
    return r;
}

// Answers from a fixed table and remembers what was asked.
struct FakeDisks {
    // Keys must match the asked path exactly; a path missing from the table answers nullopt, which
    // is how a disk that cannot be identified is simulated.
    std::map<fs::path, std::string> disks;
    // Holds every query in order, repeats included, so tests can check both how many lookups were
    // made and which came first.
    std::vector<fs::path> asked;
    PhysicalDiskLookup lookup() {
        // The lambda captures this, so the FakeDisks must outlive the evaluation that calls it.
        return [this](const fs::path& p) -> std::optional<std::string> {
            asked.push_back(p);
            const auto it = disks.find(p);
            if (it == disks.end()) return std::nullopt;
            return it->second;
        };
    }
};

}  // namespace

TEST(SafeToFormatVerdict, FirstApplicableRuleGivesTheSentence) {
    const std::vector<CopiedFileRecord> good{landed("C0001.MP4"), landed("C0002.MP4"), landed("C0003.MP4")};
    const std::vector<CopiedFileRecord> oneBackupUnverified{landed("C0001.MP4"), landed("C0002.MP4", true, false),
                                                            landed("C0003.MP4")};
    // An unverified primary alone is enough to fail, just as an unverified backup is.
    const std::vector<CopiedFileRecord> onePrimaryUnverified{landed("C0001.MP4", false, true)};
    const std::map<fs::path, std::string> independent{{"/card", "disk2"}, {"/primary/Shoot/A001", "disk4"},
                                                      {"/backup/Shoot/A001", "disk6"}};
    const std::map<fs::path, std::string> sharedDestinationDisk{{"/card", "disk2"}, {"/primary/Shoot/A001", "disk4"},
                                                                {"/backup/Shoot/A001", "disk4"}};
    const std::map<fs::path, std::string> backupOnCard{{"/card", "disk2"}, {"/primary/Shoot/A001", "disk4"},
                                                       {"/backup/Shoot/A001", "disk2"}};
    // The backup root has no entry, so its lookup returns nullopt and the verdict is kUnidentified
    // rather than kNotIndependent.
    const std::map<fs::path, std::string> backupOnImage{{"/card", "disk2"}, {"/primary/Shoot/A001", "disk4"}};
    // Without a card root the first record's source file stands for the card.
    const std::map<fs::path, std::string> byFirstSource{{"/card/CLIP/C0001.MP4", "disk3"},
                                                        {"/primary/Shoot/A001", "disk4"},
                                                        {"/backup/Shoot/A001", "disk6"}};

    struct Case {
        const char* name;
        std::vector<CopiedFileRecord> records;
        bool hasBackup;
        bool hasCardRoot;
        std::map<fs::path, std::string> disks;
        SafeToFormatVerdict expected;
        // The expected lookup count; zero shows that the earlier rules decide without touching the
        // disks.
        std::size_t lookups;
    };
    // Rows follow rule precedence. For example, the second row has an unverified backup copy but
    // no backup root, and it still gets kOneCopy: the backup check comes before verification.
    const Case cases[] = {
        {"nothing copied, even without a backup", {}, false, true, independent, {false, kNoFiles}, 0},
        {"single destination, whatever the flags", oneBackupUnverified, false, true, independent, {false, kOneCopy}, 0},
        {"one backup copy unverified", oneBackupUnverified, true, true, independent, {false, kNotVerified}, 0},
        {"one primary copy unverified", onePrimaryUnverified, true, true, independent, {false, kNotVerified}, 0},
        {"destinations share a disk", good, true, true, sharedDestinationDisk, {false, kNotIndependent}, 3},
        {"backup on the card's disk", good, true, true, backupOnCard, {false, kNotIndependent}, 3},
        {"backup on a disk image", good, true, true, backupOnImage, {false, kUnidentified}, 3},
        {"three independent disks",
         good,
         true,
         true,
         independent,
         {true, "All files passed read-back verification on disk4 and disk6, independent of source disk2."},
         3},
        {"no card root",
         good,
         true,
         false,
         byFirstSource,
         {true, "All files passed read-back verification on disk4 and disk6, independent of source disk3."},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh copy of its table and an empty query log.
        FakeDisks disks{c.disks, {}};
        const auto verdict = evaluateSafeToFormat({
            .records = c.records,
            .primaryRoot = "/primary/Shoot/A001",
            .backupRoot = c.hasBackup ? std::optional<fs::path>("/backup/Shoot/A001") : std::nullopt,
            .sourceRoot = c.hasCardRoot ? std::optional<fs::path>("/card") : std::nullopt,
            .physicalDisk = disks.lookup(),
        });
        EXPECT_EQ(verdict, c.expected);
        // ASSERT stops the case here on a wrong count, so the indexing below never runs past the
        // end.
        ASSERT_EQ(disks.asked.size(), c.lookups);
        // Index 0 is not checked because it is "/card" or the first source file, depending on
        // hasCardRoot.
        if (c.lookups == 3) {
            // Source, primary, backup: in that order.
            EXPECT_EQ(disks.asked[1], "/primary/Shoot/A001");
            EXPECT_EQ(disks.asked[2], "/backup/Shoot/A001");
        }
    }
}

// Absence is checked before sameness: disk4, disk4, nullopt gives kUnidentified, not
// kNotIndependent.
TEST(SafeToFormatVerdict, DiskLayoutChecksAbsenceBeforeSameness) {
    using Id = std::optional<std::string>;
    struct Case {
        Id source, primary, backup;
        SafeToFormatVerdict expected;
    };
    const Case cases[] = {
        {"disk2", "disk4", "disk6",
         {true, "All files passed read-back verification on disk4 and disk6, independent of source disk2."}},
        {"disk2", "disk2", "disk2", {false, kNotIndependent}},
        {"disk2", "disk4", "disk4", {false, kNotIndependent}},
        {"disk4", "disk4", "disk6", {false, kNotIndependent}},
        {"disk2", "disk4", "disk2", {false, kNotIndependent}},
        {"disk4", "disk4", std::nullopt, {false, kUnidentified}},
        {std::nullopt, "disk4", "disk6", {false, kUnidentified}},
        {"disk2", std::nullopt, "disk6", {false, kUnidentified}},
        {std::nullopt, std::nullopt, std::nullopt, {false, kUnidentified}},
    };
    for (const Case& c : cases) {
        // A missing identifier shows as "-" so each case's trace label stays distinct.
        SCOPED_TRACE(c.source.value_or("-") + " " + c.primary.value_or("-") + " " + c.backup.value_or("-"));
        EXPECT_EQ(checkDiskLayout(c.source, c.primary, c.backup), c.expected);
    }
}

// The default lookup reads the mount table and sysfs: card and copies on three USB disks.
TEST(SafeToFormatVerdict, FindsTheDisksThroughTheMountTable) {
    orvane::testing::FakeDiskTree tree;
    const auto sdb = tree.disk("sdb", "pci0000:00/usb1/1-1/host6/target6:0:0/6:0:0:0/block", 8, 16, true);
    // The partition's major/minor numbers (8, 17) are the ones the CARD mount uses below, which
    // links the mount to sdb.
    tree.partition(sdb, "sdb1", 8, 17);
    const auto sdc = tree.disk("sdc", "pci0000:00/usb1/1-2/host7/target7:0:0/7:0:0:0/block", 8, 32);
    tree.partition(sdc, "sdc1", 8, 33);
    const auto sdd = tree.disk("sdd", "pci0000:00/usb1/1-3/host8/target8:0:0/8:0:0:0/block", 8, 48);
    tree.partition(sdd, "sdd1", 8, 49);
    const fs::path card = tree.mount("CARD", 8, 17, "exfat", "/dev/sdb1");
    const fs::path primary = tree.mount("PRIMARY", 8, 33, "ext4", "/dev/sdc1");
    const fs::path backup = tree.mount("BACKUP", 8, 49, "ext4", "/dev/sdd1");

    const std::vector<CopiedFileRecord> records{landed("C0001.MP4")};
    // roots is captured by reference, which holds because evaluateSafeToFormat calls the lookup
    // before returning.
    const auto roots = tree.roots();
    const auto verdict = evaluateSafeToFormat({
        .records = records,
        .primaryRoot = primary,
        .backupRoot = backup,
        .sourceRoot = card,
        .physicalDisk = [&roots](const fs::path& p) { return MountedVolume::physicalDiskIdentifier(p, roots); },
    });
    // The verdict names the whole disks sdb, sdc and sdd, not the mounted partitions, so the
    // lookup resolves each partition to its parent disk.
    EXPECT_EQ(verdict,
              (SafeToFormatVerdict{true, "All files passed read-back verification on sdc and sdd, independent of source sdb."}));
}
