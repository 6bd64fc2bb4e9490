#include "app/HeadlessModes.h"

#include "app/OrvaneHelp.h"
#include "ingest/DemoShootGenerator.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <ostream>

namespace orvane::app {
namespace fs = std::filesystem;

HeadlessCalls defaultHeadlessCalls() { return {builtInSelfTest, createDemoCard}; }

bool builtInSelfTest(std::ostream& out) {
    out << "Orvane self-test" << std::endl;
    int checks = 0;
    int failed = 0;
    const auto check = [&](const std::string& name, bool passed, const std::string& detail) {
        ++checks;
        if (!passed) ++failed;
        out << (passed ? "PASS " : "FAIL ") << name;
        if (!passed && !detail.empty()) out << " — " << detail;
        out << std::endl;
    };

    const auto page = helpDocument();
    std::string text;
    if (page) {
        std::ifstream in(*page, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    check("Help page", page && text.find("<title>Orvane Help</title>") != std::string::npos,
          page ? "“" + page->string() + "” has no Orvane Help title." : "Orvane-Help.html was not found.");

    out << checks << " checks, " << failed << " failed" << std::endl;
    return failed == 0;
}

void createDemoCard(const fs::path& folder) { DemoShootGenerator::createDemoCard(folder); }

int runSelfTestMode(const HeadlessCalls& calls, std::ostream& out) {
    const bool passed = calls.selfTest(out);
    out.flush();
    return passed ? 0 : 1;
}

int runMakeDemoMode(const HeadlessCalls& calls, const std::string& folder, std::ostream& out, std::ostream& err) {
    try {
        if (folder.empty()) throw std::invalid_argument("the folder name is empty.");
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
