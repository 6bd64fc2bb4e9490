#include "app/CatalogStartup.h"

#include <exception>

namespace orvane::app {

void CatalogStartup::retry() {
    if (workspace_) return;
    try {
        ShootCatalog& catalog = openCatalog_();
        workspace_ = std::make_unique<OrvaneViewModel>(environmentFor_(catalog));
        errorMessage_.reset();
    } catch (const std::exception& error) {
        errorMessage_ = error.what();
    }
    if (onChange) onChange();
}

}  // namespace orvane::app
