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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <xcb/xcb.h>
#include <unistd.h>

namespace orvane::app {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool waylandAnswers() {
    std::string socketPath = environment("WAYLAND_DISPLAY");
    if (socketPath.empty()) socketPath = "wayland-0";
    if (socketPath.front() != '/') {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        socketPath = runtime + "/" + socketPath;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

bool xServerAnswers() {
    if (environment("DISPLAY").empty()) return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answered = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answered;
}

// Whether one of the platforms the toolkit will try can open a window, worked out before the
// toolkit starts: it aborts the process when none can. Platforms other than X11 and Wayland
// (offscreen, VNC...) are taken as able.
bool displayAnswers() {
    std::vector<std::string> platforms;
    if (const std::string chosen = environment("QT_QPA_PLATFORM"); !chosen.empty()) {
        std::size_t start = 0;
        while (start <= chosen.size()) {
            const std::size_t end = std::min(chosen.find(';', start), chosen.size());
            // "xcb:option=value" names the platform before the colon.
            std::string name = chosen.substr(start, end - start);
            name = name.substr(0, name.find(':'));
            if (!name.empty()) platforms.push_back(name);
            start = end + 1;
        }
    } else {
        if (environment("XDG_SESSION_TYPE") == "wayland") platforms.emplace_back("wayland");
        platforms.emplace_back("xcb");
    }
    for (const std::string& platform : platforms) {
        if (platform == "xcb") {
            if (xServerAnswers()) return true;
        } else if (platform.starts_with("wayland")) {
            if (waylandAnswers()) return true;
        } else {
            return true;
        }
    }
    return false;
}

}  // namespace

int runWindowedApplication(int argc, char** argv) {
    if (!displayAnswers()) {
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
