#pragma once

#include "offload/CardInventory.h"
#include "offload/OffloadJob.h"
#include "platform/core/Error.h"
#include "support/FileUrl.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orvane::testing {

// A card, two destinations and a storage folder in a private temporary folder.
class JournalFixture : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path card = folder / "card";
    std::filesystem::path primary = folder / "primary";
    std::filesystem::path backup = folder / "backup";
    std::filesystem::path storage = folder / "Interrupted Offloads";
    // Where the journals look volumes up; a test with drives of its own points it there.
    DiskRoots roots{};

    void SetUp() override {
        std::filesystem::create_directories(card);
        std::filesystem::create_directories(primary);
        std::filesystem::create_directories(backup);
    }

    OffloadJob::CreateParams params(bool withBackup = true) const {
        return {.name = "Day 1",
                .cards = {card},
                .primary = primary,
                .backup = withBackup ? std::optional(backup) : std::nullopt,
                .storage = storage,
                .roots = roots};
    }

    OffloadJob makeJob(bool withBackup = true) const { return OffloadJob::create(params(withBackup)); }
};

}  // namespace orvane::testing
