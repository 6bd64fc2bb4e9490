#include "app/EntryMode.h"
#include "app/HeadlessModes.h"
#include "app/HeadlessRunner.h"
#include "app/WindowedEntry.h"

#include <cstdio>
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
    case orvane::app::EntryKind::selfTest:
        orvane::app::runHeadless([calls](orvane::UiDispatcher&) {
            return orvane::app::runSelfTestMode(calls, std::cout);
        });
    case orvane::app::EntryKind::makeDemo:
        orvane::app::runHeadless([calls, folder = mode.folder](orvane::UiDispatcher&) {
            return orvane::app::runMakeDemoMode(calls, folder, std::cout, std::cerr);
        });
    case orvane::app::EntryKind::windowed:
        break;
    }
    return orvane::app::runWindowedApplication(argc, argv);
}
