#include "RollChecks.h"

#include "LoopDrives.h"
#include "offload/ASCMHLWriter.h"
#include "offload/CardInventory.h"
#include "platform/fs/StagingFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>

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
        if (!it->is_directory()) names.push_back(fs::relative(it->path(), roll).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

// Runs the tool's "create" command on each folder named after "--" in one Python process, and
// writes "<exit status>\t<message>" for each to the file named first.
// The tool's check for a newer release of itself, a request to the network at every start, is
// left out: it plays no part in verification.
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
results, options, folders = sys.argv[1], sys.argv[2].split(), sys.argv[4:]
with open(results, 'w') as out:
    for folder in folders:
        code, message = 0, ''
        try:
            tool.mhltool_cli.main(args=['create'] + options + [folder], standalone_mode=False)
        except click.ClickException as e:
            code, message = e.exit_code, e.format_message()
        except SystemExit as e:
            code = e.code if isinstance(e.code, int) else 1
        except Exception as e:
            code, message = 1, str(e)
        out.write('%d\t%s\n' % (code, message.replace('\n', ' ')))
)";

std::optional<std::string> ReferenceTool::problemWith(const std::vector<fs::path>& rolls, bool ignoreJobFiles) const {
    if (!program || rolls.empty()) return std::nullopt;
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    fs::create_directories(scratch);
    std::string folders;
    for (std::size_t i = 0; i < rolls.size(); ++i) {
        const fs::path copy = scratch / ("roll" + std::to_string(i));
        if (shell("cp -a " + quoted(rolls[i]) + " " + quoted(copy)) != 0) return "cannot copy " + rolls[i].string();
        folders += " " + quoted(copy);
    }
    const fs::path script = scratch / "batch.py";
    std::ofstream(script) << batchScript;
    const fs::path results = scratch / "results.txt";
    const std::string options = ignoreJobFiles ? "-h xxh64 -i .orvane-*" : "-h xxh64";
    const std::string command = "PYTHONPATH=" + quoted(program->parent_path()) + " /usr/bin/python3 " +
                                quoted(script) + " " + quoted(results) + " '" + options + "' --" + folders +
                                " >" + quoted(scratch / "tool.log") + " 2>&1";
    if (shell(command) != 0) return "the reference tool did not run (" + (scratch / "tool.log").string() + ")";
    std::ifstream in(results);
    std::size_t i = 0;
    for (std::string line; std::getline(in, line); ++i) {
        if (line.starts_with("0\t")) continue;
        return rolls.at(i).string() + ": the reference tool exits " + line.substr(0, line.find('\t')) + ": " +
               line.substr(line.find('\t') + 1);
    }
    if (i != rolls.size()) return "the reference tool stopped early (" + (scratch / "tool.log").string() + ")";
    return std::nullopt;
}

std::optional<std::string> rollProblem(const fs::path& roll, const fs::path& card) {
    std::error_code error;
    if (!fs::is_directory(roll, error)) return "no roll at " + roll.string();
    std::vector<std::string> cardFiles;
    for (const auto& entry : OffloadEngine::scanCard(card)) cardFiles.push_back(entry.relativePath);
    std::sort(cardFiles.begin(), cardFiles.end());
    const auto landed = mediaBelow(roll);
    if (landed != cardFiles)
        return roll.string() + " holds " + std::to_string(landed.size()) + " of the card's " +
               std::to_string(cardFiles.size()) + " files";
    for (const auto& name : landed)
        if (contentsOf(roll / name) != contentsOf(card / name)) return name + " differs from the card in " + roll.string();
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
        const std::string relative = fs::relative(it->path(), root).string();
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
        const fs::path relative = fs::relative(it->path(), from);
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
