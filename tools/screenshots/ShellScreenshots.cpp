// Draws the main window in typical states and writes one PNG per state into the folder given.
#include "app/CatalogStartup.h"
#include "catalog/ShootCatalog.h"
#include "offload/VolumeMonitor.h"
#include "platform/settings/MemorySettingsStore.h"
#include "ui/MainWindow.h"
#include "ui/QtPrompter.h"
#include "ui/QtTheme.h"
#include "ui/QtUiDispatcher.h"
#include "ui/RootWorkspaceView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

void settle(int milliseconds = 300) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

void save(const fs::path& folder, const char* name, const QWidget& window) {
    settle();
    // The screen under the window, so that a sheet over it is in the picture too.
    const QRect area = window.frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const fs::path file = folder / name;
    if (!shot.save(QString::fromStdString(file.string()), "PNG"))
        throw std::runtime_error("could not write " + file.string());
    std::cout << file.string() << std::endl;
}

VideoClip clip(const std::string& name, const std::string& camera, double duration, double cleanIn, double cleanOut) {
    VideoClip c;
    c.id = Uuid::random();
    c.fileName = name;
    c.sourceURL = Url::fileURL("/media/FX6_A001/" + name);
    c.cardName = "A001";
    c.cameraLabel = camera;
    c.codec = "XAVC S-I";
    c.width = 3840;
    c.height = 2160;
    c.fps = 23.976;
    c.duration = duration;
    c.cleanIn = cleanIn;
    c.cleanOut = cleanOut;
    c.primaryVerified = true;
    c.backupVerified = true;
    return c;
}

ShootSession demoShoot() {
    ShootSession shoot = ShootSession::untitled();
    shoot.name = "Day 3 Interviews";
    for (int i = 1; i <= 14; ++i) {
        VideoClip c = clip("A001C0" + std::to_string(10 + i) + ".MP4", i <= 10 ? "Sony FX6" : "DJI Mavic 3", 42.0 + i,
                           2.5, 40.0 + i);
        if (i == 4 || i == 9) c.decision = CullDecision::reject;
        if (i == 12) c.bin = ShotBin::garbage;
        shoot.clips.push_back(c);
    }
    for (int g = 0; g < 4; ++g) {
        TakeGroup group;
        group.id = Uuid::random();
        group.label = "Line 0" + std::to_string(g + 1);
        group.clipIDs = {shoot.clips[static_cast<std::size_t>(g)].id};
        group.heroClipID = shoot.clips[static_cast<std::size_t>(g)].id;
        shoot.takeGroups.push_back(group);
    }
    shoot.safeToFormatVerified = true;
    return shoot;
}

std::vector<MountedVolume> volumes() {
    MountedVolume card;
    card.uuid = "A1";
    card.name = "FX6_A001";
    card.url = "/media/dit/FX6_A001";
    card.isRemovable = true;
    card.totalBytes = 512'000'000'000;
    card.freeBytes = 96'000'000'000;
    card.cameraBrandHint = "Sony XDCAM / XAVC (FX6, FX3, FX9)";
    MountedVolume raid;
    raid.uuid = "R1";
    raid.name = "SHUTTLE RAID";
    raid.url = "/media/dit/SHUTTLE RAID";
    raid.totalBytes = 8'000'000'000'000;
    raid.freeBytes = 700'000'000'000;
    MountedVolume backup;
    backup.uuid = "B1";
    backup.name = "Backup SSD";
    backup.url = "/media/dit/Backup SSD";
    backup.totalBytes = 2'000'000'000'000;
    backup.freeBytes = 1'400'000'000'000;
    MountedVolume system;
    system.uuid = "S1";
    system.name = "System";
    system.url = "/";
    system.isInternal = true;
    system.isRoot = true;
    system.totalBytes = 1'000'000'000'000;
    system.freeBytes = 310'000'000'000;
    return {card, raid, backup, system};
}

struct Window {
    MemorySettingsStore settings;
    std::shared_ptr<ui::QtUiDispatcher> dispatcher = std::make_shared<ui::QtUiDispatcher>();
    std::optional<ShootCatalog> catalog;
    std::unique_ptr<app::CatalogStartup> startup;
    std::unique_ptr<ui::MainWindow> window;

    Window(const fs::path& databaseURL, const fs::path& support) {
        startup = std::make_unique<app::CatalogStartup>(
            databaseURL,
            [this, databaseURL]() -> ShootCatalog& {
                if (!catalog) catalog.emplace(databaseURL);
                return *catalog;
            },
            [this, support](ShootCatalog& opened) {
                return app::Environment{opened, settings, *dispatcher, support};
            });
        ui::ShellServices services;
        services.makeVolumeMonitor = [this] {
            VolumeMonitor::Options options;
            options.dispatcher = dispatcher;
            options.scan = [] { return volumes(); };
            options.watchedMountTable = std::nullopt;
            return std::make_unique<VolumeMonitor>(std::move(options));
        };
        window = std::make_unique<ui::MainWindow>(*startup, std::move(services));
        window->move(0, 0);
        window->show();
        settle();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: orvane_screenshots FOLDER\n";
        return 2;
    }
    QApplication application(argc, argv);
    ui::applyDarkTheme(application);
    const fs::path out = fs::absolute(argv[1]);
    fs::create_directories(out);
    const fs::path scratch = out / ".scratch";
    fs::remove_all(scratch);
    fs::create_directories(scratch);

    try {
        {
            // A catalog path under a plain file cannot be opened.
            std::ofstream(scratch / "not-a-folder") << "x";
            Window broken(scratch / "not-a-folder" / "Catalog.sqlite", scratch / "Support");
            save(out, "1-catalog-error-panel.png", *broken.window);
        }
        {
            Window shell(scratch / "Catalog.sqlite", scratch / "Support");
            app::OrvaneViewModel& model = *shell.startup->workspace();
            model.setSession(demoShoot());
            model.setQueuedCardURLs({Url::fileURL("/media/dit/FX6_A001"), Url::fileURL("/media/dit/FX6_A002")});
            model.setActiveTab(app::WorkspaceTab::cull);
            save(out, "2-demo-shoot.png", *shell.window);

            model.setStatusBanner("Analyzed 14 clips · 4 Best-Take lines ranked · 3 garbage flagged.");
            model.setBackgroundOperation(std::string("Backing up catalog…"));
            save(out, "3a-status-banner-and-indicator.png", *shell.window);
            model.setErrorMessage(std::string("Reconnect or reselect the destination at /media/dit/Backup SSD/Day 3. "
                                              "The drive was unplugged while the copy ran, so nothing was verified "
                                              "on it.\nSecond line.\nThird line that is not shown."));
            save(out, "3b-error-banner-and-indicator.png", *shell.window);

            model.setErrorMessage(std::nullopt);
            model.setStatusBanner(std::nullopt);
            model.setBackgroundOperation(std::nullopt);
            std::string text = "Preflight for Day 3 Interviews\n\n";
            for (int i = 1; i <= 30; ++i)
                text += "A001C0" + std::to_string(10 + i) + ".MP4 · 3.2 GB · fits on SHUTTLE RAID and Backup SSD\n";
            text += "\nFolder names and free space are estimates until copying begins.";
            model.setWorkflowReport(app::WorkflowReport("Offload Preflight", text));
            save(out, "4-report-sheet.png", *shell.window);

            // A confirmation too long for its informative text scrolls in a fixed view.
            model.setWorkflowReport(std::nullopt);
            settle();
            ui::QtPrompter prompter(shell.window.get());
            std::string message;
            for (int i = 1; i <= 24; ++i)
                message += "Shoot " + std::to_string(i) + " · Day " + std::to_string(i) + " Interviews · 1,204 clips\n";
            QTimer::singleShot(400, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) return;
                save(out, "5-long-confirmation.png", *shell.window);
                box->buttons().back()->click();
            });
            prompter.confirm("Restore the catalog from this backup?", message, "Restore & Replace");
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    fs::remove_all(scratch);
    return 0;
}
