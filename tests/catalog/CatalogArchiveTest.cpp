// Catalog backups written to a folder and restored into another catalog, and every bad backup refused.
#include <regex>

#include <gtest/gtest.h>

#include "catalog/CatalogArchive.h"
#include "catalog/CatalogFixtures.h"
#include "catalog/ShootCatalog.h"
#include "platform/core/RecordJson.h"
#include "platform/crypto/Sha.h"
#include "support/ThrownError.h"

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// Reads the whole file into a string. Used for JSON files and for the image bytes alike.
std::string text(const fs::path& path) {
    const auto bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

// Hex SHA-256 of the bytes. The backup names each image by this digest, so equal bytes share one
// name.
std::string sha256(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finishHex();
}

// Every file and folder under the folder, recursively, as sorted relative paths, so the result can
// be compared with a sorted list. Folders count as entries too.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A catalog with two shoots whose clips share one thumbnail, refer to an image that is gone and carry
// verified copies and a safe card; the backup of it is written once per test.
struct Archive : ::testing::Test {
    TempFolder folder;
    fs::path sourceFile = folder / "source" / "Catalog.sqlite";
    fs::path targetFile = folder / "target" / "Catalog.sqlite";
    fs::path images = folder / "images";
    fs::path thumbnails = folder / "Thumbnails";
    fs::path backups = folder / "backups";
    ShootSession day1, day2;
    fs::path backup;

    // a.jpg and copy-of-a.jpg hold equal bytes and so back up as one file. gone.jpg is never
    // written.
    void SetUp() override {
        writeFile(images / "a.jpg", std::string("\xFF\xD8 image a"));
        writeFile(images / "copy-of-a.jpg", std::string("\xFF\xD8 image a"));
        writeFile(images / "b.jpg", std::string("\xFF\xD8 image b"));
        fs::create_directories(backups);

        VideoClip first = catalogClip("A.mov");
        first.thumbnailPath = (images / "a.jpg").string();
        first.filmstripPaths = {(images / "b.jpg").string(), (images / "gone.jpg").string(),
                                (images / "copy-of-a.jpg").string()};
        // gone.jpg is referenced twice, yet the backup below reports one missing image.
        first.originalThumbnail = (images / "gone.jpg").string();
        first.originalFilmstrip = std::vector<std::string>{(images / "b.jpg").string()};
        first.decision = CullDecision::bestTake;  // an edit made after ingest
        day1 = catalogShoot("Day 1", {first, catalogClip("B.mov")});
        // A card claimed safe and verified before the backup; the restore tests expect this claim
        // withdrawn.
        day1.cardVerifications = std::vector{CardVerification{.source = Url::fileURL("/media/A001"),
                                                              .primary = Url::fileURL("/dest/A001"),
                                                              .files = 2, .safe = true, .reason = "All verified."}};
        // A clip in the other shoot shares a.jpg, and that image is still stored only once.
        VideoClip third = catalogClip("C.mov");
        third.thumbnailPath = (images / "a.jpg").string();
        day2 = catalogShoot("Day 2", {third});

        ShootCatalog source(sourceFile);
        source.save(day1);
        source.save(day2);
        // The backup returns the folder it made and the count of referenced images it could not
        // find.
        const auto result = CatalogArchive::backup(source, backups);
        backup = result.url;
        EXPECT_EQ(result.missing, 1);
    }

    // Rewrites a shoot file of the backup and its digest in the index, as a deliberate (not damaged) edit.
    void rewriteShoot(const Uuid& id, const std::function<void(ShootSession&)>& edit) {
        // Writing the new digest into the index keeps the damage check from catching the edit, so
        // the cases that use this reach the identifier checks instead.
        const fs::path file = backup / (id.text() + ".json");
        ShootSession shoot = Json::decode<ShootSession>(text(file));
        edit(shoot);
        const std::string bytes = Json::encode(shoot);
        writeFile(file, bytes);
        auto index = CatalogArchive::readIndex(text(backup / "Catalog.json"));
        index.shoots[id] = sha256(bytes);
        writeFile(backup / "Catalog.json", CatalogArchive::writeIndex(index));
    }
};

}  // namespace

TEST_F(Archive, BackupFolderHoldsTheIndexTheShootsAndEachImageOnce) {
    // "Orvane Backup", then a UTC time written with hyphens in place of colons, then six uppercase
    // hex characters.
    EXPECT_TRUE(std::regex_match(backup.filename().string(),
                                 std::regex(R"(Orvane Backup \d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ [0-9A-F]{6})")));
    const std::string a = sha256("\xFF\xD8 image a");
    const std::string b = sha256("\xFF\xD8 image b");
    std::vector<std::string> expected = {"Catalog.json", day1.id.text() + ".json", day2.id.text() + ".json", a + ".jpg",
                                         b + ".jpg"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(backup), expected);
    EXPECT_EQ(entries(backups).size(), expected.size() + 1);  // no staging folder left beside it

    const auto index = CatalogArchive::readIndex(text(backup / "Catalog.json"));
    EXPECT_EQ(index.version, 1);
    EXPECT_EQ(index.shoots.at(day2.id), sha256(text(backup / (day2.id.text() + ".json"))));
    const auto stored = Json::decode<ShootSession>(text(backup / (day1.id.text() + ".json")));
    const VideoClip& clip = stored.clips[0];
    // Stored references become the bare digest with no extension. The filmstrip b, gone, copy-of-a
    // becomes b, a, since the missing image is dropped and the copy maps to a's digest. An
    // original thumbnail that was missing becomes empty.
    EXPECT_EQ(clip.thumbnailPath, a);
    EXPECT_EQ(clip.filmstripPaths, (std::vector<std::string>{b, a}));
    EXPECT_EQ(clip.originalThumbnail, std::nullopt);
    EXPECT_EQ(clip.originalFilmstrip, std::vector<std::string>{b});
}

TEST_F(Archive, RestoreBringsBackEditsAndImagesWithoutVerificationClaims) {
    ShootCatalog target(targetFile);
    // The return value is the number of shoots restored.
    EXPECT_EQ(CatalogArchive::restore(backup, target, thumbnails), 2);

    const auto restoreFolders = entries(thumbnails);
    ASSERT_EQ(restoreFolders.size(), 3u);  // the folder and its two images
    const fs::path imageFolder = thumbnails / restoreFolders[0];
    // Restored images go into a fresh folder whose name starts with "Restore-".
    EXPECT_EQ(imageFolder.filename().string().rfind("Restore-", 0), 0u);

    const auto restored = target.loadShoot(day1.id);
    ASSERT_TRUE(restored);
    const VideoClip& clip = restored->clips[0];
    EXPECT_EQ(clip.decision, CullDecision::bestTake);
    ASSERT_TRUE(clip.thumbnailPath);
    // Restored references are absolute paths into that folder rather than digests.
    EXPECT_EQ(fs::path(*clip.thumbnailPath).parent_path(), imageFolder);
    EXPECT_EQ(text(*clip.thumbnailPath), "\xFF\xD8 image a");
    EXPECT_EQ(text(clip.filmstripPaths[0]), "\xFF\xD8 image b");
    // Restore clears every verification claim, at shoot, clip and card level, because the media
    // were not checked again.
    EXPECT_FALSE(restored->safeToFormatVerified);
    EXPECT_FALSE(clip.primaryVerified);
    EXPECT_FALSE(clip.backupVerified);
    ASSERT_TRUE(restored->cardVerifications);
    EXPECT_FALSE(restored->cardVerifications->at(0).safe);
    EXPECT_EQ(restored->cardVerifications->at(0).reason, "Restored from a catalog backup. Verify the connected rolls.");

    // Apart from images and verification, the shoot is the one that was backed up.
    ShootSession expected = day1;
    expected.safeToFormatVerified = false;
    expected.cardVerifications = restored->cardVerifications;
    for (std::size_t i = 0; i < expected.clips.size(); ++i) {
        expected.clips[i].primaryVerified = expected.clips[i].backupVerified = false;
        expected.clips[i].thumbnailPath = restored->clips[i].thumbnailPath;
        expected.clips[i].filmstripPaths = restored->clips[i].filmstripPaths;
        expected.clips[i].originalThumbnail = restored->clips[i].originalThumbnail;
        expected.clips[i].originalFilmstrip = restored->clips[i].originalFilmstrip;
    }
    EXPECT_TRUE(*restored == expected);
    // The restored clip can be found through searchClips, so the restore also updates what search
    // reads.
    EXPECT_EQ(target.searchClips({.query = "hero"}).size(), 1u);

    // Restoring again replaces the shoots with themselves and brings a second image folder.
    EXPECT_EQ(CatalogArchive::restore(backup, target, thumbnails), 2);
    EXPECT_EQ(target.listShoots().size(), 2u);
    // The second restore makes another Restore- folder holding two images: 3 entries plus 3 gives
    // 6.
    EXPECT_EQ(entries(thumbnails).size(), 6u);
}

// Every bad backup fails with its message, and neither the catalog nor the thumbnails folder changes.
TEST_F(Archive, BadBackupIsRefusedAndLeavesTheTargetUntouched) {
    // The name the backup gives image a: its digest followed by ".jpg".
    const std::string imageA = sha256("\xFF\xD8 image a") + ".jpg";
    const std::string shoot1 = day1.id.text() + ".json";
    struct Case {
        std::string name;
        std::function<void()> spoil;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"changed byte in a shoot file",
         [&] {
             std::string bytes = text(backup / shoot1);
             // Changing the "D" of "Day 1" to lowercase leaves the JSON valid, but the file no
             // longer matches its digest in the index.
             bytes[bytes.find("Day 1")] = 'd';
             writeFile(backup / shoot1, bytes);
         },
         "Damaged shoot snapshot: " + day1.id.text()},
        {"changed byte in an image",
         [&] { writeFile(backup / imageA, std::string("\xFF\xD8 image A")); },
         "Damaged thumbnail: " + imageA},
        {"shoot file is a symbolic link",
         [&] {
             fs::rename(backup / shoot1, folder / "elsewhere.json");
             // The link leads to the same bytes, yet it is refused for being a link rather than
             // for its content.
             fs::create_symlink(folder / "elsewhere.json", backup / shoot1);
         },
         "Invalid backup file: " + shoot1},
        {"image is a symbolic link",
         [&] {
             fs::rename(backup / imageA, folder / "elsewhere.jpg");
             fs::create_symlink(folder / "elsewhere.jpg", backup / imageA);
         },
         "Invalid backup file: " + imageA},
        {"index is a folder",
         [&] {
             fs::remove(backup / "Catalog.json");
             fs::create_directory(backup / "Catalog.json");
         },
         "Invalid backup file: Catalog.json"},
        {"missing image", [&] { fs::remove(backup / imageA); }, "No such file or directory"},
        {"duplicate clip id across shoots",
         [&] { rewriteShoot(day2.id, [&](ShootSession& s) { s.clips[0].id = day1.clips[1].id; }); },
         "Duplicate or invalid identifiers in backup."},
        {"shoot file of another shoot",
         [&] { rewriteShoot(day2.id, [&](ShootSession& s) { s.id = Uuid::random(); }); },
         "Duplicate or invalid identifiers in backup."},
        {"image id one digit short",
         [&] { rewriteShoot(day2.id, [&](ShootSession& s) { s.clips[0].thumbnailPath = imageA.substr(0, 63); }); },
         "Invalid thumbnail identifier."},
        {"image id with a path in it",
         [&] { rewriteShoot(day2.id, [&](ShootSession& s) { s.clips[0].thumbnailPath = "../../" + imageA.substr(0, 58); }); },
         "Invalid thumbnail identifier."},
        {"unknown version",
         [&] { writeFile(backup / "Catalog.json", std::string(R"({"version":2,"shoots":[]})")); },
         "Unsupported catalog backup version."},
    };

    const fs::path pristine = folder / "pristine";
    // Every case starts from an untouched copy, so no spoilage carries over into the next case.
    fs::copy(backup, pristine);
    ShootCatalog target(targetFile);
    // The target already holds a shoot, so a restore that wrote anything before failing would
    // change the snapshot taken next.
    const ShootSession stored = catalogShoot("Already here", {catalogClip("Z.mov")});
    target.save(stored);
    // Made empty beforehand, so the check below can see any image a failed restore left behind.
    fs::create_directories(thumbnails);
    const auto before = catalogContents(targetFile);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(backup);
        fs::copy(pristine, backup);
        c.spoil();
        const Error error = thrownError([&] { CatalogArchive::restore(backup, target, thumbnails); });
        EXPECT_NE(error.message().find(c.message), std::string::npos) << error.message();
        EXPECT_EQ(catalogContents(targetFile), before);
        EXPECT_TRUE(entries(thumbnails).empty());
    }

    // A clip id that the target stores under another shoot: the transaction writes none of the shoots.
    fs::remove_all(backup);
    fs::copy(pristine, backup);
    // The target now stores day1's first clip under its own shoot. Restoring fails on day1, and
    // day2, which clashes with nothing, is not written either.
    ShootSession owner = stored;
    owner.clips.push_back(day1.clips[0]);
    target.save(owner);
    const auto withOwner = catalogContents(targetFile);
    EXPECT_EQ(thrownError([&] { CatalogArchive::restore(backup, target, thumbnails); }).message(),
              "A clip identifier belongs to a different shoot in this catalog.");
    EXPECT_EQ(catalogContents(targetFile), withOwner);
    EXPECT_TRUE(entries(thumbnails).empty());
}

// A catalog damaged while open is not backed up as if it were whole.
TEST(ArchiveDamaged, ACatalogDamagedSinceItOpenedIsNotBackedUp) {
    TempFolder folder;
    const fs::path file = folder / "Catalog.sqlite";
    ShootCatalog catalog(file);
    catalog.save(catalogShoot("Day 1", {catalogClip("A.mov"), catalogClip("B.mov")}));
    // Truncating the log moves every committed page into the main file, so the damage below hits
    // the data the catalog reads.
    RawDatabase(file).exec("PRAGMA wal_checkpoint(TRUNCATE)");
    damageTablePage(file, "clips");
    // Another writer's commit makes the open connection read the file afresh.
    RawDatabase(file).exec("PRAGMA user_version=2");
    fs::create_directory(folder / "backups");
    const Error error = thrownError([&] { CatalogArchive::backup(catalog, folder / "backups"); });
    // The error names the catalog file, and no partial backup folder is left behind.
    EXPECT_EQ(error.code(), ShootCatalog::damaged);
    EXPECT_NE(error.message().find(file.string()), std::string::npos);
    EXPECT_TRUE(fs::is_empty(folder / "backups"));
}

TEST(ArchiveEmpty, EmptyCatalogBacksUpToTheIndexAloneAndRestoresNothing) {
    TempFolder folder;
    ShootCatalog catalog(folder / "Catalog.sqlite");
    // Backing up into the temp folder itself is allowed; the backup gets a folder of its own
    // inside it.
    const auto result = CatalogArchive::backup(catalog, folder.path());
    EXPECT_EQ(result.missing, 0);
    EXPECT_EQ(entries(result.url), std::vector<std::string>{"Catalog.json"});
    // With no shoots the index is this exact text, with shoots written as an empty object.
    EXPECT_EQ(text(result.url / "Catalog.json"), R"({"version":1,"shoots":{}})");
    EXPECT_EQ(CatalogArchive::restore(result.url, catalog, folder / "Thumbnails"), 0);
    // Even with nothing restored, Thumbnails holds exactly one entry afterwards.
    EXPECT_EQ(entries(folder / "Thumbnails").size(), 1u);

    const fs::path gone = folder / "Orvane Backup unplugged";
    // A backup folder that does not exist fails with ENOENT and a sentence that names it.
    const Error notThere = thrownError([&] { CatalogArchive::restore(gone, catalog, folder / "Thumbnails"); });
    EXPECT_EQ(notThere.errnum(), ENOENT);
    EXPECT_EQ(notThere.message(),
              "The catalog backup folder “" + gone.string() + "” cannot be opened: No such file or directory.");
    // The failed restore adds nothing to Thumbnails.
    EXPECT_EQ(entries(folder / "Thumbnails").size(), 1u);

    const Error missing = thrownError([&] { CatalogArchive::backup(catalog, folder / "no such folder"); });
    EXPECT_EQ(missing.errnum(), ENOENT);
    EXPECT_EQ(missing.message(), "The folder chosen for the catalog backup “" + (folder / "no such folder").string() +
                                     "” cannot be opened: No such file or directory.");
    // The backup does not create a chosen folder that is missing.
    EXPECT_FALSE(fs::exists(folder / "no such folder"));
}

// A path that is not what a backup or a restore needs there is named, with what was expected.
TEST(ArchivePaths, WrongKindsOfPathAreNamedWithWhatWasExpected) {
    TempFolder folder;
    ShootCatalog catalog(folder / "Catalog.sqlite");
    const fs::path aFile = folder / "notes.txt";
    writeFile(aFile, std::string("notes"));
    const fs::path empty = folder / "Empty";
    fs::create_directory(empty);

    const Error intoFile = thrownError([&] { CatalogArchive::backup(catalog, aFile); });
    // A file given where a folder is expected fails with ENOTDIR, for backup and restore alike.
    EXPECT_EQ(intoFile.errnum(), ENOTDIR);
    EXPECT_EQ(intoFile.message(),
              "The folder chosen for the catalog backup “" + aFile.string() + "” is a file, not a folder. Choose a folder.");
    const Error fromFile = thrownError([&] { CatalogArchive::restore(aFile, catalog, folder / "Thumbnails"); });
    EXPECT_EQ(fromFile.errnum(), ENOTDIR);
    EXPECT_EQ(fromFile.message(),
              "The catalog backup folder “" + aFile.string() + "” is a file, not a folder. Choose a folder.");
    const Error fromEmpty = thrownError([&] { CatalogArchive::restore(empty, catalog, folder / "Thumbnails"); });
    // An existing folder with no index fails with ENOENT, and the message says what a backup
    // folder holds.
    EXPECT_EQ(fromEmpty.errnum(), ENOENT);
    EXPECT_EQ(fromEmpty.message(), "The catalog backup folder “" + empty.string() +
                                       "” holds no “Catalog.json”, which every catalog backup holds. Choose the folder "
                                       "of a catalog backup (“Orvane Backup …”).");
    EXPECT_TRUE(fs::is_empty(empty));
    // Thumbnails may be absent or empty, but must hold nothing after these failures.
    EXPECT_FALSE(fs::exists(folder / "Thumbnails") && !fs::is_empty(folder / "Thumbnails"));
}

TEST(ArchiveIndex, ReadsWhatItWritesAndRefusesAnythingElse) {
    // The digest "b" is not 64 characters long, yet it round-trips, so readIndex does not check
    // digest length.
    CatalogArchive::Index index{.version = 1, .shoots = {{Uuid::random(), std::string(64, 'a')}, {Uuid::random(), "b"}}};
    EXPECT_EQ(CatalogArchive::readIndex(CatalogArchive::writeIndex(index)), index);
    const std::string id = Uuid::random().text();
    // A lowercase copy of the same identifier: an index keyed by both spellings is refused.
    std::string lower = id;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Refused inputs: empty text, an array, an empty object, a version given as text, shoots
    // missing, shoots as an array, a key that is not an identifier, a digest that is a number, one
    // identifier spelt twice, and a fractional version.
    for (const std::string& bad : std::vector<std::string>{"", "[]", "{}", R"({"version":"1","shoots":{}})", R"({"version":1})",
                                  R"({"version":1,"shoots":[]})", R"({"version":1,"shoots":{"x":"y"}})",
                                  R"({"version":1,"shoots":{")" + id + R"(":5}})",
                                  R"({"version":1,"shoots":{")" + id + R"(":"a",")" + lower + R"(":"b"}})",
                                  R"({"version":1.5,"shoots":{}})"}) {
        EXPECT_THROW(CatalogArchive::readIndex(bad), Error) << bad;
    }
}
