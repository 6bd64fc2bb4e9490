// The one door through which a shoot becomes project files.

#include <gtest/gtest.h>

#include <limits>

#include "export/ExportFixtures.h"
#include "export/NLEProjectExporter.h"
#include "platform/core/Error.h"
#include "support/ProjectChecks.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;
using namespace orvane::NLEProjectExporter;

namespace {

// Bare file names of the written URLs, in the order written, so rows can compare both the names
// and their order.
std::vector<std::string> names(const NLEExportResult& result) {
    std::vector<std::string> out;
    for (const auto& url : result.writtenURLs) out.push_back(std::filesystem::path(*url.path()).filename().string());
    return out;
}

// Stands in for the media layer: every readable file answers the same label.
SourceTimecodeProbe answering(std::optional<std::string> label) {
    // The label is captured by value and returned for any path. `std::nullopt` plays a file the
    // media layer cannot open.
    return [label](const std::string&) { return label; };
}

// Each row breaks one check, and the expected domain and code show which check fires first. "width
// 0" also sets 12.5 fps, which alone gives code 4 (see the rows below), so code 3 shows the size
// check runs before the rate check.
TEST(ExportEntry, RefusesInTheOrderOfItsChecksAndLeavesNothingBehind) {
    ShootSession shoot = smallShoot();
    shoot.clips[2].analysisPending = true;  // the garbage clip
    struct Row {
        const char* name;
        NLETarget target;
        NLEExportOptions options;
        bool excludeGarbage;
        std::string domain;
        int code;
    };
    // Builds default options with one change applied, so each row differs from the defaults only
    // where it says.
    const auto with = [](auto change) {
        NLEExportOptions o;
        change(o);
        return o;
    };
    const Row rows[] = {
        {"width 0", NLETarget::premierePro, with([](auto& o) { o.sequenceWidth = 0; o.sequenceFPS = 12.5; }), false,
         "Orvane.Export", 3},
        {"height 70000", NLETarget::all, with([](auto& o) { o.sequenceHeight = 70000; }), false, "Orvane.Export", 3},
        {"rate above 1000", NLETarget::finalCutPro, with([](auto& o) { o.sequenceFPS = 1000.5; }), false,
         "Orvane.Export", 3},
        {"rate not a number", NLETarget::finalCutPro,
         with([](auto& o) { o.sequenceFPS = std::numeric_limits<double>::quiet_NaN(); }), false, "Orvane.Export", 3},
        {"12.5 for Premiere", NLETarget::premierePro, with([](auto& o) { o.sequenceFPS = 12.5; }), false,
         "Orvane.Export", 4},
        {"12.5 for Resolve", NLETarget::davinciResolve, with([](auto& o) { o.sequenceFPS = 12.5; }), false,
         "Orvane.Export", 4},
        {"12.5 for all", NLETarget::all, with([](auto& o) { o.sequenceFPS = 12.5; }), false, "Orvane.Export", 4},
        {"pending garbage clip, garbage excluded", NLETarget::finalCutPro,
         with([](auto& o) { o.includeGarbageInRejectBin = false; }), true, "Orvane.Export", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder root;
        // Two levels that do not exist yet; the test later checks that the first of them was never
        // created.
        const auto folder = root / "not" / "yet";
        try {
            exportProject(shoot, row.target, folder, row.options, {});
            ADD_FAILURE() << "exported";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), row.domain);
            EXPECT_EQ(error.code(), row.code);
        }
        // Checked before anything is made: a refusal leaves no folder behind.
        EXPECT_FALSE(std::filesystem::exists(root / "not"));
    }
}

// With every clip rejected and the reject bin off, nothing is left to export, and the error comes
// from the "Orvane.NLE" domain. Turning the bin on makes the same shoot exportable with three bins
// counted.
TEST(ExportEntry, AllGarbageExportsOnlyWithTheRejectBin) {
    ShootSession shoot = smallShoot();
    for (auto& clip : shoot.clips) clip.decision = CullDecision::reject;
    TempFolder root;
    NLEExportOptions options;
    options.includeGarbageInRejectBin = false;
    try {
        exportProject(shoot, NLETarget::finalCutPro, root / "x", options, {});
        ADD_FAILURE() << "exported";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "Orvane.NLE");
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.message(), "No clips available to export.");
    }
    options.includeGarbageInRejectBin = true;
    const auto result = exportProject(shoot, NLETarget::finalCutPro, root / "x", options, {});
    EXPECT_EQ(result.binCounts.size(), 3u);
}

// ':' and '/' in the shoot name become '_' in every file name. Resolve and all each write two
// files, and the first file written is the one to open.
TEST(ExportEntry, TargetsWriteTheirFilesInOrderAndASecondExportReplacesTheFirst) {
    ShootSession shoot = smallShoot();
    shoot.name = "Day 1: A/B";
    TempFolder root;
    struct Row {
        NLETarget target;
        std::vector<std::string> files;
    };
    const Row rows[] = {
        {NLETarget::davinciResolve, {"Day 1_ A_B_Resolve.fcpxml", "Day 1_ A_B_Resolve_Premiere.xml"}},
        {NLETarget::finalCutPro, {"Day 1_ A_B_FCP.fcpxml"}},
        {NLETarget::premierePro, {"Day 1_ A_B_Premiere.xml"}},
        {NLETarget::all, {"Day 1_ A_B_FCP_Resolve.fcpxml", "Day 1_ A_B_Premiere_Resolve.xml"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.target)));
        const auto result = exportProject(shoot, row.target, root / "out", NLEExportOptions{}, {});
        EXPECT_EQ(names(result), row.files);
        EXPECT_EQ(result.primaryOpenURL, result.writtenURLs.front());
        EXPECT_EQ(result.sequenceClipCount, 2);
        EXPECT_EQ(result.stackedAlternateCount, 1);
        EXPECT_EQ(result.binCounts, (std::map<ShotBin, std::int64_t>{
                                        {ShotBin::interviews, 2}, {ShotBin::wide, 1}, {ShotBin::garbage, 1}}));
    }
    // The same export again replaces the files, and leaves no staging file beside them.
    const auto first = exportProject(shoot, NLETarget::all, root / "out", NLEExportOptions{}, {});
    shoot.clips[0].fileName = "Renamed.mov";
    exportProject(shoot, NLETarget::all, root / "out", NLEExportOptions{}, {});
    EXPECT_NE(readText(*first.writtenURLs[0].path()).find("Renamed.mov"), std::string::npos);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(root / "out")) ++entries;
    EXPECT_EQ(entries, 6u);
}

// The stored start is 14:09:01:00 at 25 fps, which is 50941 s or 1273525 frames. A leftover
// start="1273… would be that value counted in frames.
TEST(ExportEntry, ReadableMediaStartWhereTheirMediaSaysOfflineMediaKeepTheirs) {
    TempFolder root;
    ShootSession shoot = smallShoot();
    shoot.clips.resize(1);
    shoot.takeGroups.clear();
    shoot.clips[0].startTimecode = "14:09:01:00";
    shoot.clips[0].fps = 25;

    // Offline: the stored start stays.
    auto offline = exportProject(shoot, NLETarget::all, root / "a", NLEExportOptions{}, answering("00:00:00:00"));
    // With no relinked file the probe's answer is not used, and the Premiere XML (the second file
    // of all) keeps the stored start.
    EXPECT_NE(readText(*offline.writtenURLs[1].path()).find("<string>14:09:01:00</string>"), std::string::npos);

    // Readable and without a timecode track: 00:00:00:00, and nothing of the stored start remains.
    writeText(root / "clip.mov", "media");
    shoot.clips[0].relinkedURL = Url::fileURL((root / "clip.mov").string());
    NLEExportOptions options;
    options.sequenceFPS = 25;
    // Once relinked to a readable file, the probe's 00:00:00:00 replaces the stored start in both
    // files, and no trace of 14:09:01 may remain in either.
    const auto zero = exportProject(shoot, NLETarget::all, root / "b", options, answering("00:00:00:00"));
    const std::string fcp = readText(*zero.writtenURLs[0].path());
    const std::string xml = readText(*zero.writtenURLs[1].path());
    EXPECT_NE(fcp.find("<asset id=\"r2\" name=\"A001_C001.mov\" start=\"0s\""), std::string::npos);
    EXPECT_NE(xml.find("<string>00:00:00:00</string>"), std::string::npos);
    for (const auto* text : {&fcp, &xml}) {
        EXPECT_EQ(text->find("14:09:01"), std::string::npos);
        EXPECT_EQ(text->find("start=\"1273"), std::string::npos);
    }
    // A file the media layer cannot open keeps the stored start too; the caller's shoot is untouched.
    const auto unopened = exportProject(shoot, NLETarget::premierePro, root / "c", options, answering(std::nullopt));
    EXPECT_NE(readText(*unopened.writtenURLs[0].path()).find("<string>14:09:01:00</string>"), std::string::npos);
    EXPECT_EQ(shoot.clips[0].startTimecode, "14:09:01:00");
}

TEST(ExportEntry, SanitizedNames) {
    struct Row {
        std::string name, expected;
    };
    // Rows cover characters replaced by '_', leading dots dropped ("../../etc" becomes
    // ".._.._etc", then "_.._etc"), and names that end up unusable falling back to Orvane_Shoot.
    // Control bytes and the invalid 0xFF byte are removed, while valid UTF-8 and spaces are kept.
    // The length 8 keeps the embedded NUL, and the split literals stop "\x7F" and "\xFF" from
    // swallowing the hex digits 'c' and 'b' that follow them.
    const Row rows[] = {
        {"Day 1: A/B", "Day 1_ A_B"},
        {"//", "Orvane_Shoot"},
        {"a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
        {" caf\xC3\xA9 . ", " caf\xC3\xA9 . "},
        {"..", "Orvane_Shoot"},
        {"../../etc", "_.._etc"},
        {".hidden", "hidden"},
        {std::string("a\0b\x01\x7F" "c\nd", 8), "abcd"},
        {"bad\xFF" "byte", "badbyte"},
        {"", "Orvane_Shoot"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sanitized(row.name), row.expected);
    }
}

// Infinite and NaN rates, durations, scores and note times, plus 1e300 and an absurdly long
// timecode, must still give a project. NaN and -inf scores show as 0%, and neither "nan" nor "inf"
// may appear in the text. The file is checked against the FCPXML DTD only when one is available.
TEST(ExportEntry, AbsurdValuesGiveDefinedProjects) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    ShootSession shoot = smallShoot();
    shoot.clips[0].fps = inf;
    shoot.clips[0].duration = nan;
    shoot.clips[0].cleanIn = -inf;
    shoot.clips[0].takeScore->totalScore = nan;
    shoot.clips[1].fps = 1e300;
    shoot.clips[1].duration = 1e300;
    shoot.clips[1].startTimecode = "99999999999:00:00:00";
    shoot.clips[1].takeScore->totalScore = -inf;
    shoot.clips[3].audio.crewComments = {CrewComment{.id = {}, .timestamp = inf, .text = "x", .sentiment = {}, .scoreDelta = 0}};
    shoot.clips[3].directorNotes->push_back(DirectorNote{.id = {}, .second = nan, .text = "n", .circled = false});
    TempFolder root;
    const auto result = exportProject(shoot, NLETarget::all, root / "x", NLEExportOptions{}, {});
    const std::string fcp = readText(*result.writtenURLs[0].path());
    EXPECT_NE(fcp.find("[BEST 0%]"), std::string::npos);
    EXPECT_NE(fcp.find("Alt Take 1 (0%)"), std::string::npos);
    EXPECT_EQ(fcp.find("nan"), std::string::npos);
    EXPECT_EQ(fcp.find("inf"), std::string::npos);
    const std::string dtd = fcpxmlDTD();
    if (!dtd.empty()) {
        EXPECT_EQ(xmllintDTDStatus(*result.writtenURLs[0].path(), dtd), 0);
    }
}

}  // namespace
