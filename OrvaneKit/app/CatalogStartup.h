#pragma once

#include "app/Environment.h"
#include "app/OrvaneViewModel.h"
#include "platform/concurrency/Lifetime.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::app {

// Opens the catalog and builds the one controller; a failed open is kept as its sentence and
// tried afresh on the next `retry()`. A file with another name on its drive is told with steps that
// keep the one name opened here and end with Retry.
class CatalogStartup {
public:
    using Opener = std::function<ShootCatalog&()>;
    // Everything the controller needs besides the catalog.
    using EnvironmentFor = std::function<Environment(ShootCatalog&)>;

    // With a dispatcher, the catalog is opened on a thread of its own (opening reads the whole file
    // to check it) and the outcome arrives through the dispatcher; without one, `retry` opens it.
    CatalogStartup(std::filesystem::path databaseURL, Opener openCatalog, EnvironmentFor environmentFor,
                   std::shared_ptr<UiDispatcher> background = nullptr)
        : databaseURL_(std::move(databaseURL)), openCatalog_(std::move(openCatalog)),
          environmentFor_(std::move(environmentFor)), background_(std::move(background)) {}

    // Does nothing once the controller exists, or while an open is under way.
    void retry();
    bool opening() const noexcept { return opening_; }

    OrvaneViewModel* workspace() const noexcept { return workspace_.get(); }
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    const std::filesystem::path& databaseURL() const noexcept { return databaseURL_; }

    // Told after `workspace` or `errorMessage` changes.
    std::function<void()> onChange;

private:
    void finish(ShootCatalog* catalog, const std::string& error);

    std::unique_ptr<OrvaneViewModel> workspace_;
    std::optional<std::string> errorMessage_;
    std::filesystem::path databaseURL_;
    Opener openCatalog_;
    EnvironmentFor environmentFor_;
    std::shared_ptr<UiDispatcher> background_;
    bool opening_ = false;
    // Lets an open still running on its thread find out that this object has gone.
    Lifetime<CatalogStartup> alive_{this};
};

}  // namespace orvane::app
