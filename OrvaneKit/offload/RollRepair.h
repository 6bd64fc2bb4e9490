#pragma once

#include "offload/ASCMHLWriter.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A plan to mend one roll from its twin on the other drive: exactly the files the destination's
// history finds missing or damaged are copied from the source, each copy proven against the
// recorded digest before it replaces anything. Both rolls are verified when the plan is made and
// again when it is applied, so a plan reviewed by the user cannot be carried out on changed rolls.
struct RollRepair {
    std::filesystem::path destination;  // links resolved, standardized
    std::filesystem::path source;       // likewise
    // Missing and mismatched paths of the destination (folders its history lists among them), and
    // the folders its twin holds that it lacks, in Unicode scalar order of their NFC form.
    std::vector<std::string> paths;
    // Every listed path of the destination that has an xxh64 to its lower-case xxh64.
    std::map<std::string, std::string> hashes;
    // Every listed path to the digests its copy must match (VerificationReport::expectedDigests).
    std::map<std::string, std::map<HashFormat, std::string>> digests;
    // The destination as the plan found it: its identity (OffloadJob::identity), and the name of its
    // drive for sentences. apply() works on that very folder, held, or on nothing.
    std::string destinationIdentity;
    std::string destinationDrive;

    // Verifies both rolls (the destination only when `checkedTarget` is absent) and refuses unless
    // the source is complete and both histories are intact and list the same files and digests.
    // Throws orvane::Error.
    RollRepair(const std::filesystem::path& destination, const std::filesystem::path& source,
               const std::optional<ASCMHLWriter::VerificationReport>& checkedTarget = std::nullopt);

    // Holds the destination, proven the folder planned, re-plans from the rolls as they are now,
    // clears staging files an earlier repair left beside listed files, replaces the planned files
    // one at a time and makes the planned folders through the held folder, and verifies the
    // destination again. Returns the number of paths repaired. Files replaced before a failure stay replaced; a staging file is removed
    // through the held folder on every way out. A destination no longer at its path fails with its
    // drive's sentence, naming the drive and the roll. Throws orvane::Error.
    int apply() const;

    friend bool operator==(const RollRepair&, const RollRepair&) = default;
};

// Whether a verification found staging files an earlier repair left in the roll: the reference
// tool fails the roll for them, and apply() clears them even when no file needs replacing.
bool holdsRepairLeftovers(const ASCMHLWriter::VerificationReport& report);

}  // namespace orvane
