/*
 * Tests MediaRelinker::matches, which walks a folder and pairs each offloaded clip with the one
 * file whose size and recorded hashes agree with it, returning clip id to file URL. clipOf builds
 * clips whose hashes come from real bytes, CountingHasher wraps the real candidate hasher to
 * record every file it is handed and to fail chosen names, and pathOf turns the result map into
 * comparable strings. The cases cover the matching rules, which files are never read, clips
 * without hashes, unreadable candidates and folder errors, including when an error is dropped and
 * when it becomes the result.
 */
#include "ingest/MediaRelinker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "offload/FileHashes.h"
#include "platform/core/Error.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::randomBytes;
using testing::TempFolder;
using testing::writeFile;

// A clip as the offload recorded it, from the bytes its file had then.
VideoClip clipOf(const std::vector<std::uint8_t>& bytes, const std::string& relativePath, bool withSha = true,
                 bool withXx = true) {
    VideoClip clip;
    clip.id = Uuid::random();
    clip.relativeCardPath = relativePath;
    clip.fileName = fs::path(relativePath).filename().string();
    clip.fileSize = static_cast<std::int64_t>(bytes.size());
    // The bytes are written to a throwaway file and hashed there, so the clip holds exactly the
    // hashes a file with these bytes gives. The scratch folder goes away when the lambda returns.
    const FileHashes hashes = [&] {
        TempFolder scratch;
        writeFile(scratch / "f", bytes);
        return hashFileBypassingCache(scratch / "f", 4 * 1024 * 1024);
    }();
    // With both flags false the clip keeps only its name, path and size. The tests expect such a
    // clip never to be matched and never to cause a read.
    if (withXx) clip.xxHash64 = hashes.xxh64;
    if (withSha) clip.sha256 = hashes.sha256;
    return clip;
}

// The real hasher, counting what it is asked to read.
struct CountingHasher {
    std::vector<fs::path> read;
    std::set<std::string> unreadable;  // file names that fail as a locked file would
    // The lambda captures this, so the CountingHasher must outlive every matches call that uses
    // it. A path is recorded before the throw, so failed reads count as reads.
    MediaRelinker::FileHasher hasher() {
        return [this](const fs::path& file) {
            read.push_back(file);
            if (unreadable.contains(file.filename().string()))
                throw Error("Orvane.POSIX", 13, "Permission denied", file.string(), 13);
            return MediaRelinker::hashCandidate(file);
        };
    }
};

std::string pathOf(const std::map<Uuid, Url>& found, const Uuid& id) {
    const auto it = found.find(id);
    // A missing clip gives "", which compares equal to an empty expected path. A URL without a
    // path gives "?", which matches nothing expected.
    return it == found.end() ? "" : it->second.path().value_or("?");
}

TEST(MediaRelinker, MatchesByContentAcrossTheCasesOfAMovedShoot) {
    TempFolder folder;
    const auto moved = randomBytes(3000, 1);
    const auto impostorOriginal = randomBytes(2000, 2);
    const auto xxOnly = randomBytes(2500, 3);
    const auto shaMismatch = randomBytes(2600, 4);
    const auto narrowed = randomBytes(2700, 5);
    const auto twin = randomBytes(2800, 6);
    const auto absent = randomBytes(2900, 7);

    struct Case {
        std::string name;
        VideoClip clip;
        std::string expected;  // path below the folder; empty: no match
    };
    VideoClip shaMismatchClip = clipOf(shaMismatch, "A001/C5.MOV");
    // Only the SHA-256 is replaced, so the expected empty result shows that a matching xxHash64 is
    // not enough when a SHA-256 is also recorded and disagrees.
    shaMismatchClip.sha256 = std::string(64, 'a');  // its xxHash64 still matches the file
    std::vector<Case> cases = {
        {"moved and renamed", clipOf(moved, "A001/C1.MOV"), "RAID/Day1/renamed.mov"},
        {"equal size, other content", clipOf(impostorOriginal, "A001/C2.MOV"), ""},
        {"xxHash64 alone", clipOf(xxOnly, "A001/C3.MOV", false), "RAID/C3_copy.MXF"},
        {"xxHash64 matches but SHA-256 does not", shaMismatchClip, ""},
        {"path narrows two copies to one", clipOf(narrowed, "A001/C6.MOV"), "Roll/A001/C6.MOV"},
        {"two copies at the same card path", clipOf(twin, "A001/C7.MOV"), ""},
        {"no file of that hash", clipOf(absent, "A001/C8.MOV"), ""},
    };
    // This clip has the same bytes as the moved one but no hashes, so renamed.mov must still not
    // be reported for it.
    VideoClip noHash = clipOf(moved, "A001/C9.MOV", false, false);

    writeFile(folder / "RAID/Day1/renamed.mov", moved);
    // The same size (2000) as the clip's file but a different seed, so only the hash can reject
    // it.
    writeFile(folder / "RAID/A001/C2.MOV", randomBytes(2000, 99));  // right name and size, other bytes
    writeFile(folder / "RAID/C3_copy.MXF", xxOnly);
    writeFile(folder / "RAID/C5.MOV", shaMismatch);
    writeFile(folder / "Roll/A001/C6.MOV", narrowed);
    // Two files hold the same content. Only the Roll copy ends in the clip's card path
    // A001/C6.MOV, so it is the expected pick.
    writeFile(folder / "Other/C6_dup.MOV", narrowed);
    // Both copies end in A001/C7.MOV, so the path cannot choose between them, and the expected
    // result is no match.
    writeFile(folder / "Primary/A001/C7.MOV", twin);
    writeFile(folder / "Backup/A001/C7.MOV", twin);

    std::vector<VideoClip> clips;
    for (const Case& c : cases) clips.push_back(c.clip);
    clips.push_back(noHash);
    CountingHasher hasher;
    const std::map<Uuid, Url> found = MediaRelinker::matches(clips, folder.path(), hasher.hasher());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pathOf(found, c.clip.id), c.expected.empty() ? "" : (folder / c.expected).string());
    }
    EXPECT_FALSE(found.contains(noHash.id));
    // Every file of a clip's size was read exactly once.
    EXPECT_EQ(hasher.read.size(), 8u);
    // A set of the same paths also has eight entries, which shows that no file was hashed twice.
    EXPECT_EQ(std::set<fs::path>(hasher.read.begin(), hasher.read.end()).size(), 8u);
}

TEST(MediaRelinker, NeverReadsHiddenLinkedOtherTypeOrOtherSizeFiles) {
    TempFolder folder;
    const auto bytes = randomBytes(1500, 11);
    const VideoClip clip = clipOf(bytes, "A001/C1.MOV");
    writeFile(folder / ".hidden.mov", bytes);
    writeFile(folder / ".Trash/inside/C1.MOV", bytes);
    writeFile(folder / "sound.wav", bytes);
    writeFile(folder / "still.JPG", bytes);
    writeFile(folder / "noextension", bytes);
    writeFile(folder / "smaller.mov", randomBytes(1499, 12));
    writeFile(folder / "elsewhere/real.MOV", bytes);
    fs::create_directories(folder / "links");
    fs::create_symlink(folder / "elsewhere/real.MOV", folder / "links/link.mov");
    fs::create_directory_symlink(folder / "elsewhere", folder / "links/folder");

    CountingHasher hasher;
    const std::map<Uuid, Url> found = MediaRelinker::matches({clip}, folder.path(), hasher.hasher());
    // The symlinked file and the symlinked folder would both lead to real.MOV, yet that file is
    // read only once, through its own path.
    ASSERT_EQ(hasher.read.size(), 1u);
    EXPECT_EQ(hasher.read[0], folder / "elsewhere/real.MOV");
    EXPECT_EQ(pathOf(found, clip.id), (folder / "elsewhere/real.MOV").string());
}

TEST(MediaRelinker, WithoutHashedClipsReadsNothing) {
    TempFolder folder;
    const auto bytes = randomBytes(100, 21);
    writeFile(folder / "a.mov", bytes);
    CountingHasher hasher;
    EXPECT_TRUE(MediaRelinker::matches({}, folder.path(), hasher.hasher()).empty());
    // The same hasher serves both calls, so an empty list shows that neither the empty clip list
    // nor a clip without hashes read anything.
    EXPECT_TRUE(MediaRelinker::matches({clipOf(bytes, "a.mov", false, false)}, folder.path(), hasher.hasher()).empty());
    EXPECT_TRUE(hasher.read.empty());
}

TEST(MediaRelinker, AnUnreadableCandidateDoesNotHideTheOtherMatches) {
    TempFolder folder;
    const auto good = randomBytes(4000, 31);
    const auto locked = randomBytes(4000, 32);
    const VideoClip goodClip = clipOf(good, "A001/C1.MOV");
    const VideoClip lockedClip = clipOf(locked, "A001/C2.MOV");
    writeFile(folder / "C1.MOV", good);
    writeFile(folder / "C2.MOV", locked);

    CountingHasher hasher;
    hasher.unreadable = {"C2.MOV"};
    // Both files are 4000 bytes, so both are candidates for both clips. The throw on C2.MOV must
    // not stop C1.MOV from matching.
    const std::map<Uuid, Url> found = MediaRelinker::matches({goodClip, lockedClip}, folder.path(), hasher.hasher());
    EXPECT_EQ(pathOf(found, goodClip.id), (folder / "C1.MOV").string());
    EXPECT_FALSE(found.contains(lockedClip.id));

    // With nothing matched, the candidate's error is the answer.
    const Error error = testing::thrownError([&] { MediaRelinker::matches({lockedClip}, folder.path(), hasher.hasher()); });
    EXPECT_EQ(error.code(), 13);
    EXPECT_EQ(error.path(), (folder / "C2.MOV").string());
}

TEST(MediaRelinker, FolderErrors) {
    TempFolder folder;
    // No hasher is passed here, so the default one is used, and the missing folder is reported in
    // the offload domain.
    const Error missing = testing::thrownError([&] { MediaRelinker::matches({}, folder / "gone"); });
    EXPECT_EQ(missing.domain(), "Orvane.Offload");
    EXPECT_EQ(missing.code(), 8);
    EXPECT_EQ(missing.message(), "Cannot scan " + (folder / "gone").string() + ".");

    // A sub-folder that vanishes during the walk stands in for one that cannot be listed (the tests
    // run as root, so permission bits would not stop the walk). Beside a match its error is dropped;
    // with no match it is the answer.
    const auto bytes = randomBytes(700, 41);
    const VideoClip clip = clipOf(bytes, "A/C1.MOV");
    writeFile(folder / "a/C1.MOV", bytes);
    fs::create_directories(folder / "b/sub");
    writeFile(folder / "b/sub/x.mov", randomBytes(10, 42));
    // The first file hashed deletes folder b, so the walk later finds b/sub gone.
    const MediaRelinker::FileHasher removeB = [&](const fs::path& file) {
        fs::remove_all(folder / "b");
        return MediaRelinker::hashCandidate(file);
    };
    EXPECT_EQ(pathOf(MediaRelinker::matches({clip}, folder.path(), removeB), clip.id), (folder / "a/C1.MOV").string());

    // The first call left b deleted, so it is rebuilt, this time without x.mov.
    fs::create_directories(folder / "b/sub");
    VideoClip other = clip;
    // An all-'0' SHA-256 stops a/C1.MOV from matching, so the vanished-folder error is the only
    // outcome left.
    other.sha256 = std::string(64, '0');
    const Error walk = testing::thrownError([&] { MediaRelinker::matches({other}, folder.path(), removeB); });
    EXPECT_EQ(walk.errnum(), ENOENT);
}

}  // namespace
}  // namespace orvane
