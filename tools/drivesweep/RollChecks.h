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
    std::filesystem::path scratch;                 // the tool's script and its results

    // The tool's "verify" of each roll where it lies (it writes nothing), all in one run of the
    // tool: nothing when every file the history lists is there and matches it and no file is
    // unlisted, else the first roll's failure with the tool's exit status and message.
    // `ignoreJobFiles`: the marker and staging folder of a job still open are left out.
    std::optional<std::string> problemWith(const std::vector<std::filesystem::path>& rolls, bool ignoreJobFiles) const;

    // Seals a folder with the tool's "create" in its own default format, as a card sealed on
    // set by another program is; throws std::runtime_error when the tool fails.
    void seal(const std::filesystem::path& folder) const;
};

// The reference tool beside the source tree, where the sweep looks for it by default.
std::filesystem::path defaultReferenceTool();

// Seals a folder with a history of one generation in xxh64, written with Orvane's own building
// blocks under another program's name: a card's own history when the reference tool is absent.
void sealAsAnotherTool(const std::filesystem::path& folder);

// Nothing when `card` carries a history to continue: a chain of one generation or more, each
// manifest it lists there; else how the card was left unsealed. A seal that failed without a word
// would otherwise leave a plain card, and every roll of it judged as one.
std::optional<std::string> unsealed(const std::filesystem::path& card);

// Changes the newest manifest of a sealed card after its seal, so that its C4 ID no longer matches
// the chain: a history that reads but is unsound.
void changeAfterTheSeal(const std::filesystem::path& card);

// What a card brings of its own history, and so what each roll of it must hold.
enum class CardHistory {
    none,          // no history: the roll's is Orvane's alone
    continued,     // a sound one: every manifest kept as it was, its chain the start of the roll's
    leftAsItCame,  // an unsound one: its files copied as they are, nothing added to them
};

// Nothing when `roll` holds exactly the card's files, byte for byte, and every folder of the card,
// empty ones too; its history as `history` asks; and, unless the card's history is left as it
// came, Orvane's own verification finds the roll's history whole. Else what is wrong.
std::optional<std::string> rollProblem(const std::filesystem::path& roll, const std::filesystem::path& card,
                                       CardHistory history);

// Files below `root` under a staging name: a staged copy, a partial, or a job's staging folder's
// content; with `jobFolders`, a job's marker or staging folder itself too.
std::vector<std::string> stagingBelow(const std::filesystem::path& root, bool jobFolders);

// Every item below a folder with its kind, and a file's size and digest of its bytes, to tell
// what a trial changed there.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot(const std::filesystem::path& root);
// What differs between two snapshots, one line per path.
std::vector<std::string> differences(const TreeSnapshot& before, const TreeSnapshot& after);

// The folders below `from` (lost+found aside), made again below `to`: what a cloned drive holds of
// the shoot and roll names; with `withFiles`, its regular files too.
void copyFolders(const std::filesystem::path& from, const std::filesystem::path& to, bool withFiles = false);

}  // namespace orvane::drivesweep
