#pragma once

// The sweep itself: one step of an offload, a destination drive and a way of losing it, every call
// of the step in turn.

#include <filesystem>
#include <optional>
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
};

// Runs the parts in turn on three drives of their own, printing each case with a finding (every case
// with `verbose`); a part whose step does not end whole undisturbed is swept all the same and is not
// clean. Throws std::runtime_error when the drives, the cards or a step's starting state cannot be
// made.
std::vector<PartResult> runParts(const std::vector<Part>& parts, const std::optional<std::filesystem::path>& reference,
                                  bool verbose);

}  // namespace orvane::drivesweep
