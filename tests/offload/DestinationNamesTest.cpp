// Cards with names a destination's drive cannot hold (names that differ only in case on a drive
// that does not tell case apart, the roll's own history folder's among them; names its file system
// does not allow), on real exFAT, NTFS and ext4 drives: refused before anything is copied there,
// naming the card, or landed whole where the drive holds them. And the probe's folders a killed
// run left behind.
#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "offload/DestinationNames.h"
#include "offload/OffloadErrors.h"
#include "platform/core/Error.h"
#include "platform/crypto/XXHash64.h"
#include "platform/fs/FileHandle.h"
#include "support/CardOffloadFixture.h"
#include "support/ProgramOutput.h"
#include "support/ReferenceTool.h"
#include "support/RealDrive.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <utility>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

using Drive = RealDrive::Format;

// A card's files by path, and what a refusal of it names (the kinds of drive it suggests among
// them) and leaves unnamed.
struct OddCard {
    const char* name;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    std::vector<std::string> named;
    std::vector<std::string> unnamed;
};

// The faults a DIT met: two files one drive takes for one, two folders it takes for one, a name
// its file system does not allow, and a folder it takes for the roll's own history folder; and
// more such names than a sentence lists. NTFS as the desktop mounts it refuses what exFAT refuses
// for its characters, and is not suggested then.
std::vector<OddCard> oddCards() {
    return {
        {"two files differing in case",
         {{"DCIM/A.MOV", randomBytes(5000, 1)},
          {"DCIM/a.mov", randomBytes(5000, 2)},
          {"DCIM/B.XML", randomBytes(90, 3)}},
         {"\u201CDCIM/A.MOV\u201D and \u201CDCIM/a.mov\u201D", "(ext4 or NTFS, for example)"},
         {"B.XML"}},
        {"two folders differing in case",
         {{"DCIM/A.MOV", randomBytes(5000, 4)}, {"dcim/B.MOV", randomBytes(4000, 5)}},
         {"\u201CDCIM\u201D and \u201Cdcim\u201D", "(ext4 or NTFS, for example)"},
         {"A.MOV", "B.MOV"}},
        {"a name with a colon",
         {{"DCIM/a:b.mov", randomBytes(5000, 6)}, {"DCIM/C.MOV", randomBytes(3000, 7)}},
         {"\u201CDCIM/a:b.mov\u201D", "(ext4, for example)"},
         {"C.MOV"}},
        {"a folder the roll's history folder is taken for",
         {{"ASCMHL/NOTES.TXT", randomBytes(200, 13)}, {"DCIM/A.MOV", randomBytes(3000, 14)}},
         {"history folder \u201Cascmhl\u201D differs only in case from this name of the card: \u201CASCMHL\u201D.",
          "(ext4 or NTFS, for example)"},
         {"NOTES.TXT", "A.MOV"}},
        {"many such names",
         {{"CLIP/1:1.mov", randomBytes(100, 8)},
          {"CLIP/2:2.mov", randomBytes(100, 9)},
          {"CLIP/3:3.mov", randomBytes(100, 10)},
          {"CLIP/4:4.mov", randomBytes(100, 11)},
          {"CLIP/5:5.mov", randomBytes(100, 12)}},
         {"\u201CCLIP/1:1.mov\u201D, \u201CCLIP/2:2.mov\u201D, \u201CCLIP/3:3.mov\u201D and 2 more.", "(ext4, for example)"},
         {"4:4", "5:5"}},
    };
}

// Names NTFS mounted with windows_names refuses: device names in any case, alone or before a dot,
// a name ending in a dot or a space, and a character it does not allow.
const std::vector<std::string> windowsForbidden = {
    "SOUND/AUX.WAV", "SOUND/aux.wav", "COM1",         "DOCS/LPT9.txt",         "CLIP/CLIP.MOV.", "CLIP/TAKE 2 ",
    "NUL",           "DCIM/a:b.mov",  "SOUND/CON.WAV", "prn", "SOUND/COM1.2024.WAV"};

// All of them on one card, beside a plain file.
OddCard windowsNamedCard() {
    OddCard odd{"names Windows forbids", {{"CLIP/A001.MOV", randomBytes(4000, 20)}}, {}, {}};
    for (const auto& name : windowsForbidden) odd.files.emplace_back(name, randomBytes(100, 21));
    return odd;
}

std::vector<std::string> itemsIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DestinationNames : public CardOffloadFixture {
protected:
    void fill(const OddCard& odd) {
        fs::remove_all(card);
        fs::create_directories(card);
        for (const auto& [path, bytes] : odd.files) writeFile(card / path, bytes);
    }

    // Card, primary and backup on three disks, wherever each destination lies.
    Engine::PhysicalDiskLookup disks() const {
        return [this](const fs::path& path) -> std::optional<std::string> {
            const std::string text = path.string();
            if (text.starts_with(card.string())) return "disk2";
            if (text.starts_with(primary.string())) return "disk3";
            if (text.starts_with(backup.string())) return "disk4";
            return std::nullopt;
        };
    }

    // The reference tool's read-only check of a roll against its history, where the peers folder is here.
    static std::optional<int> referenceVerify(const fs::path& roll) { return referenceToolVerify(ORVANE_PEERS_DIR, roll); }

    // The whole card in both rolls, each history sound, the card safe to format; nothing else on
    // the destinations but the shoot folder.
    void expectLandedWhole(const Engine::OffloadResult& result) {
        EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
        for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
            expectRollMatchesCard(roll, card, true);
            const auto report = ASCMHLWriter::verifyHistory(roll);
            EXPECT_EQ(report.verifiedCount, static_cast<int>(Engine::scanCard(card).size()));
            EXPECT_TRUE(report.chainIntact && report.mismatchedPaths.empty() && report.missingPaths.empty() &&
                        report.extraPaths.empty());
            if (const auto status = referenceVerify(roll)) {
                EXPECT_EQ(*status, 0) << "the reference tool's verify of " << roll;
            }
        }
        EXPECT_EQ(itemsIn(primary), std::vector<std::string>{"Day 1"});
        EXPECT_EQ(itemsIn(backup), std::vector<std::string>{"Day 1"});
    }
};

}  // namespace

// Names are compared within their folder, by simple case folding (as exFAT compares them), never
// by composing accents.
TEST(DestinationNameMatching, NamesAlikeButForCaseAreGroupedOncePerFolder) {
    using Groups = std::vector<std::vector<std::string>>;
    struct Case {
        std::string name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        Groups expected;
    };
    std::vector<Case> cases = {
        {"two files", {"DCIM/A.MOV", "DCIM/B.XML", "DCIM/a.mov"}, {"DCIM"}, {{"DCIM/A.MOV", "DCIM/a.mov"}}},
        {"three spellings, one group", {"A.MOV", "A.mov", "a.mov"}, {}, {{"A.MOV", "A.mov", "a.mov"}}},
        {"two folders, whatever lies below them",
         {"DCIM/A.MOV", "DCIM/X/c.mov", "dcim/B.MOV", "dcim/a.mov", "dcim/x/C.MOV"},
         {"DCIM", "DCIM/X", "dcim", "dcim/x"},
         {{"DCIM", "dcim"}}},
        {"a file and a folder", {"Clip", "clip/A.MOV"}, {"clip"}, {{"Clip", "clip"}}},
        {"letters beyond ASCII",
         {"\u00C4.MOV", "\u00E4.mov", "\u03A3.MOV", "\u03C2.mov"},
         {},
         {{"\u00C4.MOV", "\u00E4.mov"}, {"\u03A3.MOV", "\u03C2.mov"}}},
        {"the same name in two folders", {"A/clip.mov", "B/CLIP.MOV"}, {"A", "B"}, {}},
        {"a letter that folds to two", {"STRASSE.MOV", "Stra\u00DFe.mov"}, {}, {}},
        {"accents composed apart", {"e\u0301.mov", "\u00E9.mov"}, {}, {}},
    };
    // Every ASCII letter, each the last that tells the names apart.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string upper = std::string("CLIP") + letter + ".MOV";
        const std::string lower = std::string("clip") + static_cast<char>(letter - 'A' + 'a') + ".mov";
        cases.push_back({"the letter " + upper.substr(4, 1), {upper, lower}, {}, {{upper, lower}}});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Engine::CardEntry> entries;
        for (const auto& path : c.files) {
            Engine::CardEntry entry;
            entry.relativePath = path;
            entries.push_back(entry);
        }
        EXPECT_EQ(Engine::namesAlikeButForCase(entries, c.folders), c.expected);
    }
}

// The DIT's card on an exFAT drive, as the primary, the backup, or a primary folder the run is yet
// to make: refused before anything is made on either drive, naming the names and the drive, never
// as a drive that went away.
TEST_F(DestinationNames, ExfatRefusesOddCardsBeforeCopyingAndKeepsNothing) {
    RealDrive exfat(Drive::exfat);
    if (exfat.unavailable()) GTEST_SKIP() << *exfat.unavailable();
    const fs::path made = exfat.root() / "Shoots";
    fs::create_directories(made);
    const fs::path plainPrimary = primary, plainBackup = backup;
    struct Role {
        const char* name;
        bool backup;
        fs::path destination;
    };
    const Role roles[] = {{"exFAT primary", false, made},
                          {"exFAT backup", true, made},
                          {"exFAT primary not made yet", false, exfat.root() / "Later" / "Shoots"}};
    for (const auto& odd : oddCards()) {
        for (const auto& role : roles) {
            SCOPED_TRACE(std::string(odd.name) + ", " + role.name);
            fill(odd);
            primary = role.backup ? plainPrimary : role.destination;
            backup = role.backup ? role.destination : plainBackup;
            auto p = params();
            p.physicalDisk = disks();
            bool safe = false;
            const Error error = thrownError([&] { safe = Engine::offloadCard(p).safeToFormat; });
            EXPECT_FALSE(safe);
            const std::string& sentence = error.message();
            const std::string drive = role.backup ? "Backup SSD" : "Primary SSD";
            EXPECT_NE(sentence.find(drive + " at " + role.destination.string()), std::string::npos) << sentence;
            for (const auto& name : odd.named) EXPECT_NE(sentence.find(name), std::string::npos) << sentence;
            for (const auto& name : odd.unnamed) EXPECT_EQ(sentence.find(name), std::string::npos) << sentence;
            EXPECT_NE(sentence.find("Choose a destination on a drive formatted to hold such names"), std::string::npos);
            EXPECT_FALSE(OffloadErrors::isDriveSentence(error)) << sentence;
            // No roll, no shoot or destination folder, no probe, on either drive.
            EXPECT_EQ(itemsIn(exfat.root()), std::vector<std::string>{"Shoots"});
            EXPECT_EQ(itemsIn(made), std::vector<std::string>{});
            EXPECT_EQ(itemsIn(role.backup ? plainPrimary : plainBackup), std::vector<std::string>{});
        }
    }
}

// A journaled run refused before anything landed leaves no job to resume, and the card is refused
// again by the next offload: it is never called safe with one of its files missing on the drive.
// The same where only the backup's drive refuses the card (NTFS as the desktop mounts it, behind an
// ext4 primary that holds every name): nothing is offered, after either refusal.
TEST_F(DestinationNames, AJournaledRunRefusedLeavesNoJobAndIsRefusedAgain) {
    struct Row {
        const char* name;
        Drive primaryDrive, backupDrive;
        bool backupOnDrive;  // else the backup is a folder of the test's own disk
        OddCard card;
        std::string refusal;  // the start of the sentence
        std::string named;
    };
    const fs::path plainBackup = backup;
    const Row rows[] = {
        {"refused by the primary's exFAT", Drive::exfat, Drive::exfat, false, oddCards().front(),
         "The card \u201CA001\u201D cannot be offloaded to Primary SSD at ",
         "\u201CDCIM/A.MOV\u201D and \u201CDCIM/a.mov\u201D"},
        {"refused only by the backup's NTFS", Drive::ext4, Drive::ntfs, true, windowsNamedCard(),
         "The card \u201CA001\u201D cannot be offloaded to Backup SSD at ", "\u201CCLIP/CLIP.MOV.\u201D"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RealDrive primaryDrive(row.primaryDrive);
        if (primaryDrive.unavailable()) GTEST_SKIP() << *primaryDrive.unavailable();
        std::optional<RealDrive> backupDrive;
        if (row.backupOnDrive) {
            backupDrive.emplace(row.backupDrive, RealDrive::Options{.windowsNames = true});
            if (backupDrive->unavailable()) GTEST_SKIP() << *backupDrive->unavailable();
        }
        primary = primaryDrive.root() / "Shoots";
        backup = backupDrive ? backupDrive->root() / "Backups" : plainBackup;
        fs::create_directories(primary);
        fs::create_directories(backup);
        fill(row.card);
        for (const char* attempt : {"first run", "the next offload"}) {
            SCOPED_TRACE(attempt);
            const OffloadJob job = makeJob();
            const Error error = thrownError([&] { (void)runJournaled(job, {"A001"}); });
            EXPECT_FALSE(fs::exists(job.jobDirectory()));
            const auto offered = OffloadJob::survey(storage, roots);
            EXPECT_TRUE(offered.jobs.empty() && offered.damaged.empty()) << "nothing is offered to resume";
            EXPECT_TRUE(error.message().starts_with(row.refusal + (row.backupOnDrive ? backup : primary).string()))
                << error.message();
            EXPECT_NE(error.message().find(row.named), std::string::npos) << error.message();
            EXPECT_EQ(itemsIn(primary), std::vector<std::string>{});
            EXPECT_EQ(itemsIn(backup), std::vector<std::string>{});
        }
    }
}

// The probe finds nothing to refuse on a card without such names: it lands whole on exFAT, the
// same folder name in two folders in different case included.
TEST_F(DestinationNames, ExfatTakesACardWithoutSuchNamesWhole) {
    RealDrive exfat(Drive::exfat);
    if (exfat.unavailable()) GTEST_SKIP() << *exfat.unavailable();
    primary = exfat.root() / "Shoots";
    fs::create_directories(primary);
    writeFile(card / "DCIM/100CANON/CLIP.MOV", randomBytes(70000, 8));
    writeFile(card / "DCIM/100CANON/CLIP.XML", randomBytes(300, 9));
    writeFile(card / "PRIVATE/clip/clip.mov", randomBytes(9000, 10));
    writeFile(card / "Notes (day 1), take #2.txt", randomBytes(100, 11));
    auto p = params();
    p.physicalDisk = disks();
    expectLandedWhole(Engine::offloadCard(p));
}

// Drives that hold such names take the odd cards whole, and NTFS mounted without windows_names the
// names Windows forbids.
TEST_F(DestinationNames, Ext4AndNtfsTakeTheOddCardsWhole) {
    for (const Drive format : {Drive::ext4, Drive::ntfs}) {
        SCOPED_TRACE(RealDrive::nameOf(format));
        RealDrive drive(format);
        if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
        primary = drive.root() / "Shoots";
        fs::create_directories(primary);
        std::vector<OddCard> cards = oddCards();
        cards.push_back(windowsNamedCard());
        for (const auto& odd : cards) {
            SCOPED_TRACE(odd.name);
            fill(odd);
            fs::remove_all(primary / "Day 1");
            fs::remove_all(backup / "Day 1");
            auto p = params();
            p.physicalDisk = disks();
            expectLandedWhole(Engine::offloadCard(p));
        }
    }
}

// Where no probe can be made, nothing is judged: a read-only drive is told as it always was.
TEST_F(DestinationNames, ADriveWhereNoProbeCanBeMadeIsToldAsBefore) {
    RealDrive ext4(Drive::ext4);
    if (ext4.unavailable()) GTEST_SKIP() << *ext4.unavailable();
    primary = ext4.root() / "Shoots";
    fs::create_directories(primary);
    ASSERT_EQ(::mount(nullptr, ext4.root().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << errno;
    fill(oddCards().front());
    auto p = params();
    p.physicalDisk = disks();
    const Error error = thrownError([&] { (void)Engine::offloadCard(p); });
    EXPECT_EQ(error.errnum(), EROFS) << error.message();
    EXPECT_EQ(error.message().find("cannot be offloaded"), std::string::npos) << error.message();
}

// NTFS as the desktop mounts it refuses each name Windows forbids before anything is copied,
// naming it as a name (not a character) and suggesting no NTFS drive.
TEST_F(DestinationNames, NtfsWithWindowsNamesRefusesTheNamesWindowsForbids) {
    RealDrive ntfs(Drive::ntfs, RealDrive::Options{.windowsNames = true});
    if (ntfs.unavailable()) GTEST_SKIP() << *ntfs.unavailable();
    primary = ntfs.root() / "Shoots";
    fs::create_directories(primary);
    for (const auto& name : windowsForbidden) {
        SCOPED_TRACE(name);
        fill({"one name", {{name, randomBytes(100, 22)}, {"CLIP/A001.MOV", randomBytes(4000, 23)}}, {}, {}});
        auto p = params();
        p.physicalDisk = disks();
        const std::string sentence = thrownError([&] { (void)Engine::offloadCard(p); }).message();
        EXPECT_NE(sentence.find("The card \u201CA001\u201D cannot be offloaded to Primary SSD at " + primary.string()),
                  std::string::npos)
            << sentence;
        EXPECT_NE(sentence.find("file system does not allow this name of the card: \u201C" + name + "\u201D."),
                  std::string::npos)
            << sentence;
        EXPECT_EQ(sentence.find("A001.MOV"), std::string::npos) << sentence;
        EXPECT_EQ(sentence.find("NTFS"), std::string::npos) << sentence;
        EXPECT_NE(sentence.find("(ext4, for example)"), std::string::npos) << sentence;
        EXPECT_EQ(itemsIn(ntfs.root()), std::vector<std::string>{"Shoots"});
        EXPECT_EQ(itemsIn(primary), std::vector<std::string>{});
        EXPECT_EQ(itemsIn(backup), std::vector<std::string>{});
    }
}

// An NTFS drive that does not tell case apart is not suggested for the card it refuses.
TEST_F(DestinationNames, ACaseFoldingNtfsDriveSuggestsAnotherKind) {
    RealDrive ntfs(Drive::ntfs, RealDrive::Options{.ignoreCase = true});
    if (ntfs.unavailable()) GTEST_SKIP() << *ntfs.unavailable();
    primary = ntfs.root() / "Shoots";
    fs::create_directories(primary);
    fill(oddCards().front());
    auto p = params();
    p.physicalDisk = disks();
    const std::string sentence = thrownError([&] { (void)Engine::offloadCard(p); }).message();
    EXPECT_NE(sentence.find("\u201CDCIM/A.MOV\u201D and \u201CDCIM/a.mov\u201D"), std::string::npos) << sentence;
    EXPECT_NE(sentence.find("(ext4, for example)"), std::string::npos) << sentence;
    EXPECT_EQ(sentence.find("NTFS"), std::string::npos) << sentence;
}

// A card that carries its own ASC MHL history keeps it under the roll's own "ascmhl", which the
// roll continues: no drive that folds case refuses it.
TEST_F(DestinationNames, ExfatTakesACardCarryingItsOwnHistory) {
    RealDrive exfat(Drive::exfat);
    if (exfat.unavailable()) GTEST_SKIP() << *exfat.unavailable();
    primary = exfat.root() / "Shoots";
    fs::create_directories(primary);
    writeFile(card / "CLIP/A001C001.MOV", randomBytes(20000, 30));
    writeFile(card / "CLIP/A001C002.MOV", randomBytes(9000, 31));
    sealInPlace(card);
    auto p = params();
    p.physicalDisk = disks();
    const auto result = Engine::offloadCard(p);
    EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
    for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
        EXPECT_EQ(ASCMHLWriter::parseChain(roll / "ascmhl/ascmhl_chain.xml").size(), 2u);
        if (const auto status = referenceVerify(roll)) {
            EXPECT_EQ(*status, 0) << "the reference tool's verify of " << roll;
        }
    }
}

// In a job of several cards, the refusal names the card it refuses.
TEST_F(DestinationNames, TheRefusalOfACardInAJobNamesIt) {
    RealDrive exfat(Drive::exfat);
    if (exfat.unavailable()) GTEST_SKIP() << *exfat.unavailable();
    primary = exfat.root() / "Shoots";
    fs::create_directories(primary);
    writeFile(card / "DCIM/A.MOV", randomBytes(3000, 40));
    const fs::path second = folder / "second card";
    writeFile(second / "DCIM/B.MOV", randomBytes(3000, 41));
    writeFile(second / "DCIM/b.mov", randomBytes(3000, 42));
    const OffloadJob job = OffloadJob::create({.name = "Day 1",
                                               .cards = {card, second},
                                               .primary = primary,
                                               .backup = backup,
                                               .settings = {.writeASCMHL = true},
                                               .storage = storage,
                                               .roots = roots});
    const std::string sentence = thrownError([&] { (void)runJournaled(job, {"A001", "B002"}); }).message();
    EXPECT_NE(sentence.find("The card \u201CB002\u201D cannot be offloaded to Primary SSD"), std::string::npos) << sentence;
    EXPECT_EQ(sentence.find("A001"), std::string::npos) << sentence;
    EXPECT_EQ(itemsIn(primary / "Day 1"), std::vector<std::string>{"A001"});
}

// A probe folder a killed run left in the destination is removed by the next probe there when it
// holds nothing but empty files of names a probe makes; anything else keeps it, and a link is
// never followed.
TEST_F(DestinationNames, TheNextProbeRemovesOnlyWhatAKilledProbeLeft) {
    RealDrive ext4(Drive::ext4);
    if (ext4.unavailable()) GTEST_SKIP() << *ext4.unavailable();
    primary = ext4.root() / "Shoots";
    fs::create_directories(primary);
    const fs::path elsewhere = ext4.root() / "Elsewhere";
    struct Leftover {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // name, bytes
        bool removed;
    };
    const Leftover leftovers[] = {
        {".orvane-probe-Kill01", {{"case-probe", ""}, {"a:b.mov", ""}, {"AUX.WAV", ""}}, true},
        {".orvane-probe-User01", {{"case-probe", ""}, {"notes.txt", ""}}, false},
        {".orvane-probe-Byte01", {{"case-probe", "bytes"}}, false},
        {".orvane-probe-Link01", {}, false},
        {".orvane-probe-Busy01", {{"case-probe", ""}}, false},
    };
    for (const auto& leftover : leftovers)
        for (const auto& [name, bytes] : leftover.files) writeFile(primary / leftover.name / name, bytes);
    writeFile(elsewhere / "case-probe", std::string());
    fs::create_directory_symlink(elsewhere, primary / ".orvane-probe-Link01");
    // A probe at work holds its folder's lock.
    const FileHandle busy(::open((primary / ".orvane-probe-Busy01").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(busy.fd(), LOCK_EX), 0);

    writeFile(card / "DCIM/A.MOV", randomBytes(3000, 50));
    auto p = params();
    p.physicalDisk = disks();
    EXPECT_TRUE(Engine::offloadCard(p).safeToFormat);
    for (const auto& leftover : leftovers) {
        SCOPED_TRACE(leftover.name);
        EXPECT_EQ(fs::exists(fs::symlink_status(primary / leftover.name)), !leftover.removed);
        if (leftover.removed) continue;
        for (const auto& [name, bytes] : leftover.files) {
            EXPECT_EQ(contentsOf(primary / leftover.name / name), bytes) << name;
        }
    }
    EXPECT_TRUE(fs::is_symlink(primary / ".orvane-probe-Link01"));
    EXPECT_TRUE(fs::exists(elsewhere / "case-probe"));
    EXPECT_EQ(itemsIn(primary), (std::vector<std::string>{".orvane-probe-Busy01", ".orvane-probe-Byte01",
                                                          ".orvane-probe-Link01", ".orvane-probe-User01", "Day 1"}));
}

namespace {

// The sentences of a shoot or roll folder refused for `why`, on the primary at `at`.
std::string shootFolderRefusal(const std::string& name, const fs::path& at, const std::string& why) {
    return "The shoot folder \u201C" + name + "\u201D cannot be made on Primary SSD at " + at.string() +
           ": its file system does not allow this name (" + why +
           "). Give the shoot a name the drive takes, or choose a destination on a drive formatted to hold such "
           "names (ext4, for example), then offload the card again.";
}

std::string rollFolderRefusal(const std::string& name, const fs::path& at, const std::string& why) {
    return "The roll folder \u201C" + name + "\u201D of the card \u201C" + name + "\u201D cannot be made on Primary SSD at " +
           at.string() + ": its file system does not allow this name (" + why +
           "). Rename the card\u2019s folder to a name the drive takes, or choose a destination on a drive formatted "
           "to hold such names (ext4, for example), then offload the card again.";
}

}  // namespace

// The shoot and roll folders a run makes are judged with the card's names: on NTFS as the desktop
// mounts it, a shoot or card name it refuses stops the run before anything lands, naming the
// folder and why; NTFS without windows_names and ext4 take them whole.
TEST_F(DestinationNames, TheShootAndRollFoldersAreJudgedBeforeAnythingLands) {
    struct Row {
        std::string shoot, card;
        bool rollRefused;
        std::string why;
    };
    const std::string dotOrSpace = "a name ending in a dot or a space", device = "a name Windows keeps for a device";
    const Row rows[] = {{"Day 1 ", "A001", false, dotOrSpace}, {"Day 1.", "A001", false, dotOrSpace},
                        {"AUX", "A001", false, device},        {"Day 1", "CON", true, device},
                        {"Day 1", "A001.", true, dotOrSpace},  {"Day 1", "Com1", true, device}};
    writeFile(card / "CLIP/A001C001.MOV", randomBytes(6000, 60));
    writeFile(card / "A001.XML", randomBytes(200, 61));
    const auto run = [&](const Row& row, bool withBackup) {
        auto p = params(withBackup);
        p.shootName = row.shoot;
        p.cardName = row.card;
        p.physicalDisk = disks();
        return p;
    };

    {
        RealDrive ntfs(Drive::ntfs, RealDrive::Options{.windowsNames = true});
        if (ntfs.unavailable()) GTEST_SKIP() << *ntfs.unavailable();
        RealDrive ext4(Drive::ext4);
        if (ext4.unavailable()) GTEST_SKIP() << *ext4.unavailable();
        primary = ntfs.root() / "Shoots";
        backup = ext4.root() / "Backups";
        fs::create_directories(primary);
        fs::create_directories(backup);
        for (const auto& row : rows) {
            for (const bool withBackup : {true, false}) {
                SCOPED_TRACE("shoot \u201C" + row.shoot + "\u201D, card \u201C" + row.card + "\u201D" +
                             (withBackup ? ", ext4 backup" : ""));
                auto p = run(row, withBackup);
                const std::string sentence = thrownError([&] { (void)Engine::offloadCard(p); }).message();
                EXPECT_EQ(sentence, row.rollRefused ? rollFolderRefusal(row.card, primary, row.why)
                                                    : shootFolderRefusal(row.shoot, primary, row.why));
                EXPECT_EQ(itemsIn(ntfs.root()), std::vector<std::string>{"Shoots"});
                EXPECT_EQ(itemsIn(primary), std::vector<std::string>{});
                EXPECT_EQ(itemsIn(backup), std::vector<std::string>{});
            }
        }

        // Both folders, no name of the card: the step renames both.
        auto folders = run({"AUX", "CON", true, device}, false);
        EXPECT_EQ(thrownError([&] { (void)Engine::offloadCard(folders); }).message(),
                  "The shoot folder \u201CAUX\u201D cannot be made on Primary SSD at " + primary.string() +
                      ": its file system does not allow this name (a name Windows keeps for a device). The roll "
                      "folder \u201CCON\u201D of the card \u201CCON\u201D cannot be made there either: its file system "
                      "does not allow this name (a name Windows keeps for a device). Give the shoot and the card\u2019s "
                      "folder names the drive takes, or choose a destination on a drive formatted to hold such names "
                      "(ext4, for example), then offload the card again.");
        EXPECT_EQ(itemsIn(primary), std::vector<std::string>{});

        // Both folders and a name of the card: each named, and only another drive is a way out.
        writeFile(card / "SOUND/PRN.WAV", randomBytes(100, 63));
        auto both = run({"AUX", "CON", true, device}, false);
        EXPECT_EQ(thrownError([&] { (void)Engine::offloadCard(both); }).message(),
                  "The shoot folder \u201CAUX\u201D cannot be made on Primary SSD at " + primary.string() +
                      ": its file system does not allow this name (a name Windows keeps for a device). The roll "
                      "folder \u201CCON\u201D of the card \u201CCON\u201D cannot be made there either: its file system "
                      "does not allow this name (a name Windows keeps for a device). The card \u201CCON\u201D cannot "
                      "be offloaded there either: its file system does not allow this name of the card: "
                      "\u201CSOUND/PRN.WAV\u201D. Choose a destination on a drive formatted to hold such names (ext4, "
                      "for example), then offload the card again.");
        EXPECT_EQ(itemsIn(primary), std::vector<std::string>{});
        fs::remove_all(card / "SOUND");

        // Folders that exist are used as they are, whatever the drive would say of new ones: the
        // shoot folder an earlier card made, and a roll of that name (the claim takes the next).
        ASSERT_TRUE(ntfs.remount({}));
        fs::create_directories(primary / "AUX");
        fs::create_directories(primary / "Day 1" / "CON");
        ASSERT_TRUE(ntfs.remount(RealDrive::Options{.windowsNames = true}));
        for (const auto& [row, roll] : {std::pair{rows[2], fs::path("AUX") / "A001"},
                                        std::pair{rows[3], fs::path("Day 1") / "CON_2"}}) {
            SCOPED_TRACE("an existing folder for shoot \u201C" + row.shoot + "\u201D, card \u201C" + row.card + "\u201D");
            const auto result = Engine::offloadCard(run(row, true));
            EXPECT_EQ(result.primaryRoot, primary / roll);
            expectRollMatchesCard(result.primaryRoot, card, true);
            expectRollMatchesCard(*result.backupRoot, card, true);
        }
    }

    const fs::path plainBackup = folder / "backup";
    for (const Drive format : {Drive::ntfs, Drive::ext4}) {
        RealDrive drive(format);
        if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
        primary = drive.root() / "Shoots";
        backup = plainBackup;
        fs::create_directories(primary);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(RealDrive::nameOf(format)) + ", shoot \u201C" + row.shoot + "\u201D, card \u201C" +
                         row.card + "\u201D");
            const auto result = Engine::offloadCard(run(row, true));
            EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
            EXPECT_EQ(result.primaryRoot, primary / row.shoot / row.card);
            expectRollMatchesCard(result.primaryRoot, card, true);
            expectRollMatchesCard(*result.backupRoot, card, true);
            fs::remove_all(primary / row.shoot);
            fs::remove_all(backup / row.shoot);
        }
    }
}

// A name longer than 255 bytes (100 Japanese letters are 300) is refused by ext4 before anything
// lands, naming it and a kind of drive that holds it; exFAT, which counts UTF-16 units, takes it.
// The card lies on an exFAT drive, which holds such a name.
TEST_F(DestinationNames, ANameLongerThanTheDriveHoldsIsRefusedBeforeAnythingLands) {
    RealDrive cardDrive(Drive::exfat);
    if (cardDrive.unavailable()) GTEST_SKIP() << *cardDrive.unavailable();
    RealDrive ext4(Drive::ext4);
    if (ext4.unavailable()) GTEST_SKIP() << *ext4.unavailable();
    RealDrive exfat(Drive::exfat);
    if (exfat.unavailable()) GTEST_SKIP() << *exfat.unavailable();
    std::string letters;
    for (int k = 0; k < 100; ++k) letters += "\u3042";
    ASSERT_EQ(letters.size(), 300u);
    card = cardDrive.root() / "card";
    const fs::path onExt4 = ext4.root() / "Shoots", onExfat = exfat.root() / "Shoots";
    struct Row {
        const char* name;
        std::string file;
        std::string shoot;
        std::string refusal;  // on ext4
    };
    const std::string step = ". Choose a destination on a drive formatted to hold such names (NTFS, for example), then "
                             "offload the card again.";
    const Row rows[] = {
        {"a file",
         "DCIM/" + letters + ".MOV",
         "Day 1",
         "The card \u201CA001\u201D cannot be offloaded to Primary SSD at " + onExt4.string() +
             ": its file system does not hold names as long as this one of the card: \u201CDCIM/" + letters +
             ".MOV\u201D" + step},
        {"a folder of the card",
         "CLIPS/" + letters + "/A001.MOV",
         "Day 1",
         "The card \u201CA001\u201D cannot be offloaded to Primary SSD at " + onExt4.string() +
             ": its file system does not hold names as long as this one of the card: \u201CCLIPS/" + letters +
             "\u201D" + step},
        {"the shoot folder",
         "DCIM/A001.MOV",
         letters,
         "The shoot folder \u201C" + letters + "\u201D cannot be made on Primary SSD at " + onExt4.string() +
             ": its file system does not allow this name (a name longer than the drive holds). Give the shoot a "
             "name the drive takes, or choose a destination on a drive formatted to hold such names (NTFS, for "
             "example), then offload the card again."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(card);
        writeFile(card / row.file, randomBytes(5000, 62));
        primary = onExt4;
        backup = exfat.root() / "Backups";
        fs::create_directories(onExt4);
        auto p = params();
        p.shootName = row.shoot;
        p.physicalDisk = disks();
        const Error error = thrownError([&] { (void)Engine::offloadCard(p); });
        EXPECT_EQ(error.message(), row.refusal);
        EXPECT_EQ(itemsIn(onExt4), std::vector<std::string>{});
        EXPECT_EQ(itemsIn(exfat.root()), std::vector<std::string>{});  // not even the backup folder

        p.primaryDestination = primary = onExfat;
        const auto result = Engine::offloadCard(p);
        EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
        expectRollMatchesCard(result.primaryRoot, card, true);
        expectRollMatchesCard(*result.backupRoot, card, true);
        fs::remove_all(onExfat);
        fs::remove_all(backup);
    }
}

namespace {

// Two probes of one folder at once: the first is held once its folder is made, or once it made its
// first file, until the second either waits for the folder's lock or is done.
struct ProbeRace {
    bool holdAtFirstFile = false;
    std::promise<void> firstHeld;
    std::promise<void> secondWaitsOrIsDone;
    std::atomic<bool> released{false};
    fs::path firstFolder;
    std::atomic<int> folders{0};
    std::atomic<bool> held{false};
    bool firstOutlivedTheHold = false;
    bool secondMadeBesideTheFirst = false;
    static inline ProbeRace* running = nullptr;

    void letTheFirstGo() {
        if (!released.exchange(true)) secondWaitsOrIsDone.set_value();
    }

    void holdTheFirst(const fs::path& made) {
        if (held.exchange(true)) return;
        firstHeld.set_value();
        secondWaitsOrIsDone.get_future().wait();
        firstOutlivedTheHold = fs::exists(made);
    }

    static void folderMade(const fs::path& probeFolder) {
        ProbeRace& race = *running;
        if (race.folders++ != 0) {
            race.secondMadeBesideTheFirst = race.secondMadeBesideTheFirst || fs::exists(race.firstFolder);
            return;
        }
        race.firstFolder = probeFolder;
        if (!race.holdAtFirstFile) race.holdTheFirst(probeFolder);
    }

    static void fileMade(const fs::path& probeFolder, const std::string& name) {
        ProbeRace& race = *running;
        if (race.holdAtFirstFile && probeFolder == race.firstFolder) race.holdTheFirst(probeFolder / name);
    }

    static void folderBusy(const fs::path&) { running->letTheFirstGo(); }
};

}  // namespace

// A probe holds its folder's lock from its sweep of leftovers until its own folder is gone: a
// second probe of the same folder, started while the first's folder is just made or while it makes
// its files, neither sweeps the first's folder away nor makes its own beside it, and both judge
// the card's names.
TEST_F(DestinationNames, TwoProbesOfOneFolderLeaveEachOtherAlone) {
    RealDrive exfat(Drive::exfat);
    if (exfat.unavailable()) GTEST_SKIP() << *exfat.unavailable();
    primary = exfat.root() / "Shoots";
    fs::create_directories(primary);
    Engine::CardEntry entry;
    entry.relativePath = "DCIM/a:b.mov";
    const auto judge = [&] {
        return thrownError([&] {
                   Engine::refuseNamesTheDriveCannotHold(
                       {entry}, {"DCIM"}, {.destination = primary, .drive = "Primary SSD", .card = "A001"});
               })
            .message();
    };
    for (const bool atFirstFile : {false, true}) {
        SCOPED_TRACE(atFirstFile ? "the first held making its files" : "the first held with its folder just made");
        ProbeRace race;
        race.holdAtFirstFile = atFirstFile;
        ProbeRace::running = &race;
        Engine::probeFolderMadeHook = &ProbeRace::folderMade;
        Engine::probeFolderBusyHook = &ProbeRace::folderBusy;
        Engine::probeFileMadeHook = &ProbeRace::fileMade;
        std::future<std::string> first = std::async(std::launch::async, judge);
        race.firstHeld.get_future().get();
        const std::string second = judge();
        race.letTheFirstGo();
        const std::string firstSentence = first.get();
        Engine::probeFolderMadeHook = nullptr;
        Engine::probeFolderBusyHook = nullptr;
        Engine::probeFileMadeHook = nullptr;

        EXPECT_TRUE(race.firstOutlivedTheHold) << "the second probe removed " << race.firstFolder;
        EXPECT_FALSE(race.secondMadeBesideTheFirst) << "the second probe was made while the first was at work";
        EXPECT_EQ(race.folders.load(), 2);
        for (const auto& sentence : {firstSentence, second})
            EXPECT_NE(sentence.find("does not allow this name of the card: \u201CDCIM/a:b.mov\u201D"), std::string::npos)
                << sentence;
        EXPECT_EQ(itemsIn(primary), std::vector<std::string>{});
    }
}

namespace {

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t k = 0; k < times; ++k) text += piece;
    return text;
}

// The refusal of a card whose name is too long for its roll's ASC MHL history file on the primary
// at `at`, with the file's time stamp as the sentence gives it. `limit` is "255 bytes" or "255
// characters", `longest` the longest card name, `measure` what the sentence says of this one.
std::string historyRefusal(const std::string& sentence, const std::string& card, const std::string& roll,
                           const fs::path& at, const std::string& limit, const std::string& longest,
                           const std::string& measure, const std::string& step) {
    const std::string before = "The ASC MHL history file \u201Cascmhl/0001_" + roll + "_";
    const std::size_t stampAt = sentence.find(before);
    const std::string stamp = stampAt == 0 ? sentence.substr(before.size(), 17) : std::string("no stamp");
    return before + stamp + "Z.mhl\u201D of the card \u201C" + card + "\u201D cannot be made on Primary SSD at " +
           at.string() + ": its file system does not allow this name (a name longer than the drive holds). The drive "
           "holds names of at most " + limit + ": a card\u2019s name may be at most " + longest + " there" + measure +
           " " + step + ", then offload the card again.";
}

}  // namespace

// The roll's ASC MHL history file, "ascmhl/0001_<card>_<date>_<time>Z.mhl", is 28 bytes longer
// than the card's name, and its hidden temporary is never longer than the file: on ext4, which
// holds names of 255 bytes, a card's name of 227 bytes finishes whole and one of 228 is refused
// before anything lands, with the longest it may be; exFAT counts UTF-16 units, so 227 Japanese
// letters (681 bytes) finish whole there. Names of 186 bytes, whose temporary once failed after
// every copy, finish whole; 255 bytes are refused before any copy.
TEST_F(DestinationNames, TheLongestCardNameTheHistoryHoldsFinishesWholeAndOneMoreIsRefused) {
    writeFile(card / "CLIP/A001C001.MOV", randomBytes(6000, 70));
    writeFile(card / "A001.XML", randomBytes(200, 71));
    const std::string kana = "\u3042";
    struct Row {
        Drive format;
        std::string card;
        bool whole;
        std::string limit, longest, measure, step;  // of a refusal
    };
    const std::string renameBytes = "Rename the card\u2019s folder to a name of at most 227 bytes";
    const std::string renameCharacters = "Rename the card\u2019s folder to a name of at most 227 characters";
    const Row rows[] = {
        {Drive::ext4, repeated("R", 186), true, {}, {}, {}, {}},
        {Drive::ext4, repeated(kana, 62), true, {}, {}, {}, {}},
        {Drive::ext4, repeated("R", 227), true, {}, {}, {}, {}},
        {Drive::ext4, repeated("R", 228), false, "255 bytes", "227 bytes", "; this one is 228.", renameBytes},
        {Drive::ext4, repeated("R", 255), false, "255 bytes", "227 bytes", "; this one is 255.", renameBytes},
        {Drive::ext4, repeated(kana, 76), false, "255 bytes", "227 bytes",
         "; this one is 228 (letters beyond A to Z take two to four bytes each).",
         renameBytes + ", or choose a destination on a drive formatted to hold such names (NTFS, for example)"},
        {Drive::exfat, repeated("R", 186), true, {}, {}, {}, {}},
        {Drive::exfat, repeated("R", 227), true, {}, {}, {}, {}},
        {Drive::exfat, repeated(kana, 227), true, {}, {}, {}, {}},
        {Drive::exfat, repeated("R", 228), false, "255 characters", "227 characters", "; this one is 228.",
         renameCharacters},
        {Drive::exfat, repeated(kana, 228), false, "255 characters", "227 characters", "; this one is 228.",
         renameCharacters},
        {Drive::exfat, repeated("R", 255), false, "255 characters", "227 characters", "; this one is 255.",
         renameCharacters},
    };
    for (const Drive format : {Drive::ext4, Drive::exfat}) {
        RealDrive drive(format);
        if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
        primary = drive.root() / "Shoots";
        backup = drive.root() / "Backups";
        fs::create_directories(primary);
        fs::create_directories(backup);
        for (const auto& row : rows) {
            if (row.format != format) continue;
            SCOPED_TRACE(std::string(RealDrive::nameOf(format)) + ", a card name of " +
                         std::to_string(row.card.size()) + " bytes");
            auto p = params();
            p.cardName = row.card;
            p.physicalDisk = disks();
            if (row.whole) {
                std::optional<Engine::OffloadResult> result;
                EXPECT_NO_THROW(result = Engine::offloadCard(p));
                if (!result) {
                    EXPECT_EQ(itemsIn(primary), std::vector<std::string>{"Day 1"}) << "a half-made roll";
                    fs::remove_all(primary / "Day 1");
                    fs::remove_all(backup / "Day 1");
                    continue;
                }
                EXPECT_EQ(result->primaryRoot, primary / "Day 1" / row.card);
                expectLandedWhole(*result);
                fs::remove_all(primary / "Day 1");
                fs::remove_all(backup / "Day 1");
                continue;
            }
            const std::string sentence = thrownError([&] { (void)Engine::offloadCard(p); }).message();
            EXPECT_EQ(sentence, historyRefusal(sentence, row.card, row.card, primary, row.limit, row.longest,
                                               row.measure, row.step));
            EXPECT_EQ(itemsIn(primary), std::vector<std::string>{});
            EXPECT_EQ(itemsIn(backup), std::vector<std::string>{});
        }
    }
}

// A roll whose name is taken gets "_2": its history file is judged with that name, on either
// drive taken. A card's name two bytes short of the longest finishes whole a second time, one byte
// longer is refused before anything of the second offload lands, naming the suffix; a job
// stopped and resumed takes up its own roll under its name.
TEST_F(DestinationNames, ASecondRollOfACardIsJudgedWithItsSuffix) {
    RealDrive ext4(Drive::ext4);
    if (ext4.unavailable()) GTEST_SKIP() << *ext4.unavailable();
    writeFile(card / "CLIP/A001C001.MOV", randomBytes(6000, 72));
    writeFile(card / "CLIP/A001C002.MOV", randomBytes(7000, 73));
    primary = ext4.root() / "Shoots";
    backup = ext4.root() / "Backups";
    fs::create_directories(primary);
    fs::create_directories(backup);
    const auto offload = [&](const std::string& name) {
        auto p = params();
        p.cardName = name;
        p.physicalDisk = disks();
        return Engine::offloadCard(p);
    };

    const std::string fits = repeated("S", 225);
    for (const char* roll : {"", "_2"}) {
        const auto result = offload(fits);
        EXPECT_EQ(result.primaryRoot, primary / "Day 1" / (fits + roll));
        EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
    }

    // The roll's name taken on the primary, then on the backup alone.
    const std::string longer = repeated("T", 226);
    const std::string step = "Rename the card\u2019s folder to a name of at most 225 bytes";
    const std::string measure = ", as the roll takes the suffix \u201C_2\u201D beside a roll of the card\u2019s name already "
                                "there; this one is 226.";
    for (const fs::path& taken : {primary / "Day 1" / longer, backup / "Day 1" / longer}) {
        SCOPED_TRACE(taken.string());
        fs::create_directories(taken);
        const std::string sentence = thrownError([&] { (void)offload(longer); }).message();
        EXPECT_EQ(sentence, historyRefusal(sentence, longer, longer + "_2", primary, "255 bytes", "225 bytes", measure,
                                           step));
        EXPECT_FALSE(fs::exists(primary / "Day 1" / (longer + "_2")));
        EXPECT_FALSE(fs::exists(backup / "Day 1" / (longer + "_2")));
        fs::remove_all(taken);
    }

    // The longest name there is, stopped once a file landed and resumed: its own roll, not "_2".
    const std::string longest = repeated("U", 227);
    physicalDisk = disks();
    const OffloadJob job = makeJob();
    const auto results = runJournaledToTheEnd(job, {longest}, true);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].primaryRoot, primary / "Day 1" / longest);
    EXPECT_TRUE(results[0].safeToFormat) << results[0].safeToFormatReason;
    finishWhole(job, results);
}

// The shoot and card names are tried as the run cleans them: "Day 1: Pickups" is made as
// "Day 1_ Pickups" on exFAT, which refuses the colon, and the card lands whole.
TEST_F(DestinationNames, ShootAndCardNamesAreTriedAsCleaned) {
    RealDrive exfat(Drive::exfat);
    if (exfat.unavailable()) GTEST_SKIP() << *exfat.unavailable();
    primary = exfat.root() / "Shoots";
    backup = exfat.root() / "Backups";
    fs::create_directories(primary);
    fs::create_directories(backup);
    writeFile(card / "CLIP/A001C001.MOV", randomBytes(6000, 74));
    auto p = params();
    p.shootName = "Day 1: Pickups";
    p.cardName = "A:001";
    p.physicalDisk = disks();
    const auto result = Engine::offloadCard(p);
    EXPECT_EQ(result.primaryRoot, primary / "Day 1_ Pickups" / "A_001");
    EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
    expectRollMatchesCard(result.primaryRoot, card, true);
    expectRollMatchesCard(*result.backupRoot, card, true);
}

// Where no kind of drive holds every name to be made, the step offers only renaming: a shoot of
// 300 characters on ext4, or a card with a name of 300 bytes (which ext4 cannot hold) beside
// "AUX.WAV" (which NTFS as the desktop mounts it refuses) on such an NTFS drive.
TEST_F(DestinationNames, WhereNoKindOfDriveHoldsTheNamesOnlyRenamingIsOffered) {
    RealDrive cardDrive(Drive::exfat);
    if (cardDrive.unavailable()) GTEST_SKIP() << *cardDrive.unavailable();
    RealDrive ext4(Drive::ext4);
    if (ext4.unavailable()) GTEST_SKIP() << *ext4.unavailable();
    RealDrive ntfs(Drive::ntfs, RealDrive::Options{.windowsNames = true});
    if (ntfs.unavailable()) GTEST_SKIP() << *ntfs.unavailable();
    card = cardDrive.root() / "card";
    const std::string letters = repeated("\u3042", 100);
    writeFile(card / "CLIP/A001C001.MOV", randomBytes(6000, 75));
    const std::string shoot = repeated("D", 300);

    primary = ext4.root() / "Shoots";
    fs::create_directories(primary);
    auto p = params(false);
    p.shootName = shoot;
    p.physicalDisk = disks();
    EXPECT_EQ(thrownError([&] { (void)Engine::offloadCard(p); }).message(),
              "The shoot folder \u201C" + shoot + "\u201D cannot be made on Primary SSD at " + primary.string() +
                  ": its file system does not allow this name (a name longer than the drive holds). Give the shoot a "
                  "name the drive takes, then offload the card again.");
    EXPECT_EQ(itemsIn(primary), std::vector<std::string>{});

    writeFile(card / ("CLIP/" + letters + ".MOV"), randomBytes(100, 76));
    writeFile(card / "SOUND/AUX.WAV", randomBytes(100, 77));
    primary = ntfs.root() / "Shoots";
    fs::create_directories(primary);
    p = params(false);
    p.physicalDisk = disks();
    EXPECT_EQ(thrownError([&] { (void)Engine::offloadCard(p); }).message(),
              "The card \u201CA001\u201D cannot be offloaded to Primary SSD at " + primary.string() +
                  ": its file system does not allow this name of the card: \u201CSOUND/AUX.WAV\u201D. Rename the "
                  "card\u2019s files and folders named above, then offload the card again.");
    EXPECT_EQ(itemsIn(primary), std::vector<std::string>{});
}
