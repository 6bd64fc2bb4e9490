/*
 * Tests StagingFile, a temporary name beside a target: content is written at path(), and the name
 * is removed on destruction unless commit moved it onto the target. The tests cover removal of
 * files and whole folders, long target names, commit that replaces or refuses a taken name, commit
 * when rename without replace and hard links are swapped out through ScopedSysCalls, and which
 * names isStagingName accepts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/core/Uuid.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/StagingFile.h"
#include "support/SysCallSeam.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using orvane::FileSystem::Existing;
using orvane::FileSystem::StagingFile;

namespace {

// Sorted, so listings compare equal regardless of directory order.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

// What is not committed goes, whatever it is; a target's name of 250 bytes is staged under a
// shorter one, which the drive holds.
TEST(StagingFile, WhatIsNotCommittedGoesFileOrFolder) {
    orvane::testing::TempFolder temp;
    {
        StagingFile file(temp / "clip.mov", {.keepExtension = true});
        StagingFile folder(temp / "Roll", {.kind = StagingFile::Kind::folder});
        // 246 letters plus ".mhl" make a 250-byte target name; its staging name must be shorter.
        StagingFile longName(temp / (std::string(246, 'L') + ".mhl"));
        EXPECT_EQ(file.path().parent_path(), temp.path());
        EXPECT_TRUE(StagingFile::isStagingName(file.path().filename().string()));
        EXPECT_EQ(file.path().extension(), ".mov");
        EXPECT_TRUE(StagingFile::isStagingName(longName.path().filename().string()));
        EXPECT_LT(longName.path().filename().string().size(), 250u);
        orvane::FileSystem::writeNewFile(longName.path(), "half");
        orvane::FileSystem::writeNewFile(file.path(), "half");
        fs::create_directories(folder.path() / "inner");
        orvane::FileSystem::writeNewFile(folder.path() / "inner" / "a.json", "{}");
    }
    // All three staging names are gone at scope end, including the folder with a nested file.
    EXPECT_TRUE(entriesOf(temp.path()).empty());
}

TEST(StagingFile, CommitReplacesOrRefusesATakenName) {
    orvane::testing::TempFolder temp;
    orvane::FileSystem::writeNewFile(temp / "taken.json", "old");
    {
        StagingFile refused(temp / "taken.json");
        orvane::FileSystem::writeNewFile(refused.path(), "new");
        // A refused commit returns the errno value instead of throwing; the staged "new" is then
        // removed on destruction.
        EXPECT_EQ(refused.commit(Existing::fail), EEXIST);
    }
    EXPECT_EQ(orvane::FileSystem::readContents(temp / "taken.json"), "old");
    EXPECT_EQ(entriesOf(temp.path()), std::vector<std::string>{"taken.json"});

    StagingFile replacing(temp / "taken.json");
    orvane::FileSystem::writeNewFile(replacing.path(), "new");
    // The flush calls and commit return 0 on success; the default commit replaces "taken.json".
    EXPECT_EQ(replacing.flushContents(), 0);
    ASSERT_EQ(replacing.commit(), 0);
    EXPECT_EQ(replacing.flushFolder(), 0);
    EXPECT_EQ(orvane::FileSystem::readContents(temp / "taken.json"), "new");
    EXPECT_EQ(entriesOf(temp.path()), std::vector<std::string>{"taken.json"});
}

namespace {

// Global because refusingLink must be a plain function, with no captures, to fit the seam.
int refusedLink = 0;  // what link(2) answers on the file system a case stands on

// Fails every rename without replace with EINVAL.
int noNoReplaceRename(const char*, const char*) {
    errno = EINVAL;
    return -1;
}

int refusingLink(const char*, const char*) {
    errno = refusedLink;
    return -1;
}

}  // namespace

// exFAT through FUSE has neither a no-replace rename nor hard links: a commit that must not replace
// still lands where the name is free and is refused where anything at all has it.
TEST(StagingFile, CommitWithoutNoReplaceRenameOrHardLinksNeverReplaces) {
    // `link` is the errno that link(2) gives (0 leaves it working) and `result` is what
    // commit(Existing::fail) must return. EPERM, EOPNOTSUPP, ENOSYS and EMLINK all mean no hard
    // link can be made, and commit must still land on a free name; EACCES must be returned as is.
    enum class There { nothing, file, danglingLink, emptyFolder };
    struct Case {
        const char* name;
        int link;  // 0: hard links work
        StagingFile::Kind kind;
        There there;
        int result;
    };
    constexpr auto file = StagingFile::Kind::file;
    constexpr auto folder = StagingFile::Kind::folder;
    const std::vector<Case> cases = {
        {"hard links, free", 0, file, There::nothing, 0},
        {"hard links, taken", 0, file, There::file, EEXIST},
        {"none (EPERM), free", EPERM, file, There::nothing, 0},
        {"none (EOPNOTSUPP), free", EOPNOTSUPP, file, There::nothing, 0},
        {"none (ENOSYS), free", ENOSYS, file, There::nothing, 0},
        {"one link a file (EMLINK), free", EMLINK, file, There::nothing, 0},
        {"none, taken by a file", EPERM, file, There::file, EEXIST},
        {"none, taken by a link to nothing", EPERM, file, There::danglingLink, EEXIST},
        {"a folder, free", 0, folder, There::nothing, 0},
        {"none, a folder onto an empty folder", EPERM, folder, There::emptyFolder, EEXIST},
        {"a real refusal of the link", EACCES, file, There::nothing, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvane::testing::TempFolder temp;
        const fs::path target = temp / "target";
        switch (c.there) {
            case There::nothing: break;
            case There::file: orvane::FileSystem::writeNewFile(target, "old"); break;
            case There::danglingLink: fs::create_symlink("nowhere", target); break;
            case There::emptyFolder: fs::create_directory(target); break;
        }
        {
            StagingFile staging(target, {.kind = c.kind});
            if (c.kind == folder) fs::create_directory(staging.path());
            orvane::FileSystem::writeNewFile(c.kind == file ? staging.path() : staging.path() / "new", "new");
            // The seams go in after the staged content is written, so only commit sees them, and
            // since `calls` is declared after `staging` they are restored before staging's
            // destructor runs.
            orvane::testing::ScopedSysCalls calls;
            calls->renameNoReplace = noNoReplaceRename;
            refusedLink = c.link;
            if (c.link != 0) calls->link = refusingLink;
            EXPECT_EQ(staging.commit(Existing::fail), c.result);
        }
        const bool landed = c.result == 0;
        // A refused commit on a free name leaves the folder empty; in every other case exactly
        // "target" remains.
        EXPECT_EQ(entriesOf(temp.path()), landed || c.there != There::nothing ? std::vector<std::string>{"target"}
                                                                                 : std::vector<std::string>{});
        if (landed) {
            const fs::path copy = c.kind == file ? target : target / "new";
            // Reports "nothing" instead of reading a copy that is missing.
            EXPECT_EQ(fs::exists(copy) ? orvane::FileSystem::readContents(copy) : "nothing", "new");
        } else if (c.there == There::file) {
            EXPECT_EQ(orvane::FileSystem::readContents(target), "old");
        } else if (c.there == There::danglingLink) {
            EXPECT_EQ(fs::is_symlink(target) ? fs::read_symlink(target) : "not a link", "nowhere");
        } else if (c.there == There::emptyFolder) {
            EXPECT_TRUE(fs::is_empty(target));
        }
    }
}

// Accepted names start with a dot and hold the target name, the id and ".tmp", with the extension
// repeated when kept, or just the id. Refused are names without the dot, without an id, with a
// malformed id, with other trailing parts, with another suffix, or with a hyphen before the id.
TEST(StagingFile, KnowsItsOwnNamesOnly) {
    const std::string id = orvane::Uuid::random().text();
    for (const std::string& name :
         std::vector<std::string>{".job.json." + id + ".tmp", ".clip.mp4." + id + ".tmp.mp4", "." + id + ".tmp"})
        EXPECT_TRUE(StagingFile::isStagingName(name)) << name;
    for (const std::string& name :
         std::vector<std::string>{"job.json", "job.json." + id + ".tmp", ".job.tmp",
                                  ".job.0A1B2C3D-4E5F-4789-8ABC-DEF01234567Z.tmp", ".a." + id + ".tmp.b.c",
                                  ".a." + id + ".partial", ".a-" + id + ".tmp"})
        EXPECT_FALSE(StagingFile::isStagingName(name)) << name;
}
