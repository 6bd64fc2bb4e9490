#pragma once

#include "model/ShootSession.h"
#include "selftest/SelfTestReporter.h"

#include <filesystem>

// The places where the suites join the run, at fixed points of its order. Each hook is one suite
// function (see SelfTestReporter.h); a hook whose suite is not there yet reports nothing.
// A hook may throw: the harness turns that into the group failure of its place.
namespace orvane::selftest {

// The operator workflow suite, right after the first built-in checks; `folder` is
// root/"WorkflowTests", which the suite creates.
void workflowSuite(Reporter& reporter, const std::filesystem::path& folder);

// The production hand-off, after the export and catalog checks: the analysed demo shoot and the
// root itself, in which the production suite and the suites it runs in turn (people and rough cut,
// gate, roll, dailies) make their own files. The suite never changes the shoot it is given.
void productionSuite(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot);

}  // namespace orvane::selftest
