/*
 * Tests the self-test root. createRoot makes a fresh folder under TMPDIR, named
 * Orvane-SelfTest-<upper-case UUID>, with mode 0700. confineUserFolders points the XDG variables
 * inside root/.xdg, so the support and thumbnail folders land in the root. The suite environment
 * declines prompts and offers no speech locales. removeRoot deletes the tree without following
 * links and ignores a root that is already gone.
 */
#include "catalog/ShootCatalog.h"
#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/core/Uuid.h"
#include "platform/fs/FileContents.h"
#include "selftest/OrvaneSelfTest.h"
#include "selftest/SelfTestEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace orvane::selftest {
namespace {
namespace fs = std::filesystem;
using orvane::testing::TempFolder;

// Compares lexical prefixes with a trailing slash, so a sibling such as "root2" does not count as
// inside; links are not resolved.
bool inside(const fs::path& path, const fs::path& folder) {
    const std::string p = path.lexically_normal().string(), f = folder.lexically_normal().string() + "/";
    return p.rfind(f, 0) == 0;
}

// Each test runs in its own process (one per test under CTest), so changing the environment
// before any thread starts is safe here.
TEST(SelfTestRoot, IsAPrivateFreshFolderThatHoldsEveryUserFolderOfTheRun) {
    TempFolder temp;
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    // The root is created directly in the TMPDIR set above.
    const fs::path root = createRoot();
    EXPECT_EQ(root.parent_path(), temp.path());
    const std::string name = root.filename().string();
    ASSERT_EQ(name.rfind("Orvane-SelfTest-", 0), 0u) << name;
    // 16 is the length of "Orvane-SelfTest-"; the rest must parse as a UUID.
    const auto id = Uuid::parse(name.substr(16));
    ASSERT_TRUE(id) << name;
    EXPECT_EQ(id->text(), name.substr(16));  // upper case
    struct stat info{};
    ASSERT_EQ(::stat(root.c_str(), &info), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    confineUserFolders(root);
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
        EXPECT_TRUE(inside(std::getenv(variable), root / ".xdg")) << variable;
    ShootCatalog catalog(root / "Catalog.sqlite");
    ManualUiDispatcher ui;
    SuiteEnvironment suite;
    const app::Environment environment = suite.environment(catalog, ui);
    EXPECT_TRUE(inside(environment.supportFolder, root));
    EXPECT_TRUE(inside(ShootCatalog::thumbnailsDirectory(), root));
    // Prompts are declined, so nothing such as erasing a card is ever confirmed.
    EXPECT_FALSE(environment.prompter->confirm("Erase card?", "", "Erase"));
    EXPECT_TRUE(environment.speech->onDeviceLocales().empty());

    removeRoot(root);
    EXPECT_FALSE(fs::exists(root));
    removeRoot(root);  // already gone: nothing to report
}

TEST(SelfTestRoot, RemovalNeverFollowsALinkOutOfTheRoot) {
    TempFolder temp;
    fs::create_directories(temp / "outside");
    FileSystem::writeAtomically(temp / "outside" / "keep.txt", "user data");
    fs::create_directories(temp / "root");
    // A link inside the root points at data outside it.
    fs::create_directory_symlink(temp / "outside", temp / "root" / "link");
    removeRoot(temp / "root");
    EXPECT_FALSE(fs::exists(temp / "root"));
    // The link's target keeps its contents after the root is removed.
    EXPECT_EQ(FileSystem::readContents(temp / "outside" / "keep.txt"), "user data");
}

}  // namespace
}  // namespace orvane::selftest
