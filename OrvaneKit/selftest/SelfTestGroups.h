#pragma once

#include "catalog/ShootCatalog.h"
#include "model/ShootSession.h"
#include "selftest/SelfTestReporter.h"

#include <filesystem>
#include <memory>

// The harness's own groups of checks, in the order the run calls them.
namespace orvane::selftest {

// The sentence of the offload regression group when one of its steps throws.
inline constexpr const char* kRegressionGroup = "Offload regression fixtures completed";

// Help page, XXH64 vectors and the crew remark split off a transcript. Reads only the help page.
void helpHashAndCrewCommentChecks(Reporter& reporter);

// Frame sampling, clean trim and the physical-disk rules, on fixed inputs without files.
void trimAndDiskChecks(Reporter& reporter);

// Two same-named cards, a missing card and an undecodable file, below root/"CollisionTests".
// A throwing step ends the group with its own failure line; nothing escapes.
void offloadRegressionChecks(Reporter& reporter, const std::filesystem::path& root);

// Writes the demo card, runs the ingest over it and checks the analysed shoot, which it returns.
// Throws what the card writer, the pipeline, the manifest checks or the corrupting write throw.
ShootSession demoShootChecks(Reporter& reporter, const std::filesystem::path& root);

// Exports the demo shoot for the editors and stores it in root/"Catalog.sqlite", kept open in
// `catalog` until the run ends. Throws what the export, the catalog or the save throw.
void exportAndCatalogChecks(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot,
                            std::unique_ptr<ShootCatalog>& catalog);

// Writes root/"DIT_Report.pdf" and checks it is a real PDF. Throws what the writer or the read throw.
void reportCheck(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot);

}  // namespace orvane::selftest
