#pragma once

// What the sweep asks of a roll and of a drive after each trial.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::drivesweep {

// The ASC MHL reference tool, when it is there to ask.
struct ReferenceTool {
    std::optional<std::filesystem::path> program;  // ascmhl-tool; absent: not asked
    std::filesystem::path scratch;                 // where rolls are copied to be verified

    // Verifies a copy of each roll (the tool writes a generation into what it verifies), all in one
    // run of the tool's own command: nothing when every file matches its history and no file is
    // unlisted, else the first roll's failure with the tool's exit status and message.
    // `ignoreJobFiles`: the marker and staging folder of a job still open are left out.
    std::optional<std::string> problemWith(const std::vector<std::filesystem::path>& rolls, bool ignoreJobFiles) const;
};

// Nothing when `roll` holds exactly the card's files, byte for byte, and a history that Orvane's
// own verification finds whole; else what is wrong.
std::optional<std::string> rollProblem(const std::filesystem::path& roll, const std::filesystem::path& card);

// Files below `root` under a staging name: a staged copy, a partial, or a job's staging folder's
// content; with `jobFolders`, a job's marker or staging folder itself too.
std::vector<std::string> stagingBelow(const std::filesystem::path& root, bool jobFolders);

// Every item below a folder with its kind and size, to tell what a trial changed there.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot(const std::filesystem::path& root);
// What differs between two snapshots, one line per path.
std::vector<std::string> differences(const TreeSnapshot& before, const TreeSnapshot& after);

// The folders below `from` (lost+found aside), made again below `to`: what a cloned drive holds of
// the shoot and roll names; with `withFiles`, its regular files too.
void copyFolders(const std::filesystem::path& from, const std::filesystem::path& to, bool withFiles = false);

}  // namespace orvane::drivesweep
