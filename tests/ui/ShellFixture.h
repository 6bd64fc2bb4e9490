#pragma once

#include "app/CatalogStartup.h"
#include "catalog/ShootCatalog.h"
#include "offload/VolumeMonitor.h"
#include "platform/settings/MemorySettingsStore.h"
#include "support/FakeDrives.h"
#include "support/FakePlayer.h"
#include "support/ScriptedPorts.h"
#include "support/TempFolder.h"
#include "ui/MainWindow.h"
#include "ui/QtUiDispatcher.h"
#include "ui/RootWorkspaceView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::ui::testing {

// Serves the window until `done` holds; false once `limit` has passed without it.
[[nodiscard]] inline bool serveWindowUntil(const std::function<bool()>& done,
                                           std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// The window over a controller built here: a temporary catalog, in-memory settings, scripted
// ports, fixed volumes, and actions that are recorded before they reach the controller.
struct Shell {
    orvane::testing::TempFolder temp;
    std::optional<ShootCatalog> catalog;
    MemorySettingsStore settings;
    std::shared_ptr<QtUiDispatcher> dispatcher = std::make_shared<QtUiDispatcher>();
    orvane::testing::ScriptedPrompter prompter;
    orvane::testing::ScriptedDesktop desktop;
    std::vector<MountedVolume> volumes;
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::string>> alerts;
    std::optional<std::string> failure;
    std::optional<std::filesystem::path> helpPage = std::filesystem::path("/usr/share/orvane/Orvane-Help.html");
    // Every player a screen asked for, newest last; a screen's player dies with the screen.
    std::vector<orvane::testing::FakePlayer*> players;
    // Set before `open()`: the screens get these players instead of fakes, and the controller's
    // environment is adjusted before it is made.
    player::PlayerFactory realPlayers;
    std::function<void(app::Environment&)> adjustEnvironment;
    // The window's volume monitor, once made: refresh() tells the screens the volumes changed.
    VolumeMonitor* monitor = nullptr;
    std::unique_ptr<app::CatalogStartup> startup;
    std::unique_ptr<MainWindow> window;

    explicit Shell(std::vector<std::string> launchArguments = {"orvane"}) {
        startup = std::make_unique<app::CatalogStartup>(
            temp / "Catalog.sqlite",
            [this]() -> ShootCatalog& {
                if (failure) throw std::runtime_error(*failure);
                if (!catalog) catalog.emplace(temp / "Catalog.sqlite");
                return *catalog;
            },
            [this](ShootCatalog& opened) {
                app::Environment environment{opened, settings, *dispatcher, temp / "Support"};
                environment.prompter = &prompter;
                environment.desktop = &desktop;
                if (adjustEnvironment) adjustEnvironment(environment);
                return environment;
            });
        ShellServices services;
        services.makeVolumeMonitor = [this] {
            VolumeMonitor::Options options;
            options.dispatcher = dispatcher;
            options.scan = [this] { return volumes; };
            options.runInBackground = [](std::function<void()> work) { work(); };
            options.watchedMountTable = std::nullopt;
            auto made = std::make_unique<VolumeMonitor>(std::move(options));
            monitor = made.get();
            return made;
        };
        services.makeActions = [this](app::OrvaneViewModel& model, VolumeMonitor& monitor) {
            return recorded(controllerActions(model, monitor));
        };
        services.launchArguments = std::move(launchArguments);
        services.desktop = &desktop;
        services.helpAlert = [this](const std::string& message, const std::string& informative) {
            alerts.emplace_back(message, informative);
        };
        services.helpDocument = [this] { return helpPage; };
        services.makePlayer = [this]() -> std::unique_ptr<player::Player> {
            if (realPlayers) return realPlayers();
            auto player = std::make_unique<orvane::testing::FakePlayer>();
            players.push_back(player.get());
            return player;
        };
        window = std::make_unique<MainWindow>(*startup, std::move(services));
    }

    // Shows the window, lets the first appearance open the catalog, and makes it the active window.
    void open() {
        window->show();
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowExposed(window.get());
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    app::OrvaneViewModel& model() { return *startup->workspace(); }
    RootWorkspaceView& root() { return *window->workspaceView(); }

    // Every call is recorded, then handed to the controller, except the two that start slow work.
    WindowActions recorded(WindowActions real) {
        WindowActions a = real;
        a.chooseCardPanel = [this, real] { calls.push_back("chooseCardPanel"); real.chooseCardPanel(); };
        // The demo shoot and the in-place analysis start slow media work: recorded, not run.
        a.loadInteractiveDemoShoot = [this] { calls.push_back("loadInteractiveDemoShoot"); };
        a.exportToNLE = [this, real](bool open) { calls.push_back(open ? "exportToNLE open" : "exportToNLE"); real.exportToNLE(open); };
        a.generatePDFReport = [this, real] { calls.push_back("generatePDFReport"); real.generatePDFReport(); };
        a.setDecision = [this, real](CullDecision d, const Uuid& id) {
            calls.push_back(std::string("setDecision ") + (d == CullDecision::keep ? "keep " : "reject ") + id.text());
            real.setDecision(d, id);
        };
        a.promoteToTrackOne = [this, real](const Uuid& id) { calls.push_back("promoteToTrackOne " + id.text()); real.promoteToTrackOne(id); };
        a.selectNextClip = [this, real](int step) { calls.push_back("selectNextClip " + std::to_string(step)); real.selectNextClip(step); };
        a.addCardFolder = [this, real](const std::filesystem::path& folder) {
            calls.push_back("addCardFolder " + folder.string());
            real.addCardFolder(folder);
        };
        a.runInPlaceAnalysis = [this](const std::filesystem::path& folder, const std::string& name) {
            calls.push_back("runInPlaceAnalysis " + folder.string() + " " + name);
        };
        a.eject = [this, real](const MountedVolume& v) { calls.push_back("eject " + v.name); real.eject(v); };
        return a;
    }
};

// The window looks volumes up in the table of `drives` (each of its folders the top of a drive of
// its own), whatever else the environment is adjusted with. Set before `open()`.
inline void lookUpVolumesIn(Shell& shell, const orvane::testing::DestinationDrives& drives) {
    shell.adjustEnvironment = [before = std::move(shell.adjustEnvironment), roots = drives.roots()](app::Environment& e) {
        if (before) before(e);
        e.engines.drives.roots = roots;
    };
}

}  // namespace orvane::ui::testing
