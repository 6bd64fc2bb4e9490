/*
 * Tests folder bookmarks over fake drives: a bookmark made for a folder is found again by its
 * volume and place after the drive is remounted under another name, falls back to its last known
 * path when only another drive sits there, works on volumes without a UUID, and refuses damaged
 * text. The bad inputs show that a bookmark is JSON carrying kind, version, volume, path, inode
 * and last path.
 */
#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "platform/disks/Bookmark.h"
#include "support/FakeDrives.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Returns the code of a thrown Error after checking that it comes from Bookmark's domain, or 0
// when nothing is thrown; any other exception type passes through to the test.
int errorCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        EXPECT_EQ(e.domain(), Bookmark::errorDomain);
        return e.code();
    }
    return 0;
}

}  // namespace

TEST(Bookmark, FindsTheFolderOnItsDriveWhereverItIsMountedNow) {
    orvane::testing::FakeDrives drives;
    const auto roots = drives.tree.roots();
    const fs::path x = drives.mount('A', "X");
    fs::create_directories(x / "Shoot/Day 1");
    const Bytes mark = Bookmark::make(x / "Shoot/Day 1", roots);
    // The helper mounts drive A with the UUID AAAA-0001.
    EXPECT_EQ(Bookmark::volumeUUID(x / "Shoot", roots), "AAAA-0001");
    EXPECT_EQ(Bookmark::resolve(mark, roots), x / "Shoot/Day 1");

    // Unplugged, then mounted again under another name.
    drives.tree.clearMounts();
    // The folder the drive was mounted at is renamed before remounting, so only the volume
    // identity can lead back to the folder.
    fs::rename(x, x.parent_path() / "X1");
    const fs::path x1 = drives.mount('A', "X1");
    EXPECT_EQ(Bookmark::resolve(mark, roots), x1 / "Shoot/Day 1");

    // Not mounted at all: nothing is found and nothing is mounted.
    drives.tree.clearMounts();
    // With no mounts at all, resolving fails with `notFound`.
    EXPECT_EQ(errorCode([&] { Bookmark::resolve(mark, roots); }), Bookmark::notFound);
}

TEST(Bookmark, AnotherDriveAtTheOldPlaceIsOnlyTheLastKnownPath) {
    orvane::testing::FakeDrives drives;
    const auto roots = drives.tree.roots();
    const fs::path x = drives.mount('A', "X");
    fs::create_directories(x / "Shoot");
    const Bytes mark = Bookmark::make(x / "Shoot", roots);

    drives.tree.clearMounts();
    drives.mount('B', "X");  // the same folder now stands for drive B
    // Drive A is gone, so resolving gives the last known path even though `volumeUUID` now reports
    // drive B there.
    EXPECT_EQ(Bookmark::resolve(mark, roots), x / "Shoot");
    EXPECT_EQ(Bookmark::volumeUUID(x / "Shoot", roots), "BBBB-0002");
}

TEST(Bookmark, VolumesWithoutUuidAreKnownByMountSourceAndPlace) {
    orvane::testing::FakeDrives drives;
    const auto roots = drives.tree.roots();
    const fs::path t = drives.mountTmpfs("scratch");
    fs::create_directories(t / "Shoot");
    // tmpfs has no UUID, so the bookmark must identify it by mount source and place.
    EXPECT_EQ(Bookmark::volumeUUID(t / "Shoot", roots), std::nullopt);
    const Bytes mark = Bookmark::make(t / "Shoot", roots);
    // A folder recreated in place is still found (stale, accepted as it is).
    fs::remove(t / "Shoot");
    fs::create_directories(t / "Shoot");
    EXPECT_EQ(Bookmark::resolve(mark, roots), t / "Shoot");
}

TEST(Bookmark, RefusesDamagedOrClimbingBookmarks) {
    orvane::testing::FakeDrives drives;
    const auto roots = drives.tree.roots();
    // Each line breaks one rule: text that is not JSON, the wrong kind, version 2, a path that
    // climbs with `..` or is relative, a climbing last path, a negative inode, or a version given
    // as a string or as null. All must resolve as `damaged`.
    const char* bad[] = {
        "",
        "not json",
        R"({"kind":"other","version":1,"volume":"uuid:A","path":"/S","inode":1,"lastPath":"/m/S"})",
        R"({"kind":"orvane.bookmark","version":2,"volume":"uuid:A","path":"/S","inode":1,"lastPath":"/m/S"})",
        R"({"kind":"orvane.bookmark","version":1,"volume":"uuid:A","path":"/../etc","inode":1,"lastPath":"/m/S"})",
        R"({"kind":"orvane.bookmark","version":1,"volume":"uuid:A","path":"S","inode":1,"lastPath":"/m/S"})",
        R"({"kind":"orvane.bookmark","version":1,"volume":"uuid:A","path":"/S","inode":1,"lastPath":"/m/../etc"})",
        R"({"kind":"orvane.bookmark","version":1,"volume":"uuid:A","path":"/S","inode":-1,"lastPath":"/m/S"})",
        R"({"kind":"orvane.bookmark","version":"1","volume":"uuid:A","path":"/S","inode":1,"lastPath":"/m/S"})",
        R"({"kind":"orvane.bookmark","version":null,"volume":"uuid:A","path":"/S","inode":1,"lastPath":"/m/S"})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_EQ(errorCode([&] { Bookmark::resolve(bytes(text), roots); }), Bookmark::damaged);
    }
    // Making a bookmark for a folder that does not exist throws.
    EXPECT_THROW(Bookmark::make(drives.tree.root() / "missing", roots), Error);
}
