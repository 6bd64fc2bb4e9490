#pragma once

#include "app/Environment.h"
#include "app/OrvaneViewModel.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::app {

// Opens the catalog and builds the one controller; a failed open is kept as its sentence and
// tried afresh on the next `retry()`.
class CatalogStartup {
public:
    using Opener = std::function<ShootCatalog&()>;
    // Everything the controller needs besides the catalog.
    using EnvironmentFor = std::function<Environment(ShootCatalog&)>;

    CatalogStartup(std::filesystem::path databaseURL, Opener openCatalog, EnvironmentFor environmentFor)
        : databaseURL_(std::move(databaseURL)), openCatalog_(std::move(openCatalog)),
          environmentFor_(std::move(environmentFor)) {}

    // Does nothing once the controller exists.
    void retry();

    OrvaneViewModel* workspace() const noexcept { return workspace_.get(); }
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    const std::filesystem::path& databaseURL() const noexcept { return databaseURL_; }

    // Told after `workspace` or `errorMessage` changes.
    std::function<void()> onChange;

private:
    std::unique_ptr<OrvaneViewModel> workspace_;
    std::optional<std::string> errorMessage_;
    std::filesystem::path databaseURL_;
    Opener openCatalog_;
    EnvironmentFor environmentFor_;
};

}  // namespace orvane::app
