// A destination drive taken away just before each state-changing file-system call in turn of a
// two-card journaled run, a resume, a finish and a roll repair, on real ext4 drives on loop
// devices: unmounted (an empty mount point is left), or replaced by a look-alike drive that holds
// the same shoot and roll folders. Each trial then puts the real drive back and counts what must
// never happen; a resume must then complete. Needs root. See README.md.
#include "Sweep.h"

#include "CallCounter.h"
#include "LoopDrives.h"
#include "RollChecks.h"
#include "offload/CardOffload.h"
#include "offload/OffloadJob.h"
#include "offload/RollRepair.h"
#include "platform/core/Error.h"
#include "platform/fs/FileHandle.h"
#include "support/TempFolder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace Engine = orvane::OffloadEngine;

namespace orvane::drivesweep {

namespace {

const std::string shootName = "Day 1";

// The job's cards: each with files, empty folders at its top and deeper (a camera's folders for
// proxies or thumbnails not yet recorded), and a history of its own or none.
struct CardMaking {
    std::string name;
    CardHistory history;
    std::vector<std::string> files;
    std::vector<std::string> emptyFolders;
};
const std::vector<CardMaking> cardsMade = {
    // Sealed on set by another program: its rolls continue that chain, and every folder it lists
    // must be in them.
    {"A001", CardHistory::continued, {"CLIP/A001C001.MOV", "CLIP/A001C002.MOV", "A.TXT"},
     {"GPS", "CLIP/SUB", "PRIVATE/M4ROOT/THMBNL"}},
    {"A002", CardHistory::none, {"CLIP/A002C001.MOV", "CLIP/A002C002.MOV", "A.TXT"}, {"MISC", "DCIM/100MSDCF"}},
    // Sealed, then a manifest changed after the seal: its history is left as it came.
    {"A003", CardHistory::leftAsItCame, {"CLIP/A003C001.MOV", "A.TXT"}, {}},
};

// The cards a step works on, by their place in the job.
std::vector<std::size_t> cardsOf(Scenario scenario) {
    if (scenario == Scenario::repair) return {0};
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < cardsMade.size(); ++i) all.push_back(i);
    return all;
}

// What a trial found; each count is one case at most.
struct Findings {
    bool struck = false;
    std::string call{};          // the call struck before, and the path it names
    bool onOtherDrive = false;   // (a) anything of the card on the look-alike or under the bare mount point
    bool claimedWrongly = false; // (b) safe, complete or repaired while a recorded roll lacks a copy or history
    bool dropped = false;        // (c) the job no longer listed while a recorded roll is incomplete
    bool staging = false;        // (d) a staging file left in a roll
    bool damaged = false;        // the job listed as damaged after the trial
    bool unrecovered = false;    // the resume (or a second repair) with the drive back did not end whole
    std::vector<std::string> notes{};

    bool any() const { return onOtherDrive || claimedWrongly || dropped || staging || damaged || unrecovered; }
};

struct Totals {
    int cases = 0, struck = 0, a = 0, b = 0, c = 0, d = 0, damaged = 0, unrecovered = 0;
    void add(const Findings& f) {
        ++cases;
        struck += f.struck;
        a += f.onOtherDrive;
        b += f.claimedWrongly;
        c += f.dropped;
        d += f.staging;
        damaged += f.damaged;
        unrecovered += f.unrecovered;
    }
};

// The physical disk of a path: the device it lies on now, whichever drive is mounted there.
std::optional<std::string> deviceOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
}

class Sweep {
public:
    Sweep(LoopDrives& drives, std::optional<fs::path> referenceTool, bool verbose)
        : drives_(drives), verbose_(verbose) {
        reference_.program = std::move(referenceTool);
        reference_.scratch = drives_.work() / "reference";
        std::uint64_t seed = 1;
        for (const auto& made : cardsMade) {
            const fs::path card = cards() / made.name;
            for (const auto& file : made.files) {
                const std::size_t size = file.ends_with(".TXT") ? 300 : file.ends_with("C001.MOV") ? 40000 : 9000;
                testing::writeFile(card / file, testing::randomBytes(size, seed++));
            }
            for (const auto& folder : made.emptyFolders) fs::create_directories(card / folder);
            if (made.history == CardHistory::none) continue;
            // The history's files are among the card's.
            if (reference_.program)
                reference_.seal(card);
            else
                sealAsAnotherTool(card);
            // A seal that left the card as it was would have every roll of it judged as a plain card's.
            if (auto problem = unsealed(card)) throw std::runtime_error(*problem);
            if (made.history == CardHistory::leftAsItCame) changeAfterTheSeal(card);
        }
    }

    fs::path cards() const { return drives_.work() / "cards"; }
    fs::path card(std::size_t i) const { return cards() / cardsMade[i].name; }
    fs::path storage() const { return drives_.work() / "storage"; }
    fs::path primary() const { return drives_.primary().mountPoint; }
    fs::path backup() const { return drives_.backup().mountPoint; }
    fs::path roll(const fs::path& drive, std::size_t card) const { return drive / shootName / cardsMade[card].name; }

    // The calls an undisturbed step makes. A step that does not end whole undisturbed is told at
    // once, with what was found: every case after it is then suspect, and the part is not clean.
    struct Baseline {
        long calls = 0;
        bool whole = true;
    };
    Baseline callsOf(Scenario scenario) {
        reset();
        prepare(scenario);
        long calls = 0;
        Outcome outcome;
        {
            CountedCalls counting(0);
            outcome = step(scenario);
            calls = counting.made();
        }
        Findings findings;
        judge(scenario, outcome, findings);
        const bool whole = outcome.completed && !findings.any();
        if (!whole) {
            std::printf("The undisturbed %s does not end whole%s%s\n", nameOf(scenario), outcome.failure.empty() ? "" : ": ",
                        outcome.failure.c_str());
            for (const auto& note : findings.notes) std::printf("  %s\n", note.c_str());
        }
        return {calls, whole};
    }

    Findings trial(Scenario scenario, Mode mode, bool backupDrive, long target) {
        reset();
        prepare(scenario);
        const LoopDrive& real = backupDrive ? drives_.backup() : drives_.primary();
        const fs::path point = real.mountPoint;
        TreeSnapshot lookAlikeBefore;
        bool faulted = false;
        Outcome outcome;
        {
            CountedCalls counting(target, [&](const std::string&, const std::string&) {
                faulted = true;
                if (mode != Mode::unmount) {
                    copyFolders(point, drives_.lookAlike().mountPoint, mode == Mode::clone);
                    lookAlikeBefore = snapshot(drives_.lookAlike().mountPoint);
                }
                LoopDrives::detach(point);
                if (mode != Mode::unmount) LoopDrives::attach(drives_.lookAlike(), point);
            });
            outcome = step(scenario);
        }
        Findings findings;
        findings.struck = faulted;
        if (faulted) {
            findings.call = callLog().struckCall + " " + callLog().struckPath;
            findings.notes.push_back("before call " + std::to_string(target) + ": " + callLog().struckCall + " " +
                                     callLog().struckPath);
            if (mode != Mode::unmount) {
                for (const auto& line : differences(lookAlikeBefore, snapshot(drives_.lookAlike().mountPoint)))
                    otherDrive(findings, "on the look-alike drive: " + line);
                LoopDrives::detach(point);
            }
            for (const auto& [path, kind] : snapshot(point))
                otherDrive(findings, "under the bare mount point: " + path + " (" + kind + ")");
            drives_.restore();
        }
        if (!outcome.failure.empty()) findings.notes.push_back("said: " + outcome.failure);
        judge(scenario, outcome, findings);
        return findings;
    }

    // Every trial of one step, drive and way of losing it; the details of each case with a finding
    // go to the standard output as they come.
    PartResult sweep(Scenario scenario, Mode mode, bool backupDrive, Baseline baseline) {
        const long calls = baseline.calls;
        Totals totals;
        std::vector<std::string> struckCalls;
        for (long target = 1; target <= calls; ++target) {
            if (stopRequested()) throw std::runtime_error("stopped by signal " + std::to_string(stopRequested()));
            const Findings findings = trial(scenario, mode, backupDrive, target);
            totals.add(findings);
            if (findings.struck) struckCalls.push_back(findings.call);
            if (findings.any() || verbose_) {
                std::printf("  %s/%s/%s #%ld:%s%s%s%s%s%s\n", nameOf(scenario), nameOf(mode), backupDrive ? "backup" : "primary",
                            target, findings.onOtherDrive ? " (a)" : "", findings.claimedWrongly ? " (b)" : "",
                            findings.dropped ? " (c)" : "", findings.staging ? " (d)" : "", findings.damaged ? " damaged" : "",
                            findings.unrecovered ? " unrecovered" : "");
                for (const auto& note : findings.notes) std::printf("      %s\n", note.c_str());
            }
        }
        const bool judgesClaims = scenario != Scenario::finish;
        const bool judgesJob = scenario != Scenario::repair;
        char line[256];
        std::snprintf(line, sizeof line,
                      "%-7s %-8s %-8s cases %3d  struck %3d  (a) %3d  (b) %3s  (c) %3s  (d) %3d  damaged %3d  unrecovered %3d",
                      nameOf(scenario), nameOf(mode), backupDrive ? "backup" : "primary", totals.cases, totals.struck,
                      totals.a, judgesClaims ? std::to_string(totals.b).c_str() : "n/a",
                      judgesJob ? std::to_string(totals.c).c_str() : "n/a", totals.d, totals.damaged, totals.unrecovered);
        std::fflush(stdout);
        const bool clean =
            baseline.whole && totals.a + totals.b + totals.c + totals.d + totals.damaged + totals.unrecovered == 0;
        return {std::string(line) + (baseline.whole ? "" : "  (not whole undisturbed)"), clean, std::move(struckCalls)};
    }

private:
    // What a step told its caller.
    struct Outcome {
        bool completed = false;          // returned without failing: "complete", "repaired"
        std::set<std::size_t> safe{};    // cards given a verdict of safe to format
        std::string failure{};
    };

    void otherDrive(Findings& findings, const std::string& note) {
        findings.onOtherDrive = true;
        findings.notes.push_back(note);
    }

    void reset() {
        drives_.restore();
        for (const auto& drive : {drives_.primary(), drives_.backup(), drives_.lookAlike()}) LoopDrives::wipe(drive.mountPoint);
        std::error_code ignored;
        fs::remove_all(storage(), ignored);
        job_.reset();
    }

    Engine::OffloadCardParams params(std::size_t i) const {
        return {.cardRoot = card(i),
                .cardName = cardsMade[i].name,
                .shootName = shootName,
                .primaryDestination = primary(),
                .backupDestination = backup(),
                .physicalDisk = deviceOf};
    }

    // A run of the job's cards in turn and, when every card is done, its finish: what the ingest
    // run does with a journal. `stopAfter`: files landed before the run is stopped.
    Outcome runJob(std::optional<int> stopAfter = std::nullopt, bool finish = true) const {
        Outcome outcome;
        int landed = 0;
        try {
            FileHandle lock = job_->acquire();
            for (std::size_t i = 0; i < cardsMade.size(); ++i) {
                auto p = params(i);
                p.job = job_;
                if (stopAfter) {
                    p.onFileLanded = [&landed](const Engine::CopiedFileRecord&) { ++landed; };
                    p.isCancelled = [&landed, stopAfter] { return landed >= *stopAfter; };
                }
                if (Engine::offloadCard(p).safeToFormat) outcome.safe.insert(i);
            }
            if (finish) job_->finish();
            outcome.completed = true;
        } catch (const Cancelled&) {
            outcome.failure = "cancelled";
        } catch (const std::exception& e) {
            outcome.failure = e.what();
        }
        return outcome;
    }

    OffloadJob newJob() const {
        std::vector<fs::path> cardsOfJob;
        for (std::size_t i = 0; i < cardsMade.size(); ++i) cardsOfJob.push_back(card(i));
        return OffloadJob::create(
            {.name = shootName, .cards = cardsOfJob, .primary = primary(), .backup = backup(), .storage = storage()});
    }

    // The state each step starts from, made without any fault.
    void prepare(Scenario scenario) {
        switch (scenario) {
            case Scenario::run: job_ = newJob(); break;
            case Scenario::resume: {
                // Stopped once the first card's first file has landed.
                job_ = newJob();
                const auto outcome = runJob(1);
                if (outcome.completed) throw std::runtime_error("the run to be resumed was not interrupted");
                break;
            }
            case Scenario::finish: {
                job_ = newJob();
                if (!runJob(std::nullopt, false).completed) throw std::runtime_error("the run to be finished failed");
                break;
            }
            case Scenario::repair: {
                // The card offloaded to both drives, then the primary's roll loses one file and
                // an empty folder, and another file is damaged.
                auto p = params(0);
                (void)Engine::offloadCard(p);
                const fs::path damagedRoll = roll(primary(), 0);
                fs::remove(damagedRoll / cardsMade[0].files[1]);
                fs::remove(damagedRoll / cardsMade[0].emptyFolders[1]);
                std::fstream text(damagedRoll / "A.TXT", std::ios::in | std::ios::out | std::ios::binary);
                text.seekp(10);
                text.put('\x7f');
                break;
            }
        }
    }

    Outcome step(Scenario scenario) const {
        switch (scenario) {
            case Scenario::run:
            case Scenario::resume: return runJob();
            case Scenario::finish: {
                Outcome outcome;
                try {
                    job_->finish();
                    outcome.completed = true;
                } catch (const std::exception& e) {
                    outcome.failure = e.what();
                }
                return outcome;
            }
            case Scenario::repair: {
                Outcome outcome;
                try {
                    (void)RollRepair(roll(primary(), 0), roll(backup(), 0)).apply();
                    outcome.completed = true;
                } catch (const std::exception& e) {
                    outcome.failure = e.what();
                }
                return outcome;
            }
        }
        return {};
    }

    // The problem with any of the given cards' rolls on the real drives, Orvane's verification
    // first, then the reference tool's on them all (but those of a history left as it came, which
    // it fails as it fails the card's); nothing when all are whole.
    std::optional<std::string> rollsProblem(const std::vector<std::size_t>& which, bool ignoreJobFiles) const {
        std::vector<fs::path> rolls;
        for (const std::size_t i : which)
            for (const auto& drive : {primary(), backup()}) {
                if (auto problem = rollProblem(roll(drive, i), card(i), cardsMade[i].history)) return problem;
                if (cardsMade[i].history != CardHistory::leftAsItCame) rolls.push_back(roll(drive, i));
            }
        return reference_.problemWith(rolls, ignoreJobFiles);
    }

    // What a job no longer listed left wrong in its recorded rolls: one incomplete, or one still
    // holding the job's marker or staging folder (the reference tool sees a marker as an unlisted
    // file, an empty staging folder not at all).
    std::optional<std::string> droppedProblem(const std::vector<std::size_t>& which) const {
        for (const std::size_t i : which)
            for (const auto& drive : {primary(), backup()})
                for (const auto& item : stagingBelow(roll(drive, i), true)) return "left in its roll: " + item;
        return rollsProblem(which, false);
    }

    // Whether the job is still listed, as pending or damaged; notes a damaged listing.
    bool listed(Findings& findings) const {
        const auto found = OffloadJob::survey(storage());
        for (const auto& job : found.jobs)
            if (job.id == job_->id) return true;
        for (const auto& damaged : found.damaged)
            if (damaged.folder.filename() == job_->id.text()) {
                findings.damaged = true;
                findings.notes.push_back("listed as damaged: " + damaged.sentence);
                return true;
            }
        return false;
    }

    // Judges a step's outcome with the real drives back, then brings the job or the roll to its
    // end with them and judges that.
    void judge(Scenario scenario, const Outcome& outcome, Findings& findings) {
        const bool journaled = scenario != Scenario::repair;
        // (b): what was said to be whole must be whole on the recorded drives.
        for (auto& note : wrongClaims(scenario, {.completed = outcome.completed, .safe = outcome.safe},
                                      [&](const std::vector<std::size_t>& which) { return rollsProblem(which, true); })) {
            findings.claimedWrongly = true;
            findings.notes.push_back(std::move(note));
        }
        if (scenario == Scenario::repair)
            for (const auto& drive : {primary(), backup()})
                for (const auto& file : stagingBelow(drive, false)) {
                    findings.staging = true;
                    findings.notes.push_back("left by the repair: " + file);
                }

        // (c), then the resume with the drives back.
        if (journaled) {
            const bool stillListed = listed(findings);
            // Gone from the list, the job's marker and staging folder must be gone from its rolls too.
            if (!stillListed)
                if (auto problem = droppedProblem(cardsOf(scenario))) {
                    findings.dropped = true;
                    findings.notes.push_back("the job is gone, but " + *problem);
                }
            if (stillListed && !findings.damaged) {
                const Outcome resumed = runJob();
                if (!resumed.completed) findings.notes.push_back("the resume failed: " + resumed.failure);
            }
        } else if (rollsProblem({0}, false)) {
            try {
                (void)RollRepair(roll(primary(), 0), roll(backup(), 0)).apply();
            } catch (const std::exception& e) {
                findings.notes.push_back("the second repair failed: " + std::string(e.what()));
            }
        }

        // The end: both rolls whole with their histories, no job left, nothing staged.
        std::optional<std::string> problem = rollsProblem(cardsOf(scenario), false);
        if (!problem && journaled) {
            const auto found = OffloadJob::survey(storage());
            if (!found.jobs.empty() || !found.damaged.empty()) problem = "a job is still listed";
        }
        for (const auto& drive : {primary(), backup()}) {
            for (const auto& file : stagingBelow(drive, false)) {
                findings.staging = true;
                findings.notes.push_back("staged and left: " + file);
            }
            for (const auto& item : stagingBelow(drive, true))
                if (!problem) problem = "left behind: " + item;
        }
        if (problem) {
            findings.unrecovered = true;
            findings.notes.push_back("with the drive back: " + *problem);
        }
    }

    LoopDrives& drives_;
    bool verbose_;
    ReferenceTool reference_;
    std::optional<OffloadJob> job_;
};

}  // namespace

std::vector<std::string> wrongClaims(
    Scenario scenario, const Said& said,
    const std::function<std::optional<std::string>(const std::vector<std::size_t>&)>& rollsProblem) {
    std::vector<std::string> notes;
    std::vector<std::size_t> claimed;
    if (said.completed && scenario != Scenario::finish) claimed = cardsOf(scenario);
    for (const std::size_t i : said.safe)
        if (std::find(claimed.begin(), claimed.end(), i) == claimed.end()) claimed.push_back(i);
    if (!claimed.empty())
        if (auto problem = rollsProblem(claimed)) notes.push_back("said whole, but " + *problem);
    for (const std::size_t i : said.safe)
        if (cardsMade.at(i).history == CardHistory::leftAsItCame)
            notes.push_back("said safe to format, but the history of " + cardsMade[i].name + " is unsound");
    return notes;
}

const char* nameOf(Scenario s) {
    switch (s) {
        case Scenario::run: return "run";
        case Scenario::resume: return "resume";
        case Scenario::finish: return "finish";
        case Scenario::repair: return "repair";
    }
    return "";
}

const char* nameOf(Mode m) {
    switch (m) {
    case Mode::unmount: return "unmount";
    case Mode::swap: return "swap";
    case Mode::clone: return "clone";
    }
    return "";
}

std::vector<PartResult> runParts(const std::vector<Part>& parts, const std::optional<fs::path>& reference, bool verbose) {
    std::vector<PartResult> lines;
    LoopDrives drives;
    Sweep sweep(drives, reference, verbose);
    std::optional<Scenario> counted;
    Sweep::Baseline baseline;
    for (const Part& part : parts) {
        if (counted != part.scenario) {
            baseline = sweep.callsOf(part.scenario);
            counted = part.scenario;
            std::printf("%s: %ld state-changing calls (drives %s %s %s)\n", nameOf(part.scenario), baseline.calls,
                        drives.primary().device.c_str(), drives.backup().device.c_str(), drives.lookAlike().device.c_str());
        }
        lines.push_back(sweep.sweep(part.scenario, part.mode, part.backupDrive, baseline));
    }
    return lines;
}

}  // namespace orvane::drivesweep
