/*
 * Judges what a sweep trial left behind. It compares a roll with its card item by item and byte by
 * byte, checks the history the card brought against what the roll kept, and asks for verdicts from
 * Orvane's verifier and from the ASC MHL reference tool, run in one Python process per call. It
 * also seals test cards, either with the reference tool or with Orvane's own writer under another
 * name, and spoils a seal on purpose. It finds staging leftovers, and it snapshots and diffs a
 * drive's tree so that writes landing on a look-alike drive show up. Each directory walk here
 * stops quietly at its first error and keeps what it listed so far.
 */
#include "RollChecks.h"

#include "LoopDrives.h"
#include "offload/ASCMHLWriter.h"
#include "offload/C4Identifier.h"
#include "offload/CardInventory.h"
#include "offload/HistoryDigests.h"
#include "platform/crypto/XXHash64.h"
#include "platform/fs/StagingFile.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <map>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace orvane::drivesweep {

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a path that cannot be opened gives an empty string, so a missing
// file compares equal only to an empty one.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What lies below a card or a roll, by relative path: all but the history and a job's marker and
// staging folder at its top.
struct Items {
    // Relative paths, sorted by itemsBelow so that whole lists compare with == and single items
    // are found by binary search.
    std::vector<std::string> files;
    std::vector<std::string> folders;
};
Items itemsBelow(const fs::path& root) {
    Items items;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Skipping applies only at depth 0: an ascmhl folder deeper in a card is an ordinary item.
        // For a skipped folder, disable_recursion_pending keeps the iterator from listing its
        // contents.
        if (it.depth() == 0 && (name == "ascmhl" || name.starts_with(".orvane-"))) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        std::error_code ignored;
        // A symlink, even one to a folder, goes among the files, and the iterator does not descend
        // into it by default.
        const bool folder = it->is_directory(ignored) && !it->is_symlink(ignored);
        (folder ? items.folders : items.files).push_back(it->path().lexically_relative(root).string());
    }
    // Sorting makes both lists independent of the order in which the file system lists entries.
    std::sort(items.files.begin(), items.files.end());
    std::sort(items.folders.begin(), items.folders.end());
    return items;
}

// The files of a history folder, by name, with their bytes.
std::map<std::string, std::string> historyFiles(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root / "ascmhl", error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (!it->is_directory()) files[it->path().lexically_relative(root).string()] = contentsOf(it->path());
    return files;
}

// The first of `wanted` that `found` lacks.
std::optional<std::string> firstMissing(const std::vector<std::string>& wanted, const std::vector<std::string>& found) {
    // Needs `found` sorted, as itemsBelow leaves it; each wanted item costs one binary search.
    for (const auto& item : wanted)
        if (!std::binary_search(found.begin(), found.end(), item)) return item;
    return std::nullopt;
}

// Single quotes keep a path with spaces, such as the shoot folder Day 1, as one word for the
// shell.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Where a card's or a roll's own history lies, as inventory paths begin.
constexpr std::string_view historyPrefix = "ascmhl/";

}  // namespace

// Runs one of the tool's commands on each folder named after "--" in one Python process, and
// writes "<exit status>\t<message>" for each to the file named first. "verify" lives in the
// tool's debug command group, the others in its main one.
// The tool's check for a newer release of itself, a request to the network at every start, is
// left out: it plays no part in sealing or verifying.
constexpr const char* batchScript = R"(
import sys, types, click
sys.argv[0] = 'ascmhl'
class Updater:
    needs_update = False
    def join(self, timeout=None):
        pass
update = types.ModuleType('ascmhl.cli.update')
update.Updater = Updater
sys.modules['ascmhl.cli.update'] = update
import ascmhl.cli.ascmhl as tool
import ascmhl.cli.ascmhl_debug as debug
results, command, options, folders = sys.argv[1], sys.argv[2], sys.argv[3].split(), sys.argv[5:]
group = debug.mhldebugtool_cli if command == 'verify' else tool.mhltool_cli
with open(results, 'w') as out:
    for folder in folders:
        code, message = 0, ''
        try:
            group.main(args=[command] + options + [folder], standalone_mode=False)
        except click.ClickException as e:
            code, message = e.exit_code, e.format_message()
        except SystemExit as e:
            code = e.code if isinstance(e.code, int) else 1
        except Exception as e:
            code, message = 1, str(e)
        out.write('%d\t%s\n' % (code, message.replace('\n', ' ')))
)";

namespace {

// One run of the tool's `command` over `folders`: each folder's exit status and message, in order;
// nothing when the tool could not be run.
std::optional<std::vector<std::pair<int, std::string>>> runTool(const fs::path& program, const fs::path& scratch,
                                                                const std::string& command, const std::string& options,
                                                                const std::vector<fs::path>& folders) {
    std::error_code ignored;
    // Cleared first so that results or a log from an earlier run can never be read as this run's.
    fs::remove_all(scratch, ignored);
    fs::create_directories(scratch);
    const fs::path script = scratch / "batch.py";
    std::ofstream(script) << batchScript;
    const fs::path results = scratch / "results.txt";
    // The options go as one single-quoted argument, so the shell does not expand a pattern like
    // .orvane-* against the current folder; the script splits it on whitespace into -i and
    // .orvane-*, and reads the folders after "--" as argv[5:].
    std::string line = "PYTHONPATH=" + quoted(program.parent_path()) + " /usr/bin/python3 " + quoted(script) + " " +
                       quoted(results) + " " + command + " '" + options + "' --";
    for (const auto& folder : folders) line += " " + quoted(folder);
    // Everything the tool prints goes to tool.log, which the callers name in their failure
    // messages.
    line += " >" + quoted(scratch / "tool.log") + " 2>&1";
    // The script catches each folder's failure and writes it as a line, so a nonzero status means
    // the process as a whole did not finish.
    if (shell(line) != 0) return std::nullopt;
    std::vector<std::pair<int, std::string>> answers;
    std::ifstream in(results);
    // One line per folder, in the order given: for two rolls, the lines "0\t" and "2\tmismatch"
    // give {0, ""} and {2, "mismatch"}. The script turns newlines in a message into spaces, so a
    // message never splits a line.
    for (std::string text; std::getline(in, text);) {
        const auto tab = text.find('\t');
        if (tab == std::string::npos) return std::nullopt;
        answers.emplace_back(std::atoi(text.substr(0, tab).c_str()), text.substr(tab + 1));
    }
    // Fewer lines than folders means the run broke off part way, and it is treated as not run
    // rather than as a pass.
    if (answers.size() != folders.size()) return std::nullopt;
    return answers;
}

}  // namespace

std::optional<std::string> ReferenceTool::problemWith(const std::vector<fs::path>& rolls, bool ignoreJobFiles) const {
    // Without a tool, or with no rolls to check, the tool is not asked and no problem is reported.
    if (!program || rolls.empty()) return std::nullopt;
    // With ignoreJobFiles, the options give the tool an ignore pattern for items named .orvane-*.
    const auto answers = runTool(*program, scratch, "verify", ignoreJobFiles ? "-i .orvane-*" : "", rolls);
    if (!answers) return "the reference tool did not run (" + (scratch / "tool.log").string() + ")";
    // Only the first failing roll, in the order given, is reported.
    for (std::size_t i = 0; i < rolls.size(); ++i) {
        const auto& [code, message] = (*answers)[i];
        if (code != 0)
            return rolls[i].string() + ": the reference tool's verify exits " + std::to_string(code) + ": " + message;
    }
    return std::nullopt;
}

void ReferenceTool::seal(const fs::path& folder) const {
    if (!program) throw std::runtime_error("no reference tool to seal " + folder.string());
    // One folder is given, so answers, when present, holds exactly one entry.
    const auto answers = runTool(*program, scratch, "create", "", {folder});
    if (!answers || answers->front().first != 0)
        throw std::runtime_error("the reference tool could not seal " + folder.string() + " (" +
                                 (scratch / "tool.log").string() + ")");
    // A zero exit alone is not taken as a seal: the folder must also hold a chain that lists
    // manifests which exist.
    if (auto problem = unsealed(folder))
        throw std::runtime_error("the reference tool's create ended well, but " + *problem);
}

void sealAsAnotherTool(const fs::path& folder) {
    std::vector<ASCMHLWriter::Entry> entries;
    // Each file of the card gets its size, its modification date and an xxh64 digest, stamped with
    // the current time.
    for (const auto& entry : OffloadEngine::scanCard(folder)) {
        const auto digests = HistoryDigests::ofFile(entry.sourceURL, {HashFormat::xxh64});
        entries.push_back({.relativePath = entry.relativePath,
                           .fileSize = entry.size,
                           .lastModified = entry.modifiedDate,
                           .xxh64 = digests.at(HashFormat::xxh64),
                           .hashedAt = Date::now()});
    }
    // Entries go into the manifest in relative-path order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
    const Date now = Date::now();
    std::string manifest = ASCMHLWriter::buildManifestXML(
        {.entries = entries, .createdAt = now, .toolVersion = "3.2", .process = "in-place", .hostName = "cart", .loginName = "dit"});
    const std::string orvane = "\">Orvane</tool>";
    // Orvane's writer names Orvane in the manifest's tool element; this swaps in another name so
    // that the card reads as sealed elsewhere.
    manifest.replace(manifest.find(orvane), orvane.size(), "\">Card Sealer</tool>");
    // A generation-1 manifest named 0001_<root>_<stamp>Z.mhl; the chain records it with the C4 ID
    // of exactly the bytes written, which changeAfterTheSeal later breaks.
    const std::string name = "0001_" + ASCMHLWriter::sanitizedRootName(folder.filename().string()) + "_" +
                             ASCMHLWriter::fileStampText(now) + "Z.mhl";
    const fs::path history = folder / ASCMHLWriter::historyFolderName;
    testing::writeFile(history / name, manifest);
    const std::vector<std::uint8_t> bytes(manifest.begin(), manifest.end());
    testing::writeFile(history / "ascmhl_chain.xml", ASCMHLWriter::buildChainXML({{1, name, C4Identifier::id(bytes)}}));
}

fs::path defaultReferenceTool() { return ORVANE_DRIVESWEEP_REFERENCE; }

std::optional<std::string> unsealed(const fs::path& card) {
    const fs::path history = card / ASCMHLWriter::historyFolderName;
    const std::string left = "the card " + card.string() + " was left unsealed: ";
    std::vector<ASCMHLWriter::ChainItem> chain;
    // A chain that cannot be read or parsed is reported with the parser's message instead of being
    // thrown.
    try {
        chain = ASCMHLWriter::parseChain(history / "ascmhl_chain.xml");
    } catch (const std::exception& e) {
        return left + "its chain: " + e.what();
    }
    if (chain.empty()) return left + "its chain lists no manifest";
    std::error_code error;
    // Each listed manifest must be a regular file; an error from the check counts as the file
    // being absent.
    for (const auto& item : chain)
        if (!fs::is_regular_file(history / item.path, error)) return left + "its chain lists " + item.path + ", which it lacks";
    return std::nullopt;
}

void changeAfterTheSeal(const fs::path& card) {
    const fs::path history = card / ASCMHLWriter::historyFolderName;
    const auto chain = ASCMHLWriter::parseChain(history / "ascmhl_chain.xml");
    if (chain.empty()) throw std::runtime_error("no manifest to change in " + card.string());
    // Appends to the last chain item, the newest generation, and leaves the chain file as it was.
    std::ofstream(history / chain.back().path, std::ios::app) << "<!-- changed after the seal -->\n";
}

std::optional<std::string> rollProblem(const fs::path& roll, const fs::path& card, CardHistory history) {
    std::error_code error;
    if (!fs::is_directory(roll, error)) return "no roll at " + roll.string();
    // Both sides leave out the top-level history and job files, so this comparison covers only the
    // card's own content.
    const Items cardItems = itemsBelow(card);
    const Items landed = itemsBelow(roll);
    // The sorted lists are compared whole, so a missing, extra or renamed file fails here; the
    // message gives only counts, which can read 3 of 3 for a rename.
    if (landed.files != cardItems.files)
        return roll.string() + " holds " + std::to_string(landed.files.size()) + " of the card's " +
               std::to_string(cardItems.files.size()) + " files";
    // Folders are checked both ways, empty ones included, because the file list alone cannot show
    // an empty folder.
    if (const auto folder = firstMissing(cardItems.folders, landed.folders))
        return roll.string() + " lacks the card's folder " + *folder;
    if (const auto folder = firstMissing(landed.folders, cardItems.folders))
        return roll.string() + " holds a folder the card lacks: " + *folder;
    // By now both sides hold the same names, so each roll file is compared with the card file of
    // the same name.
    for (const auto& name : landed.files)
        if (contentsOf(roll / name) != contentsOf(card / name)) return name + " differs from the card in " + roll.string();

    // The chain's key as historyFiles names it, that is, ascmhl/ascmhl_chain.xml.
    const std::string chain = std::string(historyPrefix) + "ascmhl_chain.xml";
    const auto cardHistory = historyFiles(card);
    switch (history) {
        case CardHistory::none:
            // With none, the card must hold no history files at all, and the roll's history is
            // then judged only by the verification below.
            if (!cardHistory.empty()) return "the card " + card.string() + " carries a history it was not meant to";
            break;
        case CardHistory::leftAsItCame:
            // Not continued, nor judged by the verifiers: they fail it as they fail the card's.
            if (cardHistory.empty()) return "the card " + card.string() + " carries no history";
            // Every history file, the chain included, must match the card's byte for byte;
            // returning here skips Orvane's verification below.
            if (historyFiles(roll) != cardHistory)
                return "the card's unsound history is not left as it came in " + roll.string();
            return std::nullopt;
        case CardHistory::continued: {
            if (auto problem = unsealed(card)) return problem;
            // The card's own history, continued: its manifests as they were, its chain the start of the roll's.
            for (const auto& [name, bytes] : cardHistory)
                if (name != chain && contentsOf(roll / name) != bytes)
                    return "the card's " + name + " is not kept in " + roll.string();
            try {
                const auto cardChain = ASCMHLWriter::parseChain(card / chain);
                const auto rollChain = ASCMHLWriter::parseChain(roll / chain);
                // The roll's chain needs at least one more generation than the card's: a card
                // chain of one item needs a roll chain of two or more, whose first item equals it.
                if (rollChain.size() <= cardChain.size())
                    return "the chain of " + roll.string() + " does not continue the card's";
                if (!std::equal(cardChain.begin(), cardChain.end(), rollChain.begin()))
                    return "the chain of " + roll.string() + " does not begin with the card's";
            } catch (const std::exception& e) {
                return "the chain of " + roll.string() + ": " + e.what();
            }
            break;
        }
    }
    try {
        // Any mismatched, missing, unverifiable or extra path fails, and the verified count must
        // equal the card's file count with the history left out: a card of 3 files needs exactly 3
        // verified.
        const auto report = ASCMHLWriter::verifyHistory(roll);
        if (!report.chainIntact || !report.mismatchedPaths.empty() || !report.missingPaths.empty() ||
            !report.unverifiablePaths.empty() || !report.extraPaths.empty() ||
            report.verifiedCount != static_cast<int>(cardItems.files.size()))
            return "Orvane's verification of " + roll.string() + " fails (" + std::to_string(report.verifiedCount) +
                   " verified)";
    } catch (const std::exception& e) {
        return "Orvane's verification of " + roll.string() + ": " + e.what();
    }
    return std::nullopt;
}

// The walk covers every depth, so each file inside a stage folder is found, and so is a job folder
// anywhere below root; a path that passes both tests is listed once.
std::vector<std::string> stagingBelow(const fs::path& root, bool jobFolders) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string path = it->path().string();
        // The "/.orvane-stage-" test matches only a path component that begins with that name; the
        // stage folder itself is excluded here, so it is listed only through jobFolders.
        const bool staged = FileSystem::StagingFile::isStagingName(name) || name.ends_with(".orvane-partial") ||
                            (path.find("/.orvane-stage-") != std::string::npos && !name.starts_with(".orvane-stage-"));
        const bool jobFolder = jobFolders && name.starts_with(".orvane-");
        if (staged || jobFolder) found.push_back(path);
    }
    return found;
}

TreeSnapshot snapshot(const fs::path& root) {
    TreeSnapshot items;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string relative = it->path().lexically_relative(root).string();
        // The prefix test drops lost+found and everything under it, since their relative paths
        // share the prefix; the walk still descends into it.
        if (relative.starts_with("lost+found")) continue;
        std::error_code ignored;
        // is_directory follows links, so a link to a folder is recorded as a folder.
        if (it->is_directory(ignored)) {
            items[relative] = "folder";
            continue;
        }
        // By content: a file given other bytes of the same size is a change all the same.
        const std::string bytes = contentsOf(it->path());
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        // Size and digest share one string, so differences can tell any change by comparing
        // strings.
        items[relative] = "file of " + std::to_string(bytes.size()) + " bytes, xxh64 " +
                          XXHash64::hash(std::span<const std::uint8_t>(data, bytes.size()));
    }
    return items;
}

std::vector<std::string> differences(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::vector<std::string> lines;
    // A path found only in after is new (+), and one whose kind, size or digest changed is marked
    // ~; the paths found only in before follow as removed (-). Map order keeps each group in path
    // order.
    for (const auto& [path, kind] : after) {
        const auto was = before.find(path);
        if (was == before.end())
            lines.push_back("+ " + path + " (" + kind + ")");
        else if (was->second != kind)
            lines.push_back("~ " + path + " (" + kind + ")");
    }
    for (const auto& [path, kind] : before)
        if (!after.contains(path)) lines.push_back("- " + path);
    return lines;
}

void copyFolders(const fs::path& from, const fs::path& to, bool withFiles) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(from, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Taken while the run works on the drive: a file may go between its listing and this, and
        // resolving its path would then throw into the run's own call.
        const fs::path relative = it->path().lexically_relative(from);
        // Turning off recursion into lost+found keeps everything below it from being copied.
        if (relative.string().starts_with("lost+found")) {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code ignored;
        // Errors go into a local code and are dropped, so a failed item is left out without ending
        // the walk; overwrite_existing replaces a file the destination already holds.
        if (it->is_directory(ignored)) fs::create_directories(to / relative, ignored);
        else if (withFiles && it->is_regular_file(ignored))
            fs::copy_file(it->path(), to / relative, fs::copy_options::overwrite_existing, ignored);
    }
}

}  // namespace orvane::drivesweep
