#include "app/EntryMode.h"
#include "app/HeadlessModes.h"
#include "app/HeadlessRunner.h"
#include "app/WindowedEntry.h"
#include "selftest/OrvaneSelfTest.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Lines must reach a pipe as they are printed, not when a buffer happens to fill.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const std::vector<std::string> arguments(argv, argv + argc);
    const orvane::app::EntryMode mode = orvane::app::chooseEntryMode(arguments);
    const orvane::app::HeadlessCalls calls = orvane::app::defaultHeadlessCalls();

    switch (mode.kind) {
    case orvane::app::EntryKind::selfTest: {
        // The root comes first and the user folders point into it, while this is the only thread:
        // no check may touch the user's own files.
        std::filesystem::path root;
        try {
            root = orvane::selftest::createRoot();
        } catch (const std::exception& error) {
            std::cerr << "Orvane could not create its self-test folder: " << error.what() << std::endl;
            return 1;
        }
        orvane::selftest::confineUserFolders(root);
        orvane::app::runHeadless(
            [calls, root](orvane::UiDispatcher& ui) {
                orvane::app::HeadlessCalls withRun = calls;
                withRun.selfTest = [&](std::ostream& out) { return orvane::selftest::run(out, root, &ui); };
                return orvane::app::runSelfTestMode(withRun, std::cout);
            },
            [root] { orvane::selftest::removeRoot(root); });
    }
    case orvane::app::EntryKind::makeDemo:
        orvane::app::runHeadless([calls, folder = mode.folder](orvane::UiDispatcher&) {
            return orvane::app::runMakeDemoMode(calls, folder, std::cout, std::cerr);
        });
    case orvane::app::EntryKind::windowed:
        break;
    }
    return orvane::app::runWindowedApplication(argc, argv);
}
