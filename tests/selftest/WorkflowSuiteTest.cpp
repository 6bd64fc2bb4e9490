/*
 * Tests the workflow self-test suite. A card path that is a plain file makes the suite throw
 * before it reports, counts or creates anything. The undo checks, run on a shoot with a single
 * clip, return all four of their checks as failed rather than throwing.
 */
#include "catalog/ShootCatalog.h"
#include "platform/fs/FileContents.h"
#include "selftest/SelfTestSuites.h"
#include "selftest/WorkflowSuite.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvane::selftest {
namespace {
namespace fs = std::filesystem;
using orvane::testing::TempFolder;

TEST(WorkflowSuite, ACardThatIsAFileEndsTheSuiteBeforeAnyCheck) {
    TempFolder temp;
    const fs::path folder = temp / "WorkflowTests";
    fs::create_directories(folder);
    // A file sits where the suite expects a `Card` folder.
    FileSystem::writeAtomically(folder / "Card", "not a folder");
    std::ostringstream out;
    Reporter reporter(out);

    EXPECT_ANY_THROW(workflowSuite(reporter, folder));
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(reporter.passed() + reporter.failed(), 0);
    // The suite stops before it creates the `Primary` folder.
    EXPECT_FALSE(fs::exists(folder / "Primary"));
}

TEST(WorkflowSuite, UndoChecksOnAShootTooSmallForThemReportAllFourAsFailed) {
    TempFolder temp;
    ShootCatalog catalog(temp / "Catalog.sqlite");
    ShootSession shoot{.id = Uuid::random(), .name = "One clip", .clips = {VideoClip{.id = Uuid::random()}}};

    // Both index 0 and an index past the only clip must give the four failed results.
    for (const std::size_t index : {std::size_t{0}, std::size_t{5}}) {
        const auto results = workflow::checkUndo(catalog, nullptr, shoot, index);
        ASSERT_EQ(results.size(), 4U);
        EXPECT_EQ(results[0].first, "Promote-to-best-take undo restores the entire group");
        EXPECT_EQ(results[3].first, "A trim drag undoes and redoes as one edit");
        for (const auto& [sentence, ok] : results) EXPECT_FALSE(ok) << sentence;
    }
}

}  // namespace
}  // namespace orvane::selftest
