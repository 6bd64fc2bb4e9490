// Rough-cut project files: the folder they appear in, what editors find in them, and the offsets
// of connected clips.

#include <gtest/gtest.h>

#include <unistd.h>

#include "export/ExportFixtures.h"
#include "export/RoughCutExporter.h"
#include "platform/core/Error.h"
#include "platform/xml/XmlDocument.h"
#include "support/ProjectChecks.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// Sorted because directory_iterator gives no order, which keeps size and element checks
// repeatable.
std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Each row sets a target and a frame rate and lists the files expected, in the order write returns
// them. Final Cut alone is run at 12.5 fps, a rate the Premiere writer refuses in the next test.
TEST(RoughCut, WritesEachTargetsFilesIntoANewFolderAndNothingElse) {
    struct Row {
        NLETarget target;
        double fps;
        std::vector<std::string> files;
    };
    const Row rows[] = {
        {NLETarget::davinciResolve, 23.976, {"Rough Cut.fcpxml", "Rough Cut.xml"}},
        {NLETarget::finalCutPro, 12.5, {"Rough Cut.fcpxml"}},
        {NLETarget::premierePro, 23.976, {"Rough Cut.xml"}},
        {NLETarget::all, 25, {"Rough Cut.fcpxml", "Rough Cut.xml"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.target)));
        TempFolder root;
        NLEExportOptions options;
        options.sequenceFPS = row.fps;
        const auto urls = RoughCutExporter::write(smallRoughPlan(), "Day", options, row.target, root.path());
        const auto made = entries(root.path());
        // Exactly one new entry appears in the chosen folder: the folder holding the project
        // files.
        ASSERT_EQ(made.size(), 1u);
        const std::string folder = made[0].filename().string();
        // The folder name is "Rough Cut " followed by eight more characters, 18 in all.
        EXPECT_TRUE(folder.starts_with("Rough Cut ") && folder.size() == 18) << folder;
        std::vector<std::string> written;
        for (const auto& url : urls) {
            // Every returned file sits directly inside that one new folder.
            EXPECT_EQ(std::filesystem::path(*url.path()).parent_path(), made[0]);
            written.push_back(std::filesystem::path(*url.path()).filename().string());
        }
        EXPECT_EQ(written, row.files);
        // The new folder holds the listed files and nothing more.
        EXPECT_EQ(entries(made[0]).size(), row.files.size());
    }
}

// Every refusal and failure below shares one root, which must still be empty at the end.
TEST(RoughCut, RefusalsAndFailuresLeaveTheChosenFolderAsItWas) {
    TempFolder root;
    RoughPlan noDialogue = smallRoughPlan();
    // Removing every lane-1 edit leaves a plan that is refused as an invalid format.
    std::erase_if(noDialogue.edits, [](const RoughEdit& e) { return e.lane == 1; });
    NLEExportOptions wide;
    // A width of 65537 is refused with the same message.
    wide.sequenceWidth = 65537;
    NLEExportOptions odd;
    // 12.5 fps is neither whole nor NTSC, so only the Premiere target refuses it.
    odd.sequenceFPS = 12.5;
    const auto expectRefusal = [&](const RoughPlan& plan, const NLEExportOptions& options, NLETarget target,
                                   const std::string& message) {
        try {
            RoughCutExporter::write(plan, "x", options, target, root.path());
            ADD_FAILURE() << "written";
        } catch (const Error& error) {
            // Each refusal carries the same domain and code; only the message tells them apart.
            EXPECT_EQ(error.domain(), "Orvane.Offload");
            EXPECT_EQ(error.code(), 8);
            EXPECT_EQ(error.message(), message);
        }
    };
    expectRefusal(noDialogue, NLEExportOptions{}, NLETarget::all, "Invalid rough-cut sequence format.");
    expectRefusal(smallRoughPlan(), wide, NLETarget::all, "Invalid rough-cut sequence format.");
    expectRefusal(smallRoughPlan(), odd, NLETarget::premierePro, "Premiere XML needs a whole-number or NTSC sequence rate.");
    // Refusals happen before anything is created in the chosen folder.
    EXPECT_TRUE(entries(root.path()).empty());

    // A missing parent is not created; a file that cannot be written removes the staging folder.
    EXPECT_THROW(RoughCutExporter::write(smallRoughPlan(), "x", NLEExportOptions{}, NLETarget::all, root / "missing"),
                 Error);
    // Root ignores permission bits, so the unwritable-folder case would not fail under root and is
    // run only for other users.
    if (::geteuid() != 0) {
        // With read and execute only, nothing can be created inside root, so the write must throw.
        std::filesystem::permissions(root.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_THROW(RoughCutExporter::write(smallRoughPlan(), "x", NLEExportOptions{}, NLETarget::all, root.path()),
                     Error);
        // Write permission is restored so the temporary folder can be removed afterwards.
        std::filesystem::permissions(root.path(), std::filesystem::perms::owner_all);
    }
    EXPECT_TRUE(entries(root.path()).empty());
}

TEST(RoughCut, EditorsFindThreeLayersAndEveryDialogueChannel) {
    TempFolder root;
    RoughPlan plan = smallRoughPlan();
    const auto urls = RoughCutExporter::write(plan, "Day", NLEExportOptions{}, NLETarget::all, root.path());
    // The earlier test shows the FCPXML file is returned before the Premiere file, hence indices 0
    // and 1.
    const auto fcp = XmlDocument::parse(readText(*urls[0].path()));
    const auto xml = XmlDocument::parse(readText(*urls[1].path()));
    // Both connected lanes must carry clips with only their video enabled.
    EXPECT_FALSE(fcp.select("//spine/asset-clip/asset-clip[@lane='1' and @srcEnable='video']").empty());
    EXPECT_FALSE(fcp.select("//spine/asset-clip/asset-clip[@lane='2' and @srcEnable='video']").empty());
    // The B-roll in the gap between dialogue chunks has no parent in FCPXML; xmeml keeps it.
    EXPECT_TRUE(fcp.select("//asset-clip[contains(@name,'B002_C003')]").empty());
    // The third video track holds both B-roll items in timeline order, including the one FCPXML
    // drops.
    EXPECT_EQ(xml.select("//sequence/media/video/track[3]/clipitem/name"),
              (std::vector<std::string>{"B-roll \xC2\xB7 Rock & 'Roll'.mov", "B-roll \xC2\xB7 B002_C003.mp4"}));
    EXPECT_EQ(xml.select("//sequence/media/video/track").size(), 3u);
    // Dialogue clips of two, one and two channels.
    EXPECT_EQ(xml.select("//sequence/media/audio/track/clipitem").size(), 5u);
    EXPECT_EQ(xml.select("//filter/effect/parameter[value='118']").size(), 1u);
    // A clip used three times is described once in each document.
    EXPECT_EQ(fcp.select("//asset[@name='A001_C001.mov']").size(), 1u);
    EXPECT_EQ(xml.select("//file[pathurl and contains(name,'A001_C001')]").size(), 1u);
    // The DTD check runs only when a DTD is available; unlike expectValidFCPXML, its absence does
    // not skip the test.
    const std::string dtd = fcpxmlDTD();
    if (!dtd.empty()) {
        EXPECT_EQ(xmllintDTDStatus(*urls[0].path(), dtd), 0);
    }
}

// A count of 300 channels gives 128 audio tracks. The second edit's video item then links to 129
// items, itself plus 128 audio items.
TEST(RoughCut, ChannelsAndLinksOfDialogueEdits) {
    RoughPlan plan = smallRoughPlan();
    plan.edits[1].clip.audio.channels = 300;
    // The fourth edit without an audio track gets no link block and no audio items.
    plan.edits[3].clip.audio.hasAudioTrack = false;
    const auto xml = XmlDocument::parse(RoughCutExporter::premiere(plan, "x", NLEExportOptions{}));
    EXPECT_EQ(xml.select("//clipitem[@id='v2']/link").size(), 129u);
    EXPECT_EQ(xml.select("//sequence/media/audio/track").size(), 128u);
    EXPECT_TRUE(xml.select("//clipitem[@id='v4']/link").empty());
    EXPECT_TRUE(xml.select("//clipitem[starts-with(@id,'a4-')]").empty());

    RoughPlan silent = smallRoughPlan();
    // With no edit carrying audio, the audio section is written as an empty element.
    for (auto& e : silent.edits) e.clip.audio.hasAudioTrack = false;
    EXPECT_NE(RoughCutExporter::premiere(silent, "x", NLEExportOptions{}).find("<audio/>"), std::string::npos);
}

// At 25 fps, timecode 01:00:00:00 is 3600 s. Adding source 2 gives 3602 s, which over a timescale
// of 2500 is 9005000/2500s.
TEST(RoughCut, StartsCountFromTheClipsTimecode) {
    RoughPlan plan;
    VideoClip clip = smallShoot().clips[2];
    clip.startTimecode = "01:00:00:00";
    plan.edits = {RoughEdit{.clip = clip, .start = 0, .length = 10, .source = 2, .lane = 1, .punch = false}};
    NLEExportOptions options;
    options.sequenceFPS = 25;
    const auto fcp = XmlDocument::parse(RoughCutExporter::fcpxml(plan, "x", options));
    EXPECT_EQ(fcp.select("//spine/asset-clip/@start"), std::vector<std::string>{"9005000/2500s"});
}

// Each row adds two rational times and prints the sum over their common timescale. For example,
// 100/2500 + 1001/24000 over 120000 is 4800 + 5005 = 9805. The zero sum keeps the common scale,
// and opposite values cancel to 0 on a shared scale.
TEST(RoughCut, ConnectedOffsetsAddOverTheCommonTimescale) {
    struct Row {
        std::int64_t a, scaleA, b, scaleB;
        const char* expected;
    };
    const Row rows[] = {
        {24024, 24000, 1001, 24000, "25025/24000s"},
        {100, 2500, 1001, 24000, "9805/120000s"},  // 1/25 s + one frame at 23.976
        {0, 2500, 0, 24000, "0/120000s"},
        // 24011000 and 120000 need a scale beyond 32 bits: the value is rounded at 2147483647.
        {24011000, 24011000, 1001, 120000, "2165397240/2147483647s"},
        {-1001, 24000, 1001, 24000, "0/24000s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(RoughCutExporter::addedTime(row.a, row.scaleA, row.b, row.scaleB), row.expected);
    }
}

}  // namespace
