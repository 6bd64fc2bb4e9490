#include "selftest/SelfTestSuites.h"

namespace orvane::selftest {

void productionSuite(Reporter&, const std::filesystem::path&, const ShootSession&) {}

}  // namespace orvane::selftest
