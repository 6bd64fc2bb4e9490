#pragma once

#include "catalog/ShootCatalog.h"
#include "model/ShootSession.h"
#include "offload/OffloadJob.h"
#include "selftest/SelfTestReporter.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The operator workflow suite: one shoot day played through the real operations on tiny
// fixtures, group after group, each group handing its results to the next through this state.
namespace orvane::selftest::workflow {

namespace fs = std::filesystem;

// A file's identity on its device: equal before and after means it was neither copied again nor
// replaced.
using FileNumber = std::pair<std::uint64_t, std::uint64_t>;
// Throws orvane::Error when the file's attributes cannot be read.
FileNumber fileNumber(const fs::path& file);

struct State {
    fs::path root;
    fs::path card;
    fs::path primary;
    fs::path mirror;
    fs::path jobs;

    fs::path primaryRoll;
    fs::path mirrorRoll;
    std::optional<OffloadJob> job;
    std::optional<FileNumber> numberAfterInterruption;
    fs::path staleStaging;
    std::unique_ptr<ShootCatalog> catalog;
    ShootSession resumed;
    std::size_t clipIndex = 0;

    // The resumed shoot relinked to the moved copy of "A.mov".
    ShootSession relinked;
    // The analysed shoot and the edits carried from group to group after the relink.
    ShootSession analysed;
    // The analysed clip "A.mov" as the operator kept, trimmed and rated it.
    VideoClip kept;
    std::unique_ptr<ShootCatalog> secondCatalog;
    ShootSession edited;
};

void verifyStaging(const State& state, Reporter& reporter);
void verifyCatalogRecovery(const fs::path& root, Reporter& reporter);
void interruptedOffload(State& state, Reporter& reporter);
void resumedOffload(const State& state, Reporter& reporter);
void repairAndRelink(State& state, Reporter& reporter);
void deferredAnalysis(State& state, Reporter& reporter);
void exports(State& state, Reporter& reporter);
void backupAndRestore(State& state, Reporter& reporter);
void presets(const State& state, Reporter& reporter);
void keepAwake(Reporter& reporter);
// The four undo results, in the order they are reported; all failed when the shoot has fewer than
// two clips or no clip at `index`. Runs on the main loop (`mainLoop`, absent in unit tests).
std::vector<std::pair<std::string, bool>> checkUndo(ShootCatalog& catalog, UiDispatcher* mainLoop,
                                                    const ShootSession& shoot, std::size_t index);

// Writes `bytes` over `file` in place (created when missing). Throws orvane::Error.
void writePlain(const fs::path& file, std::string_view bytes);

// The path with symbolic links resolved and standardized, as the checks compare media paths.
fs::path resolvedPath(const fs::path& path);

// The sentence errors the suite throws itself.
[[noreturn]] void fail(const std::string& sentence);

}  // namespace orvane::selftest::workflow
