/*
 * Tests the card scan: scanCard lists a card's files in natural order with size, modification date
 * and a video flag, and scanCardWithFolders gives the same files plus the card's folders and an
 * unreadable list, all from one walk. Each test builds a small tree in its own temporary folder,
 * scans it, and compares the resulting paths or the thrown orvane::Error by domain, code, path and
 * message. The checks cover skipped system items, a linked root, links, special files and names
 * that are refused, errors at the root, and the folder-name sanitizer.
 */
#include <gtest/gtest.h>

#include "offload/CardInventory.h"
#include "platform/core/Error.h"
#include "support/ScopedTmpfs.h"
#include "support/ThrownError.h"
#include "support/TempFolder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Engine = orvane::OffloadEngine;
using namespace orvane::testing;

namespace {

// Reduces the entries to their relative paths, so that order and membership can be compared as one
// vector.
std::vector<std::string> relativePaths(const std::vector<Engine::CardEntry>& entries) {
    std::vector<std::string> paths;
    for (const auto& e : entries) paths.push_back(e.relativePath);
    return paths;
}

// Expects scanCard to throw for this root and hands back the caught error for inspection.
orvane::Error scanError(const std::filesystem::path& root) {
    return orvane::testing::thrownError([&] { Engine::scanCard(root); });
}

}  // namespace

// The card member is initialised from folder, so folder must stay declared first; SetUp creates
// the empty card folder inside it.
class CardInventory : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path card = folder / "card";
    void SetUp() override { std::filesystem::create_directories(card); }
};

// Numbers compare by value ("clip9" before "clip10", "A002" before "A010") and letter case is
// ignored at first, so "Clip1" precedes "clip2"; equal names then fall back to code points,
// putting "B.mov" (0x42) before "b.mov" (0x62).
TEST_F(CardInventory, NaturalOrderWithCodePointTieBreak) {
    for (const char* name : {"clip10.mov", "clip9.mov", "Clip1.mov", "clip2.mov", "A010/x.mov", "A002/x.mov",
                             "b.mov", "B.mov"})
        writeFile(card / name, std::string("x"));
    EXPECT_EQ(relativePaths(Engine::scanCard(card)),
              (std::vector<std::string>{"A002/x.mov", "A010/x.mov", "B.mov", "b.mov", "Clip1.mov", "clip2.mov",
                                        "clip9.mov", "clip10.mov"}));
}

TEST_F(CardInventory, EntriesCarrySizeDateAndVideoFlag) {
    writeFile(card / "DCIM/A001.MOV", std::string(1234, 'a'));
    // Access time is whole seconds and modification time carries half a second, so the
    // 1700000000.5 expected below shows modifiedDate comes from the modification time, nanoseconds
    // kept.
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (card / "DCIM/A001.MOV").c_str(), times, 0), 0);
    // The video flag follows the last extension regardless of case: "a001.mov" and "x.BRAW" are
    // video, while "A001.MOV.txt" and the extensionless "README" are not; with DCIM/A001.MOV that
    // makes six entries.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a001.mov", true}, {"A001.MOV.txt", false}, {"README", false}, {"x.BRAW", true}, {"y.m2ts", true}};
    for (const auto& [name, _] : cases) writeFile(card / "more" / name, std::string("x"));

    const auto entries = Engine::scanCard(card);
    ASSERT_EQ(entries.size(), 6u);
    // DCIM/A001.MOV comes first because "DCIM" sorts before "more".
    const auto& first = entries[0];
    EXPECT_EQ(first.relativePath, "DCIM/A001.MOV");
    EXPECT_EQ(first.sourceURL, std::filesystem::canonical(card) / "DCIM/A001.MOV");
    EXPECT_EQ(first.size, 1234);
    EXPECT_NEAR(first.modifiedDate.unixSeconds(), 1700000000.5, 1e-6);
    EXPECT_TRUE(first.isVideo);
    for (const auto& [name, video] : cases) {
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const auto& e) { return e.relativePath == "more/" + name; });
        ASSERT_NE(it, entries.end()) << name;
        EXPECT_EQ(it->isVideo, video) << name;
    }
}

// Index stores, event logs, .DS_Store at any depth, "System Volume Information" and "._"-prefixed
// resource files are dropped, but an ordinary dot file such as ".hidden" is still listed.
TEST_F(CardInventory, SkipsSystemItemsAtAnyDepthButListsOtherHiddenFiles) {
    for (const char* name : {".Spotlight-V100/Store-V2/db", ".fseventsd/0001", ".DS_Store", "DCIM/.DS_Store",
                             "System Volume Information/IndexerVolumeGuid", "DCIM/._A001.MOV", "._x"})
        writeFile(card / name, std::string("x"));
    writeFile(card / "DCIM/A001.MOV", std::string("x"));
    writeFile(card / ".hidden", std::string("x"));
    EXPECT_EQ(relativePaths(Engine::scanCard(card)), (std::vector<std::string>{".hidden", "DCIM/A001.MOV"}));
}

// The same walk gives the card's folders, empty ones too, skipping what it skips for files; the
// files it lists are scanCard's.
TEST_F(CardInventory, FoldersComeFromTheSameWalkEmptyOnesIncluded) {
    // The .Trashes, "._resource" and "System Volume Information" trees are skipped whole;
    // PRIVATE/M4ROOT/CLIP is listed only because the file written below creates it.
    for (const char* name : {"PRIVATE/M4ROOT/SUB", "DCIM/100MSDCF", "EMPTY", "DCIM/A010", "DCIM/A002",
                             ".Trashes/501/old", "DCIM/._resource", "System Volume Information/x"})
        std::filesystem::create_directories(card / name);
    writeFile(card / "PRIVATE/M4ROOT/CLIP/C0001.MP4", std::string("x"));
    writeFile(card / "DCIM/.DS_Store", std::string("x"));
    const Engine::CardScan scan = Engine::scanCardWithFolders(card);
    EXPECT_EQ(scan.folders, (std::vector<std::string>{"DCIM", "DCIM/100MSDCF", "DCIM/A002", "DCIM/A010", "EMPTY",
                                                      "PRIVATE", "PRIVATE/M4ROOT", "PRIVATE/M4ROOT/CLIP",
                                                      "PRIVATE/M4ROOT/SUB"}));
    EXPECT_EQ(scan.entries, Engine::scanCard(card));
    EXPECT_EQ(relativePaths(scan.entries), (std::vector<std::string>{"PRIVATE/M4ROOT/CLIP/C0001.MP4"}));
    // A card with no subfolders lists none, so the root itself is never among the folders.
    EXPECT_TRUE(Engine::scanCardWithFolders(folder / "card/EMPTY").folders.empty());
}

// A drive offloaded whole carries its file system's "lost+found" at its top: one this user may
// read (as root may) is the card's like any folder, and so is a folder of that name deeper or at
// the top of a card that is a folder on a drive.
TEST_F(CardInventory, AReadableLostAndFoundIsTheCards) {
    const std::filesystem::path drive = folder / "drive";
    // A tmpfs makes the drive a file-system root, the place where a top-level lost+found is
    // meaningful; the test is skipped where it cannot be mounted.
    ScopedTmpfs tmpfs(drive, "size=1m,mode=0755");
    if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(tmpfs.error());
    for (const auto& root : {card, drive})
        for (const char* name : {"lost+found/#12", "DCIM/lost+found/x", "DCIM/A001.MOV"})
            writeFile(root / name, std::string("x"));
    std::filesystem::create_directories(drive / "lost+found/#13");
    // Root reads any folder regardless of mode, so 0700 suffices there; otherwise 0755 makes
    // lost+found readable to this user, and the empty unreadable list confirms nothing was held
    // back.
    ASSERT_EQ(::chmod((drive / "lost+found").c_str(), ::geteuid() == 0 ? 0700 : 0755), 0);

    EXPECT_EQ(relativePaths(Engine::scanCard(card)),
              (std::vector<std::string>{"DCIM/A001.MOV", "DCIM/lost+found/x", "lost+found/#12"}));
    const Engine::CardScan whole = Engine::scanCardWithFolders(drive);
    EXPECT_EQ(relativePaths(whole.entries),
              (std::vector<std::string>{"DCIM/A001.MOV", "DCIM/lost+found/x", "lost+found/#12"}));
    EXPECT_EQ(whole.folders, (std::vector<std::string>{"DCIM", "DCIM/lost+found", "lost+found", "lost+found/#13"}));
    EXPECT_TRUE(whole.unreadable.empty());
}

// The root may be a link (a card mounted elsewhere, a nested card folder): it is resolved and
// paths are relative to its target. Links inside the card are never followed.
TEST_F(CardInventory, ResolvesALinkedRootButRefusesLinksInside) {
    writeFile(card / "PRIVATE/M4ROOT/CLIP/C0001.MP4", std::string("x"));
    // The nested link's entries come out relative to M4ROOT, while sourceURL is the canonical path
    // under the real card.
    std::filesystem::create_directory_symlink(card / "PRIVATE/M4ROOT", folder / "nested");
    const auto entries = Engine::scanCard(folder / "nested");
    EXPECT_EQ(relativePaths(entries), (std::vector<std::string>{"CLIP/C0001.MP4"}));
    EXPECT_EQ(entries[0].sourceURL, std::filesystem::canonical(card) / "PRIVATE/M4ROOT/CLIP/C0001.MP4");

    // This link points back at the temporary folder above the card; the scan fails with code 4 and
    // names the link's canonical path instead of following it.
    std::filesystem::create_directory_symlink(folder.path(), card / "PRIVATE/loop");
    const auto error = scanError(card);
    EXPECT_EQ(error.domain(), "Orvane.Offload");
    EXPECT_EQ(error.code(), 4);
    const std::string linkPath = (std::filesystem::canonical(card) / "PRIVATE/loop").string();
    EXPECT_EQ(error.message(), "Cannot inventory " + linkPath + ". The card scan is incomplete.");
}

// The fifo is removed before the socket is made, so the second scan can fail only because of the
// socket.
TEST_F(CardInventory, FifoOrSocketOnTheCardFailsTheScan) {
    const auto fifo = card / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(scanError(card).code(), 4);
    std::filesystem::remove(fifo);

    const auto socketPath = card / "sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf keeps the path within sun_path, and bind creates the socket file that the scan must
    // then refuse.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto error = scanError(card);
    ::close(fd);
    EXPECT_EQ(error.code(), 4);
    EXPECT_NE(error.message().find("/sock."), std::string::npos);
}

// Such names would break the XML manifests written for the roll.
TEST_F(CardInventory, RefusesNamesAManifestCannotCarry) {
    // Names with a control byte, a tab, a lone 0xE9 byte that is not valid UTF-8, and an escape
    // byte in a folder name are each refused with code 4.
    for (const std::string& name : {std::string("bad\x01name.mov"), std::string("tab\tname.mov"),
                                   std::string("latin1-\xE9.mov"), std::string("dir\x1B")}) {
        SCOPED_TRACE(name);
        TempFolder local;
        // For the folder case the file goes inside it, so the refused item, and the filename in
        // error.path, is the folder.
        writeFile(name.starts_with("dir") ? local / name / "clip.mov" : local / name, std::string("x"));
        const auto error = scanError(local.path());
        EXPECT_EQ(error.domain(), "Orvane.Offload");
        EXPECT_EQ(error.code(), 4);
        ASSERT_TRUE(error.path());
        EXPECT_EQ(std::filesystem::path(*error.path()).filename(), name);
        EXPECT_NE(error.message().find("Cannot inventory "), std::string::npos);
        // The message may name the item, but only in a form with no byte below 0x20.
        for (const char c : error.message()) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "raw control byte";
    }
    // Valid UTF-8 and double quotes are accepted as they are.
    writeFile(card / "Caf\xC3\xA9 \"A\" 1.mov", std::string("x"));
    EXPECT_EQ(Engine::scanCard(card).size(), 1u) << "ordinary non-ASCII names are fine";
}

TEST_F(CardInventory, RootErrors) {
    // An empty card scans to an empty list, not an error.
    EXPECT_TRUE(Engine::scanCard(card).empty());

    writeFile(folder / "file.mov", std::string("x"));
    const auto notFolder = scanError(folder / "file.mov");
    const std::string file = std::filesystem::canonical(folder / "file.mov").string();
    // A file given as the root gives code 256 with its canonical path, whereas a missing root
    // gives POSIX ENOENT and keeps the path as given.
    EXPECT_EQ(notFolder.code(), 256);
    EXPECT_EQ(notFolder.path(), file);
    EXPECT_EQ(notFolder.message(), "Could not read camera card at " + file + ". It is a file, not a folder.");

    // The sentence names the folder that is not there, as given.
    const auto missing = scanError(folder / "missing");
    EXPECT_EQ(missing.domain(), "Orvane.POSIX");
    EXPECT_EQ(missing.code(), ENOENT);
    EXPECT_EQ(missing.message(),
              "Could not read camera card at " + (folder / "missing").string() + ". No such file or directory.");
}

// Slashes and the characters :\*?"<>| become underscores, runs of them collapse and leading or
// trailing ones go ("/A//B:" gives "A_B"); a name left empty, or "." or "..", becomes
// "Untitled_Shoot", while blank or dot-led names are kept.
TEST(SanitizeFolderName, Cases) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Day 1: Interior", "Day 1_ Interior"}, {"A/B", "A_B"}, {"/A//B:", "A_B"},
        {"/:\\*?\"<>|", "Untitled_Shoot"},     {"", "Untitled_Shoot"}, {".", "Untitled_Shoot"},
        {"..", "Untitled_Shoot"},              {"  ", "  "},           {".hidden Card", ".hidden Card"},
        {"a<b>c|d", "a_b_c_d"}};
    for (const auto& [input, expected] : cases) EXPECT_EQ(Engine::sanitizeFolderName(input), expected) << input;
}
