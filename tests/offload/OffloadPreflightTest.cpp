/*
 * Checks the text of OffloadPreflight::report, the summary given before an offload: for each card,
 * its file count and size, its physical disks, whether the disks are independent and the roll
 * folder planned on each destination, followed by totals and a free-space status for each
 * destination. The Preflight fixture builds cards and destinations in a temporary folder and
 * answers the disk, volume and writability lookups from three tables that each test fills, so
 * every line of a report follows from those tables. Other tests check that report leaves the disk
 * untouched, that a card which cannot be scanned fails the whole report, and that the real lookups
 * still yield text.
 */
#include <gtest/gtest.h>

#include "offload/CardInventory.h"
#include "offload/OffloadPreflight.h"
#include "platform/core/Error.h"
#include "support/ThrownError.h"
#include "support/TempFolder.h"

#include <map>
#include <set>

using namespace orvane;
namespace fs = std::filesystem;
using orvane::testing::TempFolder;
using orvane::testing::writeFile;

namespace {

// Cards and destinations in a private folder; disks, volumes and writability from tables.
class Preflight : public ::testing::Test {
protected:
    // Makes a card folder with one file under CLIP for each size, named C0001.MP4, C0002.MP4 and
    // so on, each filled with the byte 7.
    fs::path card(const std::string& relative, std::initializer_list<std::size_t> sizes) {
        const fs::path root = temp / relative;
        fs::create_directories(root);
        int n = 1;
        for (const std::size_t size : sizes) {
            writeFile(root / "CLIP" / ("C000" + std::to_string(n++) + ".MP4"), std::vector<std::uint8_t>(size, 7));
        }
        return root;
    }
    fs::path folder(const std::string& relative) {
        fs::create_directories(temp / relative);
        return temp / relative;
    }
    static MountedVolume volume(const std::string& uuid, std::int64_t freeBytes) {
        MountedVolume v;
        v.uuid = uuid;
        v.freeBytes = freeBytes;
        return v;
    }
    // The lambdas capture this and read the tables when called, so they see whatever the test has
    // stored there. A path missing from a table yields no answer, and a path counts as writable
    // unless it is in readOnly.
    OffloadPreflight::Lookups lookups() {
        return {
            .physicalDisk = [this](const fs::path& p) -> std::optional<std::string> {
                const auto it = disks.find(p);
                return it == disks.end() ? std::nullopt : std::optional(it->second);
            },
            .volumeOf = [this](const fs::path& p) -> std::optional<MountedVolume> {
                const auto it = volumes.find(p);
                return it == volumes.end() ? std::nullopt : std::optional(it->second);
            },
            .isWritable = [this](const fs::path& p) { return !readOnly.contains(p); },
        };
    }
    // The shoot name Day/1 appears as Day_1 in the planned folders, so the expected paths show how
    // the slash is replaced.
    std::string report(std::vector<fs::path> cards, const fs::path& primary, std::optional<fs::path> backup = {}) {
        return OffloadPreflight::report({.cards = std::move(cards),
                                         .shoot = "Day/1",
                                         .primary = primary,
                                         .backup = std::move(backup),
                                         .lookups = lookups()});
    }
    // A snapshot of every path under the temporary folder, compared before and after a report to
    // show it created nothing.
    std::set<fs::path> everything() const {
        std::set<fs::path> items;
        for (const auto& e : fs::recursive_directory_iterator(temp.path())) items.insert(e.path());
        return items;
    }

    TempFolder temp;
    std::map<fs::path, std::string> disks;
    std::map<fs::path, MountedVolume> volumes;
    std::set<fs::path> readOnly;
};

}  // namespace

// 1500 + 500 bytes is reported as 2 KB, and 5'000'000'000 as 5 GB, so sizes use decimal units.
TEST_F(Preflight, OneCardToThePrimaryOnly) {
    const fs::path a001 = card("reader/A001", {1500, 500});
    const fs::path primary = folder("SSD1");
    disks = {{a001, "sdb"}, {primary, "sdc"}};
    volumes = {{primary, volume("P", 5'000'000'000)}};

    // With the source disk and only one destination disk, independence is reported as unconfirmed.
    EXPECT_EQ(report({a001}, primary),
              a001.string() + " \u00B7 2 files \u00B7 2 KB\n"
              "Physical disks (source / destinations)  sdb / sdc\n"
              "Two independent destination disks unconfirmed\n"
              "\u2192 " + primary.string() + "/Day_1/A001\n"
              "\n"
              "Total source media  2 KB\n" +
              primary.string() + " \u00B7 2 KB required on volume \u00B7 5 GB free \u00B7 fits\n"
              "Folder names and free space are estimates until copying begins.");
}

// The second card's name differs only in case, so it gets a001_2 on both destinations. Its sizes
// add up to 550,001 bytes, shown as 550 KB, and the total of 1,750,001 bytes is shown as 1.8 MB.
TEST_F(Preflight, TwoCardsOfOneNameToTwoDestinationsCreateNothing) {
    const fs::path first = card("reader1/A001", {1'200'000});
    const fs::path second = card("reader2/a001", {300'000, 250'000, 1});
    const fs::path primary = folder("SSD1");
    const fs::path backup = folder("SSD2");
    disks = {{first, "sdb"}, {primary, "sdc"}, {backup, "sdd"}};  // the second card's disk is unknown
    volumes = {{primary, volume("P", 900'000'000)}, {backup, volume("B", 1'000'000)}};
    readOnly = {backup};
    const auto before = everything();

    // The first card has all three disks known, so it reads as three independent disks; the second
    // has an unknown source disk, so only the destinations count.
    EXPECT_EQ(report({first, second}, primary, backup),
              first.string() + " \u00B7 1 files \u00B7 1.2 MB\n"
              "Physical disks (source / destinations)  sdb / sdc / sdd\n"
              "Three independent disks\n"
              "\u2192 " + primary.string() + "/Day_1/A001\n"
              "\u2192 " + backup.string() + "/Day_1/A001\n"
              "\n" +
              second.string() + " \u00B7 3 files \u00B7 550 KB\n"
              "Physical disks (source / destinations)  unknown / sdc / sdd\n"
              "Two independent destination disks unconfirmed\n"
              "\u2192 " + primary.string() + "/Day_1/a001_2\n"
              "\u2192 " + backup.string() + "/Day_1/a001_2\n"
              "\n"
              "Total source media  1.8 MB\n" +
              primary.string() + " \u00B7 1.8 MB required on volume \u00B7 900 MB free \u00B7 fits\n" +
              backup.string() + " \u00B7 1.8 MB required on volume \u00B7 1 MB free \u00B7 insufficient space\n"
              "Destination is read-only.\n"
              "Folder names and free space are estimates until copying begins.");
    // Planning the folder names must not create them.
    EXPECT_EQ(everything(), before);
}

// A001 is taken on the primary by a folder and A001_2 on the backup by a file, so both
// destinations move on to A001_3: the suffix must be free on every destination.
TEST_F(Preflight, RollNameTakenOnEitherDestinationMovesOnForBoth) {
    const fs::path a001 = card("reader/A001", {10});
    const fs::path primary = folder("SSD1");
    const fs::path backup = folder("SSD2");
    folder("SSD1/Day_1/A001");
    writeFile(temp / "SSD2/Day_1/A001_2", std::string("a file takes the name too"));

    const std::string text = report({a001}, primary, backup);
    EXPECT_NE(text.find("\u2192 " + primary.string() + "/Day_1/A001_3\n\u2192 " + backup.string() + "/Day_1/A001_3\n"),
              std::string::npos)
        << text;
}

// The backup is a link to the primary, so both are the same folder and the same volume, and each
// needs room for two copies: 2000 bytes.
TEST_F(Preflight, SameFolderTwiceNeedsTwiceTheMediaAndEqualSpaceFits) {
    const fs::path a001 = card("reader/A001", {400, 600});  // 1000 bytes; twice that on the one volume
    const fs::path primary = folder("SSD1");
    const fs::path backup = temp / "link-to-SSD1";
    fs::create_directory_symlink(primary, backup);

    struct Case {
        std::int64_t freeBytes;
        const char* status;
    };
    // 1999 free bytes is still shown as 2 KB but is insufficient; exactly 2000 fits, so having
    // equal space is enough.
    for (const Case c : {Case{1999, "insufficient space"}, Case{2000, "fits"}, Case{2001, "fits"}}) {
        SCOPED_TRACE(c.freeBytes);
        volumes = {{primary, volume("P", c.freeBytes)}, {backup, volume("P", c.freeBytes)}};
        const std::string text = report({a001}, primary, backup);
        // rfind with position 0 checks that the report starts with the same-folder warning.
        EXPECT_EQ(text.rfind("Primary and Backup select the same folder. Choose two destinations.\n", 0), 0u) << text;
        const std::string space = " \u00B7 2 KB required on volume \u00B7 2 KB free \u00B7 " + std::string(c.status) + "\n";
        EXPECT_NE(text.find(primary.string() + space), std::string::npos) << text;
        EXPECT_NE(text.find(backup.string() + space), std::string::npos) << text;
    }
}

// No cards need zero bytes, so even a volume with no free space fits.
TEST_F(Preflight, NoCardsNeedNothing) {
    const fs::path primary = folder("SSD1");
    volumes = {{primary, volume("P", 0)}};
    EXPECT_EQ(report({}, primary), "Total source media  Zero KB\n" + primary.string() +
                                       " \u00B7 Zero KB required on volume \u00B7 Zero KB free \u00B7 fits\n"
                                       "Folder names and free space are estimates until copying begins.");
}

// Both folders are marked read-only, but neither has a volume in the table, so the report gives
// free-space-unknown lines instead.
TEST_F(Preflight, DestinationInsideTheCardAndUnknownVolumes) {
    const fs::path a001 = card("reader/A001", {10});
    const fs::path inside = folder("reader/A001/COPY");
    const fs::path elsewhere = folder("SSD2");
    readOnly = {inside, elsewhere};  // no volume: no read-only line either

    const std::string text = report({a001}, inside, elsewhere);
    // The warning about the destination inside the card follows that card's destination lines.
    EXPECT_NE(text.find("\u2192 " + elsewhere.string() + "/Day_1/A001\nDestination inside source folder: " +
                        inside.string() + "\n\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Destination inside source folder: " + elsewhere.string()), std::string::npos) << text;
    EXPECT_NE(text.find("Free space unknown on " + inside.string() + "\nFree space unknown on " + elsewhere.string() +
                        "\nFolder names"),
              std::string::npos)
        << text;

    // The card folder itself chosen as a destination counts too.
    EXPECT_NE(report({a001}, a001).find("Destination inside source folder: " + a001.string() + "\n"), std::string::npos);
}

// The missing card comes second, after a valid one, and the report still fails with exactly the
// message scanCard gives for it.
TEST_F(Preflight, UnreadableCardFailsTheWholeReportWithTheScanError) {
    const fs::path missing = temp / "reader/A009";
    const fs::path primary = folder("SSD1");
    const std::string scanMessage = orvane::testing::thrownError([&] { OffloadEngine::scanCard(missing); }).message();
    ASSERT_FALSE(scanMessage.empty());
    EXPECT_EQ(orvane::testing::thrownError([&] { report({card("reader/A001", {10}), missing}, primary); }).message(), scanMessage);
}

// Without lookups the report uses the real ones; only the lines that do not depend on the machine
// are checked, and a shoot name with a space keeps it.
TEST_F(Preflight, RealLookupsDegradeIntoText) {
    const fs::path a001 = card("reader/A001", {10});
    const fs::path primary = folder("SSD1");
    const std::string text = OffloadPreflight::report({.cards = {a001}, .shoot = "Day 1", .primary = primary});
    EXPECT_NE(text.find("\u2192 " + primary.string() + "/Day 1/A001\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\nFolder names and free space are estimates until copying begins.")) << text;
}
