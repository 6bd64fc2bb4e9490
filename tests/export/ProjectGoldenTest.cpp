// The written documents, pinned as files and read back the way editors read them.

#include <gtest/gtest.h>

#include "export/AssemblyPlan.h"
#include "export/ExportFixtures.h"
#include "export/ProjectWriters.h"
#include "export/RoughCutExporter.h"
#include "platform/xml/XmlDocument.h"
#include "support/ProjectChecks.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// Expected documents live under the data directory fixed at build time; the trailing slash lets a
// bare file name be appended directly.
const std::string kData = std::string(ORVANE_TEST_DATA_DIR) + "/export/";

// The DTD checker works on a path, so the text is first written into a temporary folder. When
// fcpxmlDTD() returns empty, the test is marked skipped instead of failed. GTEST_SKIP only returns
// from this helper, so callers call it last.
void expectValidFCPXML(const std::string& text) {
    const std::string dtd = fcpxmlDTD();
    if (dtd.empty()) GTEST_SKIP() << "no FCPXML 1.10 DTD on this machine (set ORVANE_TEST_FCPXML_DTD)";
    TempFolder folder;
    writeText(folder / "p.fcpxml", text);
    EXPECT_EQ(xmllintDTDStatus(folder / "p.fcpxml", dtd), 0);
}

// Both renders of one plan, so the two documents describe the same timeline.
struct BestTakes {
    std::string fcpxml, xmeml;
};

// One assembly plan is built with default options, and the same shoot, clips, plan and options go
// to both renderers. Any difference between the two documents therefore comes from the writers,
// not from the inputs.
BestTakes renderSmallShoot() {
    const ShootSession shoot = smallShoot();
    const NLEExportOptions options;
    const auto plan = NLEProjectExporter::buildAssemblyPlan(shoot, options);
    return {NLEProjectExporter::renderFCPXML(shoot, shoot.clips, plan, options),
            NLEProjectExporter::renderPremiereXMEML(shoot, shoot.clips, plan, options)};
}

// The comparison is byte for byte, so any change to whitespace, attribute order or escaping fails
// here. The files under kData then have to be rewritten on purpose.
TEST(ProjectGolden, BestTakePairMatchesTheFilesWrittenByHand) {
    const BestTakes written = renderSmallShoot();
    EXPECT_EQ(written.fcpxml, readText(kData + "BestTakes.fcpxml"));
    EXPECT_EQ(written.xmeml, readText(kData + "BestTakes.xml"));
}

TEST(ProjectGolden, RoughCutPairMatchesTheFilesWrittenByHand) {
    const RoughPlan plan = smallRoughPlan();
    const NLEExportOptions options;
    // The same title goes to both writers, so both pinned files carry identical sequence names.
    EXPECT_EQ(RoughCutExporter::fcpxml(plan, "Day 1 \xC2\xB7 Rough Cut", options), readText(kData + "RoughCut.fcpxml"));
    EXPECT_EQ(RoughCutExporter::premiere(plan, "Day 1 \xC2\xB7 Rough Cut", options), readText(kData + "RoughCut.xml"));
}

TEST(ProjectGolden, BestTakeFCPXMLPassesTheDTD) { expectValidFCPXML(renderSmallShoot().fcpxml); }

TEST(ProjectGolden, RoughCutFCPXMLPassesTheDTD) {
    expectValidFCPXML(RoughCutExporter::fcpxml(smallRoughPlan(), "Rough", NLEExportOptions{}));
}

// An empty problem list means every file and master clip is defined before any item refers to it.
TEST(ProjectGolden, XmemlDescribesEveryFileAndMasterClipBeforeItsFirstUse) {
    EXPECT_EQ(xmemlReferenceProblems(renderSmallShoot().xmeml), std::vector<std::string>{});
    EXPECT_EQ(xmemlReferenceProblems(RoughCutExporter::premiere(smallRoughPlan(), "Rough", NLEExportOptions{})),
              std::vector<std::string>{});
}

// The clipitem names master clip m and file f before the clip element that defines them, so the
// checker must report at least one problem.
TEST(ProjectGolden, ReferenceCheckerCatchesAForwardReference) {
    // The layout that puts the sequence before the bins, as a one-pass reader meets it.
    EXPECT_FALSE(xmemlReferenceProblems("<clipitem id=\"v\"><masterclipid>m</masterclipid><file id=\"f\"/>"
                                        "<link><linkclipref>a</linkclipref></link></clipitem>"
                                        "<clip id=\"m\"><file id=\"f\"><name/></file></clip>")
                     .empty());
}

TEST(ProjectGolden, EditorsFindWhatTheyRelyOn) {
    const BestTakes written = renderSmallShoot();
    const auto fcp = XmlDocument::parse(written.fcpxml);
    // The alternate stands on lane 1 above its hero, switched off; the garbage clip is rated.
    EXPECT_EQ(fcp.select("//spine/asset-clip/asset-clip[@lane='1' and @enabled='0']").size(), 1u);
    EXPECT_EQ(fcp.select("//event/asset-clip/rating[@value='reject']").size(), 1u);
    EXPECT_EQ(fcp.select("//event/asset-clip/keyword[contains(@value,'Zo\xC3\xA9')]").size(), 2u);
    // The event name mixes an ampersand with double and single quotes, so this checks that
    // escaping survives a parse back to the original text.
    EXPECT_EQ(fcp.select("//event/@name"), std::vector<std::string>{"Day 1 & \"Night\" 'Crew'"});
    EXPECT_EQ(fcp.select("//spine/asset-clip/marker[starts-with(@value,'Crew Reaction:')]").size(), 1u);

    const auto xml = XmlDocument::parse(written.xmeml);
    // The bin names must come back in exactly this order, nested bins included.
    EXPECT_EQ(xml.select("//bin/name"),
              (std::vector<std::string>{"01_Interviews", "03_Wide", "99_Garbage", "People", "Zo\xC3\xA9"}));
    // The clip ids are read from the bins nested one level inside People.
    EXPECT_EQ(xml.select("//bin[name='People']/children/bin/children/clip/@id"),
              (std::vector<std::string>{"masterclip-1", "masterclip-4"}));
    // XPath positions count from 1, so this is the second video track, which holds the single
    // alternate.
    EXPECT_EQ(xml.select("//sequence/media/video/track[2]/clipitem").size(), 1u);
    // The silent wide clip's item links to itself only.
    EXPECT_EQ(xml.select("//sequence/media/video/track[1]/clipitem[last()]/link/linkclipref"),
              std::vector<std::string>{"vclip-5"});
    EXPECT_EQ(xml.select("//pathurl[contains(.,'A001_C001')]"),
              std::vector<std::string>{"file://localhost/Volumes/Shoot%20Day/A%3BB%20%C3%A9t%C3%A9/A001_C001.mov"});
}

}  // namespace
