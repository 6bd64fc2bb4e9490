#include "app/CatalogStartup.h"

#include <exception>
#include <thread>

namespace orvane::app {

namespace {

struct Opened {
    ShootCatalog* catalog = nullptr;
    std::string error;
};

Opened open(const CatalogStartup::Opener& opener) {
    try {
        return {&opener(), {}};
    } catch (const std::exception& error) {
        return {nullptr, error.what()};
    }
}

}  // namespace

void CatalogStartup::retry() {
    if (workspace_ || opening_) return;
    if (!background_) {
        const Opened opened = open(openCatalog_);
        return finish(opened.catalog, opened.error);
    }
    opening_ = true;
    std::thread([opener = openCatalog_, ui = background_, alive = alive_.watch()] {
        Opened opened = open(opener);
        ui->post([alive, opened = std::move(opened)] {
            if (auto* const self = alive.get()) {
                self->opening_ = false;
                self->finish(opened.catalog, opened.error);
            }
        });
    }).detach();
}

void CatalogStartup::finish(ShootCatalog* catalog, const std::string& error) {
    if (catalog) {
        try {
            workspace_ = std::make_unique<OrvaneViewModel>(environmentFor_(*catalog));
            errorMessage_.reset();
        } catch (const std::exception& failure) {
            errorMessage_ = failure.what();
        }
    } else {
        errorMessage_ = error;
    }
    if (onChange) onChange();
}

}  // namespace orvane::app
