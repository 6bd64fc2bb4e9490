#pragma once
// Private to the offload library: what the phases of a card and the landing of its files share.

#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "offload/HeldFolder.h"
#include "offload/HistoryDigests.h"
#include "platform/core/Error.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::OffloadEngine::detail {

// One card, from its inventory to its verdict.
struct Run {
    const OffloadCardParams& params;
    std::vector<CardEntry> entries;
    std::vector<std::string> folders;  // the card's, empty ones included
    std::vector<std::string> unreadable{};  // folders the scan passed over, this user may not read them
    std::int64_t totalBytes = 0;
    std::int64_t totalFiles = 0;
    std::filesystem::path source;
    std::optional<OffloadJob::Roll> earlier{};
    RollFolders roll{};  // what names the rolls
    // The rolls held open from their claim (or, resumed, from the proof that they are the recorded
    // ones): everything of the card is made, read back and removed through these.
    HeldFolder primaryRoll{};
    HeldFolder backupRoll{};
    std::vector<CopiedFileRecord> records{};
    double peak = 0;
    // MiB per second over the whole copy of the card, the figure every event of it tells.
    double average = 0;
    // What the card's own histories record, and the digests in their formats that the copy
    // computes on the way, by card index.
    ASCMHLWriter::HistoryEvidence evidence{};
    std::vector<std::shared_ptr<HistoryDigests>> historyDigests{};

    void send(ProgressEvent event) const {
        if (params.onProgress) params.onProgress(event);
    }
    std::optional<std::filesystem::path> backupReach() const {
        return roll.backup ? std::optional(backupRoll.reach()) : std::nullopt;
    }
    // A failure met in the held rolls, named by their paths.
    Error named(const Error& error) const {
        const Error primaryNamed = primaryRoll.isOpen() ? primaryRoll.named(error) : error;
        return backupRoll.isOpen() ? backupRoll.named(primaryNamed) : primaryNamed;
    }
};

// Lands every file of the card in the held rolls, in inventory order.
void landFiles(Run& run);

// Throws the drive gone once a roll’s path no longer leads to the roll held since its claim.
void checkRollsStillAtTheirPaths(const Run& run);

// A failure met in the held rolls as the user reads it: one that says a destination went away is
// judged again, and while its drive is there what is amiss on it is named instead.
Error judgedAgain(const Run& run, const Error& error);

}  // namespace orvane::OffloadEngine::detail
