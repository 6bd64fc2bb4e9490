/*
 * Drives the offload page through a real OffloadView built over a view model that has a temporary
 * catalog, in-memory settings, a scripted prompter and speech service, and a VolumeMonitor fed
 * from a plain list of volumes. Each test builds a Page, changes the model through its setters or
 * through clicks, typing and drag events, and then checks both the pure offload:: rule functions
 * and the widgets found by object name, so the rules and the screen are held to the same answers.
 * Page::settle pumps the event loop so that queued updates reach the widgets before anything is
 * read back. Two tests change the process-wide Qt or C numeric locale and put it back afterwards.
 */
#include "catalog/CatalogFixtures.h"
#include "catalog/ShootCatalog.h"
#include "offload/OffloadJob.h"
#include "offload/VolumeMonitor.h"
#include "platform/core/LocaleNames.h"
#include "platform/settings/MemorySettingsStore.h"
#include "support/ScriptedPorts.h"
#include "support/TempFolder.h"
#include "ui/ChildWidgets.h"
#include "ui/QtTheme.h"
#include "ui/QtUiDispatcher.h"
#include "ui/workspaces/CameraCardsPanel.h"
#include "ui/workspaces/OffloadContent.h"
#include "ui/ElidedLabel.h"
#include "ui/workspaces/OffloadView.h"
#include "ui/workspaces/WorkflowActionsStrip.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace orvane::ui {
namespace {
namespace fs = std::filesystem;
namespace Theme = app::OrvaneTheme;
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;

// The page over a controller built here: a temporary catalog, in-memory settings, scripted ports
// and fixed volumes.
struct Page {
    // Declared first so it is built before the catalog, whose file lives inside it, and destroyed
    // after everything that uses it; members are built in declaration order.
    orvane::testing::TempFolder temp;
    ShootCatalog catalog{temp / "Catalog.sqlite"};
    MemorySettingsStore settings;
    // Shared because the volume monitor's options hold the same dispatcher as the view model's
    // environment.
    std::shared_ptr<QtUiDispatcher> dispatcher = std::make_shared<QtUiDispatcher>();
    orvane::testing::ScriptedPrompter prompter;
    orvane::testing::ScriptedSpeechService speech;
    // The volume monitor's scan returns a copy of this list each time, so a test can push a volume
    // here and then call refresh().
    std::vector<MountedVolume> mounted;
    // Held by pointer so each is built in the constructor body only after the environment and the
    // objects it refers to are ready; the view needs both the model and the volume monitor.
    std::unique_ptr<app::OrvaneViewModel> model;
    std::unique_ptr<VolumeMonitor> volumes;
    std::unique_ptr<OffloadView> view;

    // The locales are the ones the scripted speech service offers; an empty list is used where no
    // on-device model should be installed.
    explicit Page(std::vector<MountedVolume> withVolumes = {}, std::vector<std::string> locales = {"en-US"})
        : mounted(std::move(withVolumes)) {
        speech.locales = std::move(locales);
        // The environment is given the catalog, settings and dispatcher members, and the prompter
        // and speech service by address, so all of them must outlive the model.
        app::Environment environment{catalog, settings, *dispatcher, temp / "Support"};
        environment.prompter = &prompter;
        environment.speech = &speech;
        model = std::make_unique<app::OrvaneViewModel>(environment);
        VolumeMonitor::Options options;
        options.dispatcher = dispatcher;
        // Captures this, so the scan always reads the current contents of mounted.
        options.scan = [this] { return mounted; };
        // Runs the work at once on the calling thread, so a scan has finished by the time
        // refresh() returns and no test has to wait for a background thread.
        options.runInBackground = [](std::function<void()> work) { work(); };
        // No mount table is watched, so volume changes reach the page only through an explicit
        // refresh().
        options.watchedMountTable = std::nullopt;
        volumes = std::make_unique<VolumeMonitor>(std::move(options));
        view = std::make_unique<OffloadView>(*model, *volumes);
        // A fixed size gives every run the same widths, which the elided destination path relies
        // on.
        view->resize(1400, 1000);
        // Shown so that layout and show events run, as they would on screen.
        view->show();
        settle();
    }
    // Drops the view while the model and volume monitor it was built over still exist.
    ~Page() { view.reset(); }

    static void settle() {
        // Several passes, because handling one batch of posted events can post more that only a
        // later pass delivers.
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    template <typename T = QWidget>
    T* find(const char* name) const {
        T* widget = childOf<T>(*view, name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void click(const char* name) { find<QPushButton>(name)->click(); }
    // The shown widgets of a name, once rows made since the last look have appeared.
    std::vector<QWidget*> all(const char* name) const {
        settle();
        std::vector<QWidget*> out;
        // findChildren searches the whole tree; hidden rows that are kept around are filtered out
        // by isVisibleTo.
        for (QWidget* w : view->findChildren<QWidget*>(name))
            if (w->isVisibleTo(view.get())) out.push_back(w);
        return out;
    }
    fs::path folder(const std::string& name) {
        // create_directories does nothing if the folder already exists, so asking twice for the
        // same name is harmless.
        fs::create_directories(temp / name);
        return temp / name;
    }
    // What the widgets let the user do, read back in the shape of the rules.
    offload::Controls shown() const {
        // A control counts only if it exists, would be visible once the view is, and is enabled.
        const auto usable = [this](const char* name) {
            QWidget* w = find(name);
            return w && w->isVisibleTo(view.get()) && w->isEnabled();
        };
        offload::Controls c;
        c.demo = usable("demoButton");
        c.shootName = usable("shootNameField");
        // The preset row counts as usable only when both its menu button and its name field are.
        c.presetRow = usable("presetMenuButton") && usable("presetNameField");
        c.savePreset = usable("savePresetButton");
        c.checkRow = usable("verifyCopyButton") && usable("repairButton");
        c.checkBeforeCopying = usable("checkBeforeCopyingButton");
        c.gate = usable("gateButton");
        c.frameRate = usable("frameRateField");
        // Starts true and turns false if any one of the seven toggles and pickers below is not
        // usable.
        c.options = true;
        for (const char* toggle : {"writeASCMHLToggle", "verifyReadBackToggle", "keepAwakeToggle", "autoPrepareToggle",
                                   "analyzeDuringCopyToggle", "speechToggle", "languagePicker"})
            c.options = c.options && usable(toggle);
        c.main = usable("mainButton");
        c.inPlace = usable("inPlaceButton");
        c.stop = usable("stopButton");
        return c;
    }
};

// A removable volume with a camera hint; uuid and name are the same text, so each name must be
// unique among the mounted volumes.
MountedVolume cardVolume(const std::string& name, const fs::path& root) {
    MountedVolume v;
    v.uuid = name;
    v.name = name;
    v.url = root;
    v.isRemovable = true;
    v.cameraBrandHint = "Sony XDCAM / XAVC (FX6, FX3, FX9)";
    return v;
}

// A fixed drive: only identity and root are set, so it is not removable and carries no camera
// hint.
MountedVolume driveVolume(const std::string& name, const fs::path& root) {
    MountedVolume v;
    v.uuid = name;
    v.name = name;
    v.url = root;
    return v;
}

TEST(OffloadView, ControlsFollowTheBusyRuleAndTheInputs) {
    Page page;
    app::OrvaneViewModel& m = *page.model;
    const fs::path card = page.folder("A001");
    const fs::path primary = page.folder("SSD");
    struct Case {
        const char* name;
        bool running;
        bool background;
        bool queued;
        bool withPrimary;
        const char* preset;
        bool clips;
        offload::Controls expected;
    };
    // demo, name, preset row, save, check row, check before copying, gate, rate, options, main, in place, stop
    const Case cases[] = {
        {"idle, nothing chosen", false, false, false, false, "", false,
         {true, true, true, false, true, false, false, true, true, false, true, false}},
        {"idle, a card but no primary", false, false, true, false, "A", true,
         {true, true, true, true, true, false, true, true, true, false, true, false}},
        {"idle, a primary but no card", false, false, false, true, "  ", true,
         {true, true, true, false, true, false, true, true, true, false, true, false}},
        {"idle, ready", false, false, true, true, "A", true,
         {true, true, true, true, true, true, true, true, true, true, true, false}},
        {"background job", false, true, true, true, "A", true,
         {true, true, false, false, false, false, true, true, true, true, true, false}},
        {"offload running", true, false, true, true, "A", true,
         {false, true, false, false, false, false, false, false, false, false, false, true}},
    };
    // Each case sets every input afresh, so the cases do not depend on their order. For example
    // "idle, a primary but no card" types only spaces as the preset name, so saving stays off,
    // while "idle, a card but no primary" types "A" and may save; a running offload leaves only
    // the shoot name field and Stop usable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.setIsRunningPipeline(c.running);
        m.setBackgroundOperation(c.background ? std::optional<std::string>("Checking before copying") : std::nullopt);
        m.setQueuedCardURLs(c.queued ? std::vector<fs::path>{card} : std::vector<fs::path>{});
        m.setPrimaryDestinationURL(c.withPrimary ? std::optional<fs::path>(primary) : std::nullopt);
        m.setSession(c.clips ? catalogShoot("Day 1", {catalogClip("A.mov")}) : ShootSession::untitled());
        // The preset name is typed rather than set, so the field's own edit handling is what
        // drives the save button.
        QLineEdit* preset = page.find<QLineEdit>("presetNameField");
        // Cleared first because the field keeps the text typed in the previous case.
        preset->clear();
        preset->setFocus();
        QTest::keyClicks(preset, QString::fromUtf8(c.preset));
        Page::settle();
        // The rule function is given the same text that was typed into the field.
        EXPECT_EQ(offload::controls(m, c.preset), c.expected);
        EXPECT_EQ(page.shown(), c.expected);
    }
    // Whitespace of any kind, newline and tab included, counts as a blank preset name.
    EXPECT_FALSE(offload::controls(m, " \n\t").savePreset);
    // Stop is the only start-or-stop button while running; the start pair comes back after.
    EXPECT_FALSE(page.find("mainButton")->isVisibleTo(page.view.get()));
    // The loop's last case left a run going; ending it should hide Stop again.
    m.setIsRunningPipeline(false);
    EXPECT_FALSE(page.find("stopButton")->isVisibleTo(page.view.get()));
}

TEST(OffloadView, ClicksReachTheController) {
    const fs::path cardRoot = "/media/dit/FX6_A001";
    const fs::path driveRoot = "/media/dit/SHUTTLE";
    // Neither root exists on disk; both volumes reach the page only through the scripted scan.
    Page page({cardVolume("FX6_A001", cardRoot), driveVolume("SHUTTLE", driveRoot)});
    app::OrvaneViewModel& m = *page.model;

    // "Add Card…" queues what the chooser gave, asking with the card message.
    const fs::path chosen = page.folder("B002");
    // Scripts the answer the next folder chooser gives.
    page.prompter.folders = {{page.temp / "B002"}};
    page.click("addCardButton");
    EXPECT_EQ(m.queuedCardURLs(), std::vector<fs::path>{chosen});
    // Exactly one chooser was opened, and it allowed several folders to be picked.
    ASSERT_EQ(page.prompter.folderChoices.size(), 1u);
    EXPECT_TRUE(page.prompter.folderChoices[0].allowMany);

    // A detected card clicked twice is queued once.
    auto detected = page.all("detectedCardButton");
    ASSERT_EQ(detected.size(), 1u);
    static_cast<QPushButton*>(detected[0])->click();
    // Looked up again rather than reusing the earlier pointer, as the rows may be rebuilt after
    // the first click.
    static_cast<QPushButton*>(page.all("detectedCardButton")[0])->click();
    // New cards are appended, so the chosen folder stays first and the detected card follows it.
    EXPECT_EQ(m.queuedCardURLs(), (std::vector<fs::path>{chosen, cardRoot}));
    // The row's cross takes the card off again.
    static_cast<QPushButton*>(page.all("removeCardButton")[0])->click();
    EXPECT_EQ(m.queuedCardURLs(), std::vector<fs::path>{cardRoot});

    // "SSD 1" and "SSD 2" put the drive's root in both slots; "Clear" empties one. A card in a
    // writable reader is listed among the drives too.
    const auto drives = page.all("driveRow");
    ASSERT_EQ(drives.size(), 2u);
    // The order of the drive rows is not relied on; the shuttle row is picked out by its label.
    QWidget* shuttle = drives[0]->findChild<QLabel*>("driveName")->text() == "SHUTTLE" ? drives[0] : drives[1];
    shuttle->findChild<QPushButton*>("ssd1Button")->click();
    shuttle->findChild<QPushButton*>("ssd2Button")->click();
    EXPECT_EQ(m.primaryDestinationURL(), driveRoot);
    EXPECT_EQ(m.backupDestinationURL(), driveRoot);
    QWidget* primarySlot = page.find("primarySlot");
    // The choose button reads "Change" once the slot holds a path.
    EXPECT_EQ(primarySlot->findChild<QPushButton*>("chooseButton")->text(), "Change");
    EXPECT_EQ(primarySlot->findChild<QLabel*>("slotPath")->text(), "/media/dit/SHUTTLE");
    // A path longer than the slot gives way in its middle: its drive and its last folder show,
    // and the whole of it is the tooltip.
    const std::string deep = "/media/dit/SHUTTLE/" + std::string(40, 'x') + "/" + std::string(40, 'y') + "/Day_07_Interiors";
    m.setPrimaryDestinationURL(fs::path(deep));
    // The same slotPath label, fetched as an ElidedLabel so its shown text can be read apart from
    // its full text.
    auto* path = childOf<ElidedLabel>(*primarySlot, "slotPath");
    ASSERT_NE(path, nullptr);
    // Lets the label elide again after the path changed.
    page.settle();
    const QString shown = path->shownText();
    // U+2026 is the horizontal ellipsis, the mark left where the middle of the path was cut.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("/media/dit/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("Day_07_Interiors")) << shown.toStdString();
    EXPECT_EQ(path->toolTip().toStdString(), deep);
    // Put back to the drive root, so that clearing the primary slot can be checked against a
    // backup slot that keeps its value.
    m.setPrimaryDestinationURL(driveRoot);
    primarySlot->findChild<QPushButton*>("clearButton")->click();
    EXPECT_EQ(m.primaryDestinationURL(), std::nullopt);
    EXPECT_EQ(m.backupDestinationURL(), driveRoot);
    EXPECT_EQ(primarySlot->findChild<QPushButton*>("chooseButton")->text(), QString::fromUtf8("Choose…"));
    // With the slot empty there is nothing to clear, so the clear button is hidden.
    EXPECT_FALSE(primarySlot->findChild<QPushButton*>("clearButton")->isVisibleTo(page.view.get()));

    // "Stop Active Offload" raises the run's cancel flag and leaves the rest to the run.
    m.setIsRunningPipeline(true);
    page.click("stopButton");
    EXPECT_TRUE(m.cancelToken().isSet());
    // The click only raises the cancel token; ending the run is left to the run itself.
    EXPECT_TRUE(m.isRunningPipeline());
}

TEST(OffloadView, PresetMenuKeepsAmpersandsAndCustomSetupChangesNoSetting) {
    Page page;
    app::OrvaneViewModel& m = *page.model;
    ShootPreset preset;
    // Qt treats "&" in button and action text as a mnemonic marker, so a literal ampersand must
    // show up doubled as "&&".
    preset.name = "R&D";
    m.setPresets({preset});
    m.setAppliedPreset(preset);
    m.setWriteASCMHL(false);
    m.setPrimaryDestinationURL(page.folder("SSD"));
    auto* menuButton = page.find<QPushButton>("presetMenuButton");
    EXPECT_EQ(menuButton->text(), "R&&D");
    auto* menu = page.find<QMenu>("presetMenu");
    // Emitted by hand so the menu builds its entries without being opened: the custom setup entry
    // first, then the one preset.
    Q_EMIT menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), "R&&D");
    // The icon text keeps the preset's name as written, with a single ampersand.
    EXPECT_EQ(menu->actions()[1]->iconText(), "R&D");
    // A fixed text with "&" shows it too.
    EXPECT_EQ(page.find<QCheckBox>("speechToggle")->text(), "On-Device Speech && Crew Cue Detection");

    // A snapshot of three unrelated settings, compared as a whole after custom setup is picked.
    const auto before = std::make_tuple(m.writeASCMHL(), m.primaryDestinationURL(), m.presets());
    menu->actions()[0]->trigger();
    EXPECT_FALSE(m.appliedPreset().has_value());
    EXPECT_EQ(menuButton->text(), "Shoot Presets");
    EXPECT_EQ(std::make_tuple(m.writeASCMHL(), m.primaryDestinationURL(), m.presets()), before);
}

QMimeData* uriList(const std::vector<QUrl>& urls) {
    // Returned to the caller, who owns it; these tests wrap it in a unique_ptr because the drag
    // events only borrow it.
    auto* data = new QMimeData;
    data->setUrls(QList<QUrl>(urls.begin(), urls.end()));
    return data;
}

TEST(OffloadView, DropsQueueLocalFoldersInOrderAndTheHighlightFollowsTheDrag) {
    Page page;
    app::OrvaneViewModel& m = *page.model;
    CameraCardsPanel* panel = page.view->cardsPanel();
    // Reads the colour the tray icon is tinted with from its "tint" property.
    const auto tray = [&] { return panel->findChild<QLabel*>("trayIcon")->property("tint").value<QColor>(); };
    const fs::path a = page.folder("A001");
    const fs::path b = page.folder("B002");
    std::unique_ptr<QMimeData> folders(uriList({QUrl::fromLocalFile(QString::fromStdString((page.temp / "A001").string())),
                                                QUrl::fromLocalFile(QString::fromStdString((page.temp / "B002").string()) + "/")}));
    // A remote URL, which is not a local folder.
    std::unique_ptr<QMimeData> web(uriList({QUrl("https://example.com/A001")}));

    EXPECT_EQ(tray(), qColor(Theme::subtleText));
    // Sent straight to the panel with sendEvent, so it is handled before the next line runs.
    QDragEnterEvent enter(QPoint(20, 60), Qt::CopyAction, folders.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(page.view->isDropTargeted());
    EXPECT_EQ(tray(), qColor(Theme::accentAmber));
    EXPECT_EQ(panel->dropZone()->outlineColour(), qColor(Theme::accentAmber));
    // Leaving returns the tray to its idle tint and the drop outline to the plain border colour.
    QDragLeaveEvent leave;
    QApplication::sendEvent(panel, &leave);
    EXPECT_FALSE(page.view->isDropTargeted());
    EXPECT_EQ(tray(), qColor(Theme::subtleText));
    EXPECT_EQ(panel->dropZone()->outlineColour(), qColor(Theme::border));

    // A web link is not a card: no highlight, nothing queued.
    QDragEnterEvent webEnter(QPoint(20, 60), Qt::CopyAction, web.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &webEnter);
    EXPECT_FALSE(page.view->isDropTargeted());
    // A drop that follows a refused enter must still queue nothing.
    QDropEvent webDrop(QPointF(20, 60), Qt::CopyAction, web.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &webDrop);
    EXPECT_TRUE(m.queuedCardURLs().empty());

    // Two folders queue both, in the drop's order; the trailing "/" names the same folder.
    QApplication::sendEvent(panel, &enter);
    QDropEvent drop(QPointF(20, 60), Qt::CopyAction, folders.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &drop);
    // The drop itself ends the highlight without any leave event.
    EXPECT_FALSE(page.view->isDropTargeted());
    EXPECT_EQ(m.queuedCardURLs(), (std::vector<fs::path>{a, b}));
    // Dropped again while queued: still one entry each.
    QDropEvent again(QPointF(20, 60), Qt::CopyAction, folders.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &again);
    EXPECT_EQ(m.queuedCardURLs(), (std::vector<fs::path>{a, b}));
    // Exactly two queue rows are visible, so the repeated drop did not add hidden or duplicate
    // rows.
    EXPECT_EQ(page.all("queueRow").size(), 2u);
}

TEST(OffloadView, DataTextIsShownAsTyped) {
    Page page;
    app::OrvaneViewModel& m = *page.model;
    // A folder name that looks like markup; on a POSIX file system it is an ordinary directory
    // name.
    m.setQueuedCardURLs({page.folder("<b>A &amp; B")});
    const auto names = page.all("queuedName");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(static_cast<QLabel*>(names[0])->text(), "<b>A &amp; B");
    // Plain-text format is why the name shows as typed instead of being rendered as bold text with
    // an entity.
    EXPECT_EQ(static_cast<QLabel*>(names[0])->textFormat(), Qt::PlainText);
    // Once a card is queued the drop zone makes way for the queue.
    EXPECT_TRUE(page.find("dropZone")->isHidden());

    // The shoot name field writes every keystroke and keeps its cursor when the controller agrees.
    auto* name = page.find<QLineEdit>("shootNameField");
    m.setShootName("");
    // Typed one key at a time; each keystroke is written to the model, and the leading space is
    // kept rather than trimmed.
    QTest::keyClicks(name, " Day 2");
    EXPECT_EQ(m.shootName(), " Day 2");
    name->setCursorPosition(2);
    // Setting the value the field already holds leaves the cursor where the user put it.
    m.setShootName(" Day 2");
    EXPECT_EQ(name->cursorPosition(), 2);
    // A different value from the model replaces the text.
    m.setShootName("Day 3");
    EXPECT_EQ(name->text(), "Day 3");
}

TEST(OffloadView, RateFieldReadsTheUsersLocaleAndTakesOnlyPositiveRates) {
    // A default-built QLocale copies the current default, so it can be put back at the end.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        Page page;
        app::OrvaneViewModel& m = *page.model;
        auto* rate = page.find<QLineEdit>("frameRateField");
        NLEExportOptions options = m.nleOptions();
        options.sequenceFPS = 23.976;
        m.setNleOptions(options);
        // German uses the comma as its decimal separator, so 23.976 reads "23,976", while 25 shows
        // no decimals at all.
        EXPECT_EQ(rate->text(), "23,976");
        options.sequenceFPS = 25;
        m.setNleOptions(options);
        EXPECT_EQ(rate->text(), "25");
        // Each of these is refused on Return: the rate stays 25 and the field goes back to "25".
        // Since "23.9761" is taken as 23.976 below, rates keep three decimals, which leaves
        // "0,0001" at zero.
        for (const char* refused : {"0", "-1", "abc", "nan", "0,0001"}) {
            SCOPED_TRACE(refused);
            // Selecting all first makes the typing replace the old text.
            rate->selectAll();
            QTest::keyClicks(rate, refused);
            QTest::keyClick(rate, Qt::Key_Return);
            EXPECT_EQ(m.nleOptions().sequenceFPS, 25);
            EXPECT_EQ(rate->text(), "25");
        }
        rate->selectAll();
        QTest::keyClicks(rate, "29,97");
        QTest::keyClick(rate, Qt::Key_Return);
        // The comma is read as the decimal point under the German default locale.
        EXPECT_EQ(m.nleOptions().sequenceFPS, 29.97);
        EXPECT_EQ(rate->text(), "29,97");
    }
    QLocale::setDefault(previous);

    // No group separator is added, even for 1000 in English.
    EXPECT_EQ(WorkflowActionsStrip::rateText(1000, QLocale(QLocale::English)), "1000");
    EXPECT_EQ(WorkflowActionsStrip::acceptedRate("23.9761", QLocale(QLocale::English)), 23.976);
    EXPECT_EQ(WorkflowActionsStrip::acceptedRate("inf", QLocale(QLocale::English)), std::nullopt);
}

TEST(OffloadView, ThroughputIgnoresTheNumericLocale) {
    // Copied into a std::string because the text returned by setlocale may be overwritten by the
    // next setlocale call.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Needs the de_DE.UTF-8 locale installed; the test stops here without it.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "locales-all provides de_DE.UTF-8";
    IngestTelemetry telemetry;
    telemetry.throughputMBps = 812.6;
    // 812.6 is rounded to a whole 813 and the hash name is appended, with no locale-dependent
    // separator anywhere in the text.
    EXPECT_EQ(offload::throughputText(telemetry), "813 MB/s · xxHash64");
    {
        Page page;
        // The label shows telemetry only while a run is going.
        page.model->setIsRunningPipeline(true);
        page.model->setTelemetry(telemetry);
        EXPECT_EQ(page.find<QLabel>("throughputLabel")->text(), QString::fromUtf8("813 MB/s · xxHash64"));
    }
    // The C numeric locale is restored before the remaining pure check.
    std::setlocale(LC_NUMERIC, previous.c_str());
    // A zero throughput gives no text at all.
    telemetry.throughputMBps = 0;
    EXPECT_EQ(offload::throughputText(telemetry), std::nullopt);
}

// What a run asked to stop says it waits for, by the kind of run; nothing before the stop or after the
// run. A deferred analysis after an offload waits for its clip, whatever the offload's switches say.
TEST(OffloadContent, StoppingTextNamesWhatTheRunWaitsFor) {
    Page page;
    app::OrvaneViewModel& m = *page.model;
    using app::RunKind;
    struct Case {
        bool running, stop;
        RunKind kind;
        bool analyse;
        std::optional<std::string> text;
        bool stoppable;
    };
    const Case cases[] = {
        {true, false, RunKind::offload, true, std::nullopt, true},
        {false, true, RunKind::offload, true, std::nullopt, false},
        {true, true, RunKind::offload, true, "Stopping… waiting for the clips already copied to finish their analysis", false},
        {true, true, RunKind::offload, false, "Stopping… waiting for the copy to halt", false},
        {true, true, RunKind::inPlace, false, "Stopping… waiting for the analysis of the current clip to finish", false},
        {true, true, RunKind::deferred, false, "Stopping… waiting for the analysis of the current clip to finish", false},
        {true, false, RunKind::deferred, false, std::nullopt, true},
        {true, false, RunKind::demo, true, std::nullopt, false},
    };
    // Text appears only while a run is going and a stop has been asked for; for an offload it
    // depends on whether analysis runs during the copy. Stop is usable only before it is asked,
    // and never for a demo.
    for (const Case& c : cases) {
        m.setRunKind(c.kind);
        m.setIsRunningPipeline(c.running);
        m.setStopRequested(c.stop);
        // Each case displays a fresh job id, one the open shoot does not have.
        m.setDisplayedJobID(Uuid::random());
        m.setAnalyzeDuringCopy(c.analyse);
        EXPECT_EQ(offload::stoppingText(m), c.text);
        // Asked with an empty preset name, which does not touch the stop column.
        EXPECT_EQ(offload::controls(m, {}).stop, c.stoppable) << "asked once, then disabled; never for the demo";
    }
}

// The header's speed belongs to a run that copies: gone while it waits to stop, while an analysis
// runs, and after a run that failed or was stopped; what a run that ended well left stays.
TEST(OffloadView, TheSpeedIsShownOnlyWhileSomethingIsCopied) {
    Page page;
    app::OrvaneViewModel& m = *page.model;
    using app::RunEnding;
    using app::RunKind;
    struct Case {
        const char* name;
        bool running;
        std::optional<RunKind> kind;
        bool stop;
        std::optional<RunEnding> ending;
        bool shown;
    };
    const Case cases[] = {
        {"an offload copying", true, RunKind::offload, false, std::nullopt, true},
        {"a demo copying", true, RunKind::demo, false, std::nullopt, true},
        {"an offload waiting to stop", true, RunKind::offload, true, std::nullopt, false},
        {"a deferred analysis after an offload", true, RunKind::deferred, false, RunEnding::succeeded, false},
        {"an in-place analysis", true, RunKind::inPlace, false, std::nullopt, false},
        {"a failed run", false, std::nullopt, false, RunEnding::failed, false},
        {"a stopped run", false, std::nullopt, false, RunEnding::cancelled, false},
        {"a run that ended well", false, std::nullopt, false, RunEnding::succeeded, true},
    };
    // A throughput of 167 is set once; each case then changes only the run's state.
    m.setTelemetry(IngestTelemetry{.stage = "Copying A001", .currentFile = "C0001.MP4", .filesCopied = 1,
                                   .totalFiles = 4, .throughputMBps = 167});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.setRunEnding(c.ending);
        m.setRunKind(c.kind);
        m.setIsRunningPipeline(c.running);
        m.setStopRequested(c.stop);
        Page::settle();
        // The rule function and the label's visibility have to agree for every case.
        EXPECT_EQ(offload::shownThroughput(m).has_value(), c.shown);
        auto* speed = page.find<QLabel>("throughputLabel");
        EXPECT_EQ(speed->isVisibleTo(page.view.get()), c.shown);
        if (c.shown) {
            EXPECT_EQ(speed->text(), QString::fromUtf8("167 MB/s · xxHash64"));
        }
    }
    // An offload that failed and still finishes the analysis of the clips it copied copies nothing.
    m.setRunEnding(std::nullopt);
    m.setRunKind(RunKind::offload);
    m.setIsRunningPipeline(true);
    m.setStopRequested(false);
    // A failure text while the stage is an analysis: the run is only finishing clips it already
    // copied.
    m.setTelemetry(IngestTelemetry{.stage = "Analyzing frames & audio in RAM", .filesCopied = 1, .totalFiles = 4,
                                   .throughputMBps = 167, .failure = "Could not read camera card at /media/A001."});
    Page::settle();
    // Hidden even though the telemetry still carries 167 MB/s.
    EXPECT_FALSE(offload::shownThroughput(m));
    EXPECT_FALSE(page.find<QLabel>("throughputLabel")->isVisibleTo(page.view.get()));
}

TEST(OffloadContent, ProgressFraction) {
    using app::RunEnding;
    struct Case {
        std::int64_t bytes, totalBytes, files, totalFiles;
        bool running;
        std::optional<RunEnding> ending;
        double expected;
    };
    const Case cases[] = {
        {50, 200, 1, 9, true, {}, 0.25},   // bytes win over files
        {0, 0, 1, 4, true, {}, 0.25},      // no byte total: files
        {300, 200, 0, 0, true, {}, 1.0},   // never beyond full
        {0, 0, 0, 0, true, {}, 0.0},       // no totals: empty
        {0, 0, 0, 0, false, {}, 1.0},      // ... and full once the run ended
        {50, 200, 1, 4, false, RunEnding::succeeded, 1.0},
        // A run that failed or was stopped shows how far it got.
        {50, 200, 1, 4, false, RunEnding::failed, 0.25},
        {0, 0, 3, 4, false, RunEnding::cancelled, 0.75},
        {50, 200, 1, 4, true, RunEnding::failed, 0.25},  // the ending of the last run, while a new one goes on
    };
    // Worked examples: 50 of 200 bytes gives 0.25 even though files say 1 of 9; 300 of 200 bytes
    // is held at 1.0; with no byte total, 3 of 4 files gives 0.75.
    for (const Case& c : cases) {
        IngestTelemetry t;
        t.bytesCopied = c.bytes;
        t.totalBytes = c.totalBytes;
        t.filesCopied = c.files;
        t.totalFiles = c.totalFiles;
        // Compares within a few units in the last place rather than exactly.
        EXPECT_DOUBLE_EQ(offload::progressFraction(t, c.running, c.ending), c.expected)
            << c.files << "/" << c.totalFiles << " running " << c.running;
    }
}

TEST(OffloadContent, FeedShowsTheEightNewestWithTheirMostTellingFinding) {
    std::vector<VideoClip> clips;
    // The clips are listed from C10 down to C1, and the eight rows keep that order from the front,
    // C10 first and C3 last.
    for (int i = 10; i >= 1; --i) clips.push_back(catalogClip("C" + std::to_string(i) + ".mov"));
    // C10 has both a crew comment and a shaky flag; the comment is the finding shown.
    clips[0].audio.crewComments.push_back(CrewComment{.text = "that's the one"});
    clips[0].flags = {QualityFlag::shaky};
    // Several flags are all shown, joined by " · " in the order they were set.
    clips[1].flags = {QualityFlag::shaky, QualityFlag::outOfFocus, QualityFlag::clippedAudio};
    // 37.9 shows as "Sharp 37": the sharpness is cut to a whole number, not rounded up to 38.
    clips[2].visual.meanSharpness = 37.9;
    // A 16-character hash; the row shows its first ten characters followed by an ellipsis.
    clips[2].xxHash64 = "0123456789abcdef";
    // A sharpness that is not a number, or one far too large to show, appears as a dash.
    clips[3].visual.meanSharpness = std::numeric_limits<double>::quiet_NaN();
    clips[4].visual.meanSharpness = 1e300;
    // Waiting for an analysis that could not read its copy: no finding, crew comment or sharpness.
    clips[5].analysisPending = true;
    clips[5].audio.crewComments.push_back(CrewComment{.text = "not heard"});

    const auto rows = offload::feedRows(clips);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.front().fileName, "C10.mov");
    EXPECT_EQ(rows.back().fileName, "C3.mov");
    EXPECT_EQ(rows[0].kind, offload::FeedRow::Finding::crewComment);
    EXPECT_EQ(rows[0].finding, "\U0001F399 \"that's the one\"");
    EXPECT_EQ(rows[1].finding, std::string(rawValue(QualityFlag::shaky)) + " · " +
                                   std::string(rawValue(QualityFlag::outOfFocus)) + " · " +
                                   std::string(rawValue(QualityFlag::clippedAudio)));
    EXPECT_EQ(rows[2].finding, "Sharp 37 · " + clips[2].trimmedSummary());
    EXPECT_EQ(rows[2].hash, "xxH64:0123456789…");
    // A clip without a hash gets no hash text.
    EXPECT_EQ(rows[1].hash, std::nullopt);
    EXPECT_EQ(rows[3].finding, "Sharp — · " + clips[3].trimmedSummary());
    EXPECT_EQ(rows[4].finding, "Sharp — · " + clips[4].trimmedSummary());
    EXPECT_EQ(rows[5].kind, offload::FeedRow::Finding::notAnalysed);
    EXPECT_EQ(rows[5].finding, "Not analysed");
}

TEST(OffloadContent, WarningsVerdictsAndResumeTitles) {
    Page page;
    app::OrvaneViewModel& m = *page.model;
    VideoClip measured = catalogClip("A.mov");
    // Measured at 25 fps against a 23.976 sequence, which gives the one warning; setting the
    // sequence to 25 clears it.
    measured.measuredFPS = 25;
    ShootSession shoot = catalogShoot("Day 1", {measured});
    m.setSession(shoot);
    NLEExportOptions options = m.nleOptions();
    options.sequenceFPS = 23.976;
    m.setNleOptions(options);
    EXPECT_EQ(offload::warningList(m).size(), 1u);
    EXPECT_TRUE(page.find("warnings")->isVisibleTo(page.view.get()));
    options.sequenceFPS = 25;
    m.setNleOptions(options);
    EXPECT_TRUE(offload::warningList(m).empty());
    EXPECT_FALSE(page.find("warnings")->isVisibleTo(page.view.get()));

    // Recorder lines alone bring the heading; during a run the live cards' lines count instead.
    shoot.recorderWarnings = std::vector<std::string>{"Sound roll 3: clipped at 00:01:02"};
    m.setSession(shoot);
    EXPECT_EQ(offload::warningList(m), shoot.recorderWarnings);
    EXPECT_TRUE(page.find("warnings")->isVisibleTo(page.view.get()));
    // An unverified live card with a reason and no backup.
    CardVerification live{.source = Url::fileURL("/media/B002"), .primary = Url::fileURL("/dest/B002"), .files = 4,
                          .safe = false, .reason = "Backup missing."};
    live.recorderWarnings = std::vector<std::string>{"Live line"};
    m.setIsRunningPipeline(true);
    // With no live cards yet, the hint stands in the card area while the run goes on.
    EXPECT_TRUE(page.find("progressHint")->isVisibleTo(page.view.get()));
    m.setLiveCards({live});
    EXPECT_FALSE(page.find("progressHint")->isVisibleTo(page.view.get()));
    EXPECT_EQ(offload::warningList(m), std::vector<std::string>{"Live line"});
    // Ending the run makes the open shoot's verdicts the ones shown again.
    m.setIsRunningPipeline(false);

    // The verdicts shown follow the displayed job: the open shoot's, else the live ones.
    CardVerification stored{.source = Url::fileURL("/media/A001"), .primary = Url::fileURL("/dest/A001"),
                            .backup = Url::fileURL("/mirror/A001"), .files = 12, .safe = true, .reason = "Both copies match."};
    shoot.cardVerifications = std::vector<CardVerification>{stored};
    m.setSession(shoot);
    // With no displayed job, or with the shoot's own id, the stored verdicts are shown.
    for (const std::optional<Uuid>& job : {std::optional<Uuid>(), std::optional<Uuid>(shoot.id)}) {
        m.setDisplayedJobID(job);
        EXPECT_EQ(offload::displayedVerdicts(m), std::vector<CardVerification>{stored});
    }
    m.setDisplayedJobID(Uuid::random());
    EXPECT_EQ(offload::displayedVerdicts(m), std::vector<CardVerification>{live});
    // The title is built from the source's last folder, the file count and the unconfirmed
    // verdict.
    EXPECT_EQ(offload::verdictTitle(live), "B002 · 4 files · Format safety unconfirmed");
    EXPECT_EQ(offload::verdictLines(live),
              (std::vector<std::string>{"Backup missing.", "Source · /media/B002", "Primary · /dest/B002"}));
    EXPECT_EQ(offload::verdictLines(stored).back(), "Backup · /mirror/A001");
    const auto rows = page.all("verdictRow");
    ASSERT_EQ(rows.size(), 1u);
    // An unconfirmed card is marked with the info symbol, and its details start collapsed.
    EXPECT_EQ(rows[0]->findChild<QLabel*>("verdictSymbol")->property("symbol").toString(), "info.circle");
    EXPECT_TRUE(rows[0]->findChild<QWidget*>("verdictDetails")->isHidden());

    OffloadJob job;
    job.id = Uuid::random();
    job.name = "Day 2";
    job.cards = {"/media/A001", "/media/B&2"};
    // The title joins the name, each card's last folder separated by ", " with the ampersand kept
    // as is, and the first eight characters of the job id.
    EXPECT_EQ(offload::resumeTitle(job), "Day 2 · A001, B&2 · " + job.id.text().substr(0, 8));
}

TEST(OffloadView, LivePanelsComeWithTheRun) {
    Page page;
    app::OrvaneViewModel& m = *page.model;
    // Checks visibility relative to the view, which is shown.
    const auto visible = [&](const char* name) { return page.find(name)->isVisibleTo(page.view.get()); };
    EXPECT_FALSE(visible("telemetryPanel"));
    EXPECT_FALSE(visible("analyzedFeed"));

    m.setIsRunningPipeline(true);
    EXPECT_TRUE(visible("telemetryPanel"));
    // The stage falls back to a generic line until telemetry names one.
    EXPECT_EQ(page.find<QLabel>("stageLabel")->text(), QString::fromUtf8("Running Pipeline…"));
    EXPECT_FALSE(visible("progressBar"));
    EXPECT_FALSE(visible("throughputLabel"));

    // One of four files with no byte totals gives a fraction of 0.25, which the bar shows as 250
    // on a scale of 1000.
    IngestTelemetry t{.stage = "Copying A001", .currentFile = "C0001.MP4", .filesCopied = 1, .totalFiles = 4};
    t.clipsAnalyzed = 9;
    m.setTelemetry(t);
    std::vector<VideoClip> clips;
    for (int i = 0; i < 10; ++i) clips.push_back(catalogClip("C" + std::to_string(i) + ".mov"));
    // A clip whose copy could not be measured is not counted: its row says "Not analysed".
    clips[3].analysisPending = true;
    m.setLiveStreamClips(clips);
    EXPECT_EQ(page.find<QProgressBar>("progressBar")->value(), 250);
    EXPECT_EQ(page.find<QLabel>("countsLabel")->text(), "1/4 files · 9 clips analyzed in RAM");
    EXPECT_EQ(page.find<QLabel>("activeFileLabel")->text(), "Active: C0001.MP4");
    EXPECT_TRUE(visible("analyzedFeed"));
    // Ten clips are streamed, but the feed shows at most eight rows.
    EXPECT_EQ(page.all("feedRow").size(), 8u);
    EXPECT_FALSE(visible("openRankerButton"));
    // The last record of a finished run shows a full bar.
    m.setIsRunningPipeline(false);
    // With the run over and no ending recorded, the fraction is full, as in the ProgressFraction
    // test, and the bar reads 1000.
    EXPECT_EQ(page.find<QProgressBar>("progressBar")->value(), 1000);

    page.click("openCullButton");
    // The cull button switches the workspace tab.
    EXPECT_EQ(m.activeTab(), app::WorkspaceTab::cull);
}

TEST(OffloadView, EngineFollowsItsToggles) {
    // No locales at all, so the speech service offers no installed model.
    Page page({}, {});
    app::OrvaneViewModel& m = *page.model;
    auto* main = page.find<QPushButton>("mainButton");
    EXPECT_EQ(main->text(), "Offload + Analyze");
    // Turning analysis during copy off renames the main button to match the new engine.
    page.find<QCheckBox>("analyzeDuringCopyToggle")->click();
    EXPECT_FALSE(m.analyzeDuringCopy());
    EXPECT_EQ(main->text(), "Copy Now, Analyze Later");
    // Speech on without an installed model: the sentence instead of the picker.
    EXPECT_TRUE(page.find("speechUnavailable")->isVisibleTo(page.view.get()));
    EXPECT_EQ(page.find<QLabel>("speechUnavailable")->text(), "On-device transcription is unavailable on this computer.");
    EXPECT_FALSE(page.find("languagePicker")->isVisibleTo(page.view.get()));
    // Turning speech off hides the sentence, since there is nothing left to explain.
    page.find<QCheckBox>("speechToggle")->click();
    EXPECT_FALSE(page.find("speechUnavailable")->isVisibleTo(page.view.get()));

    // The picker lists identifiers by name; an identifier without a name shows itself.
    Page named({}, {"en-US", "qx-QX"});
    auto* picker = named.find<QComboBox>("languagePicker");
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemData(0).toString(), "en-US");
    // The known identifier shows the name the platform's locale names give it, not the identifier
    // itself.
    EXPECT_EQ(picker->itemText(0).toStdString(), localeDisplayName("en-US"));
    EXPECT_NE(picker->itemText(0), "en-US");
    EXPECT_EQ(picker->itemText(1), "qx-QX");
}

// What the user did elsewhere (a drive reconnected, a folder put back) shows on the page as the
// volumes change and as the window comes back into use, without leaving the page.
TEST(OffloadView, InterruptedOffloadsAreListedAgainAsTheVolumesChangeAndTheWindowComesBack) {
    Page page;
    // The folder under the support directory given to the environment, where offload jobs are
    // kept.
    const fs::path storage = page.temp / "Support" / "Interrupted Offloads";
    const auto listedOnceSettled = [&](std::size_t expected) {
        // Polls up to 1000 times at 10 ms each, about ten seconds, until the count matches, and
        // returns the count it last saw.
        for (int i = 0; i < 1000 && page.model->interruptedJobs().size() != expected; ++i) QTest::qWait(10);
        return page.model->interruptedJobs().size();
    };
    const auto interrupt = [&](const std::string& name) {
        (void)OffloadJob::create({.name = name,
                                  .cards = {page.folder(name + " card")},
                                  .primary = page.folder(name + " primary"),
                                  .storage = storage});
    };
    ASSERT_EQ(listedOnceSettled(0), 0u);

    interrupt("Day 1");
    page.mounted.push_back(driveVolume("T7", page.folder("T7")));
    // A new volume followed by a refresh is the kind of change the page reacts to by listing jobs
    // again.
    page.volumes->refresh();
    EXPECT_EQ(listedOnceSettled(1), 1u) << "not listed again as the volumes changed";

    interrupt("Day 2");
    // The state change is emitted by hand, as if the application had become active again.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(listedOnceSettled(2), 2u) << "not listed again as the window came back";
}

TEST(OffloadView, GateSheetIsBuiltAfreshEachTime) {
    Page page;
    app::OrvaneViewModel& m = *page.model;
    m.setSession(catalogShoot("Day 1", {catalogClip("A.mov")}));
    int builds = 0;
    // Wraps the default sheet factory so the test can count how many sheets are built.
    page.view->setGateReviewFactory([&builds](app::OrvaneViewModel& model, std::function<void()> done, QWidget* parent) {
        ++builds;
        return gateReviewSheet()(model, std::move(done), parent);
    });
    for (int round = 1; round <= 2; ++round) {
        page.click("gateButton");
        // The gate review is open once the button has been clicked.
        ASSERT_TRUE(page.view->gateReview());
        QDialog* sheet = page.view->gateSheet();
        // Window-modal: the sheet blocks only its own window.
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->findChild<QLabel*>("sheetTitle")->text(), "Check the Gate");
        sheet->findChild<QPushButton*>("doneButton")->click();
        EXPECT_FALSE(page.view->gateReview());
        // The count rising by one each round shows that every click builds a new sheet instead of
        // reusing the one before.
        EXPECT_EQ(builds, round);
    }
}

}  // namespace
}  // namespace orvane::ui
