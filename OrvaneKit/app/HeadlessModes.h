#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

namespace orvane::app {

// What the headless modes call, replaceable so that tests can script them.
struct HeadlessCalls {
    // Prints its own report and returns true when no check failed; the entry supplies the run.
    std::function<bool(std::ostream& out)> selfTest;
    // Writes the synthetic camera card into the folder, or throws.
    std::function<void(const std::filesystem::path& folder)> createDemoCard;
};

HeadlessCalls defaultHeadlessCalls();

// Writes the synthetic demo camera card into the folder, its takes voiced by espeak-ng, or throws.
void createDemoCard(const std::filesystem::path& folder);

// Status 0 when the checks pass, 1 when one fails (or no checks were given).
int runSelfTestMode(const HeadlessCalls& calls, std::ostream& out);

// Status 0 with "Demo cinema card created at: <absolute path>" on `out`,
// 1 with "Error creating demo card: <sentence>" on `err` and nothing on `out`.
int runMakeDemoMode(const HeadlessCalls& calls, const std::string& folder, std::ostream& out, std::ostream& err);

// The sentence shown when no window can be opened; the status that goes with it is 2.
std::string noWindowSentence();
inline constexpr int noWindowStatus = 2;

}  // namespace orvane::app
