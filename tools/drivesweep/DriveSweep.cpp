// Destination drives taken away before each state-changing call of an offload's steps, on
// loop-mounted ext4 images, the parts run side by side in processes of their own. Needs root.
// See README.md.
#include "CallCounter.h"
#include "LoopDrives.h"
#include "RollChecks.h"
#include "Sweep.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane::drivesweep;

namespace {

// Exit status 2 marks bad arguments, the same code main uses for a missing root or an unwrapped
// table.
int usage() {
    std::cerr << "usage: orvane_drivesweep [--scenario run|resume|finish|repair]... [--mode unmount|swap|clone]...\n"
                 "                         [--drive primary|backup]... [--jobs N] [--reference PATH|--no-reference]\n"
                 "                         [--verbose]\n";
    return 2;
}

// Empty vectors mean "all": main fills them after parsing, so by default there are 4 scenarios × 3
// modes × 2 drives = 24 parts.
struct Options {
    std::vector<Scenario> scenarios;
    std::vector<Mode> modes;
    std::vector<bool> backupDrives;
    std::optional<fs::path> reference = defaultReferenceTool();
    int jobs = 4;
    bool verbose = false;
};

// Each part in a process of its own with its own drives, `jobs` at a time; the parent only waits
// and prints. The call table is the process's own, so parts cannot share one. A stop signal is
// passed on to the parts running, which let their drives go and end; no part starts after it.
std::vector<PartResult> runInParallel(const std::vector<Part>& parts, const Options& options, const fs::path& outputs) {
    std::vector<pid_t> running;
    std::size_t next = 0;
    bool stopping = false;
    // The loop keeps going while parts are left to start and no stop has come, or while any child
    // still runs. After a stop it only waits for the children already running.
    while ((next < parts.size() && !stopping) || !running.empty()) {
        // The check runs on every pass. Stop signals are installed without restart, so a wait()
        // blocked below returns early and control comes back here.
        if (stopRequested() && !stopping) {
            stopping = true;
            for (const pid_t child : running) ::kill(child, SIGTERM);
        }
        if (!stopping && next < parts.size() && static_cast<int>(running.size()) < options.jobs) {
            const std::size_t i = next++;
            const pid_t child = ::fork();
            if (child < 0) throw std::runtime_error("fork failed");
            if (child == 0) {
                // A child writes its stdout to `<i>.log`, and the parent copies that file out in
                // part order. If the log cannot be opened, the child ends with status 3 and no
                // result.
                if (!std::freopen((outputs / (std::to_string(i) + ".log")).c_str(), "w", stdout)) std::_Exit(3);
                std::setvbuf(stdout, nullptr, _IOLBF, 0);
                PartResult result;
                try {
                    result = runParts({parts[i]}, options.reference, options.verbose).front();
                } catch (const std::exception& e) {
                    result.line = std::string(nameOf(parts[i].scenario)) + " " + nameOf(parts[i].mode) + " " +
                                  (parts[i].backupDrive ? "backup" : "primary") + ": the sweep stopped: " + e.what();
                }
                // The result file holds the part's line and then "clean" or "findings", and the
                // parent reads both back below.
                std::ofstream(outputs / (std::to_string(i) + ".line"))
                    << result.line << "\n" << (result.clean ? "clean" : "findings") << "\n";
                // std::_Exit does not flush stdio buffers, so the log is flushed first. It also
                // skips the destructors the child copied from the parent.
                std::fflush(stdout);
                std::_Exit(0);
            }
            running.push_back(child);
            // Goes back to fill another free slot before blocking in wait().
            continue;
        }
        const pid_t done = ::wait(nullptr);
        // ECHILD means no children are left. Any other failure, such as EINTR from a stop signal,
        // returns -1, which erase finds nowhere in `running`.
        if (done < 0 && errno == ECHILD) break;
        std::erase(running, done);
    }
    // Results are read by part index, not by the order the children finished, so the report keeps
    // the order of `parts`.
    std::vector<PartResult> results;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::ifstream log(outputs / (std::to_string(i) + ".log"));
        std::cout << log.rdbuf();
        std::ifstream in(outputs / (std::to_string(i) + ".line"));
        PartResult result;
        std::string verdict;
        std::getline(in, result.line);
        std::getline(in, verdict);
        result.clean = verdict == "clean";
        // A child killed or failed before writing its result leaves both lines empty, so the part
        // is reported as giving no result and, with an empty verdict, as not clean.
        if (result.line.empty()) result.line = "part " + std::to_string(i) + " gave no result";
        results.push_back(result);
    }
    std::cout.flush();
    return results;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A flag with no following argument sees an empty value, which every value test below
        // rejects.
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--scenario") {
            const std::vector<std::pair<std::string, Scenario>> known = {
                {"run", Scenario::run}, {"resume", Scenario::resume}, {"finish", Scenario::finish}, {"repair", Scenario::repair}};
            const auto it = std::find_if(known.begin(), known.end(), [&](const auto& k) { return k.first == value; });
            if (it == known.end()) return usage();
            options.scenarios.push_back(it->second);
            ++i;
        } else if (arg == "--mode" && (value == "unmount" || value == "swap" || value == "clone")) {
            options.modes.push_back(value == "unmount" ? Mode::unmount : value == "swap" ? Mode::swap : Mode::clone);
            ++i;
        } else if (arg == "--drive" && (value == "primary" || value == "backup")) {
            options.backupDrives.push_back(value == "backup");
            ++i;
        } else if (arg == "--jobs" && std::atoi(value.c_str()) > 0) {
            options.jobs = std::atoi(value.c_str());
            ++i;
        } else if (arg == "--reference" && !value.empty()) {
            options.reference = value;
            ++i;
        } else if (arg == "--no-reference") {
            options.reference.reset();
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else {
            return usage();
        }
    }
    if (options.scenarios.empty()) options.scenarios = {Scenario::run, Scenario::resume, Scenario::finish, Scenario::repair};
    if (options.modes.empty()) options.modes = {Mode::unmount, Mode::swap, Mode::clone};
    if (options.backupDrives.empty()) options.backupDrives = {false, true};

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (::geteuid() != 0) {
        std::cerr << "The sweep mounts and unmounts drives: run it as root.\n";
        return 2;
    }
    // The check runs before any drive is made, so a table entry missing from the list stops the
    // sweep without touching a drive.
    if (!wrapsWholeTable()) {
        std::cerr << "The file-system call table has entries the sweep does not wrap. Add them to ORVANE_SWEEP_SYSCALLS "
                     "in tools/drivesweep/CallCounter.h (it wraps: "
                  << wrappedNames() << ").\n";
        return 2;
    }
    std::error_code ignored;
    if (options.reference && !fs::exists(*options.reference, ignored)) {
        std::cerr << "No reference tool at " << options.reference->string() << "; rolls are checked by Orvane alone.\n";
        options.reference.reset();
    }
    // Cleans up after earlier sweeps whose process has gone, before this one makes its own drives.
    LoopDrives::releaseAbandoned();
    watchStopSignals();
    std::printf("Wrapped calls: %s\nReference tool: %s\n\n", wrappedNames().c_str(),
                options.reference ? options.reference->c_str() : "none");

    std::vector<Part> parts;
    for (const Scenario scenario : options.scenarios)
        for (const Mode mode : options.modes)
            for (const bool backupDrive : options.backupDrives) parts.push_back({scenario, mode, backupDrive});

    const auto started = std::chrono::steady_clock::now();
    std::vector<PartResult> lines;
    try {
        // With one job the parts run in this process, with no fork and no output folder.
        if (options.jobs == 1) {
            lines = runParts(parts, options.reference, options.verbose);
        } else {
            // The pid in the folder name follows the same pattern LoopDrives::releaseAbandoned
            // reads, so a later sweep removes this folder if this process dies first.
            std::string pattern = "/tmp/orvane-drivesweep-" + std::to_string(::getpid()) + "-output-XXXXXX";
            if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in /tmp");
            lines = runInParallel(parts, options, pattern);
            fs::remove_all(pattern, ignored);
        }
    } catch (const std::exception& e) {
        std::cerr << "The sweep stopped: " << e.what() << "\n";
        return 1;
    }
    if (stopRequested()) {
        std::fprintf(stderr, "Stopped; every drive let go.\n");
        // Exits the shell way for a signal: 128 plus its number, so SIGINT (2) gives 130.
        return 128 + stopRequested();
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    std::printf("\n");
    bool clean = true;
    for (const auto& line : lines) {
        std::printf("%s\n", line.line.c_str());
        // A single part with findings makes the whole sweep exit 1.
        clean &= line.clean;
    }
    std::printf("\n(a) card on the other drive or under the bare mount point; (b) safe, complete or repaired while a\n"
                "recorded roll lacks a copy or its history; (c) job dropped while a recorded roll is incomplete or\n"
                "keeps its marker or staging folder; (d) staging file left in a roll. Each must be 0. %lld s.\n",
                static_cast<long long>(seconds));
    return clean ? 0 : 1;
}
