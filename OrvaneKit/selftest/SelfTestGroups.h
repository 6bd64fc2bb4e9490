#pragma once

#include "catalog/ShootCatalog.h"
#include "model/ShootSession.h"
#include "selftest/SelfTestReporter.h"

#include <filesystem>
#include <memory>
#include <vector>

// The harness's own groups of checks, in the order the run calls them.
namespace orvane::selftest {

// The sentence of the offload regression group when one of its steps throws.
inline constexpr const char* kRegressionGroup = "Offload regression fixtures completed";

// Help page, XXH64 vectors and the crew remark split off a transcript. Reads only the help page.
void helpHashAndCrewCommentChecks(Reporter& reporter);

// Frame sampling, clean trim and the physical-disk rules, on fixed inputs without files.
void trimAndDiskChecks(Reporter& reporter);
// The four sampling and trim checks over the sample times of a one-minute clip.
void trimChecks(Reporter& reporter, const std::vector<double>& sampleTimes);

// Two same-named cards, a missing card and an undecodable file, below root/"CollisionTests".
// A throwing step ends the group with its own failure line; nothing escapes.
void offloadRegressionChecks(Reporter& reporter, const std::filesystem::path& root);

// Writes the demo card into root/"CARD_A001" and runs the ingest over it, as the operator would.
// Throws what the card writer or the pipeline throw.
ShootSession runDemoPipeline(const std::filesystem::path& root);

// The checks of the analysed demo shoot; `roll` is its roll on the primary destination. Inverts
// the first byte of the first clip's primary copy. Throws what the manifest checks or the
// corrupting read and write throw.
void demoShootChecks(Reporter& reporter, const ShootSession& shoot, const std::filesystem::path& roll);

// Exports the demo shoot for the editors and stores it in root/"Catalog.sqlite", kept open in
// `catalog` until the run ends. Throws what the export, the catalog or the save throw.
void exportAndCatalogChecks(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot,
                            std::unique_ptr<ShootCatalog>& catalog);

// Writes root/"DIT_Report.pdf" and checks it is a real PDF. Throws what the writer or the read throw.
void reportCheck(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot);

}  // namespace orvane::selftest
