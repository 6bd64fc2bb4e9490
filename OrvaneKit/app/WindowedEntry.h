#pragma once

namespace orvane::app {

// The windowed application's main routine, given by whichever library the build links:
// the shell when it is built, else a stand-in that explains the headless modes.
int runWindowedApplication(int argc, char** argv);

}  // namespace orvane::app
