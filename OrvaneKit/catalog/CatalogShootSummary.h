#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/core/Date.h"
#include "platform/core/Record.h"
#include "platform/core/Uuid.h"

namespace orvane {

// One row of the catalog's shoot list, read from the flat columns a save wrote.
struct CatalogShootSummary {
    Uuid id{};
    std::string name{};
    Date createdAt{};
    std::int64_t clipCount = 0;
    std::int64_t bestTakeCount = 0;
    std::int64_t garbageCount = 0;
    std::int64_t totalBytes = 0;
    std::string primaryDrive{};
    std::string backupDrive{};
    // The destination folders, read from the stored shoot; absent when it did not keep them.
    std::optional<std::string> primaryFolder{};
    std::optional<std::string> backupFolder{};
    // Only shoots saved under the current verification rules can claim this.
    bool safeToFormat = false;
    // Its stored rows or snapshot do not match their checksums or do not decode: it cannot be opened.
    // The other fields are as stored and may be damaged too.
    bool damaged = false;

    static constexpr std::string_view recordName = "CatalogShootSummary";
    static constexpr auto fields() {
        return std::tuple{
            field("id", &CatalogShootSummary::id),
            field("name", &CatalogShootSummary::name),
            field("createdAt", &CatalogShootSummary::createdAt),
            field("clipCount", &CatalogShootSummary::clipCount),
            field("bestTakeCount", &CatalogShootSummary::bestTakeCount),
            field("garbageCount", &CatalogShootSummary::garbageCount),
            field("totalBytes", &CatalogShootSummary::totalBytes),
            field("primaryDrive", &CatalogShootSummary::primaryDrive),
            field("backupDrive", &CatalogShootSummary::backupDrive),
            field("primaryFolder", &CatalogShootSummary::primaryFolder),
            field("backupFolder", &CatalogShootSummary::backupFolder),
            field("safeToFormat", &CatalogShootSummary::safeToFormat),
            field("damaged", &CatalogShootSummary::damaged),
        };
    }
    friend bool operator==(const CatalogShootSummary& a, const CatalogShootSummary& b) { return sameFields(a, b); }
};

}  // namespace orvane
