/*
 * Tests the demo-shoot and trim check groups by feeding them a real offloaded roll, an empty or
 * one-clip shoot, and no sample times. The Reporter's printed lines are then compared. Every check
 * still prints its line when its inputs are missing, so the count stays at 15. The corruption
 * check alters the primary copy but leaves the card untouched.
 */
#include "model/ShootSession.h"
#include "model/ShotBin.h"
#include "offload/CardOffload.h"
#include "platform/core/Url.h"
#include "platform/fs/FileContents.h"
#include "selftest/SelfTestGroups.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace orvane::selftest {
namespace {
namespace fs = std::filesystem;
using orvane::testing::TempFolder;

// Splits on newlines and drops them, so a final newline adds no empty entry.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A one-file roll with its ASC MHL history, as an offload leaves it.
fs::path offloadedRoll(const TempFolder& temp) {
    // Offloads a one-file card with ASC MHL and read-back verification, returning the primary root
    // that holds the copy and its manifests.
    fs::create_directories(temp / "card");
    FileSystem::writeAtomically(temp / "card" / "clip.mov", "take one");
    return OffloadEngine::offloadCard({.cardRoot = temp / "card",
                                       .cardName = "CARD",
                                       .shootName = "Shoot",
                                       .primaryDestination = temp / "primary",
                                       .settings = {.writeASCMHL = true, .verifyReadBack = true}})
        .primaryRoot;
}

TEST(DemoShootChecks, AShootWithoutClipsFailsEveryCheckWithItsDetailAndNeverShrinksTheCount) {
    TempFolder temp;
    const fs::path roll = offloadedRoll(temp);
    std::ostringstream out;
    Reporter reporter(out);
    // An empty session has no clips, so each check runs with nothing to inspect.
    demoShootChecks(reporter, ShootSession{}, roll);

    // The em dash that separates a check's name from its failure detail.
    const std::string dash = " \u2014 ";
    // The order is fixed. The xxHash64 check passes with zero clips because no clip fails it,
    // while the count-based checks print what they got.
    EXPECT_EQ(linesOf(out.str()),
              (std::vector<std::string>{
                  "[FAIL] Offloaded & analyzed all 12 cinema clips" + dash + "got 0",
                  "[PASS] Every clip verified with xxHash64 on both SSDs",
                  "[FAIL] ASC MHL manifests & chains written on both SSDs" + dash + "got 0",
                  "[FAIL] ASC MHL chain & xxHash64 verification clean",
                  "[FAIL] ASC MHL catches 1-byte file corruption" + dash + "no primary copy to corrupt",
                  "[FAIL] Auto-flagged Out of Focus clip",
                  "[FAIL] Auto-flagged Blown Exposure clip",
                  "[FAIL] Auto-flagged Pocket / Floor Shot",
                  "[FAIL] Auto-flagged Clipped Audio clip",
                  "[FAIL] Auto-sorted Drone clip into Drone bin" + dash + "got nil",
                  "[FAIL] Auto-sorted Golden Hour clip into Golden Hour bin" + dash + "got nil",
                  "[FAIL] Best-Take Ranker grouped the 6 interview retakes" + dash + "groups=0 count=0",
                  "[FAIL] False-start comparison fixtures available",
                  "[FAIL] Take #4 ('Ooh, that one was great!') crowned Track 1 Hero" + dash + "hero=nil track=-1",
                  "[FAIL] Hero Clean In/Out trimmed pre-roll dark & post-take crew comment",
              }));
    // Every check reports even when it has nothing to work with, so failures never hide checks
    // from the total.
    EXPECT_EQ(reporter.passed() + reporter.failed(), 15);
}

TEST(DemoShootChecks, OneInvertedByteInTheFirstPrimaryCopyIsCaught) {
    TempFolder temp;
    const fs::path roll = offloadedRoll(temp);
    // The single clip points at the offloaded copy. Its name is that of an aerial clip, but it is
    // binned as B-Roll, so the drone-sort check fails with "got B-Roll".
    VideoClip clip;
    clip.fileName = "DJI_0010_AERIAL.MOV";
    clip.primaryCopyURL = Url::fileURL((roll / "clip.mov").string());
    clip.bin = ShotBin::bRoll;
    ShootSession shoot;
    shoot.clips = {clip};
    std::ostringstream out;
    Reporter reporter(out);
    demoShootChecks(reporter, shoot, roll);

    const auto lines = linesOf(out.str());
    ASSERT_EQ(lines.size(), 15u) << out.str();
    EXPECT_EQ(lines[4], "[PASS] ASC MHL catches 1-byte file corruption");
    EXPECT_EQ(lines[9], "[FAIL] Auto-sorted Drone clip into Drone bin \u2014 got B-Roll");
    std::string expected = "take one";
    // The corruption check inverts every bit of the first byte of the primary copy, in place.
    expected[0] = static_cast<char>(~expected[0]);
    EXPECT_EQ(FileSystem::readContents(roll / "clip.mov"), expected);
    // The card's source file keeps its original bytes.
    EXPECT_EQ(FileSystem::readContents(temp / "card" / "clip.mov"), "take one");
}

TEST(TrimChecks, NoSampleTimesFailTheTailChecksInsteadOfReadingPastTheList) {
    std::ostringstream out;
    Reporter reporter(out);
    // With an empty sample list, the tail checks fail instead of indexing past the end; four lines
    // are printed.
    trimChecks(reporter, {});
    const auto lines = linesOf(out.str());
    ASSERT_EQ(lines.size(), 4u) << out.str();
    EXPECT_EQ(lines[0], "[FAIL] Sampling reaches the tail of a one-minute clip");
    EXPECT_EQ(lines[3], "[FAIL] Observed bad tail still trims");
}

}  // namespace
}  // namespace orvane::selftest
