#include "app/HeadlessModes.h"
#include "app/WindowedEntry.h"

#include <iostream>

namespace orvane::app {

// Linked while the build has no windowed shell.
int runWindowedApplication(int, char**) {
    std::cerr << noWindowSentence() << std::endl;
    return noWindowStatus;
}

}  // namespace orvane::app
