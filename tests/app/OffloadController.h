#pragma once

// A controller over a temporary catalog, in-memory settings, a manual UI thread, scripted ports and
// two fake USB drives, with its engines scripted by each test.

#include "app/OrvaneViewModel.h"
#include "catalog/ShootCatalog.h"
#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/settings/MemorySettingsStore.h"
#include "support/FakeDrives.h"
#include "support/ScriptedEngines.h"
#include "support/ScriptedPorts.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>

namespace orvane::testing {

namespace fs = std::filesystem;

class OffloadController : public ::testing::Test {
protected:
    OffloadController() {
        primary = drives.mount('A', "SHOOT_SSD_A") / "Days";
        backup = drives.mount('B', "SHUTTLE_B") / "Days";
        fs::create_directories(primary);
        fs::create_directories(backup);
        card = temp / "A001";
        fs::create_directories(card);
        speech.current = app::SpeechAuthorization::authorized;
        engines.drives = {.roots = drives.tree.roots(),
                          .isWritable = [this](const fs::path& p) { return !readOnly.contains(p); }};
        engines.temporaryDirectory = [this] { return temp.path(); };
    }

    app::Environment environment() {
        app::Environment e{catalog, settings, ui, temp / "Support"};
        e.prompter = &prompter;
        e.speech = &speech;
        e.desktop = &desktop;
        e.engines = engines.bind();
        return e;
    }

    // Built on first use, after the test has scripted the engines.
    app::OrvaneViewModel& model() {
        if (!model_) model_ = std::make_unique<app::OrvaneViewModel>(environment());
        return *model_;
    }
    void dropModel() { model_.reset(); }

    // Serves the UI thread until `done` holds; fails the test after ten seconds.
    void serveUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the UI thread waited in vain";
            ui.runPendingWithin(std::chrono::milliseconds(20));
        }
    }
    void serveUntilIdle() {
        serveUntil([&] { return !model().isRunningPipeline() && !model().backgroundOperation(); });
        ui.runPending();
    }

    static Url urlOf(const fs::path& p) { return Url::fileURL(p.string()); }
    fs::path interrupted() { return temp / "Support" / "Interrupted Offloads"; }

    TempFolder temp;
    ShootCatalog catalog{temp / "Catalog.sqlite"};
    MemorySettingsStore settings;
    ManualUiDispatcher ui;
    ScriptedPrompter prompter;
    ScriptedSpeechService speech;
    ScriptedDesktop desktop;
    FakeDrives drives;
    std::set<fs::path> readOnly;
    ScriptedOffloadEngines engines;
    fs::path primary, backup, card;

private:
    std::unique_ptr<app::OrvaneViewModel> model_;
};

// An engine call that waits, on its own thread, until the test lets it go.
class HeldCall {
public:
    void open() { open_ = true; }
    void reset() {
        open_ = false;
        entered = false;
    }
    void waitOpen() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!open_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<bool> entered{false};

private:
    std::atomic<bool> open_{false};
};

}  // namespace orvane::testing
