/*
 * Picks the launch mode from the command line. A "--self-test" anywhere after the program path
 * wins; next comes the first "--make-demo" that has a folder after it. Anything else, including an
 * empty list, opens the window.
 */
#include "app/EntryMode.h"

#include <algorithm>

namespace orvane::app {

EntryMode chooseEntryMode(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return {};
    const auto begin = arguments.begin() + 1;
    if (std::find(begin, arguments.end(), "--self-test") != arguments.end()) return {EntryKind::selfTest, {}};
    const auto demo = std::find(begin, arguments.end(), "--make-demo");
    if (demo != arguments.end() && demo + 1 != arguments.end()) return {EntryKind::makeDemo, *(demo + 1)};
    return {};
}

}  // namespace orvane::app
