/*
 * Tests the desk controller's hand-off actions: NLE project export and opening it in an editor,
 * revealing files in the file manager, the PDF DIT report, opening a shoot from the catalog, and
 * speech permission and locales. The Desk fixture's engines, prompter and desktop record what the
 * controller asks for and let each test script the answers. Those answers include queued folder
 * choices, editors that are or are not installed, and reveals that fail or are held back. Late
 * answers are delivered through the UI dispatcher, so tests call runPending before checking, and
 * some destroy the controller first to check that a late answer is dropped.
 */
#include "DeskFixture.h"

#include "app/InstalledSpeech.h"
#include "export/NLEProjectExporter.h"
#include "platform/fs/FileContents.h"
#include "platform/pdf/PdfText.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane::app {
namespace {
using testing::catalogClip;
using testing::catalogShoot;
using testing::Desk;

TEST(NLEExportAction, BannerOpeningAndRefusals) {
    Desk d;
    // Writes nothing: returns two URLs in the chosen folder with counts of 4 sequence clips and 2
    // stacked alternates, which the banner must quote.
    d.engines.exportProject = [](const ShootSession&, NLETarget, const std::filesystem::path& folder, const NLEExportOptions&) {
        NLEProjectExporter::NLEExportResult r;
        r.writtenURLs = {Url::fileURL((folder / "Day_FCP.fcpxml").string()), Url::fileURL((folder / "Day_Premiere.xml").string())};
        r.primaryOpenURL = r.writtenURLs.front();
        r.sequenceClipCount = 4;
        r.stackedAlternateCount = 2;
        return r;
    };
    d.engines.editorFor = [](NLETarget) { return std::optional<std::string>("resolve"); };
    auto& m = d.make();
    // No shoot is loaded yet, so the export is refused before any folder is asked for.
    m.exportToNLE(false);
    EXPECT_EQ(m.errorMessage(), "Load or offload a shoot before exporting to an NLE.");
    EXPECT_TRUE(d.prompter.asked.empty());

    d.open(catalogShoot("Day", {catalogClip("A.mov")}));
    // Three queued folder answers, one per exportToNLE call below; the last is empty and acts as a
    // cancelled chooser.
    d.prompter.folders = {{d.temp.path()}, {d.temp.path()}, {}};
    // A background operation is set during the export; the export still runs and produces its
    // banner.
    m.setBackgroundOperation(std::string("Preparing review media"));  // the export has no busy rule
    m.exportToNLE(false);
    m.setBackgroundOperation(std::nullopt);
    EXPECT_EQ(d.prompter.asked.back(), "folders: Export NLE Project Here");
    EXPECT_EQ(m.statusBanner(), "Exported Day_FCP.fcpxml, Day_Premiere.xml · 4 Track-1 clips + 2 stacked alternates.");
    EXPECT_TRUE(d.desktop.calls.empty()) << "never opened without being asked";
    ASSERT_TRUE(m.lastExportResult());
    // true opens the written primary file with the editor editorFor returns; the plain export
    // above opened nothing.
    m.exportToNLE(true);
    EXPECT_EQ(d.desktop.calls, std::vector<std::string>{"open " + (d.temp.path() / "Day_FCP.fcpxml").string() + " with resolve"});
    m.setStatusBanner(std::nullopt);
    m.exportToNLE(true);  // chooser cancelled
    EXPECT_FALSE(m.statusBanner());

    // A throwing exporter on a fresh desk: the Error's text becomes errorMessage and no export
    // result is kept.
    d.engines.exportProject = [](const ShootSession&, NLETarget, const std::filesystem::path&, const NLEExportOptions&)
        -> NLEProjectExporter::NLEExportResult { throw Error("Orvane.NLE", 2, "Check the sequence format."); };
    Desk e;
    e.engines = d.engines;
    auto& n = e.open(catalogShoot("Day", {catalogClip("A.mov")}));
    e.prompter.folders = {{e.temp.path()}};
    n.exportToNLE(false);
    EXPECT_EQ(n.errorMessage(), "Check the sequence format.");
    EXPECT_FALSE(n.lastExportResult());
}

// "Open in Editor" opens the last export's first file with the editor of the target chosen at the
// click, even when the export was written for another target.
TEST(NLEExportAction, OpensTheLastExportWithTheChosenTargetsEditor) {
    Desk d;
    std::vector<NLETarget> asked;
    bool fails = false;
    // When fails is set the exporter throws, so the test can check that a refused export leaves
    // the last result in place.
    d.engines.exportProject = [&](const ShootSession&, NLETarget, const std::filesystem::path& folder,
                                  const NLEExportOptions&) {
        if (fails) throw Error("Orvane.Export", 3, "Enter dimensions between 1 and 65536 pixels and a frame rate between 1 and 1000.");
        NLEProjectExporter::NLEExportResult r;
        r.writtenURLs = {Url::fileURL((folder / "Day.xml").string()), Url::fileURL((folder / "Day.fcpxml").string())};
        r.primaryOpenURL = r.writtenURLs.front();
        return r;
    };
    // Premiere is not installed here: its project is shown in the file manager instead.
    d.engines.editorFor = [&](NLETarget t) -> std::optional<std::string> {
        asked.push_back(t);
        if (t == NLETarget::davinciResolve) return "resolve";
        return std::nullopt;
    };
    auto& m = d.open(catalogShoot("Day", {catalogClip("A.mov")}));
    // Before any export both actions do nothing: no editor is looked up and no desktop call is
    // made.
    m.openLastExportInEditor();
    m.revealLastExport();
    EXPECT_TRUE(asked.empty() && d.desktop.calls.empty()) << "nothing exported yet";

    m.setNleTarget(NLETarget::premierePro);
    d.prompter.folders = {{d.temp.path()}, {d.temp.path()}};
    m.exportToNLE(false);
    // Premiere has no editor here, so the file is revealed instead and a banner names the file and
    // its folder.
    m.openLastExportInEditor();
    // Said in a sentence that names the folder: a file manager may not come up either.
    const std::string folder = d.temp.path().string();
    EXPECT_EQ(m.statusBanner(), "No installed application opens Day.xml. It is in " + folder + ".");
    EXPECT_EQ(m.statusNotice(), m.statusBanner());
    m.setNleTarget(NLETarget::davinciResolve);
    fails = true;
    m.exportToNLE(false);  // a refused export keeps the last result
    // The target is now Resolve, so the Day.xml written for Premiere opens with resolve.
    m.openLastExportInEditor();
    EXPECT_EQ(asked, (std::vector<NLETarget>{NLETarget::premierePro, NLETarget::davinciResolve}));
    // Reveals every written file, Day.xml then Day.fcpxml, as the last two desktop calls show.
    m.revealLastExport();
    EXPECT_EQ(d.desktop.calls, (std::vector<std::string>{"reveal " + (d.temp.path() / "Day.xml").string(),
                                                          "open " + (d.temp.path() / "Day.xml").string() + " with resolve",
                                                          "reveal " + (d.temp.path() / "Day.xml").string(),
                                                          "reveal " + (d.temp.path() / "Day.fcpxml").string()}));

    // An installed editor that cannot be started: the project is shown instead.
    m.setNleTarget(NLETarget::davinciResolve);
    fails = false;
    d.prompter.folders = {{d.temp.path()}};
    d.desktop.calls.clear();
    // The desktop now reports failure on every call, so the open with resolve fails and falls back
    // to a reveal.
    d.desktop.succeeds = false;
    m.exportToNLE(true);
    EXPECT_EQ(d.desktop.calls, (std::vector<std::string>{"open " + (d.temp.path() / "Day.xml").string() + " with resolve",
                                                          "reveal " + (d.temp.path() / "Day.xml").string()}));
    EXPECT_EQ(m.statusBanner(), "The editor could not open Day.xml. It is in " + folder + ".");
}

// When no file manager opens a file, a notice names the file and its folder, as "Open in Editor"
// does; the export's second file has none either, and one notice is enough.
TEST(RevealAction, NoFileManagerIsSaidWithTheFolder) {
    Desk d;
    // No primaryOpenURL is set here; revealing needs only the written files.
    d.engines.exportProject = [](const ShootSession&, NLETarget, const std::filesystem::path& folder, const NLEExportOptions&) {
        NLEProjectExporter::NLEExportResult r;
        r.writtenURLs = {Url::fileURL((folder / "Day.xml").string()), Url::fileURL((folder / "Day.fcpxml").string())};
        return r;
    };
    auto& m = d.open(catalogShoot("Day 2", {catalogClip("A.mov")}));
    d.prompter.folders = {{d.temp.path()}};
    m.exportToNLE(false);
    d.desktop.succeeds = false;
    d.desktop.calls.clear();
    int notices = 0;
    // Counts only statusNotice changes, so a notice per failed file would show up as 2.
    m.observe([&](Field f) { notices += f == Field::statusNotice; });
    m.revealLastExport();
    d.ui.runPending();
    EXPECT_EQ(d.desktop.calls, (std::vector<std::string>{"reveal " + (d.temp.path() / "Day.xml").string(),
                                                          "reveal " + (d.temp.path() / "Day.fcpxml").string()}));
    EXPECT_EQ(m.statusBanner(), "No file manager opened Day.xml. It is in " + d.temp.path().string() + ".");
    EXPECT_EQ(m.statusNotice(), m.statusBanner());
    EXPECT_EQ(notices, 1);

    // The report is written all the same; the notice says where.
    m.generatePDFReport();
    d.ui.runPending();
    // The shoot name "Day 2" gives Day_2_DIT_Report.pdf in Support/DIT Reports under the fixture's
    // temp folder.
    EXPECT_EQ(m.statusBanner(), "No file manager opened Day_2_DIT_Report.pdf. It is in " +
                                    (d.temp / "Support" / "DIT Reports").string() + ".");
    EXPECT_TRUE(m.lastPDFReportURL());

    // A volume's folder named with a trailing slash is named by its last component.
    m.revealInFileManager("/media/dit/SHUTTLE RAID/");
    d.ui.runPending();
    EXPECT_EQ(m.statusBanner(), "No file manager opened SHUTTLE RAID. It is in /media/dit.");
    // A successful reveal sets no banner.
    d.desktop.succeeds = true;
    m.setStatusBanner(std::nullopt);
    m.revealInFileManager("/media/dit/SHUTTLE RAID");
    d.ui.runPending();
    EXPECT_FALSE(m.statusBanner());
}

// The answer may come seconds after the click, from another thread: the window goes on meanwhile
// and says so when it comes; a controller gone by then is not reached.
TEST(RevealAction, ALateFailureIsSaidWhenItComes) {
    Desk d;
    auto& m = d.open(catalogShoot("Day 2", {catalogClip("A.mov")}));
    // Reveals are held: the answer callback each reveal gets is stored in heldReveals instead of
    // being called.
    d.desktop.holdsReveals = true;
    m.generatePDFReport();
    const auto reports = d.temp / "Support" / "DIT Reports";
    ASSERT_EQ(d.desktop.heldReveals.size(), 1u);
    // Until the held reveal answers, the saved banner stands and no notice is raised.
    d.ui.runPending();
    EXPECT_EQ(m.statusBanner(), "PDF DIT Report saved: Day_2_DIT_Report.pdf. It is in " + reports.string() + ".");
    EXPECT_FALSE(m.statusNotice());

    m.setStatusBanner(std::string("People index updated."));
    // The failure is answered from another thread; the banner changes only once runPending
    // delivers it, replacing the unrelated banner set just before.
    std::thread([answer = d.desktop.heldReveals[0]] { answer(false); }).join();
    d.ui.runPending();
    EXPECT_EQ(m.statusBanner(), "No file manager opened Day_2_DIT_Report.pdf. It is in " + reports.string() + ".");
    EXPECT_EQ(m.statusNotice(), m.statusBanner());

    m.revealInFileManager(reports / "Day_2_DIT_Report.pdf");
    auto late = d.desktop.heldReveals.back();
    // The controller is destroyed before the held answer comes; the test passes if delivering that
    // answer does not reach it.
    d.model.reset();
    late(false);
    d.ui.runPending();
}

// The real report writer, read back with poppler.
TEST(PDFReportAction, NamedByDeliveryAndRevealed) {
    Desk d;
    auto& m = d.make();
    // No shoot is loaded: nothing is written and no banner, error or URL is set.
    m.generatePDFReport();
    EXPECT_FALSE(m.statusBanner() || m.errorMessage() || m.lastPDFReportURL());

    d.open(catalogShoot("Day 2 Unit B", {catalogClip("A001C001.mov")}));
    m.generatePDFReport();
    const auto reports = d.temp / "Support" / "DIT Reports";
    // Spaces in the shoot name become underscores in the file name.
    const auto file = reports / "Day_2_Unit_B_DIT_Report.pdf";
    ASSERT_EQ(m.errorMessage(), std::nullopt);
    EXPECT_EQ(m.statusBanner(), "PDF DIT Report saved: Day_2_Unit_B_DIT_Report.pdf. It is in " + reports.string() + ".");
    EXPECT_EQ(m.lastPDFReportURL(), Url::fileURL(file.string()));
    EXPECT_EQ(d.desktop.calls, std::vector<std::string>{"reveal " + file.string()});
    // Reads the PDF's text back to check that the clip's name was printed in it.
    const auto text = Pdf::text(file);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("A001C001"), std::string::npos);
    m.generatePDFReport();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(reports), {}), 1) << "the second replaces the first";

    // A shoot name holding ../ parts; the report must still land directly in the reports folder.
    d.open(catalogShoot("../../Escape/Day 3", {catalogClip("A.mov")}));
    m.generatePDFReport();
    ASSERT_TRUE(m.lastPDFReportURL());
    EXPECT_EQ(std::filesystem::path(*m.lastPDFReportURL()->path()).parent_path(), reports)
        << "one clean file name inside the reports folder";
}

TEST(OpenFromCatalog, TabsLocaleAndBusy) {
    struct Case {
        const char* name;
        bool pending, groups;
        WorkspaceTab tab;
    };
    const std::vector<Case> cases = {
        {"analysed with take groups", false, true, WorkspaceTab::takeRanker},
        {"a clip pending", true, true, WorkspaceTab::offload},
        {"no take groups", false, false, WorkspaceTab::cull},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Desk d;
        ShootSession shoot = catalogShoot("Stored", {catalogClip("A.mov"), catalogClip("B.mov")});
        shoot.clips[1].analysisPending = k.pending;
        if (k.groups) shoot.takeGroups = {{.id = Uuid::random(), .clipIDs = {shoot.clips[1].id}, .heroClipID = shoot.clips[1].id}};
        d.catalog.save(shoot);
        auto& m = d.make();
        // A locale and a job are set before opening, to see which the open keeps and which it
        // clears.
        m.setTranscriptLocale("de-DE");
        m.setDisplayedJobID(Uuid::random());
        m.openShootFromCatalog(shoot.id);
        EXPECT_EQ(m.session(), shoot);
        EXPECT_EQ(m.activeTab(), k.tab);
        EXPECT_EQ(m.selectedClipID(), shoot.clips[0].id);
        EXPECT_EQ(m.selectedTakeGroupID(), k.groups ? std::optional<Uuid>(shoot.takeGroups[0].id) : std::nullopt);
        EXPECT_EQ(m.transcriptLocale(), "de-DE") << "no stored locale: kept";
        EXPECT_FALSE(m.displayedJobID());
        EXPECT_EQ(m.statusBanner(), "Opened offline catalog shoot \"Stored\" (2 clips).");
    }
    Desk d;
    ShootSession shoot = catalogShoot("Stored", {});
    shoot.transcriptLocale = "fr-FR";
    d.catalog.save(shoot);
    auto& m = d.make();
    // An unknown id opens nothing and sets no banner.
    m.openShootFromCatalog(Uuid::random());
    EXPECT_FALSE(m.statusBanner());
    // While a pipeline runs the open is ignored; once it stops, the stored fr-FR locale is
    // applied.
    m.setIsRunningPipeline(true);
    m.openShootFromCatalog(shoot.id);
    EXPECT_NE(m.session().id, shoot.id) << "busy: nothing changes";
    m.setIsRunningPipeline(false);
    m.openShootFromCatalog(shoot.id);
    EXPECT_EQ(m.transcriptLocale(), "fr-FR");
}

TEST(SpeechPermission, AskedOnlyWhenUndeterminedAndWaitedFor) {
    struct Case {
        const char* name;
        SpeechAuthorization current;
        bool transcribe;
        bool asks;
    };
    using S = SpeechAuthorization;
    const std::vector<Case> cases = {
        {"transcription off", S::notDetermined, false, false},
        {"already granted", S::authorized, true, false},
        {"already denied", S::denied, true, false},
        {"undetermined", S::notDetermined, true, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Desk d;
        orvane::testing::ScriptedSpeechService speech;
        speech.current = S::restricted;  // what the controller saw when it was built
        speech.answer = S::denied;
        Environment environment{d.catalog, d.settings, d.ui, d.temp / "Support"};
        environment.speech = &speech;
        OrvaneViewModel m(environment);
        // Changed after construction, so a status still at restricted shows the controller did not
        // read it again unless it asked.
        speech.current = k.current;
        bool started = false;
        // Asks only when transcribe is on and the status is notDetermined; then the start waits
        // for the answer, which comes through the UI dispatcher.
        m.authorizeSpeechIfNeeded(k.transcribe, [&] { started = true; });
        EXPECT_EQ(started, !k.asks) << "without a question the work starts at once";
        d.ui.runPending();
        EXPECT_TRUE(started);
        EXPECT_EQ(speech.requests, k.asks ? 1 : 0);
        // Asking stores the answer, denied; otherwise the status seen at construction stays.
        EXPECT_EQ(m.speechAuthStatus(), k.asks ? S::denied : S::restricted);
    }
}

TEST(SpeechPermission, AnAnswerAfterTheControllerIsGoneIsDropped) {
    Desk d;
    orvane::testing::ScriptedSpeechService speech;
    Environment environment{d.catalog, d.settings, d.ui, d.temp / "Support"};
    environment.speech = &speech;
    {
        OrvaneViewModel m(environment);
        // The first answer arrives while the controller lives and sets authorized; the second is
        // still pending when the scope ends.
        m.requestSpeechAuthorization();
        d.ui.runPending();
        EXPECT_EQ(m.speechAuthStatus(), SpeechAuthorization::authorized);
        m.requestSpeechAuthorization();
    }
    d.ui.runPending();  // the late answer finds no controller
}

TEST(SpeechPermission, LocalesAreTheInstalledModels) {
    Desk d;
    const auto root = d.temp / "models";
    // Lays out one model: acoustic files in a nested folder of the same name, a .dict beside it,
    // and a .lm.bin only when complete.
    const auto model = [&](const std::string& folder, bool complete) {
        const auto dir = root / folder;
        std::filesystem::create_directories(dir / folder);
        for (const auto* part : {"mdef", "means", "variances"}) FileSystem::writeNewFile(dir / folder / part, "x");
        FileSystem::writeNewFile(dir / (folder + ".dict"), "x");
        if (complete) FileSystem::writeNewFile(dir / (folder + ".lm.bin"), "x");
    };
    model("en-us", true);
    model("de-de", true);
    model("fr-fr", false);
    InstalledSpeech installed(root);
    // fr-fr lacks its .lm.bin and is left out; the rest come sorted, with the region upper-cased.
    EXPECT_EQ(installed.onDeviceLocales(), (std::vector<std::string>{"de-DE", "en-US"}));
    Environment environment{d.catalog, d.settings, d.ui, d.temp / "Support"};
    environment.speech = &installed;
    OrvaneViewModel m(environment);
    // en-US is the default locale and is installed here.
    EXPECT_EQ(m.transcriptLocale(), "en-US");
    EXPECT_EQ(m.speechAuthStatus(), SpeechAuthorization::authorized);

    // A missing models folder gives no locales, and en-US is still the default.
    InstalledSpeech none(d.temp / "no models");
    environment.speech = &none;
    OrvaneViewModel bare(environment);
    EXPECT_TRUE(bare.speechLocales().empty());
    EXPECT_EQ(bare.transcriptLocale(), "en-US");
}

}  // namespace
}  // namespace orvane::app
