#include "app/CatalogStartup.h"

#include <exception>
#include <string>
#include <thread>

namespace orvane::app {

namespace {

struct Opened {
    ShootCatalog* catalog = nullptr;
    std::string error;
};

// The window opens one name only: the steps for a file with another name end with that name holding
// every save (the other name's log brought beside it, the file being the same by both names), never
// with a copy elsewhere or that name removed.
std::string stepsForThisName(const ShootCatalog::SecondName& found) {
    const std::string file = found.file.string();
    if (found.inUse)
        return "It is in use by another program: close it, then choose Retry to be told which name to keep.";
    if (found.savesHere)
        return "Its last saves wait in the log “" + found.file.filename().string() + "-wal” beside “" + file +
               "”: keep that name and remove the other, then choose Retry.";
    // A folder copied with links gives the other name's log the same file as this one: `mv` refuses
    // to move a file onto itself, and there is nothing to move.
    if (found.logHasOtherName)
        return "No saves wait in the log “" + found.file.filename().string() + "-wal” beside “" + file +
               "”, and that log has another name too. If the other name’s log (that name followed by “-wal”) is "
               "the same file, as it is when the folder was copied with links, there is nothing to move: remove "
               "the other name and its log. Otherwise move that log to “" +
               file + "-wal”, replacing the log there, and remove the other name. Then choose Retry.";
    return "No saves wait in a log beside “" + file +
           "”: if the other name has its log beside it (that name followed by “-wal”), move that log to “" + file +
           "-wal” (both names lead to the same file), replacing any log there; then remove the other name and "
           "choose Retry.";
}

Opened open(const CatalogStartup::Opener& opener) {
    try {
        return {&opener(), {}};
    } catch (const ShootCatalog::SecondNameRefusal& refusal) {
        const std::string opened = refusal.path().value_or("");
        return {nullptr, ShootCatalog::secondNameLead(opened) + stepsForThisName(refusal.found)};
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
