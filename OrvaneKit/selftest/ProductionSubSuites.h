#pragma once

#include "model/ShootSession.h"
#include "selftest/SelfTestReporter.h"

#include <filesystem>

namespace orvane::selftest {

void peopleSuite(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot);
void rollSuite(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot);
void cameraSyncChecks(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot);

}  // namespace orvane::selftest
