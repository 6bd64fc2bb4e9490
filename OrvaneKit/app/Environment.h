#pragma once

#include "app/DeskEngines.h"
#include "app/OffloadEngines.h"
#include "app/Ports.h"
#include "platform/concurrency/UiDispatcher.h"
#include "platform/settings/SettingsStore.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane {
class ShootCatalog;
}

namespace orvane::app {

// Everything the controller reaches outside itself. Tests give a temporary catalog, in-memory
// settings, a manual UI thread and scripted engine calls, so nothing touches the user's files.
struct Environment {
    ShootCatalog& catalog;
    SettingsStore& settings;
    UiDispatcher& ui;
    // The application's support folder: "Interrupted Offloads", "Thumbnails", "DIT Reports", "Review Media".
    std::filesystem::path supportFolder;

    // Ports; a missing one means the service is not available here.
    Prompter* prompter = nullptr;
    SpeechService* speech = nullptr;
    Desktop* desktop = nullptr;

    // The engines behind the edit, desk and hand-off actions.
    DeskEngines desk = DeskEngines::standard();
    // The offload, ingest, verification and archive engines the offload actions call.
    OffloadEngines engines = OffloadEngines::standard();

    std::filesystem::path interruptedOffloadsFolder() const { return supportFolder / "Interrupted Offloads"; }
    std::filesystem::path thumbnailsFolder() const { return supportFolder / "Thumbnails"; }
    std::filesystem::path reportsFolder() const { return supportFolder / "DIT Reports"; }
    std::filesystem::path reviewMediaFolder() const { return supportFolder / "Review Media"; }
    // The players' copies of the clips' looks as ".cube" tables.
    std::filesystem::path playerLooksFolder() const { return supportFolder / "Player Looks"; }
};

}  // namespace orvane::app
