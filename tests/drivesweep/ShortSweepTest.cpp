// One short part of the drive sweep, on real ext4 drives on loop devices: the roll repair of a
// sealed card's roll that lost a file, an empty folder its history lists, and another file's
// bytes, with the primary swapped for a look-alike before each of the repair's calls in turn.
// Needs root, loop devices, mkfs.ext4, losetup and mount; skipped, with the reason, without them.
#include "drivesweep/LoopDrives.h"
#include "drivesweep/RollChecks.h"
#include "drivesweep/Sweep.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvane::drivesweep {
namespace {

namespace fs = std::filesystem;

// Why the sweep cannot run here; nothing when it can.
std::optional<std::string> whyNotHere() {
    if (::geteuid() != 0) return "it mounts drives, and runs as root only";
    if (!fs::exists("/dev/loop-control")) return "there are no loop devices (/dev/loop-control)";
    for (const char* tool : {"mkfs.ext4", "losetup", "mount", "umount"})
        if (shell(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0)
            return std::string(tool) + " is not installed";
    // Loop devices that cannot be attached or mounted (a container without the right) end here.
    try {
        LoopDrives probe;
    } catch (const std::exception& e) {
        return std::string("its drives cannot be made: ") + e.what();
    }
    return std::nullopt;
}

TEST(ShortSweep, ARepairOfASealedCardsRollWithAnEmptyFolderGoneGivesALookAlikeNothing) {
    if (const auto why = whyNotHere()) GTEST_SKIP() << "The drive sweep cannot run here: " << *why;
    std::optional<fs::path> reference;
    if (fs::exists(defaultReferenceTool())) reference = defaultReferenceTool();
    const auto results = runParts({{.scenario = Scenario::repair, .mode = Mode::swap, .backupDrive = false}}, reference,
                                  false);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results.front().clean) << results.front().line;
    // The folder the roll lost is made again, and the drive is taken away before that call too.
    const auto& struck = results.front().struckCalls;
    std::string told;
    for (const auto& call : struck) told += "\n  " + call;
    EXPECT_TRUE(std::any_of(struck.begin(), struck.end(),
                            [](const std::string& call) { return call.starts_with("mkdir") && call.ends_with("SUB"); }))
        << "struck before:" << told;
    std::printf("%s\n", results.front().line.c_str());
}

}  // namespace
}  // namespace orvane::drivesweep
