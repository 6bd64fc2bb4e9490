#pragma once

// A two-card journaled offload with ASC MHL manifests, for tests that move its drives about: the
// cards, the primary and the backup on three disks wherever their drives are mounted, and the
// check that each card ends whole in both rolls by Orvane's verify and the reference tool's.

#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "offload/OffloadJob.h"
#include "support/CardOffloadFixture.h"
#include "support/ReferenceTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

class TwoCardJobFixture : public CardOffloadFixture {
protected:
    fs::path card2 = folder / "card2";
    const std::vector<std::string> names{"A001", "A002"};

    void SetUp() override {
        CardOffloadFixture::SetUp();
        physicalDisk = [this](const fs::path& path) -> std::optional<std::string> {
            const std::string text = path.string();
            if (text.starts_with(card.string()) || text.starts_with(card2.string())) return "disk2";
            if (text.starts_with(primary.string())) return "disk3";
            if (text.starts_with(backup.string())) return "disk4";
            return std::nullopt;
        };
    }

    void fillCards() const {
        writeFile(card / "DCIM/100CANON/CLIP0001.MOV", randomBytes(400000, 1));
        writeFile(card / "DCIM/100CANON/CLIP0001.XML", randomBytes(300, 2));
        writeFile(card2 / "DCIM/100CANON/CLIP0002.MOV", randomBytes(300000, 3));
        writeFile(card2 / "DCIM/100CANON/CLIP0003.MOV", randomBytes(200000, 4));
    }

    OffloadJob makeTwoCardJob() const {
        return OffloadJob::create({.name = "Day 1",
                                   .cards = {card, card2},
                                   .primary = primary,
                                   .backup = backup,
                                   .settings = {.writeASCMHL = true, .enableOnDeviceSpeech = true},
                                   .storage = storage,
                                   .roots = roots});
    }

    // Each card whole in both rolls, each history sound by Orvane's verify and the reference tool's
    // (once the finish has cleared the job's marks).
    void expectEachCardWhole(const std::vector<OffloadEngine::OffloadResult>& results) const {
        ASSERT_EQ(results.size(), 2u);
        const fs::path cards[] = {card, card2};
        for (std::size_t n = 0; n < results.size(); ++n) {
            SCOPED_TRACE(names[n]);
            const auto& result = results[n];
            EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
            for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
                expectRollMatchesCard(roll, cards[n], true);
                const auto report = ASCMHLWriter::verifyHistory(roll);
                EXPECT_TRUE(report.chainIntact && report.mismatchedPaths.empty() && report.missingPaths.empty() &&
                            report.extraPaths.empty());
                if (const auto status = referenceToolVerify(ORVANE_PEERS_DIR, roll)) {
                    EXPECT_EQ(*status, 0) << "the reference tool's verify of " << roll;
                }
            }
        }
    }
};

}  // namespace orvane::testing
