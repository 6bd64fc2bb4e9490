#include "RollChecks.h"

#include "LoopDrives.h"
#include "offload/ASCMHLWriter.h"
#include "offload/C4Identifier.h"
#include "offload/CardInventory.h"
#include "offload/HistoryDigests.h"
#include "platform/fs/StagingFile.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace orvane::drivesweep {

namespace fs = std::filesystem;

namespace {

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The media files of a roll: all but its history and a job's marker and staging folder.
std::vector<std::string> mediaBelow(const fs::path& roll) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(roll, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it.depth() == 0 && (name == "ascmhl" || name.starts_with(".orvane-"))) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory()) names.push_back(it->path().lexically_relative(roll).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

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
    fs::remove_all(scratch, ignored);
    fs::create_directories(scratch);
    const fs::path script = scratch / "batch.py";
    std::ofstream(script) << batchScript;
    const fs::path results = scratch / "results.txt";
    std::string line = "PYTHONPATH=" + quoted(program.parent_path()) + " /usr/bin/python3 " + quoted(script) + " " +
                       quoted(results) + " " + command + " '" + options + "' --";
    for (const auto& folder : folders) line += " " + quoted(folder);
    line += " >" + quoted(scratch / "tool.log") + " 2>&1";
    if (shell(line) != 0) return std::nullopt;
    std::vector<std::pair<int, std::string>> answers;
    std::ifstream in(results);
    for (std::string text; std::getline(in, text);) {
        const auto tab = text.find('\t');
        if (tab == std::string::npos) return std::nullopt;
        answers.emplace_back(std::atoi(text.substr(0, tab).c_str()), text.substr(tab + 1));
    }
    if (answers.size() != folders.size()) return std::nullopt;
    return answers;
}

}  // namespace

std::optional<std::string> ReferenceTool::problemWith(const std::vector<fs::path>& rolls, bool ignoreJobFiles) const {
    if (!program || rolls.empty()) return std::nullopt;
    const auto answers = runTool(*program, scratch, "verify", ignoreJobFiles ? "-i .orvane-*" : "", rolls);
    if (!answers) return "the reference tool did not run (" + (scratch / "tool.log").string() + ")";
    for (std::size_t i = 0; i < rolls.size(); ++i) {
        const auto& [code, message] = (*answers)[i];
        if (code != 0)
            return rolls[i].string() + ": the reference tool's verify exits " + std::to_string(code) + ": " + message;
    }
    return std::nullopt;
}

void ReferenceTool::seal(const fs::path& folder) const {
    if (!program) throw std::runtime_error("no reference tool to seal " + folder.string());
    const auto answers = runTool(*program, scratch, "create", "", {folder});
    if (!answers || answers->front().first != 0)
        throw std::runtime_error("the reference tool could not seal " + folder.string() + " (" +
                                 (scratch / "tool.log").string() + ")");
}

void sealAsAnotherTool(const fs::path& folder) {
    std::vector<ASCMHLWriter::Entry> entries;
    for (const auto& entry : OffloadEngine::scanCard(folder)) {
        const auto digests = HistoryDigests::ofFile(entry.sourceURL, {HashFormat::xxh64});
        entries.push_back({.relativePath = entry.relativePath,
                           .fileSize = entry.size,
                           .lastModified = entry.modifiedDate,
                           .xxh64 = digests.at(HashFormat::xxh64),
                           .hashedAt = Date::now()});
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
    const Date now = Date::now();
    std::string manifest = ASCMHLWriter::buildManifestXML(
        {.entries = entries, .createdAt = now, .toolVersion = "3.2", .process = "in-place", .hostName = "cart", .loginName = "dit"});
    const std::string orvane = "\">Orvane</tool>";
    manifest.replace(manifest.find(orvane), orvane.size(), "\">Card Sealer</tool>");
    const std::string name = "0001_" + ASCMHLWriter::sanitizedRootName(folder.filename().string()) + "_" +
                             ASCMHLWriter::fileStampText(now) + "Z.mhl";
    const fs::path history = folder / ASCMHLWriter::historyFolderName;
    testing::writeFile(history / name, manifest);
    const std::vector<std::uint8_t> bytes(manifest.begin(), manifest.end());
    testing::writeFile(history / "ascmhl_chain.xml", ASCMHLWriter::buildChainXML({{1, name, C4Identifier::id(bytes)}}));
}

std::optional<std::string> rollProblem(const fs::path& roll, const fs::path& card) {
    std::error_code error;
    if (!fs::is_directory(roll, error)) return "no roll at " + roll.string();
    std::vector<std::string> cardFiles, cardHistory;
    for (const auto& entry : OffloadEngine::scanCard(card))
        (entry.relativePath.starts_with(historyPrefix) ? cardHistory : cardFiles).push_back(entry.relativePath);
    std::sort(cardFiles.begin(), cardFiles.end());
    const auto landed = mediaBelow(roll);
    if (landed != cardFiles)
        return roll.string() + " holds " + std::to_string(landed.size()) + " of the card's " +
               std::to_string(cardFiles.size()) + " files";
    for (const auto& name : landed)
        if (contentsOf(roll / name) != contentsOf(card / name)) return name + " differs from the card in " + roll.string();
    // The card's own history, continued: its manifests as they were, its chain the start of the roll's.
    const std::string chain = std::string(historyPrefix) + "ascmhl_chain.xml";
    for (const auto& name : cardHistory)
        if (name != chain && contentsOf(roll / name) != contentsOf(card / name))
            return "the card's " + name + " is not kept in " + roll.string();
    if (!cardHistory.empty()) {
        try {
            const auto cardChain = ASCMHLWriter::parseChain(card / chain);
            const auto rollChain = ASCMHLWriter::parseChain(roll / chain);
            if (rollChain.size() <= cardChain.size() || !std::equal(cardChain.begin(), cardChain.end(), rollChain.begin()))
                return "the chain of " + roll.string() + " does not continue the card's";
        } catch (const std::exception& e) {
            return "the chain of " + roll.string() + ": " + e.what();
        }
    }
    try {
        const auto report = ASCMHLWriter::verifyHistory(roll);
        if (!report.chainIntact || !report.mismatchedPaths.empty() || !report.missingPaths.empty() ||
            !report.unverifiablePaths.empty() || !report.extraPaths.empty() ||
            report.verifiedCount != static_cast<int>(cardFiles.size()))
            return "Orvane's verification of " + roll.string() + " fails (" + std::to_string(report.verifiedCount) +
                   " verified)";
    } catch (const std::exception& e) {
        return "Orvane's verification of " + roll.string() + ": " + e.what();
    }
    return std::nullopt;
}

std::vector<std::string> stagingBelow(const fs::path& root, bool jobFolders) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string path = it->path().string();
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
        if (relative.starts_with("lost+found")) continue;
        std::error_code ignored;
        items[relative] = it->is_directory(ignored) ? "folder"
                                                    : "file of " + std::to_string(fs::file_size(it->path(), ignored)) + " bytes";
    }
    return items;
}

std::vector<std::string> differences(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::vector<std::string> lines;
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
        if (relative.string().starts_with("lost+found")) {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code ignored;
        if (it->is_directory(ignored)) fs::create_directories(to / relative, ignored);
        else if (withFiles && it->is_regular_file(ignored))
            fs::copy_file(it->path(), to / relative, fs::copy_options::overwrite_existing, ignored);
    }
}

}  // namespace orvane::drivesweep
