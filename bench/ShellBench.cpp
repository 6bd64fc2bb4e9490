// The window under a stream of controller notifications, against building the window afresh.
// Prints the time per notification, the time per build, their ratio (goal: at most 0.05, the
// window updating in place) and how often the workspace screen was made again (only on a tab change).
#include "app/CatalogStartup.h"
#include "catalog/ShootCatalog.h"
#include "offload/VolumeMonitor.h"
#include "platform/settings/MemorySettingsStore.h"
#include "ui/MainWindow.h"
#include "ui/QtTheme.h"
#include "ui/QtUiDispatcher.h"
#include "ui/RootWorkspaceView.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace fs = std::filesystem;
using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

// Measures on the steady clock, so any settle() calls inside a timed span count toward its
// milliseconds.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop once, so whatever the previous step queued on it is handled before the next
// step or the next clock reading.
void settle() { QApplication::processEvents(); }

// Each field depends only on i, so the same index always gives the same clip: i = 45 gives
// A001C1045.MP4, duration 35 s and clean out 33 s; every index divisible by 3 gets the other
// camera label, and every ninth clip starts rejected.
VideoClip clip(int i) {
    VideoClip c;
    c.id = Uuid::random();
    c.fileName = "A001C" + std::to_string(1000 + i) + ".MP4";
    c.sourceURL = Url::fileURL("/media/A001/" + c.fileName);
    c.cardName = "A001";
    c.cameraLabel = i % 3 ? "Sony FX6" : "DJI Mavic 3";
    c.codec = "XAVC S-I";
    c.width = 3840;
    c.height = 2160;
    c.fps = 23.976;
    c.measuredFPS = 23.976;
    c.duration = 30 + i % 40;
    c.cleanIn = 1;
    c.cleanOut = c.duration - 2;
    c.primaryVerified = true;
    c.backupVerified = true;
    if (i % 9 == 0) c.decision = CullDecision::reject;
    return c;
}

// Members are destroyed in reverse order, so startup, whose callbacks reach catalog, settings and
// dispatcher through this, goes before any of them.
struct Shell {
    fs::path folder;
    MemorySettingsStore settings;
    std::shared_ptr<ui::QtUiDispatcher> dispatcher = std::make_shared<ui::QtUiDispatcher>();
    std::optional<ShootCatalog> catalog;
    std::unique_ptr<app::CatalogStartup> startup;

    explicit Shell(fs::path where) : folder(std::move(where)) {
        startup = std::make_unique<app::CatalogStartup>(
            folder / "Catalog.sqlite",
            [this]() -> ShootCatalog& {
                // The catalog opens on the first request only; later requests return the same one.
                if (!catalog) catalog.emplace(folder / "Catalog.sqlite");
                return *catalog;
            },
            [this](ShootCatalog& opened) { return app::Environment{opened, settings, *dispatcher, folder / "Support"}; });
    }

    // Each call builds a new window over the same startup, so the controller outlives every window
    // that is built and dropped.
    std::unique_ptr<ui::MainWindow> window() {
        ui::ShellServices services;
        services.makeVolumeMonitor = [this] {
            VolumeMonitor::Options options;
            options.dispatcher = dispatcher;
            // The scan always reports the same single card, so results do not depend on the
            // volumes mounted on the machine.
            options.scan = [] {
                MountedVolume card;
                card.uuid = "A1";
                card.name = "A001";
                card.url = "/media/A001";
                card.totalBytes = 512'000'000'000;
                card.freeBytes = 100'000'000'000;
                card.cameraBrandHint = "Sony XAVC";
                return std::vector<MountedVolume>{card};
            };
            // Background work runs inline on the calling thread, so no worker thread competes with
            // the timing.
            options.runInBackground = [](std::function<void()> work) { work(); };
            options.watchedMountTable = std::nullopt;
            return std::make_unique<VolumeMonitor>(std::move(options));
        };
        auto made = std::make_unique<ui::MainWindow>(*startup, std::move(services));
        made->show();
        // Settling after show() counts the first round of queued events in the build time.
        settle();
        return made;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // This must be set before the QApplication is constructed to run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::applyDarkTheme(application);
    char pattern[] = "/tmp/orvane-shell-bench-XXXXXX";
    // mkdtemp replaces the X's in place; on failure the bench exits with 1.
    if (!::mkdtemp(pattern)) return 1;
    const fs::path folder = pattern;

    {
        Shell shell(folder);
        auto window = shell.window();
        app::OrvaneViewModel& model = *shell.startup->workspace();

        // The window built afresh over the same controller, its workspace screen included.
        constexpr int builds = 30;
        // The first window is dropped so the loop starts with none alive; each iteration's time
        // covers both building and destroying a window.
        window.reset();
        const auto buildStart = Clock::now();
        for (int i = 0; i < builds; ++i) {
            window = shell.window();
            window.reset();
        }
        const double perBuild = millisecondsSince(buildStart) / builds;
        window = shell.window();
        // This is the baseline for counting screen rebuilds on the window that receives the
        // notifications.
        const int screensBefore = window->workspaceView()->screenBuilds();

        // 1,000 notifications: telemetry, a live clip list growing by one clip, and edits of a 2,000-clip shoot.
        ShootSession big = ShootSession::untitled();
        big.name = "Bench Shoot";
        big.safeToFormatVerified = true;
        for (int i = 0; i < 2000; ++i) big.clips.push_back(clip(i));
        // The 2,000-clip shoot is loaded before the clock starts, so its load time is not counted.
        model.setSession(big);
        settle();
        std::vector<VideoClip> live;
        constexpr int notifications = 1000;
        const auto start = Clock::now();
        for (int i = 0; i < notifications; ++i) {
            switch (i % 3) {
                case 0: {
                    using Telemetry = std::remove_cvref_t<decltype(model.telemetry())>::value_type;
                    // Case 0 runs at i = 0, 3, 6, 9 and so on, whose parity alternates, so
                    // telemetry is set, cleared, set, and each notification changes it.
                    model.setTelemetry(i % 2 ? std::optional<Telemetry>() : std::optional<Telemetry>(Telemetry{}));
                    break;
                }
                case 1:
                    live.push_back(clip(i));
                    // The whole growing list is passed every time; it reaches 333 clips by the
                    // end.
                    model.setLiveStreamClips(live);
                    break;
                case 2:
                    model.modifySession([i](ShootSession& s) {
                        // The modulo keeps the index inside the shoot's clip list.
                        auto& c = s.clips[static_cast<std::size_t>(i) % s.clips.size()];
                        // Toggles the decision: keep becomes reject, and anything else becomes
                        // keep.
                        c.decision = c.decision == CullDecision::keep ? CullDecision::reject : CullDecision::keep;
                    });
                    break;
            }
            settle();
        }
        const double perNotification = millisecondsSince(start) / notifications;
        // Expected to be zero if the window updates in place.
        const int rebuiltDuringNotifications = window->workspaceView()->screenBuilds() - screensBefore;
        model.setActiveTab(app::WorkspaceTab::cull);
        settle();
        // Subtracting the notification rebuilds leaves only those caused by the tab change.
        const int rebuiltOnTabChange = window->workspaceView()->screenBuilds() - screensBefore - rebuiltDuringNotifications;

        std::printf("window build:            %.3f ms (mean of %d)\n", perBuild, builds);
        std::printf("notification:            %.4f ms (mean of %d; telemetry, live clips, 2,000-clip shoot)\n",
                    perNotification, notifications);
        std::printf("ratio notification/build: %.4f (goal <= 0.05)\n", perNotification / perBuild);
        std::printf("workspace screen rebuilt: %d during notifications, %d on one tab change\n",
                    rebuiltDuringNotifications, rebuiltOnTabChange);
        // The window is dropped while the shell's startup and catalog are still alive.
        window.reset();
    }
    // The error_code overload keeps a failed cleanup from throwing; the exit status stays 0 either
    // way.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
