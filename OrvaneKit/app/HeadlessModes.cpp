/*
 * Runs the two windowless modes and turns each into an exit status. The self-test passes only when
 * a check function is given and it returns true. Making the demo card turns an empty folder name,
 * or any exception it throws, into status 1 with a sentence on the error stream.
 */
#include "app/HeadlessModes.h"

#include "ingest/DemoShootGenerator.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <ostream>

namespace orvane::app {
namespace fs = std::filesystem;

HeadlessCalls defaultHeadlessCalls() { return {{}, createDemoCard}; }

void createDemoCard(const fs::path& folder) { DemoShootGenerator::createDemoCard(folder); }

int runSelfTestMode(const HeadlessCalls& calls, std::ostream& out) {
    const bool passed = calls.selfTest && calls.selfTest(out);
    out.flush();
    return passed ? 0 : 1;
}

int runMakeDemoMode(const HeadlessCalls& calls, const std::string& folder, std::ostream& out, std::ostream& err) {
    try {
        if (folder.empty()) throw std::invalid_argument("the folder name is empty.");
        // A relative folder is resolved against the current directory, so the printed path is
        // always absolute.
        const fs::path absolute = fs::absolute(fs::path(folder));
        calls.createDemoCard(absolute);
        out << "Demo cinema card created at: " << absolute.string() << std::endl;
        return 0;
    } catch (const std::exception& error) {
        err << "Error creating demo card: " << error.what() << std::endl;
        return 1;
    }
}

std::string noWindowSentence() {
    return "Orvane cannot open a window here; run it without one with --self-test or --make-demo FOLDER.";
}

}  // namespace orvane::app
