#include "app/WindowedEntry.h"

#include "app/CatalogStartup.h"
#include "app/HeadlessModes.h"
#include "app/HeadlessRunner.h"
#include "app/InstalledSpeech.h"
#include "catalog/ShootCatalog.h"
#include "offload/VolumeMonitor.h"
#include "platform/core/Error.h"
#include "platform/dbus/UDisks2Ejector.h"
#include "platform/player/MpvPlayer.h"
#include "platform/settings/FileSettingsStore.h"
#include "ui/LinuxDesktop.h"
#include "ui/MainWindow.h"
#include "ui/QtPrompter.h"
#include "ui/QtTheme.h"
#include "ui/QtUiDispatcher.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <sys/signalfd.h>
#include <unistd.h>

namespace orvane::app {
namespace {

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

int runWindowedApplication(int argc, char** argv) {
    if (!hasDisplay()) {
        std::cerr << noWindowSentence() << std::endl;
        return noWindowStatus;
    }
    // Blocked before Qt starts its threads, so only this descriptor sees them.
    const int stopSignals = blockStopSignals(SFD_NONBLOCK);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setDesktopFileName(QStringLiteral("orvane"));
    ui::applyDarkTheme(application);

    auto dispatcher = std::make_shared<ui::QtUiDispatcher>();
    FileSettingsStore settings(FileSettingsStore::defaultPath());
    ui::QtPrompter prompter;
    ui::LinuxDesktop desktop;
    InstalledSpeech speech;

    CatalogStartup startup(
        ShootCatalog::defaultDatabaseURL(), [] () -> ShootCatalog& { return ShootCatalog::shared(); },
        [&](ShootCatalog& catalog) {
            Environment environment{catalog, settings, *dispatcher, ShootCatalog::supportDirectory()};
            environment.prompter = &prompter;
            environment.desktop = &desktop;
            environment.speech = &speech;
            return environment;
        },
        dispatcher);

    ui::ShellServices services;
    services.makeVolumeMonitor = [dispatcher] {
        VolumeMonitor::Options options;
        options.dispatcher = dispatcher;
        options.ejector = std::make_shared<UDisks2Ejector>();
        return std::make_unique<VolumeMonitor>(std::move(options));
    };
    for (int i = 0; i < argc; ++i) services.launchArguments.emplace_back(argv[i]);
    services.desktop = &desktop;
    services.makePlayer = [dispatcher]() -> std::unique_ptr<player::Player> {
        try {
            return std::make_unique<player::MpvPlayer>(dispatcher);
        } catch (const Error&) {
            // Without libmpv's player the screens show no picture and everything else works.
            return nullptr;
        }
    };
    services.helpAlert = [&prompter](const std::string& message, const std::string& informative) {
        prompter.notice(message, informative);
    };

    // Lives until the process ends; see below.
    auto* window = new ui::MainWindow(startup, std::move(services));
    prompter.setParent(window);

    // The first stop signal, if one ended the window.
    int stoppedBy = 0;
    if (stopSignals >= 0) {
        auto* notifier = new QSocketNotifier(stopSignals, QSocketNotifier::Read, window);
        QObject::connect(notifier, &QSocketNotifier::activated, window, [stopSignals, window, &stoppedBy] {
            signalfd_siginfo info{};
            while (::read(stopSignals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                if (stoppedBy == 0) stoppedBy = static_cast<int>(info.ssi_signo);
            // A stop request ends Orvane as closing its window does, and the status tells it apart.
            window->close();
        });
    }
    window->show();
    int status = application.exec();
    if (stoppedBy != 0) status = 128 + stoppedBy;

    // Every edit is saved when it is made. Background work may still hold the catalog, so nothing
    // is torn down: the output is flushed and the process ends here.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace orvane::app
