#pragma once

// The sweep itself: one step of an offload, a destination drive and a way of losing it, every call
// of the step in turn.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane::drivesweep {

enum class Scenario { run, resume, finish, repair };
// swap: a drive with the same folders; clone: a copy of the whole drive as it is at that moment.
enum class Mode { unmount, swap, clone };

const char* nameOf(Scenario scenario);
const char* nameOf(Mode mode);

// One sweep: a step, a drive and a way of losing it.
struct Part {
    Scenario scenario;
    Mode mode;
    bool backupDrive;
};

// What one part found.
struct PartResult {
    std::string line;    // its summary
    bool clean = false;  // every count 0, and the step whole undisturbed
    // Each call a trial struck before, as "call path" (the path as the call names it).
    std::vector<std::string> struckCalls{};
};

// What a step told its caller of the cards (by their place in the job).
struct Said {
    bool completed = false;        // returned without failing: "complete", "repaired"
    std::set<std::size_t> safe{};  // cards given a verdict of safe to format
};

// The claims (b) of a step that do not hold, one note each: the cards it said whole (all of them
// when it completed, but for a finish, and each it called safe) while `rollsProblem` finds one of
// their rolls not whole, or a card whose history is unsound called safe to format.
std::vector<std::string> wrongClaims(
    Scenario scenario, const Said& said,
    const std::function<std::optional<std::string>(const std::vector<std::size_t>&)>& rollsProblem);

// Runs the parts in turn on three drives of their own, printing each case with a finding (every case
// with `verbose`); a part whose step does not end whole undisturbed is swept all the same and is not
// clean. Throws std::runtime_error when the drives, the cards or a step's starting state cannot be
// made.
std::vector<PartResult> runParts(const std::vector<Part>& parts, const std::optional<std::filesystem::path>& reference,
                                  bool verbose);

}  // namespace orvane::drivesweep
