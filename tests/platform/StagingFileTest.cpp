#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/core/Uuid.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/StagingFile.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using orvane::FileSystem::Existing;
using orvane::FileSystem::StagingFile;

namespace {

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

TEST(StagingFile, WhatIsNotCommittedGoesFileOrFolder) {
    orvane::testing::TempFolder temp;
    {
        StagingFile file(temp / "clip.mov", {.keepExtension = true});
        StagingFile folder(temp / "Roll", {.kind = StagingFile::Kind::folder});
        EXPECT_EQ(file.path().parent_path(), temp.path());
        EXPECT_TRUE(StagingFile::isStagingName(file.path().filename().string()));
        EXPECT_EQ(file.path().extension(), ".mov");
        orvane::FileSystem::writeNewFile(file.path(), "half");
        fs::create_directories(folder.path() / "inner");
        orvane::FileSystem::writeNewFile(folder.path() / "inner" / "a.json", "{}");
    }
    EXPECT_TRUE(entriesOf(temp.path()).empty());
}

TEST(StagingFile, CommitReplacesOrRefusesATakenName) {
    orvane::testing::TempFolder temp;
    orvane::FileSystem::writeNewFile(temp / "taken.json", "old");
    {
        StagingFile refused(temp / "taken.json");
        orvane::FileSystem::writeNewFile(refused.path(), "new");
        EXPECT_EQ(refused.commit(Existing::fail), EEXIST);
    }
    EXPECT_EQ(orvane::FileSystem::readContents(temp / "taken.json"), "old");
    EXPECT_EQ(entriesOf(temp.path()), std::vector<std::string>{"taken.json"});

    StagingFile replacing(temp / "taken.json");
    orvane::FileSystem::writeNewFile(replacing.path(), "new");
    EXPECT_EQ(replacing.flushContents(), 0);
    ASSERT_EQ(replacing.commit(), 0);
    EXPECT_EQ(replacing.flushFolder(), 0);
    EXPECT_EQ(orvane::FileSystem::readContents(temp / "taken.json"), "new");
    EXPECT_EQ(entriesOf(temp.path()), std::vector<std::string>{"taken.json"});
}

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
