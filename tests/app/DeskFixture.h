#pragma once

#include "app/OrvaneViewModel.h"
#include "catalog/CatalogFixtures.h"
#include "catalog/ShootCatalog.h"
#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/settings/MemorySettingsStore.h"
#include "support/ScriptedEngines.h"
#include "support/ScriptedPorts.h"
#include "support/TempFolder.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace orvane::app::testing {

using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;

// Holds scripted slow work until the test lets it go, so the test can act while it runs.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // True once some work waits here.
    bool reached(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return waiting_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// A controller on a temporary catalog, in-memory settings, a manual UI thread, scripted questions
// and engines that fail loudly unless a test scripts them.
struct Desk {
    orvane::testing::TempFolder temp;
    // Before the catalog: a queued save that fails during the catalog's close still posts here.
    ManualUiDispatcher ui;
    ShootCatalog catalog{temp / "Catalog.sqlite"};
    MemorySettingsStore settings;
    orvane::testing::ScriptedPrompter prompter;
    orvane::testing::ScriptedDesktop desktop;
    orvane::testing::ScriptedDeskEngines engines;
    std::unique_ptr<OrvaneViewModel> model;

    OrvaneViewModel& make() {
        Environment environment{catalog, settings, ui, temp / "Support"};
        environment.prompter = &prompter;
        environment.desktop = &desktop;
        environment.desk = engines.bind();
        model = std::make_unique<OrvaneViewModel>(environment);
        return *model;
    }

    // Opens a stored shoot.
    OrvaneViewModel& open(const ShootSession& shoot) {
        catalog.save(shoot);
        if (!model) make();
        model->setSession(shoot);
        return *model;
    }

    // Runs the UI thread until the condition holds (false after ten seconds).
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            ui.runPendingWithin(std::chrono::milliseconds(20));
        }
        return true;
    }
    bool settle() {
        return pumpUntil([this] { return !model->deskBusy(); });
    }
    std::optional<ShootSession> stored(const Uuid& id) { return catalog.loadShoot(id); }
};

}  // namespace orvane::app::testing
