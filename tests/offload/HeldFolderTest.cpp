// A destination folder held open and proven the recorded one: what its answers rest on when
// another folder takes its path, when its drive answers with I/O errors, and at links.
#include "offload/HeldFolder.h"
#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"
#include "support/SysCallSeam.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using OffloadEngine::HeldFolder;
using testing::TempFolder;

// The hook of the seam below: told each open of a path, with its flags, before the kernel's.
std::function<int(const char* path, int flags, mode_t mode)> openHook;

int hookedOpen(const char* path, int flags, mode_t mode) {
    return openHook ? openHook(path, flags, mode) : FileSystem::defaultSysCalls().open(path, flags, mode);
}

// The hook of the seam below: told each open of a name below a folder held, before the kernel's.
std::function<int(int folder, const char* name, int flags, mode_t mode)> openatHook;

int hookedOpenat(int folder, const char* name, int flags, mode_t mode) {
    return openatHook ? openatHook(folder, name, flags, mode) : FileSystem::defaultSysCalls().openat(folder, name, flags, mode);
}

// The path whose look-ups the seam below answers with an error (an input/output error unless said).
std::string silentPath;
int silentError = EIO;

int statFailingOnSilentPath(const char* path, struct stat* info) {
    if (path == silentPath) {
        errno = silentError;
        return -1;
    }
    return FileSystem::defaultSysCalls().stat(path, info);
}

// What the seam below saw, in order: each folder made and each folder flushed, by the path of
// the folder it went through.
std::vector<std::string> foldersMadeAndFlushed;

std::string pathOfOpenFolder(int fd) {
    std::error_code failure;
    const fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), failure);
    return failure ? "fd " + std::to_string(fd) : target.string();
}

int mkdiratSeen(int folder, const char* path, mode_t mode) {
    foldersMadeAndFlushed.push_back("made " + pathOfOpenFolder(folder) + "/" + path);
    return FileSystem::defaultSysCalls().mkdirat(folder, path, mode);
}

int fsyncSeen(int fd) {
    foldersMadeAndFlushed.push_back("flushed " + pathOfOpenFolder(fd));
    return FileSystem::defaultSysCalls().fsync(fd);
}

class HeldFolderTest : public ::testing::Test {
protected:
    TempFolder place;
    fs::path drive = place / "drive";
    std::string recorded;

    void SetUp() override {
        fs::create_directories(drive / "Day 1");
        recorded = OffloadJob::identity(drive);
    }
    void TearDown() override {
        openHook = nullptr;
        openatHook = nullptr;
        silentPath.clear();
        silentError = EIO;
    }
};

// Another folder at the path when the folder is opened, the recorded one back by the time its
// identity is read through the path: only the check that the path still leads to the folder held
// tells that the handle is the other one.
TEST_F(HeldFolderTest, AFolderMountedOverThePathWhileItIsOpenedIsNotHeld) {
    const fs::path aside = place / "drive (recorded)";
    const fs::path other = place / "look-alike";
    fs::create_directories(other / "Day 1");
    testing::ScopedSysCalls calls;
    calls->open = hookedOpen;
    bool swapped = false;
    openHook = [&](const char* path, int flags, mode_t mode) {
        if (swapped || path != drive.string() || (flags & O_PATH)) return FileSystem::defaultSysCalls().open(path, flags, mode);
        swapped = true;
        fs::rename(drive, aside);
        fs::rename(other, drive);
        const int fd = FileSystem::defaultSysCalls().open(path, flags, mode);
        fs::rename(drive, other);
        fs::rename(aside, drive);
        return fd;
    };
    HeldFolder::Held held = HeldFolder::hold(drive, recorded);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(held.departure, ENOENT);
    EXPECT_FALSE(held.folder.isOpen());

    // Undisturbed, the recorded folder is held.
    openHook = nullptr;
    held = HeldFolder::hold(drive, recorded);
    EXPECT_EQ(held.departure, 0);
    EXPECT_TRUE(held.folder.isOpen());
    EXPECT_EQ(held.folder.departure(), 0);
}

// A drive that answers with input/output errors is not called "not connected": its sentence says
// it stopped answering, wherever the error meets the check.
TEST_F(HeldFolderTest, ADriveAnsweringIOErrorsIsToldSo) {
    struct Case {
        const char* name;
        bool onlyTheProbe;  // the error met by the identity check, not by the hold's own open
    };
    const Case cases[] = {{"the hold's open", false}, {"the identity check", true}};
    const std::string stopped = OffloadErrors::driveReason(EIO);
    ASSERT_NE(stopped.find("input/output error"), std::string::npos);
    testing::ScopedSysCalls calls;
    calls->open = hookedOpen;
    calls->stat = statFailingOnSilentPath;
    {
        SCOPED_TRACE("the look at the path once the folder is open");
        const HeldFolder::Held held = HeldFolder::hold(drive, recorded);
        ASSERT_EQ(held.departure, 0);
        silentPath = drive.string();
        EXPECT_EQ(held.folder.departure(), EIO);
        EXPECT_FALSE(held.folder.stillAtPath());
        const HeldFolder::Held again = HeldFolder::hold(drive, recorded);
        EXPECT_EQ(again.departure, EIO);
        EXPECT_FALSE(again.folder.isOpen());
        silentPath.clear();
    }
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        openHook = [&](const char* path, int flags, mode_t mode) {
            if (path == drive.string() && (!row.onlyTheProbe || (flags & O_PATH))) {
                errno = EIO;
                return -1;
            }
            return FileSystem::defaultSysCalls().open(path, flags, mode);
        };
        const HeldFolder::Held held = HeldFolder::hold(drive, recorded);
        EXPECT_EQ(held.departure, EIO);
        EXPECT_FALSE(held.folder.isOpen());

        const OffloadJob::FolderCheck check = OffloadJob::checkFolder(drive, recorded);
        EXPECT_EQ(check.state, OffloadJob::FolderState::notAnswering);
        EXPECT_EQ(check.errnum, EIO);
        EXPECT_EQ(check.reason, stopped);
        EXPECT_EQ(check.reason.find("not connected"), std::string::npos);
    }
    // Nothing there at all, while the folder above is still on the recorded drive, is the folder
    // moved on it; another folder there, on that drive too, is the folder replaced on it.
    openHook = nullptr;
    const fs::path another = place / "another";
    fs::create_directories(another);
    fs::remove_all(drive);
    EXPECT_EQ(OffloadJob::checkFolder(drive, recorded).state, OffloadJob::FolderState::moved);
    EXPECT_EQ(HeldFolder::hold(drive, recorded).departure, ENOENT);
    fs::rename(another, drive);
    EXPECT_EQ(OffloadJob::checkFolder(drive, recorded).state, OffloadJob::FolderState::replaced);
    EXPECT_EQ(HeldFolder::hold(drive, recorded).departure, ENOENT);
}

TEST_F(HeldFolderTest, BelowNeverFollowsALinkAtItsLastStep) {
    fs::create_directories(place / "elsewhere");
    fs::create_directory_symlink(place / "elsewhere", drive / "Day 2");
    const HeldFolder::Held held = HeldFolder::hold(drive, recorded);
    ASSERT_EQ(held.departure, 0);

    const HeldFolder link = held.folder.below("Day 2");
    const int refusal = errno;
    EXPECT_FALSE(link.isOpen());
    // What openat answers for a link opened as a folder without following it.
    EXPECT_TRUE(refusal == ENOTDIR || refusal == ELOOP) << refusal;
    EXPECT_TRUE(held.folder.below("Day 1").isOpen());
}

// Only "no such name" is nothing there; any other failure is not taken for an absence.
TEST_F(HeldFolderTest, HoldsSaysNothingIsThereOnlyWhenTheNameIsAbsent) {
    testing::writeFile(drive / "Day 1/A001.MOV", std::string("clip"));
    fs::create_symlink(place / "gone", drive / "dangling");
    const HeldFolder::Held held = HeldFolder::hold(drive, recorded);
    ASSERT_EQ(held.departure, 0);

    EXPECT_TRUE(held.folder.holds("Day 1"));
    EXPECT_TRUE(held.folder.holds("Day 1/A001.MOV"));
    EXPECT_TRUE(held.folder.holds("dangling"));
    EXPECT_FALSE(held.folder.holds("Day 2"));

    struct Case {
        const char* name;
        fs::path relative;
        int errnum;
    };
    const Case failures[] = {
        {"a name too long to look up", std::string(NAME_MAX + 1, 'a'), ENAMETOOLONG},
        {"a file where a folder is on the way", "Day 1/A001.MOV/inside", ENOTDIR},
    };
    for (const auto& row : failures) {
        SCOPED_TRACE(row.name);
        const Error error = testing::thrownError([&] { (void)held.folder.holds(row.relative); });
        EXPECT_EQ(error.errnum(), row.errnum);
    }
}


// A drive whose mount is left without its FUSE driver or its device answers every opening with
// that error, while for a moment the kernel's cache may still answer look-ups of its folders: the
// hold, the check of the folder and a held folder's own question keep the error number for the
// drive's sentence, never judging it a drive not connected, nor the folder in place or moved.
TEST_F(HeldFolderTest, AMountLeftBehindIsToldSoWhateverTheCacheAnswers) {
    const HeldFolder::Held alive = HeldFolder::hold(drive, recorded);
    ASSERT_EQ(alive.departure, 0);
    EXPECT_EQ(alive.folder.leftBehind(), 0);
    EXPECT_EQ(HeldFolder::leftBehindAt(drive), 0);
    const std::string root = fs::canonical(drive).string();
    testing::ScopedSysCalls calls;
    calls->open = hookedOpen;
    calls->openat = hookedOpenat;
    calls->stat = statFailingOnSilentPath;
    for (const int errnum : {ENOTCONN, ENODEV, ENXIO}) {
        for (const bool cacheAnswers : {false, true}) {
            SCOPED_TRACE(std::string(strerrorname_np(errnum)) + (cacheAnswers ? ", look-ups answered from the cache" : ""));
            // Every opening on the drive fails; look-ups too, unless the cache answers them.
            openHook = [&](const char* path, int flags, mode_t mode) {
                if (std::string_view(path).starts_with(drive.string()) && (!cacheAnswers || !(flags & O_PATH))) {
                    errno = errnum;
                    return -1;
                }
                return FileSystem::defaultSysCalls().open(path, flags, mode);
            };
            openatHook = [&](int folder, const char* name, int flags, mode_t mode) {
                if (pathOfOpenFolder(folder).starts_with(root)) {
                    errno = errnum;
                    return -1;
                }
                return FileSystem::defaultSysCalls().openat(folder, name, flags, mode);
            };
            silentPath = cacheAnswers ? std::string() : drive.string();
            silentError = errnum;

            const HeldFolder::Held held = HeldFolder::hold(drive, recorded);
            EXPECT_EQ(held.departure, errnum);
            EXPECT_FALSE(held.folder.isOpen());
            const OffloadJob::FolderCheck check = OffloadJob::checkFolder(drive, recorded);
            EXPECT_EQ(check.state, OffloadJob::FolderState::leftBehind);
            EXPECT_EQ(check.errnum, errnum);
            EXPECT_EQ(check.reason, OffloadErrors::driveReason(errnum));
            EXPECT_EQ(OffloadJob::destinationOutOfPlace(drive, recorded), std::nullopt);
            EXPECT_EQ(HeldFolder::leftBehindAt(drive), errnum);
            // Held while it answered: it says so when asked, whatever the cache says of its path.
            EXPECT_EQ(alive.folder.leftBehind(), errnum);
            EXPECT_EQ(alive.folder.departure(), cacheAnswers ? 0 : errnum);
        }
    }
}

// The path whose folder the seam below shows on another file system, with the same file number.
std::string shownElsewhere;

int statOnAnotherDevice(const char* path, struct stat* info) {
    const int result = FileSystem::defaultSysCalls().stat(path, info);
    if (result == 0 && path == shownElsewhere) info->st_dev += 1;
    return result;
}

// Each folder made, below a held folder or below a root, is flushed into its parent before the
// next level is made in it: a crash never keeps a deeper level whose parent's name was lost.
TEST_F(HeldFolderTest, EachFolderMadeIsFlushedIntoItsParent) {
    const HeldFolder::Held held = HeldFolder::hold(drive, recorded);
    ASSERT_EQ(held.departure, 0);
    const std::string root = fs::canonical(drive).string();
    testing::ScopedSysCalls calls;
    calls->mkdirat = mkdiratSeen;
    calls->fsync = fsyncSeen;
    foldersMadeAndFlushed.clear();
    held.folder.makeFolders("Day 2/A001/CLIP");
    OffloadEngine::makeFoldersBelow(drive, "Day 1/A002/SUB");
    const std::vector<std::string> expected = {
        "made " + root + "/Day 2",         "flushed " + root,
        "made " + root + "/Day 2/A001",    "flushed " + root + "/Day 2",
        "made " + root + "/Day 2/A001/CLIP", "flushed " + root + "/Day 2/A001",
        "made " + root + "/Day 1/A002",    "flushed " + root + "/Day 1",
        "made " + root + "/Day 1/A002/SUB", "flushed " + root + "/Day 1/A002",
    };
    EXPECT_EQ(foldersMadeAndFlushed, expected);
    EXPECT_TRUE(fs::is_directory(drive / "Day 2/A001/CLIP"));
    EXPECT_TRUE(fs::is_directory(drive / "Day 1/A002/SUB"));
}

// Two file systems can number their folders alike: a folder at the path on another device is
// another folder, whatever its number, both when the folder is held and afterwards.
TEST_F(HeldFolderTest, AFolderOnAnotherFileSystemWithTheSameNumberIsNotTheOneHeld) {
    const HeldFolder::Held held = HeldFolder::hold(drive, recorded);
    ASSERT_EQ(held.departure, 0);
    ASSERT_TRUE(held.folder.stillAtPath());

    testing::ScopedSysCalls calls;
    calls->stat = statOnAnotherDevice;
    shownElsewhere = drive.string();
    EXPECT_FALSE(held.folder.stillAtPath());
    EXPECT_EQ(held.folder.departure(), ENOENT);
    const HeldFolder::Held again = HeldFolder::hold(drive, recorded);
    EXPECT_EQ(again.departure, ENOENT);
    EXPECT_FALSE(again.folder.isOpen());
    shownElsewhere.clear();
}

}  // namespace
}  // namespace orvane
